// heatmap: a labelled chart of one coloured cell per value, with a colorbar.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_plots.hpp"

namespace marvex_runtime::builtins::plotting::ops::heatmap {

namespace {

// Describes and registers the heatmap builtin, leaving the charting itself to a shared body
// function. The parameter constants are combined into one input list per call form, the forms and
// error rows make up the signature, and the registration points at the signature together with the
// GPU and fusion specs. At run time a call goes straight from the registered function to
// heatmap_body, and the value it yields is returned as the chart handle.
constexpr std::string_view kName = "heatmap";

constexpr ParamDoc kC{.name = "CData", .description = "M-by-N numeric matrix of color values.", .kind = ParamKind::Array};
constexpr ParamDoc kX{.name = "XValues", .description = "Column labels (length N).", .kind = ParamKind::Any};
constexpr ParamDoc kY{.name = "YValues", .description = "Row labels (length M).", .kind = ParamKind::Any};
constexpr ParamDoc kProps{.name = "props", .description = "Heatmap property name/value pairs.", .kind = ParamKind::Any,
                          .repeating = true};
constexpr ParamDoc kIn1[] = {kC};
// Order matters here: once labels are given the matrix moves from first to third place, after the
// column and row labels.
constexpr ParamDoc kIn2[] = {kX, kY, kC};
constexpr ParamDoc kIn3[] = {kX, kY, kC, kProps};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Handle to the heatmap chart.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = heatmap(CData)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = heatmap(XValues, YValues, CData)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = heatmap(XValues, YValues, CData, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.HEATMAP.INVALID_ARGUMENT", "CData/label/property inputs are malformed or incompatible.",
     "heatmap: invalid argument", "Marvex:heatmap:InvalidArgument"},
    {"MX.HEATMAP.INTERNAL", "Internal render/surface construction fails.", "heatmap: internal operation failed",
     "Marvex:heatmap:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "heatmap is a plotting sink; inputs are gathered to build labeled HeatmapChart state."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "heatmap terminates fusion graphs and performs rendering."};

// The arguments are moved because nothing here reads them again; an error from heatmap_body is
// returned as it stands, without a Value.
BuiltinResult heatmap_builtin(BuiltinArgs args) { return Value(QV_TRY(heatmap_body(std::move(args)))); }

// return_type stays Any while the resolver reports Num, matching the numeric handle in kOutputs.
// The three pointers refer to constexpr objects with static storage, so they outlive the
// registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create heatmap charts.",
    .category = "plotting",
    .keywords = "heatmap,plotting,chart,colormap,matrix visualization",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = heatmap_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::heatmap
