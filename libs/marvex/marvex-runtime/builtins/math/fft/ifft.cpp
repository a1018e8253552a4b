// ifft: the inverse discrete Fourier transform along one dimension; 'symmetric' keeps the real part.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft::ifft {

namespace {

constexpr std::string_view kName = "ifft";

constexpr ParamDoc kX{.name = "X", .description = "Input spectrum or signal."};
constexpr ParamDoc kN{.default_value = "[]",
                      .name = "N",
                      .description = "Transform length along selected dimension.",
                      .kind = ParamKind::Number};
constexpr ParamDoc kDim{.default_value = "first non-singleton dimension",
                        .name = "DIM",
                        .description = "Dimension to transform along.",
                        .kind = ParamKind::Number};
// The documented default matches the false that Request::symmetric starts with.
constexpr ParamDoc kFlag{.default_value = "\"nonsymmetric\"",
                         .name = "symflag",
                         .description = "Symmetry flag: \"symmetric\" or \"nonsymmetric\".",
                         .kind = ParamKind::Text};
constexpr ParamDoc kOut[] = {{.name = "Y", .description = "Inverse FFT result.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kN};
constexpr ParamDoc kIn3[] = {kX, kFlag};
constexpr ParamDoc kIn4[] = {kX, kN, kDim};
constexpr ParamDoc kIn5[] = {kX, kN, kFlag};
constexpr ParamDoc kIn6[] = {kX, kN, kDim, kFlag};
// These six forms are the cases read_arguments tells apart. With two or three arguments after X,
// the type of the last one matters: ifft(X, 8, 2) gives a DIM and ifft(X, 8, 'symmetric') a flag.
constexpr SignatureForm kForms[] = {
    {.form = "Y = ifft(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "Y = ifft(X, N)", .inputs = kIn2, .outputs = kOut},
    {.form = "Y = ifft(X, symflag)", .inputs = kIn3, .outputs = kOut},
    {.form = "Y = ifft(X, N, DIM)", .inputs = kIn4, .outputs = kOut},
    {.form = "Y = ifft(X, N, symflag)", .inputs = kIn5, .outputs = kOut},
    {.form = "Y = ifft(X, N, DIM, symflag)", .inputs = kIn6, .outputs = kOut},
};
// Rows are picked through the enum Row, so their order must match it.
constexpr ErrorRow kRows[] = {
    {"MX.IFFT.ARG_COUNT", "More than four input arguments are supplied.", "ifft: invalid argument count",
     "Marvex:ifft:ArgCount"},
    {"MX.IFFT.INVALID_LENGTH", "Length argument N is invalid.", "ifft: invalid length argument",
     "Marvex:ifft:InvalidLength"},
    {"MX.IFFT.INVALID_DIMENSION", "Dimension argument DIM is invalid.", "ifft: invalid dimension argument",
     "Marvex:ifft:InvalidDimension"},
    {"MX.IFFT.INVALID_SYMFLAG", "Symmetry flag is invalid or appears in an invalid position.",
     "ifft: invalid symmetry flag usage", "Marvex:ifft:InvalidSymflag"},
    {"MX.IFFT.INVALID_INPUT", "Input cannot be converted to supported numeric/complex domain.", "ifft: invalid input",
     "Marvex:ifft:InvalidInput"},
    kIfftInternal,
};
// Unlike fft, this builtin raises the internal row itself, when taking the real part fails, so
// kInternal has an enumerator.
enum Row { kArgCount, kInvalidLength, kInvalidDimension, kInvalidSymflag, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "ifft_dim"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "ifft"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers should expose `ifft_dim` (or reuse `fft_dim` with inverse scaling); when absent, the runtime "
        "gathers to the host and evaluates the inverse FFT in software.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Inverse FFT boundaries are not currently fused; fusion plans terminate before invoking `ifft`."};

// The arguments after X once parsed. An absent n means the extent of the dimension, an absent dim
// the first non-singleton dimension, and dim counts from 1.
struct Request {
    Length n, dim;
    bool symmetric = false;
};

RuntimeError flag_error(std::string detail) {
    return kErrors.row(kInvalidSymflag, std::move(detail));
}
RuntimeError dimension_error(std::string detail) {
    return kErrors.row(kInvalidDimension, std::move(detail));
}

// The result has three outcomes: no value when the argument is not a flag, true or false for a
// recognised flag, and an error when parsing fails. Callers must test for presence before reading
// the bool.
Fallible<std::optional<bool>> flag_of(const Value& v) {
    auto flag = parse_symflag(v, kName);
    if (!flag) {
        return qv::fail(
            error_with_context(kName, kRows[kInvalidSymflag], "symflag parse failed", std::move(flag).error()));
    }
    return *flag;
}

// Adds the INVALID_LENGTH row to a parse failure. An absent length is a success and not an error.
Fallible<Length> length_of(const Value& v) {
    auto n = parse_length_argument(v, kName);
    if (!n)
        return qv::fail(error_with_context(kName, kRows[kInvalidLength], "length parse failed", std::move(n).error()));
    return *n;
}

// Text arguments are always flags; a flag may only stand last.
Fallible<Request> read_arguments(std::span<const Value> a) {
    // With no arguments after X no branch below runs and the defaults are returned. The caller
    // limits the list to three entries.
    Request r;
    if (a.size() == 1) {
        // The flag is tried first because a lone argument may be either; ifft(X, 'symmetric') sets
        // the flag and leaves n absent.
        const std::optional<bool> flag = QV_TRY(flag_of(a[0]));
        if (flag) {
            r.symmetric = *flag;
        } else {
            r.n = QV_TRY(length_of(a[0]));
        }
    } else if (a.size() == 2) {
        const std::optional<bool> first = QV_TRY(flag_of(a[0]));
        // Both arguments are parsed as flags before their positions are judged, so a bad second
        // flag is reported ahead of a misplaced first one.
        const std::optional<bool> second = QV_TRY(flag_of(a[1]));
        // Must come before length_of, which would otherwise report the misplaced flag as a bad
        // length.
        if (first) return qv::fail(flag_error("symmetry flag must appear as the final argument"));
        r.n = QV_TRY(length_of(a[0]));
        if (second) {
            r.symmetric = *second;
        } else {
            r.dim = QV_TRY(parse_transform_dimension(a[1], kName, dimension_error));
        }
    } else if (a.size() == 3) {
        const std::optional<bool> first = QV_TRY(flag_of(a[0]));
        const std::optional<bool> second = QV_TRY(flag_of(a[1]));
        const std::optional<bool> third = QV_TRY(flag_of(a[2]));
        // Three arguments after X must end in a flag, so ifft(X, 8, 2, 3) fails here even though 8
        // and 2 are valid.
        if (!third) return qv::fail(flag_error("expected 'symmetric' or 'nonsymmetric' as the final argument"));
        if (first || second) return qv::fail(flag_error("symmetry flag may only appear once at the end"));
        r.n = QV_TRY(length_of(a[0]));
        r.dim = QV_TRY(parse_transform_dimension(a[1], kName, dimension_error));
        r.symmetric = *third;
    }
    return r;
}

// Last step for host results, and for provider results whose real part has to be taken on the
// host. Without the flag the tensor stays complex.
BuiltinResult ifft_output_value(ComplexTensor t, bool symmetric) {
    if (!symmetric) return complex_output(std::move(t));
    auto real = complex_tensor_real_part(std::move(t), kName);
    if (!real) {
        return qv::fail(
            error_with_context(kName, kRows[kInternal], "real-value extraction failed", std::move(real).error()));
    }
    return std::move(*real);
}

// Transforms first and takes the real part afterwards. A failure in ifft_host returns at once,
// before any output is shaped.
BuiltinResult host_transform(FftInput in, const Request& r) {
    return ifft_output_value(QV_TRY(ifft_host(std::move(in), r.n, r.dim)), r.symmetric);
}

// The download failures share the INVALID_INPUT row and differ in their context text.
RuntimeError download_error(std::string_view context, RuntimeError cause) {
    return error_with_context(kName, kRows[kInvalidInput], context, std::move(cause));
}

// Falls back in stages: inverse and real part on the provider, then the inverse on the provider
// with the real part on the host, and finally everything on the host.
BuiltinResult device_transform(const GpuTensorHandle& h, const Request& r) {
    Shape dims = h.shape;
    if (dims.empty() || dims == Shape{1}) dims = {1, 1};
    // The dimension is resolved for the provider call; the host path gets the request unchanged.
    // For shape 1x8 without DIM, d is 1.
    size_t d = 0;
    if (r.dim) {
        d = *r.dim - 1;
    } else {
        while (d < dims.size() && dims[d] == 1) ++d;
        if (d == dims.size()) d = 0;
    }
    // Serves for the zero test below. The provider is given r.n itself, which may be absent.
    const uint64_t length = r.n.value_or(d < dims.size() ? dims[d] : 1);
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        auto host = download_complex_tensor(h, kName);
        if (!host) return qv::fail(download_error("gpu gather failed", std::move(host).error()));
        return host_transform(std::move(*host), r);
    }
    if (length != 0) {
        // If the provider fails, control leaves this block and the input is downloaded at the end
        // instead.
        if (auto inverse = p->ifft_dim(h, r.n, d)) {
            if (!r.symmetric) return Value(std::move(*inverse));
            if (auto real = p->fft_extract_real(*inverse)) {
                // The complex intermediate is no longer needed once the real part exists. The two
                // ids guard against releasing a buffer that it shares with the caller's input or
                // with the result.
                free_unless(*p, *inverse, h.buffer_id, real->buffer_id);
                return Value(std::move(*real));
            }
            // Reached when the provider made the inverse but could not extract its real part. The
            // last argument is false if the inverse shares the input's buffer, which still belongs
            // to the caller.
            auto host = download_provider_result(*p, *inverse, kName, inverse->buffer_id != h.buffer_id);
            if (!host) return qv::fail(download_error("provider download failed", std::move(host).error()));
            // The data is already inverse transformed, so it goes straight to the output step;
            // host_transform would apply the inverse a second time.
            return ifft_output_value(QV_TRY(tensor_to_complex_tensor(std::move(*host), kName)), true);
        }
    }
    // Reached for length zero or after a failed ifft_dim. The handle here is the caller's input,
    // hence the false.
    auto host = download_provider_result(*p, h, kName, false);
    if (!host) return qv::fail(download_error("provider download failed", std::move(host).error()));
    return host_transform(std::move(*host), r);
}

BuiltinResult ifft_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Four arguments are X and at most three more, which is the limit read_arguments relies on.
    if (args.size() > 4) return qv::fail(kErrors.row(kArgCount));
    // The span begins after X and is read as const, so X is still intact when it is examined and
    // moved below.
    const Request r = QV_TRY(read_arguments(std::span(args).subspan(1)));
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) return device_transform(*h, r);
    // Host values are converted to complex form whatever their kind, and X is consumed by the
    // move.
    auto in = value_to_complex_tensor(std::move(args[0]), kName);
    if (!in) {
        return qv::fail(
            error_with_context(kName, kRows[kInvalidInput], "input conversion failed", std::move(in).error()));
    }
    return host_transform(std::move(*in), r);
}

// Holds pointers to the signature and the two specs, so those must live as long as the
// registration does.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute inverse discrete Fourier transforms.",
    .category = "math/fft",
    .keywords = "ifft,inverse fft,inverse fourier transform,symmetric,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = fft_result_type,
    .implementation = ifft_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::fft::ifft
