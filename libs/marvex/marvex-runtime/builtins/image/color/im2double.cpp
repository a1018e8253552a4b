// im2double: images of any class to double with the image range rules of the class conversions.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::im2double {

namespace {

// Exposes conversion to double as a builtin: the function forwards its arguments to the shared
// convert_image_class with Double as the target, and the rest is descriptive tables handed to the
// registration. The name passed along also prefixes the messages and identifiers of errors, so it
// has to match the literals in the error table.
constexpr std::string_view kName = "im2double";

constexpr ParamDoc kInputs[] = {{.name = "I", .description = "Image data to convert."}};
constexpr ParamDoc kOutputs[] = {{.name = "J", .description = "Converted image data in double precision."}};
constexpr SignatureForm kForms[] = {{.form = "J = im2double(I)", .inputs = kInputs, .outputs = kOutputs}};
// Nothing in this file indexes these rows; they describe errors raised in the shared conversion,
// so their identifiers must be kept equal to the ones produced there.
constexpr ErrorRow kRows[] = {
    {"MX.IM2DOUBLE.TOO_MANY_INPUTS", "More than one input argument is supplied.", "im2double: too many input arguments",
     "Marvex:im2double:TooManyInputs"},
    {"MX.IM2DOUBLE.INVALID_INPUT", "Input cannot be gathered or interpreted for image conversion.",
     "im2double: invalid input", "Marvex:im2double:InvalidInput"},
    {"MX.IM2DOUBLE.UNSUPPORTED_INPUT_TYPE", "Input type is outside supported numeric/logical image classes.",
     "im2double: unsupported input type", "Marvex:im2double:UnsupportedInputType"},
    {"MX.IM2DOUBLE.INTERNAL", "Internal conversion step fails while building output tensor.",
     "im2double: internal conversion failure", "Marvex:im2double:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .notes = "Image class scaling runs on the host today so uint8/uint16 image semantics are preserved."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Not fused yet; integer image dtype metadata is host-side."};

BuiltinResult im2double_builtin(BuiltinArgs args) {
    // The tests expect uint8 to be divided by 255 (51 gives 0.2) and uint16 by 65535. Other
    // integers keep their value, so int16(-5) gives -5, and floating input is not clamped: 2 and
    // NaN come through as they are.
    return convert_image_class(std::move(args), kName, ImageClass::Double);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert images to double precision.",
    .category = "image/color",
    .keywords = "im2double,image,convert,double,uint8,uint16",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = color_conversion_type,
    .implementation = im2double_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::im2double
