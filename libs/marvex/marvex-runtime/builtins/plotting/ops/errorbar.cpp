// errorbar: one data series with symmetric or asymmetric error bars.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/line_plot.hpp"

namespace marvex_runtime::builtins::plotting::ops::errorbar {

namespace {

constexpr std::string_view kName = "errorbar";

// These rows are shared by the signature forms below, so a changed description shows up in each
// form that lists the parameter.
constexpr ParamDoc kX{.name = "X", .description = "X coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y coordinates.", .kind = ParamKind::Array};
constexpr ParamDoc kE{.name = "E", .description = "Symmetric Y error magnitudes.", .kind = ParamKind::Array};
constexpr ParamDoc kYNeg{.name = "YNeg", .description = "Negative Y error magnitudes.", .kind = ParamKind::Array};
constexpr ParamDoc kYPos{.name = "YPos", .description = "Positive Y error magnitudes.", .kind = ParamKind::Array};
constexpr ParamDoc kXNeg{.name = "XNeg", .description = "Negative X error magnitudes.", .kind = ParamKind::Array};
constexpr ParamDoc kXPos{.name = "XPos", .description = "Positive X error magnitudes.", .kind = ParamKind::Array};
// Y has its own row here because this form takes no X. The positions 1, 2, 3 and so on serve as X,
// as for Y = [4 5 6].
constexpr ParamDoc kIn1[] = {{.name = "Y", .description = "Data values.", .kind = ParamKind::Array}, kE};
constexpr ParamDoc kIn2[] = {kX, kY, kE};
// Negative errors come before positive ones. Both are magnitudes, so a lower error of 0.2 at y = 5
// describes a bar that reaches down to 4.8.
constexpr ParamDoc kIn3[] = {kX, kY, kYNeg, kYPos};
// X errors follow the Y errors and come as a pair. With five data arrays the second half of that
// pair is missing and the call fails.
constexpr ParamDoc kIn4[] = {kX, kY, kYNeg, kYPos, kXNeg, kXPos};
// The axes handle comes first and the remaining inputs repeat, so this one form stands for the
// data layouts above with a target axes in front.
constexpr ParamDoc kIn5[] = {
    {.name = "ax", .description = "Target axes handle.", .kind = ParamKind::Number},
    {.name = "data", .description = "Errorbar positional data arguments.", .kind = ParamKind::Any, .repeating = true},
    {.name = "props", .description = "Style and name/value properties.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the created error bar series.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = errorbar(Y, E)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = errorbar(X, Y, E)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = errorbar(X, Y, YNeg, YPos)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = errorbar(X, Y, YNeg, YPos, XNeg, XPos)", .inputs = kIn4, .outputs = kOutputs},
    {.form = "h = errorbar(ax, ...)", .inputs = kIn5, .outputs = kOutputs},
};
// The identifier of the first row is the one callers see for malformed input, and the tests
// compare it literally.
constexpr ErrorRow kRows[] = {
    {"MX.ERRORBAR.INVALID_ARGUMENT",
     "Input vectors, error vectors, style arguments, or axes-target forms are malformed.", "errorbar: invalid argument",
     "Marvex:errorbar:InvalidArgument"},
    {"MX.ERRORBAR.INTERNAL", "Internal render preparation or GPU vertex generation fails.",
     "errorbar: internal operation failed", "Marvex:errorbar:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Describes the operation as a plot whose inputs may stay on the device, which depends on a shared
// plotting context being installed.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "errorbar is a plotting sink; GPU inputs may remain on device when shared plotting context is installed."};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "errorbar performs rendering and terminates fusion graphs."};

// The arguments are moved into errorbar_body, which does the parsing and drawing. QV_TRY returns
// its failure at once; on success the handle becomes the numeric result.
BuiltinResult errorbar_builtin(BuiltinArgs args) { return Value(QV_TRY(errorbar_body(std::move(args)))); }

// Constructed during static initialisation, which makes the builtin known by name. The signature,
// GPU and fusion descriptions are passed by address, so they must stay namespace-scope constants.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create plots with symmetric or asymmetric error bars.",
    .category = "plotting",
    .keywords = "errorbar,plotting,uncertainty",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = errorbar_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::errorbar
