// cummin: running minima of an array along one dimension, with their 1-based lane positions.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/cumulative.hpp"

namespace marvex_runtime::builtins::math::reduction::cummin {

namespace {

// The signature's error table, the GPU spec, the fusion spec and the registration are tied to this
// one name, but the form strings, messages and identifiers below spell it out again, so a rename
// has to touch those too.
constexpr std::string_view kName = "cummin";

// The two output descriptions stand alone so that the one-output and two-output lists can share
// them; M reads the same in both.
constexpr ParamDoc kM{.name = "M", .description = "Cumulative minimum values.", .kind = ParamKind::Number};
constexpr ParamDoc kI{.name = "I",
                      .description = "One-based running minimum indices along the reduction dimension.",
                      .kind = ParamKind::Number};
constexpr ParamDoc kOutM[] = {kM};
constexpr ParamDoc kOutMI[] = {kM, kI};
// The three options may come in any order, and each order gets its own row: 1 form with no option,
// 3 with one, 6 with two and 6 with all three make 16. The same 16 are listed for M alone and for
// [M, I], 32 in total. A new option or spelling order needs a row in both halves.
constexpr SignatureForm kForms[] = {
    {.form = "M = cummin(A)", .inputs = cumulative_docs::kIn, .outputs = kOutM},
    {.form = "M = cummin(A, dim)", .inputs = cumulative_docs::kInD, .outputs = kOutM},
    {.form = "M = cummin(A, direction)", .inputs = cumulative_docs::kInR, .outputs = kOutM},
    {.form = "M = cummin(A, nanflag)", .inputs = cumulative_docs::kInN, .outputs = kOutM},
    {.form = "M = cummin(A, dim, direction)", .inputs = cumulative_docs::kInDR, .outputs = kOutM},
    {.form = "M = cummin(A, direction, dim)", .inputs = cumulative_docs::kInRD, .outputs = kOutM},
    {.form = "M = cummin(A, dim, nanflag)", .inputs = cumulative_docs::kInDN, .outputs = kOutM},
    {.form = "M = cummin(A, nanflag, dim)", .inputs = cumulative_docs::kInND, .outputs = kOutM},
    {.form = "M = cummin(A, direction, nanflag)", .inputs = cumulative_docs::kInRN, .outputs = kOutM},
    {.form = "M = cummin(A, nanflag, direction)", .inputs = cumulative_docs::kInNR, .outputs = kOutM},
    {.form = "M = cummin(A, dim, direction, nanflag)", .inputs = cumulative_docs::kInDRN, .outputs = kOutM},
    {.form = "M = cummin(A, dim, nanflag, direction)", .inputs = cumulative_docs::kInDNR, .outputs = kOutM},
    {.form = "M = cummin(A, direction, dim, nanflag)", .inputs = cumulative_docs::kInRDN, .outputs = kOutM},
    {.form = "M = cummin(A, direction, nanflag, dim)", .inputs = cumulative_docs::kInRND, .outputs = kOutM},
    {.form = "M = cummin(A, nanflag, dim, direction)", .inputs = cumulative_docs::kInNDR, .outputs = kOutM},
    {.form = "M = cummin(A, nanflag, direction, dim)", .inputs = cumulative_docs::kInNRD, .outputs = kOutM},
    {.form = "[M, I] = cummin(A)", .inputs = cumulative_docs::kIn, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, dim)", .inputs = cumulative_docs::kInD, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, direction)", .inputs = cumulative_docs::kInR, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, nanflag)", .inputs = cumulative_docs::kInN, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, dim, direction)", .inputs = cumulative_docs::kInDR, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, direction, dim)", .inputs = cumulative_docs::kInRD, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, dim, nanflag)", .inputs = cumulative_docs::kInDN, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, nanflag, dim)", .inputs = cumulative_docs::kInND, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, direction, nanflag)", .inputs = cumulative_docs::kInRN, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, nanflag, direction)", .inputs = cumulative_docs::kInNR, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, dim, direction, nanflag)", .inputs = cumulative_docs::kInDRN, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, dim, nanflag, direction)", .inputs = cumulative_docs::kInDNR, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, direction, dim, nanflag)", .inputs = cumulative_docs::kInRDN, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, direction, nanflag, dim)", .inputs = cumulative_docs::kInRND, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, nanflag, dim, direction)", .inputs = cumulative_docs::kInNDR, .outputs = kOutMI},
    {.form = "[M, I] = cummin(A, nanflag, direction, dim)", .inputs = cumulative_docs::kInNRD, .outputs = kOutMI},
};
// Rows are picked by position through CumulativeRow: 0 is the argument error, 1 the input error, 2
// the internal error. Reordering or inserting rows compiles, but failures would then carry the
// wrong code and identifier.
constexpr ErrorRow kRows[] = {
    {.code = "MX.CUMMIN.INVALID_ARGUMENT",
     .condition = "Dimension, direction, or missing-value argument grammar is invalid.",
     .message = "cummin: invalid argument",
     .identifier = "Marvex:cummin:InvalidArgument"},
    {.code = "MX.CUMMIN.INVALID_INPUT",
     .condition = "Input value type is unsupported for cumulative minimum reduction.",
     .message = "cummin: invalid input",
     .identifier = "Marvex:cummin:InvalidInput"},
    {.code = "MX.CUMMIN.INTERNAL",
     .condition = "Reduction execution fails due to conversion, provider, or allocation operations.",
     .message = "cummin: internal reduction failure",
     .identifier = "Marvex:cummin:Internal"},
};
// multi_output is set because half of the forms return a second value; cumprod, with one output,
// leaves it out.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
// Built over the same rows that the signature documents, so the errors raised at run time and the
// errors listed for the builtin cannot drift apart.
constexpr BuiltinErrors kErrors{kName, kRows};

// This is only the hook's name as text. The call itself goes through the member pointer handed
// over in cummin_builtin, so the two have to be changed together.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "cummin_scan"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "scan"},
    .name = kName,
    .precisions = cumulative_docs::kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may expose prefix-min kernels that return running values and indices; the runtime gathers to "
        "host when hooks or options are unsupported.",
    .marks = {0, 1, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion planner currently lowers cummin to the runtime implementation; providers can substitute "
        "specialised scan kernels when available.",
};

// Parsing comes first because it reads the whole argument span, while the scan then takes A by
// move. Swapping the steps would hand the parser a list whose first value has already been given
// away.
BuiltinResult cummin_builtin(BuiltinArgs args) {
    // The limit of 3 leaves room for one dimension, one direction and one NaN mode. Empty
    // placeholders count towards it, since the parser checks the count before it skips them: A
    // followed by [], 2, "reverse" and "omitnan" has four trailing values and is rejected.
    const CumulativeOptions o = QV_TRY(parse_cumulative_call(args, 3, kErrors));
    // The false is is_max, so it selects minima. It must agree with the hook beside it: the hook
    // type is the same whichever extremum is wanted, and the compiler would not notice a mixed
    // pair.
    return run_extremum_scan(std::move(args[0]), o, false, &marvex_builtins::AccelProvider::cummin_scan, kErrors);
}

// Constructed during static initialisation. The tables it points to are constexpr with static
// storage, so they are ready before this constructor runs and outlive any use of the pointers.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute cumulative minima (with optional indices).",
    .category = "math/reduction",
    .keywords = "cummin,cumulative minimum,running minimum,reverse,omitnan,indices,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = cumulative_result_type,
    .implementation = cummin_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::cummin
