// mtimes: the matrix product A*B, a scalar times anything, logical and integer operands as numbers.
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/products.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::mtimes {

namespace {

namespace la = common::linalg;
using Complex = std::complex<double>;

constexpr std::string_view kName = "mtimes";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left operand."},
    {.name = "B", .description = "Right operand."},
};
constexpr ParamDoc kOutputs[] = {{.name = "C", .description = "Matrix product result.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "C = mtimes(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.MTIMES.INVALID_INPUT", "Operands are unsupported or matrix dimensions are incompatible.",
     "mtimes: unsupported operand types", "Marvex:mtimes:InvalidInput"},
    {"MX.MTIMES.INTERNAL", "Runtime cannot materialize matrix product outputs.", "mtimes: internal runtime failure",
     "Marvex:mtimes:Internal"},
};
// These enumerators index kRows, so their order must follow the order of the rows there.
enum Row { kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.kind = marvex_builtins::ProviderHookKind::Binary, .name = "matmul"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::MatMul},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Calls the provider `matmul` hook when available; otherwise gathers inputs and executes the CPU fallback.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Fusion currently delegates to provider matmul kernels or the CPU fallback.",
};

// Keeps the message exactly as given and takes just the identifier from the row. The product
// kernels' own texts, such as "Inner matrix dimensions must agree: 1x1 * 3x3", reach the user this
// way without a prefix.
RuntimeError invalid(std::string message) { return kErrors.message(std::move(message), kRows[kInvalidInput].identifier); }
// Adds the builtin's prefix to a provider message: "download failed" becomes "mtimes: download
// failed".
RuntimeError internal(const std::string& message) {
    return kErrors.message("mtimes: " + message, kRows[kInternal].identifier);
}

// ---- Device path

bool scalar_shaped(const Shape& s) { return s.empty() || (s.size() == 1 && s[0] == 1) || s == Shape{1, 1}; }

// Looks at host kinds alone; a device handle counts as not complex here. mtimes_builtin uses this
// to keep complex operands off the device path.
bool is_complex(const Value& v) { return v.is<Complex>() || v.is<ComplexTensor>(); }

// A real scalar operand; a one-element device array is read through the provider's download.
qv::Result<std::optional<double>, RuntimeError> mtimes_scalar_operand(marvex_builtins::AccelProvider& p,
                                                                      const Value& v) {
    // An empty optional means "not a real scalar" and lets the caller try something else, while a
    // failure ends the whole call. Complex scalars land in the default case and so give none.
    switch (v.kind()) {
        case Value::Kind::Int: return std::optional<double>(la::int_as_double(v.as<IntValue>()));
        case Value::Kind::Num: return std::optional<double>(v.as<double>());
        case Value::Kind::Bool: return std::optional<double>(v.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.size() != 1) return std::optional<double>();
            return std::optional<double>(l.data[0] ? 1.0 : 0.0);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            // Host arrays are judged by element count, so a 1x1x1 tensor is a scalar here; a
            // device array is judged by its shape instead.
            if (t.data.size() != 1) return std::optional<double>();
            return std::optional<double>(t.data[0]);
        }
        case Value::Kind::GpuTensor: {
            // The shape is checked before the download, so a larger array is not transferred just
            // to find out that it is no scalar.
            if (!scalar_shaped(v.as<GpuTensorHandle>().shape)) return std::optional<double>();
            auto host = p.download(v.as<GpuTensorHandle>());
            if (!host) return qv::fail(internal(host.error().message));
            // Guards the read of data[0] when the provider hands back no elements.
            if (host->data.empty()) return std::optional<double>();
            return std::optional<double>(host->data[0]);
        }
        default: return std::optional<double>();
    }
}

