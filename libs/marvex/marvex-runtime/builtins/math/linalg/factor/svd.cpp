// svd: the library's singular value decomposition, ordered largest first and completed to square
// factors here.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::linalg::factor::svd {

namespace {

namespace la = common::linalg;

// Computes singular value decompositions for the `svd` builtin and shapes the outputs by how many
// the caller asked for. A call enters at svd_builtin, which turns the trailing arguments into
// Options through read_options, lets svd_evaluate do the numerical work, and then picks from the
// values it returns. Failures use the identifiers gathered in kFactorErrors. The constant tables
// describe the same call forms for registration, and kRegistration at the end ties them to the
// implementation.
constexpr std::string_view kName = "svd";

constexpr ParamDoc kA{.name = "A", .description = "Input matrix to decompose.", .kind = ParamKind::Array};
constexpr ParamDoc kOpt{.name = "option", .description = "Option token (`0`, `econ`, `full`, `vector`, or `matrix`)."};
constexpr ParamDoc kOpt1{.name = "option1",
                         .description = "First option token (`0`, `econ`, `full`, `vector`, or `matrix`)."};
constexpr ParamDoc kOpt2{.name = "option2",
                         .description = "Second option token (`0`, `econ`, `full`, `vector`, or `matrix`)."};
constexpr ParamDoc kIn1[] = {kA};
constexpr ParamDoc kIn2[] = {kA, kOpt};
constexpr ParamDoc kIn3[] = {kA, kOpt1, kOpt2};
constexpr ParamDoc kU{.name = "U", .description = "Left singular vectors.", .kind = ParamKind::Array};
constexpr ParamDoc kS{
    .name = "S", .description = "Diagonal singular-value matrix or vector based on options.", .kind = ParamKind::Array};
// A single output has its own entry because it comes from a different slot of the evaluated list
// than the S of the two- and three-output forms: the singular values themselves, not the S whose
// layout follows the options.
constexpr ParamDoc kOut1[] = {
    {.name = "S", .description = "Singular values (vector by default).", .kind = ParamKind::Array}};
constexpr ParamDoc kOut2[] = {kU, kS};
constexpr ParamDoc kOut3[] = {kU, kS, {.name = "V", .description = "Right singular vectors.", .kind = ParamKind::Array}};
// Three input lists crossed with three output lists give the nine forms. A new option or output
// has to be added across the whole grid to keep it in step with read_options and the switch in
// svd_builtin.
constexpr SignatureForm kForms[] = {
    {.form = "S = svd(A)", .inputs = kIn1, .outputs = kOut1},
    {.form = "S = svd(A, option)", .inputs = kIn2, .outputs = kOut1},
    {.form = "S = svd(A, option1, option2)", .inputs = kIn3, .outputs = kOut1},
    {.form = "[U, S] = svd(A)", .inputs = kIn1, .outputs = kOut2},
    {.form = "[U, S] = svd(A, option)", .inputs = kIn2, .outputs = kOut2},
    {.form = "[U, S] = svd(A, option1, option2)", .inputs = kIn3, .outputs = kOut2},
    {.form = "[U, S, V] = svd(A)", .inputs = kIn1, .outputs = kOut3},
    {.form = "[U, S, V] = svd(A, option)", .inputs = kIn2, .outputs = kOut3},
    {.form = "[U, S, V] = svd(A, option1, option2)", .inputs = kIn3, .outputs = kOut3},
};
constexpr ErrorRow kRows[] = {
    {"MX.SVD.INVALID_ARGUMENT", "Option arguments or requested output count are invalid.",
     "svd currently supports at most three outputs", "Marvex:svd:InvalidArgument"},
    {"MX.SVD.INVALID_INPUT", "Input is unsupported or not a 2-D numeric/logical matrix.",
     "svd: expected numeric or logical values", "Marvex:svd:InvalidInput"},
    {"MX.SVD.INTERNAL", "Runtime cannot materialize SVD outputs.", "svd: internal runtime failure",
     "Marvex:svd:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};
// Passed to svd_evaluate and output_list, so failures raised there carry this builtin's name and
// identifiers. The three identifiers repeat the last column of kRows, and the two places must be
// changed together.
const FactorErrors kFactorErrors{
    .table = kErrors,
    .invalid_input = "Marvex:svd:InvalidInput",
    .invalid_argument = "Marvex:svd:InvalidArgument",
    .internal = "Marvex:svd:Internal",
    .text_input = "",
    .unsupported_tail = "; expected numeric or logical values",
};

constexpr uint8_t kPrecisions[] = {1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "svd"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "svd-factor"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "GPU inputs are gathered to the host until a provider implements the reserved `svd` hook.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "SVD executes eagerly and does not participate in fusion planning.",
};

// The defaults stand for a call without options: full-size factors, with S as a matrix when
// vectors are requested too. The two flags are independent, so `econ` and `vector` can be combined
// in either order.
struct Options {
    bool economy = false;
    bool vector = false;
};

// Applies the options from left to right onto the defaults, so a later token overrides an earlier
// one of the same pair: `econ` then `full` ends with economy false, while `econ` then `vector`
// sets both flags. The first bad token ends the scan with an argument error, and an empty list
// returns the defaults.
qv::Result<Options, RuntimeError> read_options(std::span<const Value> options) {
    if (options.size() > 2) return qv::fail(kFactorErrors.argument("svd: too many option arguments"));
    Options o;
    for (const Value& v : options) {
        if (v.is<IntValue>() || v.is<double>()) {
            // Integer and double options meet in one double, so a single comparison covers both.
            // Only zero passes; 1 is rejected, and so is NaN, because NaN compares unequal to 0.
            const double x = v.is<double>() ? v.as<double>() : la::int_as_double(v.as<IntValue>());
            if (x != 0) return qv::fail(kFactorErrors.argument("svd: numeric option must be 0 to request economy size"));
            o.economy = true;
            continue;
        }
        auto word = option_word(v);
        if (!word)
            return qv::fail(kFactorErrors.argument(
                "svd: expected option strings ('econ','vector','matrix') or the numeric value 0, got " +
                v.fmt_debug()));
        // Text `0` means the same as the number 0 handled above, and `economy` is accepted as a
        // longer spelling of `econ`.
        if (*word == "0" || *word == "econ" || *word == "economy") {
            o.economy = true;
        } else if (*word == "full") {
            // Clears only the size choice; a `vector` given earlier stays in force.
            o.economy = false;
        } else if (*word == "vector") {
            o.vector = true;
        } else if (*word == "matrix") {
            o.vector = false;
        } else {
            return qv::fail(kFactorErrors.argument("svd: unknown option '" + *word + "'"));
        }
    }
    return o;
}

BuiltinResult svd_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    // Options are read before the matrix is touched, so a bad token fails without the cost of a
    // decomposition. The span starts after args[0], which is why that argument can still be moved
    // out below.
    const Options o = QV_TRY(read_options(std::span(args).subspan(1)));
    // [s, S, U, V]; the singular values alone when no vector is asked for.
    const OutputCount count = requested_output_count();
    // The last argument asks for singular vectors only when two or more outputs are requested. The
    // switch relies on this: slots 1 to 3 are read only in the cases for two and three outputs.
    std::vector<Value> v = QV_TRY(svd_evaluate(kFactorErrors, std::move(args[0]), o.economy, o.vector, count >= 2u));
    // With no output count the plain value is returned, whereas an explicit count of one goes
    // through output_list below.
    if (!count) return std::move(v[0]);
    switch (*count) {
        case 0: return output_list(kFactorErrors, {});
        case 1: return output_list(kFactorErrors, {std::move(v[0])});
        // Slots are stored as s, S, U, V but returned as U, S, V, so the indices run 2, 1 and then
        // 3 instead of in storage order.
        case 2: return output_list(kFactorErrors, {std::move(v[2]), std::move(v[1])});
        case 3: return output_list(kFactorErrors, {std::move(v[2]), std::move(v[1]), std::move(v[3])});
        default: return qv::fail(kFactorErrors.argument("svd currently supports at most three outputs"));
    }
}

// Constructed during static initialization. It takes the signature, GPU and fusion descriptions by
// address, so these must stay objects of static lifetime.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute singular value decompositions with full, economy, or vector outputs.",
    .category = "math/linalg/factor",
    .keywords = "svd,singular value decomposition,economy,vector",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = svd_result_type,
    .implementation = svd_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::factor::svd
