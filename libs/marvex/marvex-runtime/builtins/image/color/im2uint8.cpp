// im2uint8: images of any class to uint8 with the image range rules of the class conversions.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::im2uint8 {

namespace {

// Exposes conversion to uint8 as a builtin: the arguments go straight to convert_image_class with
// Uint8 as the target, and the tables around the call supply its signature, errors and registry
// entry. No pixel rule lives here.
constexpr std::string_view kName = "im2uint8";

constexpr ParamDoc kInputs[] = {{.name = "I", .description = "Image data to convert."}};
constexpr ParamDoc kOutputs[] = {{.name = "J", .description = "Converted image data in uint8 class."}};
constexpr SignatureForm kForms[] = {{.form = "J = im2uint8(I)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.IM2UINT8.TOO_MANY_INPUTS", "More than one input argument is supplied.", "im2uint8: too many input arguments",
     "Marvex:im2uint8:TooManyInputs"},
    {"MX.IM2UINT8.INVALID_INPUT", "Input cannot be gathered or interpreted for image conversion.",
     "im2uint8: invalid input", "Marvex:im2uint8:InvalidInput"},
    {"MX.IM2UINT8.UNSUPPORTED_INPUT_TYPE", "Input type is outside supported numeric/logical image classes.",
     "im2uint8: unsupported input type", "Marvex:im2uint8:UnsupportedInputType"},
    {"MX.IM2UINT8.INTERNAL", "Internal conversion step fails while building output tensor.",
     "im2uint8: internal conversion failure", "Marvex:im2uint8:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .notes = "Host conversion preserves MATLAB image scaling semantics for uint8 outputs."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Not fused yet; uint8 image dtype metadata is host-side."};

// Floating input is scaled by 255, rounded and clamped: 0.25 gives 63.75 and so 64, while -1 and
// NaN give 0. A uint16 value is in effect divided by 257 and rounded: 128 gives 0.498 and so 0,
// 129 gives 0.502 and so 1. Signed integers are clamped without scaling, so int16(300) becomes 255
// and int8(100) stays 100.
BuiltinResult im2uint8_builtin(BuiltinArgs args) {
    return convert_image_class(std::move(args), kName, ImageClass::Uint8);
}

// These pointers refer to constants with static storage, so they stay valid for as long as the
// registration does.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert images to uint8.",
    .category = "image/color",
    .keywords = "im2uint8,image,convert,uint8,double,uint16",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = color_conversion_type,
    .implementation = im2uint8_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::im2uint8
