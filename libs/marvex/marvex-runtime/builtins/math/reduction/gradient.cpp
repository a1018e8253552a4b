// gradient: numerical gradients by finite differences, one output per requested dimension in the
// order 2, 1, 3, 4, ...; one-sided at the ends of each line, central inside.
#include <cmath>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::reduction::gradient {

namespace {

// Computes finite-difference gradients and registers them as the builtin `gradient`.
// gradient_builtin settles the output count, derives the dimension order from the input's shape
// and validates the spacings, then hands matching spans of dimensions and spacings to the device
// or host path. The device path asks the provider for one dimension at a time and, if that does
// not fully succeed, gathers the input and goes on as the host path does. Real and complex inputs
// share one line-walking template and differ only in how a difference is scaled.
constexpr std::string_view kName = "gradient";

constexpr ParamDoc kF{.name = "F", .description = "Input scalar or array.", .kind = ParamKind::Any};
constexpr ParamDoc kH{.default_value = "1",
                      .name = "h",
                      .description = "Scalar spacing shared across all output dimensions.",
                      .kind = ParamKind::Any};
constexpr ParamDoc kHi{.name = "h_i",
                       .description = "Per-dimension scalar spacings (one per requested gradient component).",
                       .kind = ParamKind::Any};
constexpr ParamDoc kG{.name = "G", .description = "Primary gradient component.", .kind = ParamKind::Number};
constexpr ParamDoc kGi{
    .name = "Gi", .description = "Gradient components ordered by MATLAB axis semantics.", .kind = ParamKind::Number};
constexpr ParamDoc kInF[] = {kF};
constexpr ParamDoc kInFH[] = {kF, kH};
constexpr ParamDoc kInFHi[] = {kF, kHi};
constexpr ParamDoc kOutG[] = {kG};
constexpr ParamDoc kOutGi[] = {kGi};
constexpr SignatureForm kForms[] = {
    {.form = "G = gradient(F)", .inputs = kInF, .outputs = kOutG},
    {.form = "G = gradient(F, h)", .inputs = kInFH, .outputs = kOutG},
    {.form = "[G1, G2, ...] = gradient(F)", .inputs = kInF, .outputs = kOutGi},
    {.form = "[G1, G2, ...] = gradient(F, h1, h2, ...)", .inputs = kInFHi, .outputs = kOutGi},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.GRADIENT.INVALID_ARGUMENT",
     .condition = "Output-count or spacing argument grammar is invalid.",
     .message = "gradient: invalid argument",
     .identifier = "Marvex:gradient:InvalidArgument"},
    {.code = "MX.GRADIENT.INVALID_INPUT",
     .condition = "Input value cannot be converted to a supported gradient domain.",
     .message = "gradient: invalid input",
     .identifier = "Marvex:gradient:InvalidInput"},
    {.code = "MX.GRADIENT.INTERNAL",
     .condition = "Gradient execution fails due to gather, conversion, allocation, or indexing operations.",
     .message = "gradient: internal failure",
     .identifier = "Marvex:gradient:Internal"},
};
// These values index kRows through kErrors.row, so both lists must keep the same order.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// Names the provider method that gradient_on_device calls for each requested dimension.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "gradient_dim"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "numerical-gradient"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may keep scalar-spacing gradients on device via `gradient_dim`; coordinate-vector spacing "
        "falls back to the host in this implementation.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes =
        "Gradient preserves input shape and uses edge-aware finite differences, so providers expose it through a "
        "custom sink hook.",
};

// Infers the result type from the first argument alone: real scalars give Num, logical and numeric
// arrays give a tensor of the same shape, and other kinds give Any.
Type gradient_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    // Stays null only for kinds that return inside the switch, so it can be dereferenced
    // afterwards.
    const marvex_builtins::SymbolicShape* shape = nullptr;
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Type::Num{};
        case Type::Kind::Logical: shape = &args[0].get_if<Type::Logical>()->shape; break;
        case Type::Kind::Tensor: shape = &args[0].get_if<Type::Tensor>()->shape; break;
        default: return Type::Any{};
    }
    if (*shape) {
        // Num is promised only if every extent is known to be 1. A shape of 1 by unknown stays a
        // tensor type, and an unknown rank skips this test altogether.
        bool one = true;
        for (const auto& d : **shape) one = one && d && *d == 1;
        if (one) return Type::Num{};
    }
    return Type::Tensor{*shape};
}

