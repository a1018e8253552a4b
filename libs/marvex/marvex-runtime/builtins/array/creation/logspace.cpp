// logspace: n powers of ten whose exponents are evenly spaced from start to stop; complex
// exponents give a complex row on the host; long rows are composed on the device when the
// residency rule says so.
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/sequence_rows.hpp"
#include "marvex/marvex-runtime/builtins/common/sequence_gpu.hpp"

namespace marvex_runtime::builtins::array::creation::logspace {

namespace {

// Turns two parsed endpoints and a count into a row, with three ways to compute it.
// logspace_builtin checks the arguments first, then picks a complex host loop, device_chain, or
// host_values. The device path is optional: when it yields nothing, control falls through to the
// host values, which are then offered to the device as an upload and finally returned as a host
// tensor. The error table, hook list and signature are constants read by the parsing helpers and
// by the registration at the end.
constexpr std::string_view kName = "logspace";
// Natural logarithm of 10, so that 10^x can be computed as exp(x * kLn10). The device chain and
// the complex loop both depend on it; the real host path uses pow instead.
constexpr double kLn10 = 2.302585092994046;

constexpr ParamDoc kOut[] = {
    {.name = "x", .description = "Row vector of logarithmically spaced values.", .kind = ParamKind::Array}};
constexpr ParamDoc kStart = {.name = "start", .description = "Starting exponent value.", .kind = ParamKind::Number};
constexpr ParamDoc kStop = {.name = "stop", .description = "Ending exponent value.", .kind = ParamKind::Number};
constexpr ParamDoc kTwo[] = {kStart, kStop};
constexpr ParamDoc kThree[] = {
    kStart, kStop, {.default_value = "50", .name = "n", .description = "Number of points.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "x = logspace(start, stop)", .inputs = kTwo, .outputs = kOut},
    {.form = "x = logspace(start, stop, n)", .inputs = kThree, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.LOGSPACE.ARG_COUNT",
     .condition = "More than three input arguments are provided.",
     .message = "logspace: expected two or three input arguments"},
    {.code = "MX.LOGSPACE.COUNT_NOT_SCALAR",
     .condition = "The count argument is not a numeric scalar value.",
     .message = "logspace: number of points must be a scalar"},
    {.code = "MX.LOGSPACE.COUNT_NOT_INTEGER",
     .condition = "The count argument is not an integer value.",
     .message = "logspace: number of points must be an integer"},
    {.code = "MX.LOGSPACE.COUNT_NEGATIVE",
     .condition = "The count argument is negative.",
     .message = "logspace: number of points must be >= 0"},
};
// Each enumerator is an index into kRows, so the two must keep the same order. Inserting a row in
// one alone would attach the wrong message to a failure.
enum Row { kArgCount, kNotScalar, kNotInteger, kNegative };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Three texts are taken from kRows so that the parser and the documented errors cannot drift
// apart. The other three have no row of their own. The last one ends in "got " because a
// description of the offending value is appended.
constexpr CountMessages kCount{
    .not_finite = "logspace: number of points must be finite",
    .not_integer = kRows[kNotInteger].message,
    .negative = kRows[kNegative].message,
    .too_large = "logspace: number of points is too large for this platform",
    .not_scalar = kRows[kNotScalar].message,
    .other_kind = "logspace: number of points must be numeric, got ",
};

constexpr uint8_t kPrecisions[] = {0, 1};
// These names mirror the three provider calls of device_chain, in call order.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.name = "linspace"},
    {.name = "scalar_mul"},
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "unary_exp"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may implement a dedicated path or compose it from linspace, a scalar multiply and the "
        "exponential; host-generated data is uploaded when the hooks are unavailable.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Sequence generation is treated as a sink and is not fused with other operations.",
};

// 10^x in place, base exactly 10, with the first and last pinned to 10^start and 10^stop.
void powers_of_ten(std::vector<double>& x, double start, double stop) {
    // The vector arrives holding exponents and leaves holding powers, so no second buffer is
    // needed.
    for (double& e : x) e = std::pow(10.0, e);
    // The front is pinned only when there are two elements or more. With n = 1 the single element
    // is both front and back, and the stop value must win: logspace(1, 3, 1) is 1000, not 10.
    if (x.size() >= 2) x.front() = std::pow(10.0, start);
    // Taking the end from the argument rather than from the interpolated exponent keeps rounding
    // in the spacing out of the last value. The guard covers n = 0, where back() would be
    // undefined.
    if (!x.empty()) x.back() = std::pow(10.0, stop);
}

qv::Result<std::vector<double>, RuntimeError> host_values(double start, double stop, uint64_t n) {
    // Here x still holds evenly spaced exponents, not results.
    std::vector<double> x = QV_TRY(linspace_real(kErrors, start, stop, n));
    powers_of_ten(x, start, stop);
    return x;
}

// linspace, times ln 10, exp: every intermediate freed as soon as the next exists.
std::optional<GpuTensorHandle> device_chain(marvex_builtins::AccelProvider& p, double start, double stop, uint64_t n) {
    auto h1 = p.linspace(start, stop, n);
    if (!h1) return std::nullopt;
    // The product is checked only after h1 is released, so a failed multiply does not leave the
    // first buffer behind. The same order is used for h2 and the exponential.
    auto h2 = p.scalar_mul(*h1, kLn10);
    (void)p.free(*h1);
    if (!h2) return std::nullopt;
    auto h3 = p.unary_exp(*h2);
    (void)p.free(*h2);
    if (!h3) return std::nullopt;
    // Ownership of the one remaining buffer passes to the caller.
    return std::move(h3).value();
}

BuiltinResult logspace_builtin(BuiltinArgs args) {
    if (args.size() < 2) {
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    }
    if (args.size() > 3) return qv::fail(kErrors.row(kArgCount));
    const EndpointScalar start = QV_TRY(parse_scalar(kErrors, args[0]));
    const EndpointScalar stop = QV_TRY(parse_scalar(kErrors, args[1]));
    // A null pointer stands for an omitted count, which then defaults to 50.
    const uint64_t n = QV_TRY(point_count(kErrors, kCount, args.size() == 3 ? &args[2] : nullptr, 50));
    // Decided from the count and from whether either endpoint already lives on the device. A
    // device endpoint can select the device even for an empty row.
    const bool gpu =
        common::sequence_gpu_enabled(n, common::SequenceKind::Logspace, start.on_device || stop.on_device).prefer_gpu;
    // An endpoint of complex kind whose imaginary part is 0 still takes the real path and gives a
    // real row.
    const bool complex = start.imag() != 0 || stop.imag() != 0 || std::isnan(start.imag()) || std::isnan(stop.imag());
    if (complex) {
        // The complex row is returned from the host even when gpu is true, because this branch
        // comes before the device attempt.
        auto z = QV_TRY(linspace_complex(kErrors, start, stop, n, true));
        for (std::complex<double>& e : z) {
            // For an exponent a + bi, 10^(a+bi) has magnitude exp(a * ln 10) and angle b * ln 10.
            // The exponent i gives magnitude 1 and angle 2.302585. The ends are not pinned here,
            // so an exponent of 1 gives exp(ln 10) rather than an exact 10.
            const double m = std::exp(e.real() * kLn10);
            const double b = e.imag() * kLn10;
            e = {std::cos(b) * m, std::sin(b) * m};
        }
        auto c = marvex_builtins::make_complex_tensor(std::move(z), Shape{1, n});
        if (!c) return qv::fail(kErrors.message("logspace: " + c.error()));
        return Value(std::move(c).value());
    }
    if (gpu) {
        if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
            // An empty result means that some step of the chain failed; the host computation below
            // then takes over instead of raising an error.
            if (auto h = device_chain(*p, start.re, stop.re, n)) return Value(std::move(*h));
        }
    }
    std::vector<double> x = QV_TRY(host_values(start.re, stop.re, n));
    if (gpu) {
        // x is moved only in the final return, since a failed upload still needs its values.
        if (auto up = upload_row(x)) return std::move(*up);
    }
    return row_tensor(kErrors, std::move(x));
}

// The length comes from the count, not from the first argument: a row of open length.
Type open_row(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    // One row is certain; the column count stays unknown because the resolver does not look at the
    // value of n.
    return Type::Tensor{marvex_builtins::Dims{1, std::nullopt}};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate logarithmically spaced row vectors.",
    .category = "array/creation",
    .keywords = "logspace,logarithmic,vector,gpu",
    .example = "x = logspace(1, 3, 3)  % [10 100 1000]",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = open_row,
    .implementation = logspace_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::logspace
