// chol: the Cholesky factor of a Hermitian positive definite matrix, by this family's own
// column-oriented factorisation, with the failing column in p.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::linalg::factor::chol {

namespace {

namespace la = common::linalg;

constexpr std::string_view kName = "chol";

constexpr ParamDoc kA{.name = "A", .description = "Input matrix to factorize.", .kind = ParamKind::Array};
// The default shown matches lower_form, which returns false (upper) when no option is given;
// change the two together.
constexpr ParamDoc kTriangle{.default_value = "\"upper\"",
                             .name = "triangle",
                             .description = "Triangle form (`\"upper\"` or `\"lower\"`).",
                             .kind = ParamKind::Text};
constexpr ParamDoc kIn1[] = {kA};
constexpr ParamDoc kIn2[] = {kA, kTriangle};
constexpr ParamDoc kR{.name = "R", .description = "Upper or lower triangular Cholesky factor.", .kind = ParamKind::Array};
constexpr ParamDoc kOut1[] = {kR};
constexpr ParamDoc kOut2[] = {
    kR, {.name = "p", .description = "Failure flag (0 means positive definite).", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "R = chol(A)", .inputs = kIn1, .outputs = kOut1},
    {.form = "R = chol(A, triangle)", .inputs = kIn2, .outputs = kOut1},
    {.form = "[R, p] = chol(A)", .inputs = kIn1, .outputs = kOut2},
    {.form = "[R, p] = chol(A, triangle)", .inputs = kIn2, .outputs = kOut2},
};
constexpr ErrorRow kRows[] = {
    {"MX.CHOL.INVALID_ARGUMENT", "Option arguments or requested output count are invalid.",
     "chol currently supports at most two outputs", "Marvex:chol:InvalidArgument"},
    {"MX.CHOL.INVALID_INPUT", "Input is unsupported or not a square matrix.", "chol: expected a square numeric matrix",
     "Marvex:chol:InvalidInput"},
    {"MX.CHOL.NOT_POSITIVE_DEFINITE", "Single-output form receives a matrix that is not positive definite.",
     "Matrix must be positive definite.", "Marvex:chol:NotPositiveDefinite"},
    {"MX.CHOL.INTERNAL", "Runtime cannot materialize Cholesky outputs.", "chol: internal runtime failure",
     "Marvex:chol:Internal"},
};
// Positions in kRows, used by pick through kErrors.row(kNotPositiveDefinite); a row inserted in
// the middle of the table needs an enumerator at the same place.
enum Row : size_t { kInvalidArgument, kInvalidInput, kNotPositiveDefinite, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};
// Carried into the shared factor routines so that their failures come out under chol's
// identifiers. The three identifiers repeat the text in kRows and have to be changed with it.
const FactorErrors kFactorErrors{
    .table = kErrors,
    .invalid_input = "Marvex:chol:InvalidInput",
    .invalid_argument = "Marvex:chol:InvalidArgument",
    .internal = "Marvex:chol:Internal",
    .text_input = "",
    .unsupported_tail = "; expected numeric or logical values",
};

constexpr uint8_t kPrecisions[] = {1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "chol"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "chol-factor"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses the provider 'chol' hook when present; otherwise gathers to the host implementation.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Factorisation executes eagerly and does not participate in expression fusion.",
};

// Reads the triangle option; true means the lower factor. option_word trims and lower-cases, so "
// Lower " is accepted, but an abbreviation such as "low" is not. The count is tested first, so two
// options fail whatever they contain.
qv::Result<bool, RuntimeError> lower_form(std::span<const Value> options) {
    if (options.empty()) return false;
    if (options.size() > 1) return qv::fail(kFactorErrors.argument("chol: too many option arguments"));
    auto word = option_word(options[0]);
    if (!word) return qv::fail(kFactorErrors.argument("chol: option must be a string or character vector"));
    if (*word == "upper") return false;
    if (*word == "lower") return true;
    return qv::fail(kFactorErrors.argument("chol: unknown option '" + *word + "'"));
}

// Shapes the result by the number of outputs asked for. With two outputs a failed factorisation is
// not an error: p = 2 comes back as the number 2.0 beside the factor. A single output has no place
// for p, so there it becomes the kNotPositiveDefinite error. The two-output return must stay ahead
// of the p test.
BuiltinResult pick(Value factor, uint64_t p) {
    const OutputCount count = requested_output_count();
    if (count == 0u) return output_list(kFactorErrors, {});
    if (count && *count > 2) return qv::fail(kFactorErrors.argument("chol currently supports at most two outputs"));
    if (count == 2u) return output_list(kFactorErrors, {std::move(factor), Value(static_cast<double>(p))});
    if (p != 0) return qv::fail(kErrors.row(kNotPositiveDefinite));
    // An unset count returns the bare factor; a count of one wraps the same factor in an output
    // list.
    if (!count) return factor;
    return output_list(kFactorErrors, {std::move(factor)});
}

// Parses the option before touching the matrix, so a bad option is reported ahead of a bad A. The
// provider path and the host path both end in pick, which keeps the output rules the same on
// either.
BuiltinResult chol_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    const bool lower = QV_TRY(lower_form(std::span(args).subspan(1)));
    if (args[0].is<GpuTensorHandle>()) {
        if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
            auto f = p->chol(args[0].as<GpuTensorHandle>(), lower);
            // The provider's info plays the part of p. An empty result is not reported: control
            // falls through to the host path, which still works because args[0] has only been read
            // so far.
            if (f) return pick(Value(f->factor), f->info);
        }
    }
    // Takes over args[0], so it may not be used below; a GPU handle that reaches this point is
    // gathered inside factor_matrix.
    CMatrix a = QV_TRY(factor_matrix(kFactorErrors, std::move(args[0])));
    CholResult r = QV_TRY(chol_evaluate(kFactorErrors, std::move(a), lower));
    return pick(std::move(r.factor), r.p);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute Cholesky factorizations.",
    .category = "math/linalg/factor",
    .keywords = "chol,cholesky,factorization,positive-definite",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = la::mpower_result_type,
    .implementation = chol_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::factor::chol
