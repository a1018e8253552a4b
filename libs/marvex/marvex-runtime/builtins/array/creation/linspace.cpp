// linspace: n points from start to stop, both included, as a row; complex endpoints give a
// complex row on the host; long rows go to the device when the residency rule says so.
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/sequence_rows.hpp"
#include "marvex/marvex-runtime/builtins/common/sequence_gpu.hpp"

#include "common/logging/log.hpp"

namespace marvex_runtime::builtins::array::creation::linspace {

namespace {

constexpr std::string_view kName = "linspace";
// The log target of the trace lines. linspace_test.cpp filters on this exact text, so a change
// here must be made there too.
constexpr std::string_view kTarget = "marvex_runtime::builtins::array::creation::linspace";

constexpr ParamDoc kOut[] = {
    {.name = "x", .description = "Row vector of linearly spaced values.", .kind = ParamKind::Array}};
constexpr ParamDoc kStart = {.name = "start", .description = "Starting value.", .kind = ParamKind::Number};
constexpr ParamDoc kStop = {.name = "stop", .description = "Ending value.", .kind = ParamKind::Number};
constexpr ParamDoc kTwo[] = {kStart, kStop};
constexpr ParamDoc kThree[] = {
    kStart,
    kStop,
    {.default_value = "100", .name = "n", .description = "Number of points.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "x = linspace(start, stop)", .inputs = kTwo, .outputs = kOut},
    {.form = "x = linspace(start, stop, n)", .inputs = kThree, .outputs = kOut},
};
// Indexed by the enum Row below, so the rows and the names there have to keep the same order.
constexpr ErrorRow kRows[] = {
    {.code = "MX.LINSPACE.ARG_COUNT",
     .condition = "More than three input arguments are provided.",
     .message = "linspace: expected at most three input arguments"},
    {.code = "MX.LINSPACE.COUNT_NOT_SCALAR",
     .condition = "The count argument is not a numeric scalar value.",
     .message = "linspace: number of points must be a scalar"},
    {.code = "MX.LINSPACE.COUNT_NOT_INTEGER",
     .condition = "The count argument is not an integer value.",
     .message = "linspace: number of points must be an integer"},
    {.code = "MX.LINSPACE.COUNT_NEGATIVE",
     .condition = "The count argument is negative.",
     .message = "linspace: number of points must be >= 0"},
    {.code = "MX.LINSPACE.COUNT_NOT_FINITE",
     .condition = "The count argument is not finite.",
     .message = "linspace: number of points must be finite"},
    {.code = "MX.LINSPACE.COUNT_TOO_LARGE",
     .condition = "The count argument exceeds platform limits.",
     .message = "linspace: number of points is too large for this platform"},
};
enum Row { kArgCount, kNotScalar, kNotInteger, kNegative, kNotFinite, kTooLarge };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The texts point_count uses for a bad count. other_kind is a prefix: the offending value is added
// after "got ", as in a complex count of 3+0i, while an array such as [3 4] gets the plain
// not_scalar text.
constexpr CountMessages kCount{
    .not_finite = kRows[kNotFinite].message,
    .not_integer = kRows[kNotInteger].message,
    .negative = kRows[kNegative].message,
    .too_large = kRows[kTooLarge].message,
    .not_scalar = kRows[kNotScalar].message,
    .other_kind = "linspace: number of points must be a scalar: got ",
};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "linspace"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may generate sequences directly; host-generated data is uploaded when the hook is absent.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Sequence generation is treated as a sink and is not fused with other operations.",
};

// Tries three sources in turn: the provider's own linspace, an upload of the host row, and the
// host row itself. A refusal by the device is therefore not an error to the caller; a failure to
// build the host row is. Just the real parts are used, so complex endpoints must have been handled
// before the call.
BuiltinResult device_row(const EndpointScalar& start, const EndpointScalar& stop, uint64_t n) {
    // A count of zero skips the hook, so a provider is not asked for an empty sequence.
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider(); p && n > 0) {
        qv::log::trace(kTarget, "linspace: attempting provider.linspace start={} stop={} count={}", start.re, stop.re,
                       n);
        auto h = p->linspace(start.re, stop.re, n);
        if (h) {
            qv::log::trace(kTarget, "linspace: provider.linspace succeeded");
            return Value(std::move(h).value());
        }
        // The hook's error ends up in the trace and nowhere else; control goes on to the host row.
        qv::log::trace(kTarget, "linspace: provider.linspace failed: {}", h.error().to_string());
    }
    std::vector<double> x = QV_TRY(linspace_real(kErrors, start.re, stop.re, n));
    // x is passed without a move because the last line still needs it when the upload gives
    // nothing.
    if (auto up = upload_row(x)) return std::move(*up);
    return row_tensor(kErrors, std::move(x));
}

// Parses the endpoints and the count, asks where the row should live, then builds it as complex on
// the host, as real on the device, or as real on the host. The steps run in this order so that the
// first bad argument from the left is the one reported.
BuiltinResult linspace_builtin(BuiltinArgs args) {
    if (args.size() < 2) {
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    }
    // Comes before the endpoints are parsed, so linspace("a", "b", 3, 4) complains about the
    // number of arguments and not about the strings.
    if (args.size() > 3) return qv::fail(kErrors.row(kArgCount));
    const EndpointScalar start = QV_TRY(parse_scalar(kErrors, args[0]));
    const EndpointScalar stop = QV_TRY(parse_scalar(kErrors, args[1]));
    // A null pointer tells point_count that no count was given, and 100 is used.
    const uint64_t n = QV_TRY(point_count(kErrors, kCount, args.size() == 3 ? &args[2] : nullptr, 100));
    // A device endpoint counts as a reason to stay on the device, even for a short row of 3
    // points. A count that lives on the device is not considered.
    const common::SequenceGpuDecision d =
        common::sequence_gpu_enabled(n, common::SequenceKind::Linspace, start.on_device || stop.on_device);
    // Logged before the complex check, so a long complex row can show prefer_gpu=true and still be
    // built on the host.
    qv::log::trace(kTarget, "linspace: len={} prefer_gpu={} reason={}", n, d.prefer_gpu,
                   common::sequence_gpu_reason_name(d.reason));
    // The value decides, not the type: 1+0i and 1-0i take the real path, since -0 equals 0. A NaN
    // imaginary part counts as complex, so it is not lost.
    const bool complex = start.imag() != 0 || stop.imag() != 0 || std::isnan(start.imag()) || std::isnan(stop.imag());
    // Must stay ahead of the device branch, which would pass on the real parts alone.
    if (complex) {
        auto z = QV_TRY(linspace_complex(kErrors, start, stop, n, false));
        // The shape uses the same n that sized z, so a count of 0 gives a 1x0 complex row.
        auto c = marvex_builtins::make_complex_tensor(std::move(z), Shape{1, n});
        if (!c) return qv::fail(kErrors.message("linspace: " + c.error()));
        return Value(std::move(c).value());
    }
    if (d.prefer_gpu) return device_row(start, stop, n);
    return row_tensor(kErrors, QV_TRY(linspace_real(kErrors, start.re, stop.re, n)));
}

// The length comes from the count, not from the first argument: a row of open length.
Type open_row(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    // One row is certain; the empty second entry leaves the number of columns unknown.
    return Type::Tensor{marvex_builtins::Dims{1, std::nullopt}};
}

// Runs at program start and makes the builtin known by name. The specs it points to are
// compile-time constants with static storage, so their addresses are valid at that moment and
// later.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate linearly spaced row vectors.",
    .category = "array/creation",
    .keywords = "linspace,range,vector,gpu",
    .example = "x = linspace(0, 1, 5)  % [0 0.25 0.5 0.75 1]",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = open_row,
    .implementation = linspace_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::linspace
