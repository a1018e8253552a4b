// cummax: running maxima of an array along one dimension, with their 1-based lane positions.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/cumulative.hpp"

namespace marvex_runtime::builtins::math::reduction::cummax {

namespace {

// Declares the cummax builtin and connects it to the scan code shared by cumulative functions. A
// call first has its trailing arguments parsed into CumulativeOptions, and then run_extremum_scan
// receives the array, those options, the provider's cummax_scan function and the error table. The
// scanning, and any choice between host and device, lies behind that call. The tables above the
// entry point document the accepted forms and outputs, and kRegistration hands them to the runtime
// with the function.
constexpr std::string_view kName = "cummax";

constexpr ParamDoc kM{.name = "M", .description = "Cumulative maximum values.", .kind = ParamKind::Number};
// Positions count from 1 along the scanned dimension, not through the whole array. For a lane 3,
// 1, 4 the maxima are 3, 3, 4 and the indices 1, 1, 3.
constexpr ParamDoc kI{.name = "I",
                      .description = "One-based running maximum indices along the reduction dimension.",
                      .kind = ParamKind::Number};
// Two output lists share the same descriptions: the first serves calls that ask for M alone, the
// second those that also ask for I.
constexpr ParamDoc kOutM[] = {kM};
constexpr ParamDoc kOutMI[] = {kM, kI};
// The three options may come in any order, which gives 1 + 3 + 6 + 6 = 16 argument lists; each
// appears once for M and once for [M, I]. The letters that end an input list's name follow the
// argument order, D for dim, R for direction and N for nanflag, so kInDR belongs to (A, dim,
// direction). A new option or order needs an entry in both halves.
constexpr SignatureForm kForms[] = {
    {.form = "M = cummax(A)", .inputs = cumulative_docs::kIn, .outputs = kOutM},
    {.form = "M = cummax(A, dim)", .inputs = cumulative_docs::kInD, .outputs = kOutM},
    {.form = "M = cummax(A, direction)", .inputs = cumulative_docs::kInR, .outputs = kOutM},
    {.form = "M = cummax(A, nanflag)", .inputs = cumulative_docs::kInN, .outputs = kOutM},
    {.form = "M = cummax(A, dim, direction)", .inputs = cumulative_docs::kInDR, .outputs = kOutM},
    {.form = "M = cummax(A, direction, dim)", .inputs = cumulative_docs::kInRD, .outputs = kOutM},
    {.form = "M = cummax(A, dim, nanflag)", .inputs = cumulative_docs::kInDN, .outputs = kOutM},
    {.form = "M = cummax(A, nanflag, dim)", .inputs = cumulative_docs::kInND, .outputs = kOutM},
    {.form = "M = cummax(A, direction, nanflag)", .inputs = cumulative_docs::kInRN, .outputs = kOutM},
    {.form = "M = cummax(A, nanflag, direction)", .inputs = cumulative_docs::kInNR, .outputs = kOutM},
    {.form = "M = cummax(A, dim, direction, nanflag)", .inputs = cumulative_docs::kInDRN, .outputs = kOutM},
    {.form = "M = cummax(A, dim, nanflag, direction)", .inputs = cumulative_docs::kInDNR, .outputs = kOutM},
    {.form = "M = cummax(A, direction, dim, nanflag)", .inputs = cumulative_docs::kInRDN, .outputs = kOutM},
    {.form = "M = cummax(A, direction, nanflag, dim)", .inputs = cumulative_docs::kInRND, .outputs = kOutM},
    {.form = "M = cummax(A, nanflag, dim, direction)", .inputs = cumulative_docs::kInNDR, .outputs = kOutM},
    {.form = "M = cummax(A, nanflag, direction, dim)", .inputs = cumulative_docs::kInNRD, .outputs = kOutM},
    {.form = "[M, I] = cummax(A)", .inputs = cumulative_docs::kIn, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, dim)", .inputs = cumulative_docs::kInD, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, direction)", .inputs = cumulative_docs::kInR, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, nanflag)", .inputs = cumulative_docs::kInN, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, dim, direction)", .inputs = cumulative_docs::kInDR, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, direction, dim)", .inputs = cumulative_docs::kInRD, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, dim, nanflag)", .inputs = cumulative_docs::kInDN, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, nanflag, dim)", .inputs = cumulative_docs::kInND, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, direction, nanflag)", .inputs = cumulative_docs::kInRN, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, nanflag, direction)", .inputs = cumulative_docs::kInNR, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, dim, direction, nanflag)", .inputs = cumulative_docs::kInDRN, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, dim, nanflag, direction)", .inputs = cumulative_docs::kInDNR, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, direction, dim, nanflag)", .inputs = cumulative_docs::kInRDN, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, direction, nanflag, dim)", .inputs = cumulative_docs::kInRND, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, nanflag, dim, direction)", .inputs = cumulative_docs::kInNDR, .outputs = kOutMI},
    {.form = "[M, I] = cummax(A, nanflag, direction, dim)", .inputs = cumulative_docs::kInNRD, .outputs = kOutMI},
};
// No row is picked in this file: the whole table travels inside kErrors to the parser and the
// scan.
constexpr ErrorRow kRows[] = {
    {.code = "MX.CUMMAX.INVALID_ARGUMENT",
     .condition = "Dimension, direction, or missing-value argument grammar is invalid.",
     .message = "cummax: invalid argument",
     .identifier = "Marvex:cummax:InvalidArgument"},
    {.code = "MX.CUMMAX.INVALID_INPUT",
     .condition = "Input value type is unsupported for cumulative maximum reduction.",
     .message = "cummax: invalid input",
     .identifier = "Marvex:cummax:InvalidInput"},
    {.code = "MX.CUMMAX.INTERNAL",
     .condition = "Reduction execution fails due to conversion, provider, or allocation operations.",
     .message = "cummax: internal reduction failure",
     .identifier = "Marvex:cummax:Internal"},
};
// multi_output goes with the [M, I] forms above.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

// Describes the provider function by name; the one actually passed on is the member pointer in
// cummax_builtin, so the two must match.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "cummax_scan"}};
// Tagged as a custom scan rather than a reduction, since a running maximum yields one value per
// input element instead of one per slice.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "scan"},
    .name = kName,
    .precisions = cumulative_docs::kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may expose prefix-max kernels that return running values and indices; the runtime gathers to "
        "host when hooks or options are unsupported.",
    .marks = {0, 1, 0, 0, 1},
};
// Carries no reduction template or emitter, unlike the specs of all and any, so this file supplies
// no shader text for fusion.
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion planner currently lowers cummax to the runtime implementation; providers can substitute "
        "specialised scan kernels when available.",
};

// Parsing has to come first, because it reads args while args[0] is still intact; the next step
// moves that value out. If parsing fails, QV_TRY returns its error before anything is moved.
BuiltinResult cummax_builtin(BuiltinArgs args) {
    // The 4 matches the longest documented form: the array plus dim, direction and nanflag.
    const CumulativeOptions o = QV_TRY(parse_cumulative_call(args, 4, kErrors));
    // Only the array is moved, so a large input need not be copied; args[0] must not be read after
    // this.
    return run_extremum_scan(std::move(args[0]), o, true, &marvex_builtins::AccelProvider::cummax_scan, kErrors);
}

// Created during static initialisation. The signature, GPU and fusion tables are passed by
// address, so they have to remain objects of static storage duration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute cumulative maxima (with optional indices).",
    .category = "math/reduction",
    .keywords = "cummax,cumulative maximum,running maximum,reverse,omitnan,indices,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = cumulative_result_type,
    .implementation = cummax_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::cummax
