// image: an indexed matrix or a truecolour array as a flat image in the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/image_plots.hpp"

namespace marvex_runtime::builtins::plotting::ops::image {

namespace {

// Makes image callable by name: a thin entry point passes the arguments to image_body, and
// constant tables describe its call forms, errors, and GPU and fusion behaviour. The registration
// object at the end ties them together by holding the entry point and the addresses of the tables.
// Reading the arguments and drawing are left to image_body.
constexpr std::string_view kName = "image";

constexpr ParamDoc kC{.name = "C", .description = "Image data array (indexed matrix or truecolor MxNx3/MxNx4).",
                      .kind = ParamKind::Any};
constexpr ParamDoc kX{.name = "X", .description = "X coordinates or extent vector.", .kind = ParamKind::Array};
constexpr ParamDoc kY{.name = "Y", .description = "Y coordinates or extent vector.", .kind = ParamKind::Array};
// One repeating entry covers the whole Name, Value, ... tail, so the forms below need no fixed
// number of options.
constexpr ParamDoc kProps{.name = "props", .description = "Name/value surface style options.", .kind = ParamKind::Any,
                          .repeating = true};
constexpr ParamDoc kIn1[] = {kC};
// The position of C depends on the form: it is first when given alone or with options, and third
// after X and Y.
constexpr ParamDoc kIn2[] = {kX, kY, kC};
constexpr ParamDoc kIn3[] = {kC, kProps};
constexpr ParamDoc kIn4[] = {kX, kY, kC, kProps};
constexpr ParamDoc kOutputs[] = {
    {.name = "h", .description = "Handle to the rendered image object.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "h = image(C)", .inputs = kIn1, .outputs = kOutputs},
    {.form = "h = image(X, Y, C)", .inputs = kIn2, .outputs = kOutputs},
    {.form = "h = image(C, Name, Value, ...)", .inputs = kIn3, .outputs = kOutputs},
    {.form = "h = image(X, Y, C, Name, Value, ...)", .inputs = kIn4, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.IMAGE.INVALID_ARGUMENT", "Image data, axis inputs, or name/value style arguments are invalid.",
     "image: invalid argument", "Marvex:image:InvalidArgument"},
    {"MX.IMAGE.INTERNAL", "Internal image/surface construction or rendering fails unexpectedly.",
     "image: internal operation failed", "Marvex:image:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "image is a plotting sink; indexed and truecolor gpuArray inputs may stay on the device when a shared "
             "GPU context is installed."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "image terminates fusion graphs and performs rendering."};

// A failure from image_body is returned to the caller by QV_TRY; on success the handle is wrapped
// as the result value.
BuiltinResult image_builtin(BuiltinArgs args) { return Value(QV_TRY(image_body(std::move(args)))); }

// A namespace-scope object, so its constructor runs during static initialization. It stores
// pointers to the tables above, which therefore need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Display indexed or truecolor images.",
    .category = "plotting",
    .keywords = "image,plotting,imshow,colormap",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = image_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::image
