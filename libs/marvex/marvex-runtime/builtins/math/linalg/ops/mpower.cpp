// mpower: A^p for scalars (real or complex) and square matrices to non-negative integer powers by
// square-and-multiply.
#include <cmath>
#include <complex>
#include <limits>

#include <fmt/format.h>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/products.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/common/matrix/identity.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::mpower {

namespace {

namespace la = common::linalg;
using Complex = std::complex<double>;

constexpr std::string_view kName = "mpower";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Base matrix or scalar."},
    {.name = "p", .description = "Exponent."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "B", .description = "Matrix/scalar power result.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "B = mpower(A, p)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.MPOWER.INVALID_ARGUMENT", "Exponent is unsupported for matrix-power semantics.", "mpower: invalid exponent",
     "Marvex:mpower:InvalidArgument"},
    {"MX.MPOWER.INVALID_INPUT", "Base matrix shape is invalid for matrix-power semantics.",
     "mpower: matrix input must be square", "Marvex:mpower:InvalidInput"},
    {"MX.MPOWER.INTERNAL", "Runtime cannot materialize matrix-power outputs.", "mpower: internal runtime failure",
     "Marvex:mpower:Internal"},
};
// Indexes into kRows, so the enumerators must follow the order of that table.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// device_power multiplies through matmul; mpower_device_identity asks for eye_like when the
// exponent is 0.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "matmul"},
    {.name = "eye_like"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::MatMul},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses repeated provider matmul calls via binary exponentiation; falls back to the host implementation "
             "when matmul or identity creation is unavailable.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Fusion relies on the provider matmul hook; when unavailable the runtime executes the CPU fallback.",
};

// host_error recognizes this text and the next one by a fragment of their wording, so rewording
// either can change the identifier the caller sees.
constexpr std::string_view kMagnitude = "mpower: exponent magnitude exceeds supported range (|n| ≤ 2^31−1)";
constexpr std::string_view kNegative = "Negative matrix powers not supported yet";

// For the device path, which knows that the exponent is at fault and needs no search of the text.
RuntimeError argument_error(std::string_view message) {
    return kErrors.message(std::string(message), kRows[kInvalidArgument].identifier);
}

// The identifier of a host failure follows its text.
RuntimeError host_error(std::string message) {
    // These fragments match the messages of host_exponent and the negative-power message of
    // matrix_power. Other texts, such as "Matrix must be square for matrix power: 2x3", fall to
    // the invalid-input row.
    const bool argument = message.find("integer exponent") != std::string::npos ||
                          message.find("Negative matrix powers") != std::string::npos ||
                          message.find("exponent magnitude exceeds") != std::string::npos;
    return kErrors.message(std::move(message), kRows[argument ? kInvalidArgument : kInvalidInput].identifier);
}

// Both bounds are exact as doubles. NaN fails the comparisons and so counts as out of range.
bool in_int32(double x) { return x >= -2147483648.0 && x <= 2147483647.0; }

// ---- Scalars

// (x + iy)^(p + iq). A NaN modulus gives NaN parts and zero to a negative real power the pole.
Complex complex_pow(double x, double y, double p, double q) {
    // A zero base with a real exponent is settled first, because the general formula takes the
    // logarithm of the modulus. Here 0^0 is 1, a positive power is 0 and a negative one is
    // infinite.
    if (x == 0 && y == 0 && q == 0) {
        if (p == 0) return {1.0, 0.0};
        if (p > 0) return {0.0, 0.0};
        if (p < 0) return {std::numeric_limits<double>::infinity(), 0.0};
    }
    const double r = std::hypot(x, y);
    if (std::isnan(r)) return {std::nan(""), std::nan("")};
    // Reached for instance by a zero base with a complex exponent, for which the logarithm below
    // would be minus infinity.
    if (r == 0) return {0.0, 0.0};
    // With log(x + iy) = l + i*theta, the product (p + iq)(l + i*theta) has the real part p*l -
    // q*theta and the imaginary part q*l + p*theta. For (-8)^(1/3), r is 8 and theta is pi, so the
    // magnitude is 2, the angle pi/3 and the result about 1 + 1.732i.
    const double theta = std::atan2(y, x);
    const double l = std::log(r);
    const double magnitude = std::exp(p * l - q * theta);
    const double angle = q * l + p * theta;
    return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
}

