// imshow: a grayscale matrix, a truecolour array or an image file in the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_plots.hpp"

namespace marvex_runtime::builtins::plotting::ops::imshow {

namespace {

// Makes imshow callable by name for numeric images and image files. The entry point forwards the
// arguments to imshow_body, which tells the kinds of input apart, and wraps the returned handle.
// The constant tables document the forms, errors, and GPU and fusion behaviour, and the
// registration object points to them.
constexpr std::string_view kName = "imshow";

constexpr ParamDoc kI{.name = "I", .description = "Image matrix/array or filename.", .kind = ParamKind::Any};
// The forms with a display range use this narrower entry, because a range is refused for filenames
// and truecolour data.
constexpr ParamDoc kGray{.name = "I", .description = "Numeric grayscale image matrix/array.", .kind = ParamKind::Array};
constexpr ParamDoc kRange{.name = "DisplayRange", .description = "Display limits as [] or [low high].",
                          .kind = ParamKind::Array};
constexpr ParamDoc kIn1[] = {kI};
constexpr ParamDoc kIn2[] = {kGray, kRange};
constexpr ParamDoc kOutputs[] = {{.name = "h", .description = "Handle to the image object.", .kind = ParamKind::Number}};
// The [] form shares its inputs with [low high]: an empty array is still a DisplayRange argument
// and asks for limits taken from the data. Leaving the argument out gives the limits of the
// numeric class instead.
constexpr SignatureForm kForms[] = {
    {.form = "h = imshow(I)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = imshow(I, [low high])", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = imshow(I, [])", .inputs = kIn2, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.IMSHOW.INVALID_ARGUMENT", "Image input, filename, or display range arguments are malformed or unsupported.",
     "imshow: invalid argument", "Marvex:imshow:InvalidArgument"},
    {"MX.IMSHOW.INTERNAL", "Internal image decoding or render preparation fails unexpectedly.",
     "imshow: internal operation failed", "Marvex:imshow:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "imshow is a plotting sink; grayscale GPU inputs may remain on the device when a shared GPU plotting "
             "context is installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "imshow terminates fusion graphs and performs rendering."};

// An error from imshow_body leaves through QV_TRY, so a handle is returned only after success.
BuiltinResult imshow_builtin(BuiltinArgs args) { return Value(QV_TRY(imshow_body(std::move(args)))); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Display images.",
    .category = "plotting",
    .keywords = "imshow,plotting,image,grayscale,rgb,binary",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = imshow_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::imshow
