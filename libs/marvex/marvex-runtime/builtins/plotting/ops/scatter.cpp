// scatter: 2-D scatter plots of markers at (X(i), Y(i)).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting::ops::scatter {

namespace {

// Describes scatter to the runtime and forwards its calls to run_scatter. Constant tables give the
// parameters, the ten call forms, the error rows and the GPU and fusion notes, and kRegistration
// binds them to scatter_builtin. The only check made here is the minimum argument count; telling
// sizes, colours, styles and a leading axes handle apart is left to run_scatter. The result goes
// back to the caller as a Value holding the handle.
constexpr std::string_view kName = "scatter";

constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kX{.name = "X", .description = "X coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kS{.name = "S", .description = "Marker area specification.", .kind = ParamKind::Array};
constexpr ParamDoc kC{.name = "C", .description = "Color specification (uniform, per-point scalar, or RGB matrix).",
                      .kind = ParamKind::Any};
constexpr ParamDoc kSpec{.name = "lineSpec", .description = "Marker/line style shorthand.", .kind = ParamKind::LineSpec};
constexpr ParamDoc kProps{.name = "props", .description = "Name/value marker style properties.",
                          .kind = ParamKind::Any, .repeating = true};
constexpr ParamDoc kIn1[] = {kX, kY};
constexpr ParamDoc kIn2[] = {kX, kY, kS};
constexpr ParamDoc kIn3[] = {kX, kY, kS, kC};
constexpr ParamDoc kIn4[] = {kX, kY, kSpec};
constexpr ParamDoc kIn5[] = {kX, kY, kProps};
constexpr ParamDoc kIn6[] = {kAx, kX, kY};
constexpr ParamDoc kIn7[] = {kAx, kX, kY, kS};
constexpr ParamDoc kIn8[] = {kAx, kX, kY, kS, kC};
constexpr ParamDoc kIn9[] = {kAx, kX, kY, kSpec};
constexpr ParamDoc kIn10[] = {kAx, kX, kY, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered scatter plot.", .kind = ParamKind::Number}};
// Three arguments fit (X, Y, S), (X, Y, LineSpec) and (ax, X, Y), so a call is told apart by what
// its arguments are and not by how many there are.
constexpr SignatureForm kForms[] = {
    {.form = "h = scatter(X, Y)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = scatter(X, Y, S)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = scatter(X, Y, S, C)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = scatter(X, Y, LineSpec)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = scatter(X, Y, Name, Value, ...)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = scatter(ax, X, Y)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = scatter(ax, X, Y, S)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = scatter(ax, X, Y, S, C)", .inputs = kIn8, .outputs = kOutputs},
    {.form = "h = scatter(ax, X, Y, LineSpec)", .inputs = kIn9, .outputs = kOutputs},
    {.form = "h = scatter(ax, X, Y, Name, Value, ...)", .inputs = kIn10, .outputs = kOutputs},
};
// The third string of a row is the general message, which a specific cause can follow, as in
// "scatter: invalid argument: expected X and Y data after axes handle".
constexpr ErrorRow kRows[] = {
    {"MX.SCATTER.INVALID_ARGUMENT", "Input data, axes targeting, or marker style arguments are invalid.",
     "scatter: invalid argument", "Marvex:scatter:InvalidArgument"},
    {"MX.SCATTER.INTERNAL", "Internal scatter construction or rendering fails unexpectedly.",
     "scatter: internal operation failed", "Marvex:scatter:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "2-D scatter rendering terminates fusion graphs; gpuArray inputs may remain on device when shared "
             "plotting context is installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "scatter performs I/O and terminates fusion graphs."};

// The count is tested before the arguments are moved away, and a short call fails with plain text
// that has no "scatter: " prefix: one argument gives "expected at least 2 args, got 1". An axes
// handle counts too, so a handle plus X passes here and is turned down further in.
BuiltinResult scatter_builtin(BuiltinArgs args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    // A failure inside run_scatter returns early through QV_TRY with its own error; only a success
    // reaches the Value.
    return Value(QV_TRY(run_scatter(std::move(args))));
}

// Keeps pointers to the tables above, which works because they have static storage. As a
// namespace-scope object it is constructed during static initialization, so nothing here has to
// call it.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create 2-D scatter plots from x/y point data.",
    .category = "plotting",
    .keywords = "scatter,plotting,2d,markers",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Num{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = scatter_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::scatter