// A real tensor with one element counts as a scalar, whatever its shape. Kinds without a case give
// none.
std::optional<double> real_scalar_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return la::int_as_double(v.as<IntValue>());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data[0];
            return std::nullopt;
        default: return std::nullopt;
    }
}

// Widens real scalars with a zero imaginary part, so mpower_host can test base and exponent in one
// way; it looks at the kinds again to tell real from complex.
std::optional<Complex> scalar_of(const Value& v) {
    if (v.is<Complex>()) return v.as<Complex>();
    if (v.is<ComplexTensor>() && v.as<ComplexTensor>().data.size() == 1) return v.as<ComplexTensor>().data[0];
    if (auto x = real_scalar_of(v)) return Complex(*x, 0.0);
    return std::nullopt;
}

// ---- Matrices

template <class Record>
Built<Record> matrix_power(const Record& t, int64_t n, uint64_t rows, uint64_t cols, Record (*identity)(uint64_t),
                           Built<Record> (*multiply)(const Record&, const Record&)) {
    // The shape is checked before the sign, so a matrix that is not square is reported as such
    // even when the exponent is negative too.
    if (rows != cols) return qv::fail(fmt::format("Matrix must be square for matrix power: {}x{}", rows, cols));
    if (n < 0) return qv::fail(std::string(kNegative));
    // Returned without reading the elements, so a matrix holding NaN or Inf also gives the
    // identity.
    if (n == 0) return identity(t.rows);
    // Returns a copy without any multiplication, which leaves the elements and the shape as they
    // were.
    if (n == 1) return t;
    Record result = identity(t.shape.empty() ? 1 : t.shape[0]);
    Record base = t;
    // Takes the bits of n from the lowest up, with `base` holding A to the matching power of two.
    // For n = 5, binary 101, the result becomes A, the base goes to A^2 and then A^4, and the
    // result ends as A * A^4.
    for (uint64_t e = static_cast<uint64_t>(n);;) {
        if (e & 1) result = QV_TRY(multiply(result, base));
        e >>= 1;
        // Leaving before the squaring avoids computing a last square that no bit would use.
        if (e == 0) break;
        base = QV_TRY(multiply(base, base));
    }
    return result;
}

// A shape {n} is read as n x 1, so of the one-dimensional shapes only {1} passes the square check.
Built<Tensor> matrix_power_real(const Tensor& t, int64_t n) {
    const uint64_t rows = t.shape.empty() ? 1 : t.shape[0];
    const uint64_t cols = t.shape.size() == 1 ? 1 : t.shape.empty() ? 1 : t.shape[1];
    return matrix_power<Tensor>(t, n, rows, cols, common::matrix::identity_real, la::matmul_real);
}

Built<ComplexTensor> matrix_power_complex(const ComplexTensor& t, int64_t n) {
    return matrix_power<ComplexTensor>(t, n, t.rows, t.cols, common::matrix::identity_complex, la::matmul_complex);
}

// The exponent of a matrix power on the host: an integer or an integral number in 32-bit range.
qv::Result<int64_t, std::string> host_exponent(const Value& p) {
    // The caller admits just integers and doubles, so whatever is not an IntValue can be read as a
    // double below.
    if (p.is<IntValue>()) {
        const int64_t n = p.as<IntValue>().to_i64();
        if (!in_int32(static_cast<double>(n))) return qv::fail(std::string(kMagnitude));
        return n;
    }
    const double x = p.as<double>();
    // The finiteness test is needed on its own, because an infinity equals its own truncation and
    // would pass the second test.
    if (!std::isfinite(x) || x != std::trunc(x)) return qv::fail(std::string("Matrix power requires integer exponent"));
    // The range has to be checked before the cast, since converting an out-of-range double to an
    // integer is undefined.
    if (!in_int32(x)) return qv::fail(std::string(kMagnitude));
    return static_cast<int64_t>(x);
}