// Treats a one-dimensional shape as a row, so {5} becomes {1, 5}, and a shapeless value with
// elements as 1-by-1. An empty shape without elements is returned unchanged, and callers handle it
// themselves.
Shape normalize_gradient_shape(Shape shape, uint64_t count) {
    if (shape.size() == 1) return {1, shape[0]};
    if (shape.empty() && count != 0) return {1, 1};
    return shape;
}

// Lists the one-based dimensions in output order. Dimension 2 comes before 1, so the first output
// runs across the columns; a 2-by-3-by-4 input gives {2, 1, 3}.
std::vector<uint64_t> gradient_dimension_order(const Value& f) {
    Shape shape;
    // Scalars match none of the branches below and keep an empty shape with a count of 1, which
    // normalizes to 1-by-1 and yields the single dimension 1.
    uint64_t count = 1;
    if (const auto* l = f.get_if<LogicalArray>()) {
        shape = l->shape;
        count = l->data.size();
    } else if (const auto* t = f.get_if<Tensor>()) {
        shape = t->shape;
        count = t->data.size();
    } else if (const auto* c = f.get_if<ComplexTensor>()) {
        shape = c->shape;
        count = c->data.size();
    } else if (const auto* h = f.get_if<GpuTensorHandle>()) {
        shape = h->shape;
        // A handle has no host data to count, so the count is the product of its extents, held at
        // UINT64_MAX on overflow. Only whether it is zero matters later.
        for (uint64_t e : shape) count = __builtin_mul_overflow(count, e, &count) ? UINT64_MAX : count;
    }
    shape = normalize_gradient_shape(std::move(shape), count);
    if (shape.size() == 2) {
        // A vector has just one gradient, along its long side: 1-by-N gives {2}, while N-by-1 and
        // 1-by-1 give {1}. This also limits how many outputs and spacings the caller may use.
        if (shape[0] == 1) return {shape[1] == 1 ? 1u : 2u};
        if (shape[1] == 1) return {1};
        return {2, 1};
    }
    if (shape.empty()) return {2, 1};
    std::vector<uint64_t> order = {2, 1};
    for (uint64_t d = 3; d <= shape.size(); ++d) order.push_back(d);
    return order;
}

qv::Result<double, RuntimeError> parse_gradient_spacing(const Value& v) {
    auto fail = [](std::string detail) { return qv::fail(kErrors.row(kInvalidArgument, std::move(detail))); };
    // Tested before the scalar conversion so that an empty tensor gets its own message.
    if (const auto* t = v.get_if<Tensor>(); t && t->data.empty()) {
        return fail("gradient: empty spacing arguments are not supported");
    }
    auto x = common::tensor::scalar_f64_from_value_async(v);
    if (!x) return fail(x.error());
    // The conversion can succeed and still hold nothing, which is how a value that is not scalar
    // shows up here.
    if (!*x) return fail("gradient: only scalar spacings are supported in this implementation");
    if (!std::isfinite(**x)) return fail("gradient: spacing must be finite");
    // The spacing ends up as a divisor, so zero is refused. Negative spacings pass and flip the
    // sign of the gradient.
    if (**x == 0) return fail("gradient: spacing must be nonzero");
    return **x;
}

