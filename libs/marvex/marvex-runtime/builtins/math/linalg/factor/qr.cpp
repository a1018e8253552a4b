// qr: Householder QR factors by this family's own reduction in complex arithmetic; the forms that
// return the permutation pivot the columns.
#include <cstdlib>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"
#include "common/logging/log.hpp"

namespace marvex_runtime::builtins::math::linalg::factor::qr {

namespace {

namespace la = common::linalg;

// Computes Q and R, with a column permutation when three outputs are requested. Options are parsed
// into two flags first; a device matrix then goes to the provider, which may use its
// power-iteration route or its plain qr, and everything else goes through qr_evaluate on the host.
// Either way the result is a four-value list of Q, R, permutation matrix and permutation column,
// from which pick takes the requested outputs by position. Host results of a device input are
// uploaded again where possible, so a fallback does not by itself move real results off the
// device.
constexpr std::string_view kName = "qr";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::factor::qr";

constexpr ParamDoc kA{.name = "A", .description = "Input matrix to factorize.", .kind = ParamKind::Array};
constexpr ParamDoc kOpt{.name = "option",
                        .description = "Option token (`0`, `econ`, `matrix`, or `vector`).",
                        .kind = ParamKind::Text};
constexpr ParamDoc kOpt1{.name = "option1",
                         .description = "First option token (`0`, `econ`, `matrix`, or `vector`).",
                         .kind = ParamKind::Text};
constexpr ParamDoc kOpt2{.name = "option2",
                         .description = "Second option token (`0`, `econ`, `matrix`, or `vector`).",
                         .kind = ParamKind::Text};
constexpr ParamDoc kQ{.name = "Q", .description = "Orthogonal/unitary factor.", .kind = ParamKind::Array};
constexpr ParamDoc kR{.name = "R", .description = "Upper triangular (or trapezoidal) factor.", .kind = ParamKind::Array};
constexpr ParamDoc kP{
    .name = "P", .description = "Permutation matrix or vector based on pivot mode.", .kind = ParamKind::Array};
constexpr ParamDoc kIn1[] = {kA};
constexpr ParamDoc kIn2[] = {kA, kOpt};
constexpr ParamDoc kIn3[] = {kA, kOpt1, kOpt2};
constexpr ParamDoc kOut1[] = {kR};
constexpr ParamDoc kOut2[] = {kQ, kR};
constexpr ParamDoc kOut3[] = {kQ, kR, kP};
// Both option positions take the same tokens, so their order does not matter unless "matrix" and
// "vector" are both given.
constexpr SignatureForm kForms[] = {
    {.form = "R = qr(A)", .inputs = kIn1, .outputs = kOut1},
    {.form = "R = qr(A, option)", .inputs = kIn2, .outputs = kOut1},
    {.form = "R = qr(A, option1, option2)", .inputs = kIn3, .outputs = kOut1},
    {.form = "[Q, R] = qr(A)", .inputs = kIn1, .outputs = kOut2},
    {.form = "[Q, R] = qr(A, option)", .inputs = kIn2, .outputs = kOut2},
    {.form = "[Q, R] = qr(A, option1, option2)", .inputs = kIn3, .outputs = kOut2},
    {.form = "[Q, R, P] = qr(A)", .inputs = kIn1, .outputs = kOut3},
    {.form = "[Q, R, P] = qr(A, option)", .inputs = kIn2, .outputs = kOut3},
    {.form = "[Q, R, P] = qr(A, option1, option2)", .inputs = kIn3, .outputs = kOut3},
};
constexpr ErrorRow kRows[] = {
    {"MX.QR.INVALID_ARGUMENT", "Options are invalid or output count exceeds supported forms.",
     "qr currently supports at most three outputs", "Marvex:qr:InvalidArgument"},
    {"MX.QR.INVALID_INPUT", "Input is non-numeric or has rank greater than two.",
     "qr: expected a numeric 2-D input matrix", "Marvex:qr:InvalidInput"},
    {"MX.QR.INTERNAL", "QR runtime fails to materialize output values.", "qr: internal runtime failure",
     "Marvex:qr:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};
// The identifiers repeat those in kRows and have to stay equal to them.
const FactorErrors kFactorErrors{
    .table = kErrors,
    .invalid_input = "Marvex:qr:InvalidInput",
    .invalid_argument = "Marvex:qr:InvalidArgument",
    .internal = "Marvex:qr:Internal",
    .text_input = "qr: expected a numeric matrix",
    .unsupported_tail = "",
    .complex_scalar = false,
};

constexpr uint8_t kPrecisions[] = {1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "qr"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "qr-factor"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may download to the host and re-upload results; the built-in GPU backend currently uses the "
             "runtime's own QR implementation.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "QR factorisation executes eagerly and does not participate in fusion.",
};

// The defaults are the full size and the matrix form of P. The vector flag affects the host result
// only in pick, when three outputs are requested, while a provider receives both flags.
struct Options {
    bool economy = false;
    bool vector = false;
};

// NaN compares false, so it does not count as zero.
bool tiny(double x) { return std::abs(x) <= 1e-12; }

// A numeric zero selects the economy size; a device value is read through the provider.
bool numeric_zero(const Value& v) {
    if (v.is<double>()) return tiny(v.as<double>());
    if (v.is<IntValue>()) return la::int_as_double(v.as<IntValue>()) == 0;
    // A logical false selects the economy size just as 0 does.
    if (v.is<bool>()) return !v.as<bool>();
    // Only a one-element tensor can stand for zero; an empty or larger one is refused later as an
    // invalid option.
    if (v.is<Tensor>()) return v.as<Tensor>().data.size() == 1 && tiny(v.as<Tensor>().data.vec()[0]);
    if (v.is<GpuTensorHandle>()) {
        const GpuTensorHandle& h = v.as<GpuTensorHandle>();
        // An empty shape leaves the product at 1 and so counts as a single element.
        uint64_t count = 1;
        for (uint64_t d : h.shape) count *= d;
        AccelProvider* p = marvex_builtins::current_accel_provider();
        // The size is checked before the download, so a large array passed as an option by mistake
        // is not transferred.
        if (count != 1 || !p) return false;
        auto host = p->download(h);
        // A failed or empty download reads as "not zero", and read_options then reports an invalid
        // option instead of the transfer error.
        return host && !host->data.empty() && tiny(host->data[0]);
    }
    return false;
}

qv::Result<Options, RuntimeError> read_options(std::span<const Value> options) {
    // Two is enough for one size token and one permutation token.
    if (options.size() > 2) return qv::fail(kFactorErrors.argument("qr: too many option arguments"));
    Options o;
    for (const Value& v : options) {
        // Zeros are handled before the text check because they need not be text. In qr(A, 0,
        // "vector") the first option sets economy here and the second falls through to the word
        // comparison.
        if (numeric_zero(v)) {
            o.economy = true;
            continue;
        }
        // Tensors and device handles are excluded by type, so a non-zero array cannot pass as an
        // option word even if it converts to a string.
        auto raw = value_to_scalar_string(v);
        if (!raw || v.is<Tensor>() || v.is<GpuTensorHandle>())
            return qv::fail(kFactorErrors.argument(
                "qr: option must be numeric zero or a string ('econ', 'matrix', 'vector')"));
        const std::string word = *option_word(v);
        // The text "0" means the same as the number. No token switches economy off again once it
        // is set.
        if (word == "0" || word == "econ" || word == "economy") {
            o.economy = true;
        } else if (word == "vector") {
            o.vector = true;
        } else if (word == "matrix") {
            // Assigning false, rather than doing nothing, makes the last token win: "vector"
            // followed by "matrix" returns the matrix.
            o.vector = false;
        } else {
            // The message quotes the raw text, not the word used for the comparison.
            return qv::fail(kFactorErrors.argument("qr: unknown option '" + *raw + "'"));
        }
    }
    return o;
}

// [Q, R, P matrix, P column] picked by the requested count.
BuiltinResult pick(std::vector<Value> v, OutputCount count, bool vector) {
    // R is at index 1, so the forms with no count or a count of 1 return R and not Q.
    if (!count) return std::move(v[1]);
    switch (*count) {
        case 0: return output_list(kFactorErrors, {});
        case 1: return output_list(kFactorErrors, {std::move(v[1])});
        case 2: return output_list(kFactorErrors, {std::move(v[0]), std::move(v[1])});
        // Index 3 is the permutation column and index 2 the matrix; this is the only place where
        // the mode picks between them.
        case 3: return output_list(kFactorErrors, {std::move(v[0]), std::move(v[1]), std::move(v[vector ? 3 : 2])});
        default: return qv::fail(kFactorErrors.argument("qr currently supports at most three outputs"));
    }
}

std::optional<std::vector<Value>> device_factors(const GpuTensorHandle& h, const Options& o) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    // Only the presence of the variable counts; an empty setting also turns the message on.
    if (std::getenv("MARVEX_DEBUG_QR") != nullptr)
        qv::log::debug(kTarget, "qr evaluate_gpu: handle={} mode={} pivot={}", h.buffer_id,
                       o.economy ? "Economy" : "Full", o.vector ? "Vector" : "Matrix");
    // The power-iteration route is tried first, but only when the provider can supply operands for
    // this handle.
    if (auto pair = p->qr_power_iter_operands(h)) {
        auto power = p->qr_power_iter(h, pair->first, pair->second, o.economy, o.vector);
        // There are three outcomes: a value is returned at once, a success without a value moves
        // on silently to the plain qr, and an error is logged and then also moves on.
        if (power && *power)
            return values_of_handles({(*power)->q, (*power)->r, (*power)->perm_matrix, (*power)->perm_vector});
        if (!power) qv::log::debug(kTarget, "qr_power_iter fallback: {}", power.error().message);
    }
    // A failure here is not reported; the caller repeats the work on the host, where any error
    // then surfaces.
    auto f = p->qr(h, o.economy, o.vector);
    if (!f) return std::nullopt;
    return values_of_handles({f->q, f->r, f->perm_matrix, f->perm_vector});
}

// Real host results of a device input go back to the device when a provider takes them.
Value uploaded(Value v) {
    // Complex results and plain numbers are not of type Tensor and stay on the host, as does a
    // tensor whose upload fails.
    if (!v.is<Tensor>()) return v;
    if (auto h = la::upload_result(v.as<Tensor>())) return Value(*h);
    return v;
}

// Options come before the matrix is touched, so a bad option wins over a bad matrix when both are
// wrong. The empty check protects subspan(1) and args[0].
BuiltinResult qr_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    const Options o = QV_TRY(read_options(std::span(args).subspan(1)));
    // Recorded now because args[0] is moved into factor_matrix below, while the upload step still
    // needs to know where the input came from.
    const bool device = args[0].is<GpuTensorHandle>();
    if (device) {
        if (auto f = device_factors(args[0].as<GpuTensorHandle>(), o))
            return pick(std::move(*f), requested_output_count(), o.vector);
    }
    CMatrix a = QV_TRY(factor_matrix(kFactorErrors, std::move(args[0])));
    const OutputCount count = requested_output_count();
    // Columns are pivoted only when P can be returned. With two outputs Q R must equal A itself,
    // and a permuted R would leave the caller no way to recover the column order.
    std::vector<Value> f = QV_TRY(qr_evaluate(kFactorErrors, std::move(a), o.economy, count >= 3u));
    // All four values are offered for upload before the choice is made, including those pick will
    // drop.
    if (device && marvex_builtins::current_accel_provider())
        for (Value& v : f) v = uploaded(std::move(v));
    return pick(std::move(f), count, o.vector);
}

// The signature, device and fusion specs are held by address and live at namespace scope for that
// reason.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute QR factorizations with optional pivoting.",
    .category = "math/linalg/factor",
    .keywords = "qr,factorization,decomposition,householder",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = qr_type_resolver,
    .implementation = qr_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::factor::qr