// Serves every case the device path did not answer. A pair of scalars goes to the power functions,
// a matrix with a scalar exponent to repeated multiplication, and anything else is an error.
BuiltinResult mpower_host(Value a, Value p, bool device_base) {
    a = QV_TRY(la::gather_operand(kName, std::move(a), la::Pending::Wrap));
    p = QV_TRY(la::gather_operand(kName, std::move(p), la::Pending::Wrap));
    const std::optional<Complex> base = scalar_of(a), exponent = scalar_of(p);
    // One-element tensors count as scalars here, so a 1 x 1 base may have a fractional exponent,
    // which a larger matrix may not.
    if (base && exponent) {
        // The kind decides and not the value: a complex operand whose imaginary part is zero still
        // takes the complex formula and gives a complex result.
        const bool complex = a.is<Complex>() || a.is<ComplexTensor>() || p.is<Complex>() || p.is<ComplexTensor>();
        if (complex) return Value(complex_pow(base->real(), base->imag(), exponent->real(), exponent->imag()));
        // For (-4)^0.5 this gives NaN, and the test below sends it to complex_pow, which gives
        // about 2i. If an input is itself NaN, the real NaN is returned.
        const double r = std::pow(base->real(), exponent->real());
        // A real power that has no real value (a negative base, a fractional exponent) is complex.
        if (std::isnan(r) && !std::isnan(base->real()) && !std::isnan(exponent->real()))
            return Value(complex_pow(base->real(), 0.0, exponent->real(), 0.0));
        return Value(r);
    }
    // A matrix exponent fails this test, even with a scalar base, and ends in the
    // unsupported-types error below.
    if ((a.is<Tensor>() || a.is<ComplexTensor>()) && (p.is<IntValue>() || p.is<double>())) {
        auto n = host_exponent(p);
        if (!n) return qv::fail(host_error(std::move(n).error()));
        if (a.is<ComplexTensor>()) {
            auto r = matrix_power_complex(a.as<ComplexTensor>(), *n);
            if (!r) return qv::fail(host_error(std::move(r).error()));
            return Value(std::move(r).value());
        }
        auto r = matrix_power_real(a.as<Tensor>(), *n);
        if (!r) return qv::fail(host_error(std::move(r).error()));
        // A real matrix result goes back to the device if the base came from there. When the
        // upload is refused, the host tensor is returned instead.
        if (device_base) {
            if (auto h = la::upload_result(*r)) return Value(*h);
        }
        return Value(std::move(r).value());
    }
    return qv::fail(host_error(fmt::format("Power operation not supported for types: {} ^ {}", a.fmt_debug(), p.fmt_debug())));
}

// ---- Device path

// The exponent of a device power; none for kinds the device path does not serve.
qv::Result<std::optional<int64_t>, RuntimeError> device_exponent(const Value& p) {
    // Unlike host_exponent, this has two ways out: an error ends the whole call, while an empty
    // optional hands the call to the host.
    if (p.is<IntValue>()) {
        const int64_t n = p.as<IntValue>().to_i64();
        if (!in_int32(static_cast<double>(n))) return qv::fail(argument_error(kMagnitude));
        return std::optional<int64_t>(n);
    }
    double x = 0;
    if (p.is<double>()) {
        x = p.as<double>();
    } else if (p.is<Tensor>() && p.as<Tensor>().data.size() == 1) {
        x = p.as<Tensor>().data[0];
    } else {
        // Reached among others by complex exponents, by tensors without exactly one element and by
        // exponents that are device arrays.
        return std::optional<int64_t>();
    }
    // Uses the row's own text, "mpower: invalid exponent", and not the wording of the host path.
    if (!std::isfinite(x) || x != std::trunc(x)) return qv::fail(kErrors.row(kInvalidArgument));
    if (!in_int32(x)) return qv::fail(argument_error(kMagnitude));
    return std::optional<int64_t>(static_cast<int64_t>(x));
}

std::optional<GpuTensorHandle> mpower_device_identity(marvex_builtins::AccelProvider& provider,
                                                      const GpuTensorHandle& a, uint64_t n) {
    // Asks the provider for an identity like the base, and otherwise uploads one built on the
    // host. If both fail, the empty result makes the caller fall back to the host.
    if (auto eye = provider.eye_like(a)) return *eye;
    const Tensor identity = common::matrix::identity_real(n);
    if (auto up = provider.upload({{identity.data.data(), identity.data.size()}, identity.shape})) return *up;
    return std::nullopt;
}

