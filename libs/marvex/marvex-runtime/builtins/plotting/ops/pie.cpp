// pie: a pie chart of non-negative values with exploded slices and labels.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting::ops::pie {

namespace {

// Describes and registers a builtin that draws a pie chart and returns one numeric handle. The
// constants build on each other, from parameters to input lists to forms to kSignature, and the
// registration object points at the finished signature and specs. When called, pie_builtin hands
// everything to pie_body, so the tables are documentation and the drawing rules live in that
// function.
constexpr std::string_view kName = "pie";

constexpr ParamDoc kX{.name = "X", .description = "Slice values.", .kind = ParamKind::Array};
constexpr ParamDoc kExplode{.name = "explode", .description = "Slice explode mask (nonzero elements explode).",
                            .kind = ParamKind::Array};
constexpr ParamDoc kLabels{.name = "labels", .description = "Label list or label format string.",
                           .kind = ParamKind::Any};
constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kData{.name = "data", .description = "Pie data arguments.", .kind = ParamKind::Any,
                         .repeating = true};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kExplode};
// This list is as long as the one with the explode mask, so a call with two arguments has to be
// told apart by its second argument and not by the count.
constexpr ParamDoc kIn3[] = {kX, kLabels};
constexpr ParamDoc kIn4[] = {kX, kExplode, kLabels};
// One repeating entry after the handle stands for the data arguments of the forms above.
constexpr ParamDoc kIn5[] = {kAx, kData};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Handle to the pie chart.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = pie(X)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = pie(X, explode)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = pie(X, labels)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = pie(X, explode, labels)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = pie(ax, ...)", .inputs = kIn5, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.PIE.INVALID_ARGUMENT", "Pie values, explode vectors, or labels are malformed or incompatible.",
     "pie: invalid argument", "Marvex:pie:InvalidArgument"},
    {"MX.PIE.INTERNAL", "Internal render preparation fails.", "pie: internal operation failed", "Marvex:pie:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "pie is a plotting sink; GPU inputs may remain on device until host fallback is needed for pie geometry "
             "generation."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "pie terminates fusion graphs and performs rendering."};

// The arguments are moved into the body and must not be used afterwards; the returned handle is
// wrapped in a Value.
BuiltinResult pie_builtin(BuiltinArgs args) { return Value(QV_TRY(pie_body(std::move(args)))); }

// The return type is a number, in line with the kind given in kOutputs. Its address arguments need
// objects with static storage, which namespace-scope constants have.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Render pie charts.",
    .category = "plotting",
    .keywords = "pie,plotting,chart",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = pie_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::pie
