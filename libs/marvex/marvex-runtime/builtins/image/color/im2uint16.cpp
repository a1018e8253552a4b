// im2uint16: images of any class to uint16 with the image range rules of the class conversions.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::im2uint16 {

namespace {

// Exposes conversion to uint16 as a builtin: a thin call into convert_image_class with Uint16 as
// the target, plus the tables that describe it to the registry. Argument checks, scaling and error
// building happen in that shared function, so a change of rule there also affects the double and
// uint8 conversions.
constexpr std::string_view kName = "im2uint16";

constexpr ParamDoc kInputs[] = {{.name = "I", .description = "Image data to convert."}};
constexpr ParamDoc kOutputs[] = {{.name = "J", .description = "Converted image data in uint16 class."}};
constexpr SignatureForm kForms[] = {{.form = "J = im2uint16(I)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.IM2UINT16.TOO_MANY_INPUTS", "More than one input argument is supplied.", "im2uint16: too many input arguments",
     "Marvex:im2uint16:TooManyInputs"},
    {"MX.IM2UINT16.INVALID_INPUT", "Input cannot be gathered or interpreted for image conversion.",
     "im2uint16: invalid input", "Marvex:im2uint16:InvalidInput"},
    {"MX.IM2UINT16.UNSUPPORTED_INPUT_TYPE", "Input type is outside supported numeric/logical image classes.",
     "im2uint16: unsupported input type", "Marvex:im2uint16:UnsupportedInputType"},
    {"MX.IM2UINT16.INTERNAL", "Internal conversion step fails while building output tensor.",
     "im2uint16: internal conversion failure", "Marvex:im2uint16:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .notes = "Host conversion preserves MATLAB image scaling semantics for uint16 outputs."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Not fused yet; uint16 image dtype metadata is host-side."};

BuiltinResult im2uint16_builtin(BuiltinArgs args) {
    // Floating input is scaled by 65535 and rounded with halves away from zero: 0.5 gives 32767.5
    // and so 32768. A uint8 value is widened by 257, because 65535 / 255 = 257, which maps 1 to
    // 257 and 255 to 65535. Other integer classes are clamped without scaling, so int32(70000)
    // becomes 65535.
    return convert_image_class(std::move(args), kName, ImageClass::Uint16);
}

// The resolver is the shape-keeping one shared with the other class conversions, which fits
// because pixels are converted one for one.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert images to uint16.",
    .category = "image/color",
    .keywords = "im2uint16,image,convert,uint16,double,uint8",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = color_conversion_type,
    .implementation = im2uint16_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::im2uint16
