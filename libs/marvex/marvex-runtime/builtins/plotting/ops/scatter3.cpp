// scatter3: 3-D scatter plots of markers at (X(i), Y(i), Z(i)).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting::ops::scatter3 {

namespace {

// Describes scatter3 to the runtime and forwards its calls to scatter3_body. The tables of
// parameters, ten call forms, error rows and GPU and fusion notes are constants that kRegistration
// links to scatter3_builtin. The call path is short: arguments are moved into the body, and either
// its error or a Value with the handle comes back. No argument is counted or inspected on the way,
// so a rule about valid input belongs in the body and not in these tables.
constexpr std::string_view kName = "scatter3";

constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kX{.name = "X", .description = "X coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kZ{.name = "Z", .description = "Z coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kS{.name = "S", .description = "Marker area specification.", .kind = ParamKind::Array};
constexpr ParamDoc kC{.name = "C", .description = "Color specification (uniform, per-point scalar, or RGB matrix).",
                      .kind = ParamKind::Any};
constexpr ParamDoc kSpec{.name = "lineSpec", .description = "Marker/line style shorthand.", .kind = ParamKind::LineSpec};
// repeating lets name and value arguments go on to the end of the call, so this parameter has to
// close each input list it appears in.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value marker style properties.",
                          .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kIn1[] = {kX, kY, kZ};
constexpr ParamDoc kIn2[] = {kX, kY, kZ, kS};
constexpr ParamDoc kIn3[] = {kX, kY, kZ, kS, kC};
constexpr ParamDoc kIn4[] = {kX, kY, kZ, kSpec};
constexpr ParamDoc kIn5[] = {kX, kY, kZ, kProps};
constexpr ParamDoc kIn6[] = {kAx, kX, kY, kZ};
constexpr ParamDoc kIn7[] = {kAx, kX, kY, kZ, kS};
constexpr ParamDoc kIn8[] = {kAx, kX, kY, kZ, kS, kC};
constexpr ParamDoc kIn9[] = {kAx, kX, kY, kZ, kSpec};
constexpr ParamDoc kIn10[] = {kAx, kX, kY, kZ, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered 3-D scatter plot.", .kind = ParamKind::Number}};
// Each form needs X, Y and Z, so the shortest has three inputs. Four arguments may be (X, Y, Z,
// S), (X, Y, Z, LineSpec) or (ax, X, Y, Z), and only the kinds of the arguments separate them.
constexpr SignatureForm kForms[] = {
    {.form = "h = scatter3(X, Y, Z)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = scatter3(X, Y, Z, S)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = scatter3(X, Y, Z, S, C)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = scatter3(X, Y, Z, LineSpec)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = scatter3(X, Y, Z, Name, Value, ...)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = scatter3(ax, X, Y, Z)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = scatter3(ax, X, Y, Z, S)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = scatter3(ax, X, Y, Z, S, C)", .inputs = kIn8, .outputs = kOutputs},
    {.form = "h = scatter3(ax, X, Y, Z, LineSpec)", .inputs = kIn9, .outputs = kOutputs},
    {.form = "h = scatter3(ax, X, Y, Z, Name, Value, ...)", .inputs = kIn10, .outputs = kOutputs},
};
// The general message of the first row comes before the specific cause, so a cause with its own
// prefix reads "scatter3: invalid argument: scatter3: marker size array must have 3 elements or be
// scalar".
constexpr ErrorRow kRows[] = {
    {"MX.SCATTER3.INVALID_ARGUMENT", "Input data, axes targeting, or marker style arguments are invalid.",
     "scatter3: invalid argument", "Marvex:scatter3:InvalidArgument"},
    {"MX.SCATTER3.INTERNAL", "Internal 3-D scatter construction or rendering fails unexpectedly.",
     "scatter3: internal operation failed", "Marvex:scatter3:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Rendering terminates fusion graphs; gpuArray inputs may remain on device when shared plotting context "
             "is installed."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "scatter3 terminates fusion graphs and performs host/WebGPU rendering."};

// Unlike scatter_builtin this makes no count check of its own. QV_TRY passes a failure of the body
// straight back, so the Value is built only on success.
BuiltinResult scatter3_builtin(BuiltinArgs args) { return Value(QV_TRY(scatter3_body(std::move(args)))); }

// Holds the addresses of kSignature, kGpuSpec and kFusionSpec, so those must keep static storage.
// The designated initializers have to follow the order in which the fields are declared.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create 3-D scatter plots from x/y/z point data.",
    .category = "plotting",
    .keywords = "scatter3,plotting,3d,pointcloud",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Num{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = scatter3_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::scatter3
