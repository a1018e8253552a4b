// min: minimum elements along dimensions with their indices, or the element-wise minimum of two operands.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema.hpp"

namespace marvex_runtime::builtins::math::reduction::min {

namespace {

// The errors, the GPU spec, the fusion spec and the registration all take this one constant, so
// the name cannot differ between them.
constexpr std::string_view kName = "min";

constexpr ParamDoc kA{.name = "A", .description = "Input scalar or array.", .kind = ParamKind::Any};
constexpr ParamDoc kB{.name = "B", .description = "Second operand for element-wise minimum.", .kind = ParamKind::Any};
// An empty [] in the position of B. It keeps the later arguments in third place, so min(A, [], 2)
// names a dimension while min(A, 2) compares with the operand 2.
constexpr ParamDoc kPlaceholder{.default_value = "[]",
                                .name = "placeholder",
                                .description = "Empty placeholder selecting reduction-argument grammar.",
                                .kind = ParamKind::Any};
// Documents both the scalar dim and the vecdim forms, which share kInDim.
constexpr ParamDoc kDim{.default_value = "[]",
                        .name = "dim",
                        .description = "Reduction dimension selector (scalar or dimension vector).",
                        .kind = ParamKind::Any};
constexpr ParamDoc kFlag{.default_value = "\"all\"",
                         .name = "flag",
                         .description = "Reduction mode flag: \"all\" or \"linear\".",
                         .kind = ParamKind::Text};
constexpr ParamDoc kNanflag{.default_value = "\"includenan\"",
                            .name = "nanflag",
                            .description = "Missing-value mode: \"includenan\" or \"omitnan\".",
                            .kind = ParamKind::Text};
// Used where the form spells out "ComparisonMethod". The general name-value forms use kNvName and
// kNvValue instead.
constexpr ParamDoc kOptionName{.default_value = "\"ComparisonMethod\"",
                               .name = "optionName",
                               .description = "Option name (currently \"ComparisonMethod\").",
                               .kind = ParamKind::Text};
constexpr ParamDoc kMethod{.default_value = "\"auto\"",
                           .name = "method",
                           .description = "Comparison method: \"auto\", \"abs\"/\"magnitude\", or \"real\".",
                           .kind = ParamKind::Text};
constexpr ParamDoc kNvName{.name = "optionName", .description = "Name-value option name.", .kind = ParamKind::Text};
constexpr ParamDoc kNvValue{.name = "optionValue", .description = "Name-value option value.", .kind = ParamKind::Any};
constexpr ParamDoc kM{.name = "M", .description = "Minimum values.", .kind = ParamKind::Number};
constexpr ParamDoc kI{.name = "I", .description = "One-based minimum indices/origins.", .kind = ParamKind::Number};
// The parameter lists are named arrays at namespace scope because kForms refers to them and they
// must last as long as the signature does. Names ending in R hold the placeholder for the
// reduction forms, and those ending in P hold B for the pairwise forms.
constexpr ParamDoc kInA[] = {kA};
constexpr ParamDoc kInAB[] = {kA, kB};
constexpr ParamDoc kInDim[] = {kA, kPlaceholder, kDim};
constexpr ParamDoc kInFlag[] = {kA, kPlaceholder, kFlag};
constexpr ParamDoc kInNan[] = {kA, kPlaceholder, kNanflag};
constexpr ParamDoc kInMethodR[] = {kA, kPlaceholder, kOptionName, kMethod};
constexpr ParamDoc kInMethodP[] = {kA, kB, kOptionName, kMethod};
constexpr ParamDoc kInNvR[] = {kA, kPlaceholder, kNvName, kNvValue};
constexpr ParamDoc kInNvP[] = {kA, kB, kNvName, kNvValue};
constexpr ParamDoc kOutM[] = {kM};
constexpr ParamDoc kOutMI[] = {kM, kI};
// Each call syntax appears twice, once returning M alone and once returning [M, I], so a new
// syntax needs both entries. The dim and vecdim forms share one input list, as do "all" and
// "linear".
constexpr SignatureForm kForms[] = {
    {.form = "M = min(A)", .inputs = kInA, .outputs = kOutM},
    {.form = "[M, I] = min(A)", .inputs = kInA, .outputs = kOutMI},
    {.form = "M = min(A, B)", .inputs = kInAB, .outputs = kOutM},
    {.form = "[M, I] = min(A, B)", .inputs = kInAB, .outputs = kOutMI},
    {.form = "M = min(A, [], dim)", .inputs = kInDim, .outputs = kOutM},
    {.form = "[M, I] = min(A, [], dim)", .inputs = kInDim, .outputs = kOutMI},
    {.form = "M = min(A, [], vecdim)", .inputs = kInDim, .outputs = kOutM},
    {.form = "[M, I] = min(A, [], vecdim)", .inputs = kInDim, .outputs = kOutMI},
    {.form = "M = min(A, [], \"all\")", .inputs = kInFlag, .outputs = kOutM},
    {.form = "[M, I] = min(A, [], \"all\")", .inputs = kInFlag, .outputs = kOutMI},
    {.form = "M = min(A, [], \"linear\")", .inputs = kInFlag, .outputs = kOutM},
    {.form = "[M, I] = min(A, [], \"linear\")", .inputs = kInFlag, .outputs = kOutMI},
    {.form = "M = min(A, [], nanflag)", .inputs = kInNan, .outputs = kOutM},
    {.form = "[M, I] = min(A, [], nanflag)", .inputs = kInNan, .outputs = kOutMI},
    {.form = "M = min(A, [], \"ComparisonMethod\", method)", .inputs = kInMethodR, .outputs = kOutM},
    {.form = "[M, I] = min(A, [], \"ComparisonMethod\", method)", .inputs = kInMethodR, .outputs = kOutMI},
    {.form = "M = min(A, B, \"ComparisonMethod\", method)", .inputs = kInMethodP, .outputs = kOutM},
    {.form = "[M, I] = min(A, B, \"ComparisonMethod\", method)", .inputs = kInMethodP, .outputs = kOutMI},
    {.form = "M = min(A, [], optionName, optionValue, ...)", .inputs = kInNvR, .outputs = kOutM},
    {.form = "[M, I] = min(A, [], optionName, optionValue, ...)", .inputs = kInNvR, .outputs = kOutMI},
    {.form = "M = min(A, B, optionName, optionValue, ...)", .inputs = kInNvP, .outputs = kOutM},
    {.form = "[M, I] = min(A, B, optionName, optionValue, ...)", .inputs = kInNvP, .outputs = kOutMI},
};
// One table serves two readers: the signature publishes it as documentation, and kErrors carries
// it into the shared extrema code. An edited message or identifier therefore changes both.
constexpr ErrorRow kRows[] = {
    {.code = "MX.MIN.INVALID_ARGUMENT",
     .condition = "Argument grammar, dimensions, or option names/values are invalid.",
     .message = "min: invalid argument",
     .identifier = "Marvex:min:InvalidArgument"},
    {.code = "MX.MIN.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported min domains.",
     .message = "min: invalid input",
     .identifier = "Marvex:min:InvalidInput"},
    {.code = "MX.MIN.SIZE_MISMATCH",
     .condition = "Element-wise operands are not broadcast-compatible.",
     .message = "min: size mismatch",
     .identifier = "Marvex:min:SizeMismatch"},
    {.code = "MX.MIN.INTERNAL",
     .condition = "Execution fails due to gather, provider, allocation, or conversion internals.",
     .message = "min: internal failure",
     .identifier = "Marvex:min:Internal"},
};
// The multi_output setting goes with the [M, I] forms above, which return two values.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};
// All that min itself hands to the shared extrema code: its error rows and one flag.
const ExtremaSpec kSpec{kErrors, false};

// Shared by the GPU spec and the fusion template, so both declare the same precisions.
constexpr uint8_t kPrecisions[] = {0, 1};
// Two hooks, one that reduces along a dimension and one without a dimension. The names are plain
// strings, so the compiler does not tie them to the provider's methods.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_min_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_min"},
};
// Descriptive data only: the fallback to the host that the notes describe is not carried out here.
// The registration takes the address of this object, which is why it lives at namespace scope.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 256, .reduction_size_u32 = 256},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers should implement reduce_min_dim / reduce_min. Requests that require omitnan, comparisonmethod "
        "overrides, or complex inputs fall back to the host implementation.",
    .marks = {0, 0, 0, 0, 1},
};
// Emits the kernel statement that folds one element into the running minimum. For the input
// expression v0 the text is "accumulator = min(accumulator, v0);". The accumulator is neither
// declared nor given a start value here, so the kernel around the statement has to do both.
qv::Result<std::string, std::string> min_fusion_step(std::span<const std::string> inputs) {
    // Must come before inputs[0], which is undefined on an empty span. Further inputs are ignored.
    if (inputs.empty()) return qv::fail(std::string("min: fusion step needs an input expression"));
    return "accumulator = min(accumulator, " + inputs[0] + ");";
}
// Holds min_fusion_step as the emitter, so the shader text is produced when the emitter is called,
// not stored here.
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion planner emits canonical reduction kernels; providers may substitute custom WGSL via reduce_min_dim "
        "hooks.",
    .reduction = marvex_builtins::FusionTemplate{.precisions = kPrecisions, .emitter = min_fusion_step},
    .marks = {true, false},
};

// Adds no logic of its own: argument grammar, reduction, pairwise comparison and errors are left
// to run_extrema, and kSpec tells it that the call is min. A change to the behaviour of min
// therefore belongs in the shared code, where it can affect other users too.
BuiltinResult min_builtin(BuiltinArgs args) {
    return run_extrema(std::move(args), kSpec);
}

// Nothing refers to this object by name; constructing it during static initialisation is what ties
// min_builtin to the name "min". It receives pointers to the signature, GPU and fusion specs, so
// those must stay static objects. The result type comes from extrema_result_type, which has to
// agree with what run_extrema returns.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return minimum elements along dimensions or pairwise comparisons.",
    .category = "math/reduction",
    .keywords = "min,minimum,reduction,gpu,comparisonmethod,omitnan",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = extrema_result_type,
    .implementation = min_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::min
