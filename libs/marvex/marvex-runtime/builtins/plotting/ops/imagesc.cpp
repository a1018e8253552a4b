// imagesc: a matrix as an image scaled over its value range or the axes' colour limits.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_plots.hpp"

namespace marvex_runtime::builtins::plotting::ops::imagesc {

namespace {

// Makes imagesc callable by name: the entry point hands its arguments to imagesc_body and returns
// the handle that comes back. The tables before it state the call forms, errors, and GPU and
// fusion behaviour, and the registration object links them to the entry point by address. Argument
// checks, colour limits and drawing happen in imagesc_body.
constexpr std::string_view kName = "imagesc";

constexpr ParamDoc kC{.name = "C", .description = "Indexed image matrix.", .kind = ParamKind::Array};
constexpr ParamDoc kX{.name = "X", .description = "X coordinates or extent vector.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y coordinates or extent vector.", .kind = ParamKind::Array};
// Marked as repeating, so a single entry stands for any number of name/value pairs.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value surface style options.", .kind = ParamKind::Any,
                          .repeating = true};
constexpr ParamDoc kIn1[] = {kC};
constexpr ParamDoc kIn2[] = {kX, kY, kC};
constexpr ParamDoc kIn3[] = {kC, kProps};
constexpr ParamDoc kIn4[] = {kX, kY, kC, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered scaled image object.", .kind = ParamKind::Number}};
// A call with C and one pair has three arguments, the same count as X, Y, C, and is read as the
// latter. Name/value options with C alone are therefore ambiguous at that length.
constexpr SignatureForm kForms[] = {
    {.form = "h = imagesc(C)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = imagesc(X, Y, C)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = imagesc(C, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = imagesc(X, Y, C, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.IMAGESC.INVALID_ARGUMENT", "Image data, axis inputs, or name/value style arguments are invalid.",
     "imagesc: invalid argument", "Marvex:imagesc:InvalidArgument"},
    {"MX.IMAGESC.INTERNAL", "Internal image/surface construction or rendering fails unexpectedly.",
     "imagesc: internal operation failed", "Marvex:imagesc:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "imagesc is a plotting sink; device inputs may stay on the device when a shared GPU plotting context is "
             "installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "imagesc terminates fusion graphs and performs rendering."};

// The arguments are moved into the body, so args must not be used after this call. A failure is
// passed on by QV_TRY before any value is built.
BuiltinResult imagesc_builtin(BuiltinArgs args) { return Value(QV_TRY(imagesc_body(std::move(args)))); }

// The declared return type is Any, and the resolver narrows it to Num, the type of the handle.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Display scaled matrix images.",
    .category = "plotting",
    .keywords = "imagesc,plotting,image,colormap",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = imagesc_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::imagesc