// Square-and-multiply with the provider's matmul. Each intermediate is freed once neither the
// base nor the result refers to it; a failing matmul frees what is held and gives none.
std::optional<GpuTensorHandle> device_power(marvex_builtins::AccelProvider& provider, const GpuTensorHandle& a,
                                            uint64_t n) {
    // Pairs a handle with whether it was made in this function. The caller's base is marked false,
    // so drop leaves it alone.
    struct Ref {
        GpuTensorHandle handle;
        bool intermediate = false;
    };
    Ref base{a, false};
    std::optional<Ref> result;
    // Frees an intermediate unless `other` still names the same handle. The comparison matters
    // because `result` can share its handle with `base`.
    const auto drop = [&](const Ref& r, const std::optional<Ref>& other) {
        if (r.intermediate && !(other && other->handle == r.handle)) (void)provider.free(r.handle);
    };
    for (;;) {
        // For n = 6, binary 110, the base becomes A^2 and the result takes over that handle.
        // Squaring gives A^4 while A^2 is kept for the result; their product A^6 then replaces
        // A^2, which is freed, and A^4 is freed at the end.
        if (n & 1) {
            if (!result) {
                // The first set bit copies the handle, which saves a multiplication by an
                // identity. From here until the next squaring both refer to one buffer.
                result = base;
            } else {
                auto product = provider.matmul(result->handle, base.handle);
                if (!product) {
                    drop(*result, base);
                    drop(base, std::nullopt);
                    return std::nullopt;
                }
                drop(*result, base);
                result = Ref{*product, true};
            }
        }
        n >>= 1;
        if (n == 0) break;
        auto squared = provider.matmul(base.handle, base.handle);
        // The result may have taken over the base's handle in this same round. The first drop then
        // skips it and the second frees it, so the buffer is released once.
        if (!squared) {
            drop(base, result);
            if (result) drop(*result, std::nullopt);
            return std::nullopt;
        }
        drop(base, result);
        base = Ref{*squared, true};
    }
    // When n is a power of two the result is the base itself, and the comparison in drop keeps it
    // alive for the return.
    drop(base, result);
    // Requires n of at least 1, since with 0 no bit would have set the result. device_mpower sends
    // 0 to the identity instead.
    return result->handle;
}

qv::Result<std::optional<Value>, RuntimeError> device_mpower(marvex_builtins::AccelProvider& provider,
                                                              const GpuTensorHandle& a, const Value& p) {
    // The exponent is judged before the shape, so a fractional or out-of-range one is an error for
    // a base of any shape.
    const std::optional<int64_t> n = QV_TRY(device_exponent(p));
    if (!n) return std::optional<Value>();
    if (*n < 0) return qv::fail(argument_error(kNegative));
    // A device base that is not two-dimensional is left to the host path.
    if (a.shape.size() != 2) return std::optional<Value>();
    if (a.shape[0] != a.shape[1])
        return qv::fail(kErrors.message(fmt::format("Matrix must be square for matrix power: {}x{}", a.shape[0], a.shape[1]),
                                        kRows[kInvalidInput].identifier));
    // The input handle itself is returned, so no new buffer is made and the result shares the
    // base's.
    if (*n == 1) return std::optional<Value>(Value(a));
    const std::optional<GpuTensorHandle> h =
        *n == 0 ? mpower_device_identity(provider, a, a.shape[0]) : device_power(provider, a, static_cast<uint64_t>(*n));
    // A provider failure is not reported; the host gathers the base and computes the power again.
    if (!h) return std::optional<Value>();
    return std::optional<Value>(Value(*h));
}

BuiltinResult mpower_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    // Recorded before the arguments are moved, because the host path uses it to decide whether to
    // upload its result.
    const bool device_base = args[0].is<GpuTensorHandle>();
    if (device_base) {
        if (marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider()) {
            // The arguments are passed by const reference, so they are still intact for
            // mpower_host if no value comes back.
            std::optional<Value> r = QV_TRY(device_mpower(*provider, args[0].as<GpuTensorHandle>(), args[1]));
            if (r) return std::move(*r);
        }
    }
    return mpower_host(std::move(args[0]), std::move(args[1]), device_base);
}

// Keeps pointers to the signature, device and fusion tables, so these must last as long as the
// registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Raise scalars or square matrices to powers.",
    .category = "math/linalg/ops",
    .keywords = "mpower,matrix power,linear algebra,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = la::mpower_result_type,
    .implementation = mpower_builtin,
    .accel_tags = {AccelTag::MatMul},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::mpower