// One-sided at k = 0 and n - 1, central inside; lines of one block advance together.
template <class T, class Step>
qv::Status<RuntimeError> gradient_lines(const T* f, T* g, const Shape& shape, uint64_t d, Step step) {
    // `s` collects the extents before dimension d and is the stride along a line; `o` collects
    // those after it. For shape {3, 4, 5} and d = 2 they are 3 and 5. Products that overflow are
    // held at UINT64_MAX.
    uint64_t s = 1, o = 1;
    for (size_t k = 0; k < shape.size(); ++k) {
        uint64_t& p = k + 1 < d ? s : o;
        if (k + 1 == d) continue;
        if (__builtin_mul_overflow(p, shape[k], &p)) p = UINT64_MAX;
    }
    const uint64_t n = d <= shape.size() ? shape[d - 1] : 1;
    // A line of one point has no neighbour to subtract, and a dimension past the rank counts as
    // length 1. `g` is left as the caller allocated it.
    if (n < 2) return qv::Ok{};
    uint64_t block = 0;
    if (__builtin_mul_overflow(s, n, &block)) return qv::fail(kErrors.row(kInternal, "gradient: block size overflow"));
    for (uint64_t j = 0; j < o; ++j) {
        uint64_t start = 0;
        if (__builtin_mul_overflow(j, block, &start)) {
            return qv::fail(kErrors.row(kInternal, "gradient: indexing overflow"));
        }
        for (uint64_t k = 0; k < n; ++k) {
            // At the ends the missing neighbour is replaced by the point itself, which makes the
            // difference one-sided. For 1, 4, 9 with spacing 1 the differences are 3, 8 and 5.
            // Only the middle one spans two steps, so the results are 3, 4 and 5.
            const T* hi = f + start + s * (k + 1 < n ? k + 1 : k);
            const T* lo = f + start + s * (k > 0 ? k - 1 : k);
            const bool central = k > 0 && k + 1 < n;
            T* out = g + start + s * k;
            // Handles the s neighbouring lines at the same k together, walking memory in order.
            for (uint64_t i = 0; i < s; ++i) out[i] = step(hi[i] - lo[i], central);
        }
    }
    return qv::Ok{};
}

// Computes one component for real data. An empty input skips the line walk and keeps its shape,
// with 0-by-0 standing in for no shape at all.
BuiltinResult gradient_tensor(const Tensor& t, uint64_t d, double h) {
    const Shape shape = normalize_gradient_shape(t.shape, t.data.size());
    std::vector<double> g = marvex_builtins::sized_buffer<double>(t.data.size());
    if (!g.empty()) {
        QV_CHECK(gradient_lines(t.data.data(), g.data(), shape, d,
                                [h](double diff, bool central) { return diff / (central ? h + h : h); }));
    }
    Shape out = shape;
    // Gives the output at least d dimensions by adding ones at the end.
    if (!g.empty() && out.size() < d) out.resize(d, 1);
    // Passes on the input's dtype, so the result is built with the same element type as `t`.
    auto built = marvex_builtins::make_tensor_with_dtype(std::move(g), out.empty() ? Shape{0, 0} : out, t.dtype);
    if (!built) return qv::fail(kErrors.row(kInternal, "gradient: " + built.error()));
    return common::tensor::tensor_result_into_value(std::move(*built));
}

BuiltinResult gradient_complex_tensor(const ComplexTensor& c, uint64_t d, double h) {
    const Shape shape = normalize_gradient_shape(c.shape, c.data.size());
    std::vector<std::complex<double>> g(c.data.size());
    // Factors for one step and for two steps; a spacing of 2 gives 0.5 at the ends and 0.25
    // inside. The real and imaginary parts are scaled separately.
    const double end = 1.0 / h, inner = 0.5 / h;
    if (!g.empty()) {
        QV_CHECK(gradient_lines(c.data.data(), g.data(), shape, d, [=](std::complex<double> diff, bool central) {
            const double m = central ? inner : end;
            return std::complex<double>(diff.real() * m, diff.imag() * m);
        }));
    }
    Shape out = shape;
    if (!g.empty() && out.size() < d) out.resize(d, 1);
    auto built = marvex_builtins::make_complex_tensor(std::move(g), out.empty() ? Shape{0, 0} : out);
    if (!built) return qv::fail(kErrors.row(kInternal, "gradient: " + built.error()));
    return common::tensor::complex_tensor_into_value(std::move(*built));
}

// Computes dims[k] with spacing h[k], so `h` needs at least as many entries as `dims`. The outputs
// keep that order, and the first error ends the whole call.
qv::Result<std::vector<Value>, RuntimeError> gradient_on_host(Value f, std::span<const uint64_t> dims,
                                                              std::span<const double> h) {
    std::vector<Value> outs;
    if (f.is<std::complex<double>>() || f.is<ComplexTensor>()) {
        ComplexTensor c;
        if (const auto* z = f.get_if<std::complex<double>>()) {
            // Wraps a complex scalar as a 1-by-1 tensor so that scalars and arrays take the same
            // route.
            c = QV_TRY(marvex_builtins::make_complex_tensor({*z}, {1, 1}).map_error([](std::string e) {
                return kErrors.row(kInternal, "gradient: " + e);
            }));
        } else {
            c = f.as<ComplexTensor>();
        }
        for (size_t k = 0; k < dims.size(); ++k) outs.push_back(QV_TRY(gradient_complex_tensor(c, dims[k], h[k])));
        return outs;
    }
    // Turns away other kinds before the conversion, while `f` is still intact for the message; the
    // conversion afterwards moves from it.
    switch (f.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: break;
        default:
            return qv::fail(kErrors.row(kInvalidInput, "gradient: unsupported input type " + f.fmt_debug() +
                                                           "; expected numeric or logical data"));
    }
    auto t = common::tensor::value_into_tensor(kName, std::move(f));
    if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
    for (size_t k = 0; k < dims.size(); ++k) outs.push_back(QV_TRY(gradient_tensor(*t, dims[k], h[k])));
    return outs;
}

