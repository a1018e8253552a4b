// eig: eigenvalues and right and left eigenvectors from the library's complex Schur form, the
// vectors by this family's own back-substitution.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::linalg::factor::eig {

namespace {

namespace la = common::linalg;

constexpr std::string_view kName = "eig";

constexpr ParamDoc kA{.name = "A", .description = "Input square matrix.", .kind = ParamKind::Array};
constexpr ParamDoc kOptions{.name = "options",
                            .description = "Optional selectors (`balance`, `nobalance`, `vector`, `matrix`).",
                            .kind = ParamKind::Any,
                            .repeating = true};
constexpr ParamDoc kIn1[] = {kA};
constexpr ParamDoc kIn2[] = {kA, kOptions};
constexpr ParamDoc kV{.name = "V", .description = "Right eigenvectors.", .kind = ParamKind::Array};
constexpr ParamDoc kD{
    .name = "D", .description = "Diagonal matrix (or vector when `vector` option is used).", .kind = ParamKind::Array};
constexpr ParamDoc kOut1[] = {{.name = "d", .description = "Eigenvalues as a column vector.", .kind = ParamKind::Array}};
constexpr ParamDoc kOut2[] = {kV, kD};
constexpr ParamDoc kOut3[] = {kV, kD, {.name = "W", .description = "Left eigenvectors.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "d = eig(A)", .inputs = kIn1, .outputs = kOut1},
    {.form = "d = eig(A, options...)", .inputs = kIn2, .outputs = kOut1},
    {.form = "[V, D] = eig(A)", .inputs = kIn1, .outputs = kOut2},
    {.form = "[V, D] = eig(A, options...)", .inputs = kIn2, .outputs = kOut2},
    {.form = "[V, D, W] = eig(A)", .inputs = kIn1, .outputs = kOut3},
    {.form = "[V, D, W] = eig(A, options...)", .inputs = kIn2, .outputs = kOut3},
};
constexpr ErrorRow kRows[] = {
    {"MX.EIG.INVALID_ARGUMENT", "Option arguments or requested output count are invalid.",
     "eig currently supports at most three outputs", "Marvex:eig:InvalidArgument"},
    {"MX.EIG.INVALID_INPUT", "Input is unsupported or matrix shape is invalid.", "eig: input matrix must be square",
     "Marvex:eig:InvalidInput"},
    {"MX.EIG.INTERNAL", "Runtime cannot compute or materialize eig outputs.", "eig: internal runtime failure",
     "Marvex:eig:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};
// For string and character inputs factor_matrix returns text_input as it stands, while other
// unsupported kinds get a message built from the value's debug form and unsupported_tail. The
// identifiers repeat those in kRows and must be changed with them.
const FactorErrors kFactorErrors{
    .table = kErrors,
    .invalid_input = "Marvex:eig:InvalidInput",
    .invalid_argument = "Marvex:eig:InvalidArgument",
    .internal = "Marvex:eig:Internal",
    .text_input = "eig: input must be numeric or logical; convert character data with double() first",
    .unsupported_tail = "; expected numeric or logical values",
};

constexpr uint8_t kPrecisions[] = {1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "eig"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "eig-factor"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers the provider `eig` hook (the GPU provider re-uploads host-computed results for real spectra) and "
             "falls back to the CPU implementation for complex spectra or unsupported options.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Eigenvalue decomposition executes eagerly and never participates in fusion.",
};

// The defaults hold when no option is given, and device_factors takes on a call only while both
// members still have them.
struct Options {
    bool balance = true;
    bool vector = false;
};

// Applies the options from left to right, so the last of a conflicting pair wins: "vector"
// followed by "matrix" leaves vector false. Words are compared after option_word has trimmed and
// lower-cased them.
qv::Result<Options, RuntimeError> read_options(std::span<const Value> options) {
    Options o;
    for (size_t i = 0; i < options.size(); ++i) {
        auto word = option_word(options[i]);
        // A non-text value straight after A reads as the B of eig(A,B), hence its own message; in
        // a later position it is just a malformed option.
        if (!word)
            return qv::fail(kFactorErrors.argument(
                i == 0 ? "eig: generalized eigenvalue decomposition (eig(A,B)) is not implemented"
                       : "eig: option arguments must be character vectors or string scalars"));
        if (*word == "balance") {
            o.balance = true;
        } else if (*word == "nobalance") {
            o.balance = false;
        } else if (*word == "vector") {
            o.vector = true;
        } else if (*word == "matrix") {
            o.vector = false;
        } else {
            return qv::fail(kFactorErrors.argument("eig: unknown option '" + *word + "'"));
        }
    }
    return o;
}

// [d, D, V, W?] picked by the requested count.
BuiltinResult pick(std::vector<Value> v, OutputCount count) {
    // With no count set, the eigenvalues go back as a bare value, not inside an output list.
    if (!count) return std::move(v[0]);
    switch (*count) {
        case 0: return output_list(kFactorErrors, {});
        case 1: return output_list(kFactorErrors, {std::move(v[0])});
        // The slots hold d, D, V, W in that order, whereas the two-output form is [V, D], so slot
        // 2 is returned ahead of slot 1.
        case 2: return output_list(kFactorErrors, {std::move(v[2]), std::move(v[1])});
        case 3:
            // Slot 3 exists only when left vectors were produced, so the size has to be tested
            // before it is read.
            if (v.size() < 4)
                return qv::fail(kFactorErrors.internal_error(
                    "eig: left eigenvectors are not available from the active acceleration provider"));
            return output_list(kFactorErrors, {std::move(v[2]), std::move(v[1]), std::move(v[3])});
        default: return qv::fail(kFactorErrors.argument("eig currently supports at most three outputs"));
    }
}

// Tries the provider and returns nothing whenever the host should do the work instead: non-default
// options, no provider, no result, or left vectors asked for but not delivered. The caller treats
// these cases alike.
std::optional<std::vector<Value>> device_factors(const GpuTensorHandle& h, const Options& o, bool left) {
    // The provider call below is passed neither option, so a request that changes one of them has
    // to go to the host.
    if (!o.balance || o.vector) return std::nullopt;
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    auto f = p->eig(h, left);
    if (!f || (left && !f->left)) return std::nullopt;
    // This order must match the slots pick reads: eigenvalues, diagonal matrix, right vectors,
    // then the left ones if present.
    std::vector<Value> v = values_of_handles({f->values, f->diagonal, f->right});
    if (f->left) v.push_back(Value(*f->left));
    return v;
}

// Fixes the output count first, because it decides whether left vectors are computed, then reads
// the options, then chooses the path. pick assumes the same slot order from the provider path and
// from eig_evaluate.
BuiltinResult eig_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    const OutputCount count = requested_output_count();
    // An unset count compares less than any number and so leaves left false; W is wanted from
    // three outputs up.
    const bool left = count >= 3u;
    const Options o = QV_TRY(read_options(std::span(args).subspan(1)));
    if (args[0].is<GpuTensorHandle>()) {
        // args[0] is only read here, which leaves it intact for the host path when the provider
        // gives no result.
        if (auto f = device_factors(args[0].as<GpuTensorHandle>(), o, left)) return pick(std::move(*f), count);
    }
    CMatrix a = QV_TRY(factor_matrix(kFactorErrors, std::move(args[0])));
    return pick(QV_TRY(eig_evaluate(kFactorErrors, std::move(a), o.vector, left)), count);
}

// The resolver describes d alone, a column with one entry per row of A, whatever options follow.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute eigenvalue decompositions.",
    .category = "math/linalg/factor",
    .keywords = "eig,eigenvalues,eigenvectors,linalg",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = eig_type_resolver,
    .implementation = eig_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::factor::eig