// An array operand on the device: a device array as it is, a host array uploaded (kept in `owned`).
qv::Result<std::optional<GpuTensorHandle>, RuntimeError> mtimes_device_operand(la::OwnedHandles& owned,
                                                                               const Value& v) {
    // The new buffer belongs to `owned`, and the caller gets a plain copy of the handle, which
    // must not be used after free_all.
    const auto upload = [&](const Tensor& t) -> qv::Result<std::optional<GpuTensorHandle>, RuntimeError> {
        auto h = owned.upload(t);
        if (!h) return qv::fail(internal(h.error().message));
        return std::optional<GpuTensorHandle>(*h);
    };
    switch (v.kind()) {
        case Value::Kind::LogicalArray:
            // One-element arrays give none, because device_mtimes takes them as scalars and not as
            // 1x1 matrices.
            if (v.as<LogicalArray>().data.size() == 1) break;
            return upload(Tensor::from_logical(v.as<LogicalArray>()));
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) break;
            return upload(v.as<Tensor>());
        case Value::Kind::GpuTensor:
            if (scalar_shaped(v.as<GpuTensorHandle>().shape)) break;
            // A handle that came in as an operand is not entered in `owned`, so free_all leaves
            // the caller's buffer alone.
            return std::optional<GpuTensorHandle>(v.as<GpuTensorHandle>());
        default: break;
    }
    return std::optional<GpuTensorHandle>();
}

// The provider's scalar_mul or matmul; none when the operands do not suit it or the hook fails.
qv::Result<std::optional<Value>, RuntimeError> device_mtimes(marvex_builtins::AccelProvider& p, const Value& a,
                                                             const Value& b) {
    // First takes A as the scalar and B as the array, then the other way round. Scaling does not
    // depend on the order, so both cases use the same hook.
    for (int side = 0; side < 2; ++side) {
        const Value& scalar = side == 0 ? a : b;
        const Value& array = side == 0 ? b : a;
        const std::optional<double> s = QV_TRY(mtimes_scalar_operand(p, scalar));
        if (!s) continue;
        la::OwnedHandles owned(p);
        const std::optional<GpuTensorHandle> h = QV_TRY(mtimes_device_operand(owned, array));
        // Two scalars end up here on both sides: the other operand is no array. The matmul part
        // below then returns none as well, and the host multiplies them.
        if (!h) continue;
        auto r = p.scalar_mul(*h, *s);
        // Freed before the result is looked at, so the uploaded operand is released whether
        // scalar_mul succeeded or not.
        owned.free_all();
        if (r) return std::optional<Value>(Value(std::move(r).value()));
        // A failed hook gives none straight away, without trying the other side, and
        // mtimes_builtin goes on to the host.
        return std::optional<Value>();
    }
    la::OwnedHandles owned(p);
    const std::optional<GpuTensorHandle> ha = QV_TRY(mtimes_device_operand(owned, a));
    // Leaving here, before B is prepared, avoids an upload that no product would use.
    if (!ha) return std::optional<Value>();
    const std::optional<GpuTensorHandle> hb = QV_TRY(mtimes_device_operand(owned, b));
    if (!hb) return std::optional<Value>();
    // Unlike scaling, the matrix product depends on the order, so A's handle has to come first.
    auto r = p.matmul(*ha, *hb);
    owned.free_all();
    if (r) return std::optional<Value>(Value(std::move(r).value()));
    return std::optional<Value>();
}

// ---- Host path

double real_scalar(const Value& v) { return v.is<IntValue>() ? la::int_as_double(v.as<IntValue>()) : v.as<double>(); }

// A kernel that cannot build its result returns a plain text, which becomes an invalid-input
// error; this is how mismatched inner dimensions are reported.
BuiltinResult real_result(Built<Tensor> t) {
    if (!t) return qv::fail(invalid(std::move(t).error()));
    return la::real_value(std::move(t).value());
}

BuiltinResult complex_result(Built<ComplexTensor> t) {
    if (!t) return qv::fail(invalid(std::move(t).error()));
    return la::complex_value(std::move(t).value());
}

