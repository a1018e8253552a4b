// bar: bar charts of a vector or of matrix columns, grouped or stacked.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting::ops::bar {

namespace {

constexpr std::string_view kName = "bar";

constexpr ParamDoc kX{.name = "X", .description = "Category positions for bars.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Bar heights as a vector or matrix.", .kind = ParamKind::Array};
constexpr ParamDoc kStyle{.name = "style", .description = "Layout/style token such as 'stacked' or color shorthand.",
                          .kind = ParamKind::Any};
// A repeating parameter stands for the whole run of name/value pairs, so one entry covers a call
// with several properties.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value style arguments.", .kind = ParamKind::Any,
                          .repeating = true};
// One input list for each form below, built from the shared parameter descriptions, so a changed
// wording shows up in each form that uses it.
constexpr ParamDoc kIn1[] = {kY};
constexpr ParamDoc kIn2[] = {kY, kStyle};
constexpr ParamDoc kIn3[] = {kY, kProps};
constexpr ParamDoc kIn4[] = {kX, kY};
constexpr ParamDoc kIn5[] = {kX, kY, kStyle};
constexpr ParamDoc kIn6[] = {kX, kY, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the first rendered bar series.", .kind = ParamKind::Number}};
// Y alone and X with Y each come in three shapes: plain, with a style token, and with name/value
// pairs. They all return the handle of the first series, even when a matrix Y draws several.
constexpr SignatureForm kForms[] = {
    {.form = "h = bar(Y)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = bar(Y, style)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = bar(Y, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = bar(X, Y)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = bar(X, Y, style)", .inputs = kIn5, .outputs = kOutputs},
    {.form = "h = bar(X, Y, Name, Value, ...)", .inputs = kIn6, .outputs = kOutputs},
};
// The split is not simply user error against renderer error: two X values with three Y values are
// reported under Marvex:bar:Internal, as the chart tests expect.
constexpr ErrorRow kRows[] = {
    {"MX.BAR.INVALID_ARGUMENT", "Bar input arrays, style tokens, or name/value arguments are invalid.",
     "bar: invalid argument", "Marvex:bar:InvalidArgument"},
    {"MX.BAR.INTERNAL", "Renderer/GPU conversion fails while building bar geometry.", "bar: internal operation failed",
     "Marvex:bar:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Device inputs are optional for this operation: without a shared plotting context the values are
// downloaded and drawn from the host.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "Bar charts terminate fusion graphs; gpuArray inputs may remain on device when shared plotting context "
             "is installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "bar performs I/O and terminates fusion graphs."};

// The arguments are moved into bar_body and must not be read afterwards. A failure goes straight
// back to the caller; a result is the number of the first series, wrapped as a value.
BuiltinResult bar_builtin(BuiltinArgs args) { return Value(QV_TRY(bar_body(std::move(args)))); }

// The signature, GPU and fusion specs are registered by address, so they have to stay objects of
// static storage, defined above this one.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create bar charts.",
    .category = "plotting",
    .keywords = "bar,barchart,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = bar_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::bar
