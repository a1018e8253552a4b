// fft: the discrete Fourier transform along one dimension, zero-padded or truncated to a length.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft::forward {

namespace {

constexpr std::string_view kName = "fft";

constexpr ParamDoc kX{.name = "X", .description = "Input signal/array."};
constexpr ParamDoc kN{.default_value = "[]",
                      .name = "N",
                      .description = "Transform length along selected dimension.",
                      .kind = ParamKind::Number};
// The default is a phrase and not a value because it depends on the shape of X; device_transform
// works it out for the provider.
constexpr ParamDoc kDim{.default_value = "first non-singleton dimension",
                        .name = "DIM",
                        .description = "Dimension to transform along.",
                        .kind = ParamKind::Number};
constexpr ParamDoc kOut[] = {
    {.name = "Y", .description = "Complex Fourier spectrum output.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kN};
constexpr ParamDoc kIn3[] = {kX, kN, kDim};
constexpr SignatureForm kForms[] = {
    {.form = "Y = fft(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = fft(X, N)", .inputs = kIn2, .outputs = kOut},
    {.form = "Y = fft(X, N, DIM)", .inputs = kIn3, .outputs = kOut},
};
// Row positions are fixed by the enum Row below. The last entry is the shared kFftInternal row,
// which has no enumerator in this namespace.
constexpr ErrorRow kRows[] = {
    {"MX.FFT.ARG_COUNT", "More than three input arguments are supplied.",
     "fft: expected fft(X), fft(X, N), or fft(X, N, DIM)", "Marvex:fft:ArgCount"},
    {"MX.FFT.INVALID_LENGTH", "Length argument N is invalid.", "fft: invalid length argument",
     "Marvex:fft:InvalidLength"},
    {"MX.FFT.INVALID_DIMENSION", "Dimension argument DIM is invalid.", "fft: invalid dimension argument",
     "Marvex:fft:InvalidDimension"},
    {"MX.FFT.INVALID_INPUT", "Input cannot be converted to supported numeric/complex domain.", "fft: invalid input",
     "Marvex:fft:InvalidInput"},
    kFftInternal,
};
// Each enumerator is the index of its row in kRows, so a new row must be added at the same place
// in both.
enum Row { kArgCount, kInvalidLength, kInvalidDimension, kInvalidInput };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "fft_dim"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "fft"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers should implement `fft_dim` to transform along an arbitrary dimension; the runtime gathers to "
        "host when unavailable.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "FFT participates in fusion plans only as a boundary; no fused kernels are generated today."};

// Passed to parse_transform_dimension as a callback, so the shared parser reports a bad DIM under
// this builtin's own row.
RuntimeError dimension_error(std::string detail) {
    return kErrors.row(kInvalidDimension, std::move(detail));
}

// n and dim may still be absent here; fft_host receives them as they were given. A failure returns
// early through QV_TRY.
BuiltinResult host_transform(FftInput in, Length n, Length dim) {
    return complex_output(QV_TRY(fft_host(std::move(in), n, dim)));
}

// Tries the provider first and otherwise downloads the data and transforms it on the host. The
// resolved dimension d is used for the provider alone.
BuiltinResult device_transform(const GpuTensorHandle& h, Length n, Length dim) {
    Shape dims = h.shape;
    // An empty shape and a lone extent of 1 both mean a scalar and are treated as 1 by 1.
    if (dims.empty() || dims == Shape{1}) dims = {1, 1};
    // d counts from 0 and DIM from 1, so the subtraction needs DIM to be at least 1. Without DIM
    // the loop finds the first extent other than 1: shape 1x1x8 gives d = 2. If all extents are 1,
    // d would run past the end and is set back to 0.
    size_t d = 0;
    if (dim) {
        d = *dim - 1;
    } else {
        while (d < dims.size() && dims[d] == 1) ++d;
        if (d == dims.size()) d = 0;
    }
    // A DIM beyond the rank is allowed and has extent 1.
    const uint64_t extent = d < dims.size() ? dims[d] : 1;
    // A transform of length zero is not sent to the provider; it goes to the host path below.
    if (n.value_or(extent) != 0) {
        if (auto* p = marvex_builtins::current_accel_provider()) {
            // A provider error is dropped on purpose of falling through: h is still there to be
            // downloaded, so the call can succeed on the host.
            if (auto r = p->fft_dim(h, n, d)) return Value(std::move(*r));
        }
    }
    auto host = download_complex_tensor(h, kName);
    // A failed download is reported as invalid input, with the original error kept as its cause.
    if (!host) {
        return qv::fail(error_with_context(kName, kRows[kInvalidInput], "gpu gather failed", std::move(host).error()));
    }
    return host_transform(std::move(*host), n, dim);
}

BuiltinResult fft_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // The count is checked before any argument is parsed, so an overlong call reports ARG_COUNT
    // even if N is bad as well.
    if (args.size() > 3) return qv::fail(kErrors.row(kArgCount));
    Length n, dim;
    if (args.size() >= 2) {
        auto parsed = parse_length_argument(args[1], kName);
        if (!parsed) {
            return qv::fail(
                error_with_context(kName, kRows[kInvalidLength], "length parse failed", std::move(parsed).error()));
        }
        // The parsed length may itself be absent, as with fft(X, [], 2), and then the extent of
        // the dimension applies.
        n = *parsed;
    }
    if (args.size() == 3) dim = QV_TRY(parse_transform_dimension(args[2], kName, dimension_error));
    // N and DIM are parsed by now, so a bad argument fails before any device work or conversion of
    // X starts.
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) return device_transform(*h, n, dim);
    auto in = value_to_complex_tensor(std::move(args[0]), kName);
    if (!in) {
        return qv::fail(
            error_with_context(kName, kRows[kInvalidInput], "input conversion failed", std::move(in).error()));
    }
    return host_transform(std::move(*in), n, dim);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute discrete Fourier transforms.",
    .category = "math/fft",
    .keywords = "fft,fourier transform,complex,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = fft_result_type,
    .implementation = fft_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::fft::forward