BuiltinResult mtimes_host(Value a, Value b) {
    // Both operands are gathered before any kind is tested, and a failed gather ends the call with
    // its own error.
    a = QV_TRY(la::gather_operand(kName, std::move(a), la::Pending::Wrap));
    b = QV_TRY(la::gather_operand(kName, std::move(b), la::Pending::Wrap));
    // Logical operands turn into numbers here, which is why no branch below tests for Bool or
    // LogicalArray.
    a = la::logical_as_number(std::move(a));
    b = la::logical_as_number(std::move(b));
    const bool a_int = a.is<IntValue>(), b_int = b.is<IntValue>();
    const bool a_real = a_int || a.is<double>(), b_real = b_int || b.is<double>();
    // Integers are multiplied as doubles and the result is a double: int8(2) times uint64(3) is 6,
    // with no integer class.
    if (a_real && b_real) return Value(real_scalar(a) * real_scalar(b));
    if (a_real && b.is<Tensor>()) return real_result(la::scalar_mul_real(b.as<Tensor>(), real_scalar(a)));
    // The test is on the kind of the value, not its size. The one-element tensor [2] times 3 is
    // scaled here, but [5] times a 3x3 tensor goes to matmul_real below and fails on its inner
    // dimensions, 1x1 * 3x3.
    if (a.is<Tensor>() && b_real) return real_result(la::scalar_mul_real(a.as<Tensor>(), real_scalar(b)));
    if (a.is<Tensor>() && b.is<Tensor>()) return real_result(la::matmul_real(a.as<Tensor>(), b.as<Tensor>()));
    // Integers combine with real numbers and real tensors above, but not with complex values;
    // those pairs skip this block and end in the unsupported-operand error.
    if (!a_int && !b_int) {
        if (a.is<double>() && b.is<Complex>()) {
            const double x = a.as<double>();
            const Complex z = b.as<Complex>();
            // The real factor multiplies both parts directly and is not widened to x + 0i. For 2 *
            // (Inf + 1i) this gives Inf + 2i, whereas the full formula would add 0 * Inf to the
            // imaginary part and make it NaN.
            return Value(Complex(x * z.real(), x * z.imag()));
        }
        if (a.is<Complex>() && b.is<double>()) {
            const Complex z = a.as<Complex>();
            const double y = b.as<double>();
            return Value(Complex(z.real() * y, z.imag() * y));
        }
        if (a.is<Complex>() && b.is<Complex>()) {
            const Complex x = a.as<Complex>(), y = b.as<Complex>();
            // For (1+2i) * (3+4i) the real part is 3 - 8 = -5 and the imaginary part 4 + 6 = 10.
            // Writing the formula out fixes the operations used, whatever the library's operator
            // does with infinities.
            return Value(Complex(x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()));
        }
        if (a.is<double>() && b.is<ComplexTensor>())
            return complex_result(la::scalar_mul_complex_tensor(b.as<ComplexTensor>(), {a.as<double>(), 0.0}));
        if (a.is<ComplexTensor>() && b.is<double>())
            return complex_result(la::scalar_mul_complex_tensor(a.as<ComplexTensor>(), {b.as<double>(), 0.0}));
        if (a.is<Complex>() && b.is<Tensor>()) return complex_result(la::scalar_mul_complex(b.as<Tensor>(), a.as<Complex>()));
        if (a.is<Tensor>() && b.is<Complex>()) return complex_result(la::scalar_mul_complex(a.as<Tensor>(), b.as<Complex>()));
        // The scaling kernels take the array first, so the operands are swapped when the scalar is
        // on the left.
        if (a.is<Complex>() && b.is<ComplexTensor>())
            return complex_result(la::scalar_mul_complex_tensor(b.as<ComplexTensor>(), a.as<Complex>()));
        if (a.is<ComplexTensor>() && b.is<Complex>())
            return complex_result(la::scalar_mul_complex_tensor(a.as<ComplexTensor>(), b.as<Complex>()));
        // From here on both operands are arrays and their order must be kept. Mixed pairs have a
        // kernel for each order, so the real side need not be turned into a complex tensor first.
        if (a.is<Tensor>() && b.is<ComplexTensor>())
            return complex_result(la::matmul_real_complex(a.as<Tensor>(), b.as<ComplexTensor>()));
        if (a.is<ComplexTensor>() && b.is<Tensor>())
            return complex_result(la::matmul_complex_real(a.as<ComplexTensor>(), b.as<Tensor>()));
        if (a.is<ComplexTensor>() && b.is<ComplexTensor>())
            return complex_result(la::matmul_complex(a.as<ComplexTensor>(), b.as<ComplexTensor>()));
    }
    // Text, strings, cells and integer-complex pairs arrive here and get the row's standard
    // message.
    return qv::fail(kErrors.row(kInvalidInput));
}

