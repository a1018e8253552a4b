// stairs: one series drawn as a staircase into the current axes (or the axes of a leading handle).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::stairs {

namespace {

constexpr std::string_view kName = "stairs";

constexpr ParamDoc kAx{.name = "ax", .description = "Target axes handle.", .kind = ParamKind::AxesHandle};
constexpr ParamDoc kX{.name = "X", .description = "X samples.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y samples.", .kind = ParamKind::Array};
// Used when Y is the only data argument. X then counts samples from 1, so Y = [1 3 2] is drawn at
// X = 1, 2, 3.
constexpr ParamDoc kLoneY{.name = "Y", .description = "Y samples. X defaults to 1:numel(Y).", .kind = ParamKind::Array};
constexpr ParamDoc kSpec{.name = "lineSpec", .description = "Line style shorthand such as '--r'.",
                         .kind = ParamKind::LineSpec};
// One repeating entry covers any number of Name/Value pairs, so no separate form is needed for
// each count.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value style properties.", .kind = ParamKind::Any,
                          .repeating = true};

// The arrays come in two groups of four. kIn1 to kIn4 have no axes handle, and kIn5 to kIn8 are
// the same lists with kAx in front. A change to one group normally needs its twin in the other.
constexpr ParamDoc kIn1[] = {kLoneY};
constexpr ParamDoc kIn2[] = {kX, kY};
constexpr ParamDoc kIn3[] = {kX, kY, kSpec};
constexpr ParamDoc kIn4[] = {kX, kY, kProps};
constexpr ParamDoc kIn5[] = {kAx, kLoneY};
constexpr ParamDoc kIn6[] = {kAx, kX, kY};
constexpr ParamDoc kIn7[] = {kAx, kX, kY, kSpec};
constexpr ParamDoc kIn8[] = {kAx, kX, kY, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered stairs plot.", .kind = ParamKind::Number}};
// Style arguments are documented only together with both X and Y; the lone-Y forms take none.
// Input arrays are paired with form strings by hand, so the two must be kept in the same order.
constexpr SignatureForm kForms[] = {
    {.form = "h = stairs(Y)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = stairs(X, Y)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = stairs(X, Y, LineSpec)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = stairs(X, Y, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = stairs(ax, Y)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = stairs(ax, X, Y)", .inputs = kIn6, .outputs = kOutputs},
    {.form = "h = stairs(ax, X, Y, LineSpec)", .inputs = kIn7, .outputs = kOutputs},
    {.form = "h = stairs(ax, X, Y, Name, Value, ...)", .inputs = kIn8, .outputs = kOutputs},
};
// The tests compare the message and identifier of the first row literally, with the specific
// reason appended after "stairs: invalid argument: ". Rewording this row breaks those
// expectations.
constexpr ErrorRow kRows[] = {
    {"MX.STAIRS.INVALID_ARGUMENT", "Input data, axes targeting, or style arguments are invalid.",
     "stairs: invalid argument", "Marvex:stairs:InvalidArgument"},
    {"MX.STAIRS.INTERNAL", "Internal plot construction or rendering fails unexpectedly.",
     "stairs: internal operation failed", "Marvex:stairs:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// The name field reuses kName, while the note is free text that does not follow a rename.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Stairs plots terminate fusion graphs; gpuArray inputs may remain on device when shared plotting "
             "context is installed."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "stairs performs I/O and therefore terminates fusion graphs."};

// A thin adapter: stairs_body does the parsing, checking and drawing, and the handle it yields is
// wrapped in a Value. Bad input is expected to fail before the axes are touched, which the step
// plot tests check through the figure's revision.
BuiltinResult stairs_builtin(BuiltinArgs args) { return Value(QV_TRY(stairs_body(std::move(args)))); }

// Static initialization of this object registers the builtin, so nothing has to call into this
// translation unit explicitly. Its pointers refer to the constants above, which outlive it.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create staircase line plots for sampled or piecewise-constant data.",
    .category = "plotting",
    .keywords = "stairs,plotting,step",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = stairs_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::stairs