qv::Result<std::vector<Value>, RuntimeError> gradient_on_device(const GpuTensorHandle& h,
                                                                std::span<const uint64_t> dims,
                                                                std::span<const double> spacing) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    // The hook is tried only with a provider present and the handle's aux flag unset; otherwise
    // control goes straight to the gather.
    if (p && !marvex_builtins::handle_aux_flag(h)) {
        std::vector<Value> outs;
        for (size_t k = 0; k < dims.size(); ++k) {
            // Dimensions are one-based here and zero-based in the hook.
            auto r = p->gradient_dim(h, dims[k] - 1, spacing[k]);
            if (!r) break;
            outs.emplace_back(std::move(*r));
        }
        // Only a complete set is returned. If the second of two dimensions fails, the first is
        // dropped as well and the host computes both, so device and host results are never mixed
        // in one answer.
        if (outs.size() == dims.size()) return outs;
    }
    Value host = QV_TRY(gather_value(Value(h)));
    return gradient_on_host(std::move(host), dims, spacing);
}

BuiltinResult gradient_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const size_t nargout = requested_output_count().value_or(1);
    // With zero outputs requested the call ends here, before spacings are looked at, so a bad
    // spacing raises no error in that case.
    if (nargout == 0) return Value(OutputList{});
    const std::vector<uint64_t> order = gradient_dimension_order(args[0]);
    const size_t m = order.size();
    if (nargout > m) {
        return qv::fail(kErrors.row(kInvalidArgument, "gradient: requested " + std::to_string(nargout) +
                                                          " outputs, but input supports at most " + std::to_string(m)));
    }
    const size_t c = args.size() - 1;
    // One spacing serves all dimensions; otherwise there must be one for each dimension the input
    // supports, not for each output requested. A matrix therefore accepts 0, 1 or 2 spacings even
    // when only one output is asked for.
    if (c != 0 && c != 1 && c != m) {
        return qv::fail(kErrors.row(kInvalidArgument,
                                    "gradient: expected 0, 1, or " + std::to_string(m) + " scalar spacing arguments"));
    }
    std::vector<double> spacing(m, 1.0);
    // Every spacing given is validated, including those for components that were not requested.
    for (size_t k = 0; k < c; ++k) spacing[k] = QV_TRY(parse_gradient_spacing(args[k + 1]));
    if (c == 1) spacing.assign(m, spacing[0]);
    // Cuts both lists to the requested outputs, so no unrequested component is computed. The spans
    // point into local vectors that live until the function returns.
    const std::span<const uint64_t> dims(order.data(), nargout);
    const std::span<const double> h(spacing.data(), nargout);
    std::vector<Value> outs;
    if (const auto* handle = args[0].get_if<GpuTensorHandle>()) {
        outs = QV_TRY(gradient_on_device(*handle, dims, h));
    } else {
        // Moves the input out of the arguments, which is possible because the dimension order was
        // already taken from it.
        outs = QV_TRY(gradient_on_host(std::move(args[0]), dims, h));
    }
    // A single output is returned as a bare value, whether the count was given as 1 or left out.
    if (nargout == 1) return std::move(outs[0]);
    return Value(OutputList{std::move(outs)});
}

// Built during static initialization, which ties the name to the implementation, the type resolver
// and the descriptions above. Those are passed by address and have static lifetime, so the
// pointers stay valid.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute numerical gradients.",
    .category = "math/reduction",
    .keywords = "gradient,numerical gradient,finite difference,vector field,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = gradient_type,
    .implementation = gradient_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::gradient