BuiltinResult mtimes_builtin(BuiltinArgs args) {
    // Must come before args[0] and args[1] are read.
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    // The device is used if at least one operand already lives there. Two host operands are not
    // uploaded merely to be multiplied.
    if (provider && !is_complex(args[0]) && !is_complex(args[1]) &&
        (args[0].is<GpuTensorHandle>() || args[1].is<GpuTensorHandle>())) {
        // device_mtimes reads the operands by const reference and nothing is moved before this
        // point, so after an empty answer they are still whole for the host path. A failed
        // transfer, by contrast, returns from here as an error.
        if (std::optional<Value> r = QV_TRY(device_mtimes(*provider, args[0], args[1]))) return std::move(*r);
    }
    return mtimes_host(std::move(args[0]), std::move(args[1]));
}

// ---- Static result type

Type mtimes_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() < 2) return Type::matrix_result(args);
    const Type &a = args[0], &b = args[1];
    const bool sa = Type::is_scalar(a), sb = Type::is_scalar(b);
    // Two integers are typed as a plain number too, in line with the host path, which multiplies
    // them as doubles.
    if (sa && sb) return Type::Num{};
    if (sa) return Type::numeric_result(b);
    if (sb) return Type::numeric_result(a);
    // A null pointer means the type has no shape at all; a pointer to an empty shape means an
    // array whose size is unknown. The pointers refer into args and stay valid for this call.
    const auto shape_of = [](const Type& t) -> const marvex_builtins::SymbolicShape* {
        if (const auto* x = t.get_if<Type::Tensor>()) return &x->shape;
        if (const auto* x = t.get_if<Type::Logical>()) return &x->shape;
        return nullptr;
    };
    const marvex_builtins::SymbolicShape* da = shape_of(a);
    const marvex_builtins::SymbolicShape* db = shape_of(b);
    const bool known_a = da && *da, known_b = db && *db;
    if (!known_a && !known_b) {
        // At least one side is surely an array, so the product is typed as a tensor even though no
        // size is known.
        if (da || db) return Type::Tensor{std::nullopt};
        if (a.kind() == Type::Kind::Any || b.kind() == Type::Kind::Any) return Type::Any{};
        return Type::Num{};
    }
    if (!known_a || !known_b) return Type::Tensor{std::nullopt};
    const auto trailing_ones = [](const marvex_builtins::Dims& d) {
        // Starts at the third dimension, so lists of up to two dimensions pass at once. An unknown
        // extent counts as a failure because it might not be 1.
        for (size_t k = 2; k < d.size(); ++k) {
            if (!d[k] || *d[k] != 1) return false;
        }
        return true;
    };
    if (!trailing_ones(**da) || !trailing_ones(**db)) return Type::Tensor{std::nullopt};
    // A 2x3 by 3x4 product is typed 2x4: rows from A, columns from B. The inner dimensions are not
    // compared here, so a mismatch shows up when the product is run. A missing dimension counts as
    // 1.
    const marvex_builtins::Dim rows = (*da)->empty() ? marvex_builtins::Dim(1) : (**da)[0];
    const marvex_builtins::Dim cols = (*db)->size() < 2 ? marvex_builtins::Dim(1) : (**db)[1];
    return Type::tensor_with_shape({rows, cols});
}

// Built once as a namespace-scope object. It keeps pointers to the tables above, which therefore
// need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Multiply arrays with matrix-product semantics.",
    .category = "math/linalg/ops",
    .keywords = "mtimes,matrix multiplication,linear algebra,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = mtimes_result_type,
    .implementation = mtimes_builtin,
    .accel_tags = {AccelTag::MatMul},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::mtimes
