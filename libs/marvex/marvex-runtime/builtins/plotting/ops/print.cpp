// print: exports a figure to a PNG file.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/print_request.hpp"

namespace marvex_runtime::builtins::plotting::ops::print {

namespace {

// Used for the registration and for both specs, so that the three carry the same name.
constexpr std::string_view kName = "print";

// One repeating parameter of any kind stands for the whole argument list, because the figure is
// optional and the filename may come before or after the device token. All the forms below share
// it.
constexpr ParamDoc kInputs[] = {
    {.name = "args",
     .description = "Optional figure handle, filename, device token such as '-dpng', and resolution token such as "
                    "'-r300'.",
     .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "ok", .description = "True when the export completed.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "ok = print(filename, '-dpng')", .inputs = kInputs, .outputs = kOutputs},
    {.form = "ok = print(filename, '-dpng', '-r300')", .inputs = kInputs, .outputs = kOutputs},
    {.form = "ok = print(fig, filename, '-dpng')", .inputs = kInputs, .outputs = kOutputs},
    {.form = "ok = print('-dpng', filename)", .inputs = kInputs, .outputs = kOutputs},
};
// Each row gives a code, the condition, the message and the identifier. The internal error has no
// identifier, so callers can tell it only by its message or code.
constexpr ErrorRow kRows[] = {
    {"MX.PRINT.INVALID_INPUT",
     "Arguments are missing, malformed, or cannot be interpreted as a supported print form.",
     "print: invalid input arguments", "Marvex:print:InvalidInput"},
    {"MX.PRINT.UNSUPPORTED_DEVICE", "The requested output device is not supported by the active exporter.",
     "print: unsupported output device", "Marvex:print:UnsupportedDevice"},
    {"MX.PRINT.INVALID_OPTION", "A print option token is unsupported or invalid.", "print: invalid option",
     "Marvex:print:InvalidOption"},
    {"MX.PRINT.RENDER", "The figure renderer fails while serializing the figure.", "print: figure export failed",
     "Marvex:print:RenderFailed"},
    {"MX.PRINT.IO", "The exported bytes cannot be written to the target file.", "print: file I/O failed",
     "Marvex:print:IoFailure"},
    {"MX.PRINT.INTERNAL", "Internal runtime control-flow or conversion fails.", "print: internal error", std::nullopt},
};
// The forms and rows are referred to from here and from the registration, so they are kept at
// namespace scope, where they last as long as the program.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "figure-export"},
    .name = kName,
    .notes = "print exports the current figure through the plotting renderer; string and option arguments are "
             "gathered, and figure content may still render through the shared GPU plotting path.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "print performs figure export I/O and terminates fusion graphs."};

// The arguments are moved on, so print_body owns them and does the work; this function only wraps
// its outcome as the Value that the registry's function type returns.
BuiltinResult print_builtin(BuiltinArgs args) { return Value(QV_TRY(print_body(std::move(args)))); }

// Built during static initialization, which is what registers print; no other code here calls it.
// The signature and specs it points to are constexpr, so they are ready before this object is
// constructed. The declared Bool return type has to agree with the ok output above.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Export a figure to an image file.",
    .category = "plotting",
    .keywords = "print,plotting,figure export,png,save figure",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = print_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::print
