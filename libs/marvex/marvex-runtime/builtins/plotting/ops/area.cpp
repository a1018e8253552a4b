// area: filled area plots, matrix columns stacked.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting::ops::area {

namespace {

// Describes the area command to the runtime and registers it. Parameter docs are combined into
// input lists, the lists into call forms, and the forms and error rows into one signature, which
// the registration points to together with the GPU and fusion specs. A call enters through
// area_builtin, which passes its arguments to area_body and wraps the result in a Value. The
// tables only describe the command; no argument is parsed here.
constexpr std::string_view kName = "area";

constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kX{.name = "X", .description = "X coordinates matching the row count of Y.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y data vector or matrix. Columns are rendered as stacked series.",
                      .kind = ParamKind::Array};
constexpr ParamDoc kSpec{.name = "lineSpec", .description = "Line/color shorthand such as '--r'.",
                         .kind = ParamKind::LineSpec};
// A single repeating entry stands for the whole run of Name, Value pairs, so the forms below list
// it once however many pairs a call has.
constexpr ParamDoc kProps{.name = "props",
                          .description = "Name/value style properties such as Color, LineWidth, and BaseValue.",
                          .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kIn1[] = {kY};
constexpr ParamDoc kIn2[] = {kY, kSpec};
constexpr ParamDoc kIn3[] = {kY, kProps};
constexpr ParamDoc kIn4[] = {kX, kY};
constexpr ParamDoc kIn5[] = {kX, kY, kSpec};
constexpr ParamDoc kIn6[] = {kX, kY, kProps};
constexpr ParamDoc kIn7[] = {kAx, kY};
constexpr ParamDoc kIn8[] = {kAx, kY, kProps};
constexpr ParamDoc kIn9[] = {kAx, kX, kY};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the first area series in the rendered chart.", .kind = ParamKind::Number}};
// Nothing ties a form's text to its inputs list, so the two have to be kept in step by hand:
// "area(X, Y, LineSpec)" needs the list kX, kY, kSpec in that order.
constexpr SignatureForm kForms[] = {
    {.form = "h = area(Y)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = area(Y, LineSpec)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = area(Y, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = area(X, Y)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = area(X, Y, LineSpec)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = area(X, Y, Name, Value, ...)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = area(ax, Y)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = area(ax, Y, Name, Value, ...)", .inputs = kIn8, .outputs = kOutputs},
    {.form = "h = area(ax, X, Y)", .inputs = kIn9, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.AREA.INVALID_ARGUMENT", "Input data, style tokens, or name/value options are invalid.",
     "area: invalid argument", "Marvex:area:InvalidArgument"},
    {"MX.AREA.INTERNAL", "Renderer/GPU conversion fails during chart construction.", "area: internal operation failed",
     "Marvex:area:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "area is a plotting sink; GPU inputs may remain on device when a shared plotting context is installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "area performs rendering and terminates fusion graphs."};

// QV_TRY returns early with the error when area_body fails, so only a successful result reaches
// the Value constructor.
BuiltinResult area_builtin(BuiltinArgs args) { return Value(QV_TRY(area_body(std::move(args)))); }

// As a namespace-scope object this is constructed without a caller. The tables it points to are
// constexpr with static storage, so they are ready before its constructor runs and their addresses
// stay valid.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create filled area plots.",
    .category = "plotting",
    .keywords = "area,plotting,stacked,fill",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = area_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::area
