// max: maximum elements along dimensions with their indices, or the element-wise maximum of two operands.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema.hpp"

namespace marvex_runtime::builtins::math::reduction::max {

namespace {

// One constant feeds the error texts, the GPU and fusion specs and the registration, so they
// cannot drift apart.
constexpr std::string_view kName = "max";

constexpr ParamDoc kA{.name = "A", .description = "Input scalar or array.", .kind = ParamKind::Any};
constexpr ParamDoc kB{.name = "B", .description = "Second operand for element-wise maximum.", .kind = ParamKind::Any};
// The empty second argument is what separates the two grammars: max(A, [], 2) reduces along
// dimension 2, while max(A, 2) compares each element of A with 2.
constexpr ParamDoc kPlaceholder{.default_value = "[]",
                                .name = "placeholder",
                                .description = "Empty placeholder selecting reduction-argument grammar.",
                                .kind = ParamKind::Any};
// Serves the scalar dim forms and the vecdim forms alike, so the description has to cover both.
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
constexpr ParamDoc kOptionName{.default_value = "\"ComparisonMethod\"",
                               .name = "optionName",
                               .description = "Option name (currently \"ComparisonMethod\").",
                               .kind = ParamKind::Text};
constexpr ParamDoc kMethod{.default_value = "\"auto\"",
                           .name = "method",
                           .description = "Comparison method: \"auto\", \"abs\"/\"magnitude\", or \"real\".",
                           .kind = ParamKind::Text};
// The generic name-value pair has no default, unlike kOptionName and kMethod, which describe the
// one named option.
constexpr ParamDoc kNvName{.name = "optionName", .description = "Name-value option name.", .kind = ParamKind::Text};
constexpr ParamDoc kNvValue{.name = "optionValue", .description = "Name-value option value.", .kind = ParamKind::Any};
constexpr ParamDoc kM{.name = "M", .description = "Maximum values.", .kind = ParamKind::Number};
constexpr ParamDoc kI{.name = "I", .description = "One-based maximum indices/origins.", .kind = ParamKind::Number};
// The form table refers to these arrays and does not hold copies, so they need static storage and
// have to be declared before kForms.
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
// Each call shape appears twice, once with M alone and once with [M, I]; a new shape needs both
// entries to keep that pattern. Forms that differ only in the meaning of one argument share an
// input list: dim and vecdim use kInDim, "all" and "linear" use kInFlag.
constexpr SignatureForm kForms[] = {
    {.form = "M = max(A)", .inputs = kInA, .outputs = kOutM},
    {.form = "[M, I] = max(A)", .inputs = kInA, .outputs = kOutMI},
    {.form = "M = max(A, B)", .inputs = kInAB, .outputs = kOutM},
    {.form = "[M, I] = max(A, B)", .inputs = kInAB, .outputs = kOutMI},
    {.form = "M = max(A, [], dim)", .inputs = kInDim, .outputs = kOutM},
    {.form = "[M, I] = max(A, [], dim)", .inputs = kInDim, .outputs = kOutMI},
    {.form = "M = max(A, [], vecdim)", .inputs = kInDim, .outputs = kOutM},
    {.form = "[M, I] = max(A, [], vecdim)", .inputs = kInDim, .outputs = kOutMI},
    {.form = "M = max(A, [], \"all\")", .inputs = kInFlag, .outputs = kOutM},
    {.form = "[M, I] = max(A, [], \"all\")", .inputs = kInFlag, .outputs = kOutMI},
    {.form = "M = max(A, [], \"linear\")", .inputs = kInFlag, .outputs = kOutM},
    {.form = "[M, I] = max(A, [], \"linear\")", .inputs = kInFlag, .outputs = kOutMI},
    {.form = "M = max(A, [], nanflag)", .inputs = kInNan, .outputs = kOutM},
    {.form = "[M, I] = max(A, [], nanflag)", .inputs = kInNan, .outputs = kOutMI},
    {.form = "M = max(A, [], \"ComparisonMethod\", method)", .inputs = kInMethodR, .outputs = kOutM},
    {.form = "[M, I] = max(A, [], \"ComparisonMethod\", method)", .inputs = kInMethodR, .outputs = kOutMI},
    {.form = "M = max(A, B, \"ComparisonMethod\", method)", .inputs = kInMethodP, .outputs = kOutM},
    {.form = "[M, I] = max(A, B, \"ComparisonMethod\", method)", .inputs = kInMethodP, .outputs = kOutMI},
    {.form = "M = max(A, [], optionName, optionValue, ...)", .inputs = kInNvR, .outputs = kOutM},
    {.form = "[M, I] = max(A, [], optionName, optionValue, ...)", .inputs = kInNvR, .outputs = kOutMI},
    {.form = "M = max(A, B, optionName, optionValue, ...)", .inputs = kInNvP, .outputs = kOutM},
    {.form = "[M, I] = max(A, B, optionName, optionValue, ...)", .inputs = kInNvP, .outputs = kOutMI},
};
// BuiltinErrors can look rows up by position, as the logical reductions do with errors.row, so
// moving or inserting a row can change which message and identifier an error carries. Add new rows
// at the end.
constexpr ErrorRow kRows[] = {
    {.code = "MX.MAX.INVALID_ARGUMENT",
     .condition = "Argument grammar, dimensions, or option names/values are invalid.",
     .message = "max: invalid argument",
     .identifier = "Marvex:max:InvalidArgument"},
    {.code = "MX.MAX.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported max domains.",
     .message = "max: invalid input",
     .identifier = "Marvex:max:InvalidInput"},
    {.code = "MX.MAX.SIZE_MISMATCH",
     .condition = "Element-wise operands are not broadcast-compatible.",
     .message = "max: size mismatch",
     .identifier = "Marvex:max:SizeMismatch"},
    {.code = "MX.MAX.INTERNAL",
     .condition = "Execution fails due to gather, provider, allocation, or conversion internals.",
     .message = "max: internal failure",
     .identifier = "Marvex:max:Internal"},
};
// The signature and kErrors below take the same kRows, so the documented errors and the raised
// ones come from a single table.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};
// This is all that max itself supplies to the shared extrema code: its error texts and one flag.
// It is passed on each call and is never changed.
const ExtremaSpec kSpec{kErrors, true};

// Used by both the GPU spec and the fusion template, so an edit here reaches both.
constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_max_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_max"},
};
// Descriptive data only: no provider is called from here. The calls themselves go through
// max_builtin into run_extrema, so changing the notes or hooks here does not alter that function's
// own choice between device and host.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 256, .reduction_size_u32 = 256},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers should implement reduce_max_dim / reduce_max. Requests that require omitnan, comparisonmethod "
        "overrides, or complex inputs fall back to the host implementation.",
    .marks = {0, 0, 0, 0, 1},
};
// Emits the statement that folds one element into the running maximum: for the input "x" it
// returns "accumulator = max(accumulator, x);". The surrounding kernel has to declare accumulator.
// The expression is pasted as text, but as a function argument it needs no parentheses even when
// it is a sum such as a + b.
qv::Result<std::string, std::string> max_fusion_step(std::span<const std::string> inputs) {
    // The emptiness test must come first because inputs[0] is read without any check of its own.
    // Entries after the first are ignored.
    if (inputs.empty()) return qv::fail(std::string("max: fusion step needs an input expression"));
    return "accumulator = max(accumulator, " + inputs[0] + ");";
}
// The emitter is stored as a function and runs only when a kernel is built, so its error for
// missing inputs appears then and not at registration.
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion planner emits canonical reduction kernels; providers may substitute custom WGSL via reduce_max_dim "
        "hooks.",
    .reduction = marvex_builtins::FusionTemplate{.precisions = kPrecisions, .emitter = max_fusion_step},
    .marks = {true, false},
};

// Gives the shared routine ownership of the arguments by moving them and adds kSpec; parsing,
// reduction and the element-wise case are all left to run_extrema.
BuiltinResult max_builtin(BuiltinArgs args) {
    return run_extrema(std::move(args), kSpec);
}

// Nothing here reads kRegistration; it exists for its constructor, which ties the name to
// max_builtin and its descriptions. The signature, GPU and fusion specs are handed over by
// address, which stays valid because they are namespace-scope constants; a local object would
// leave a dangling pointer.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return maximum elements along dimensions or pairwise comparisons.",
    .category = "math/reduction",
    .keywords = "max,maximum,reduction,gpu,comparisonmethod,omitnan",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = extrema_result_type,
    .implementation = max_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::max
