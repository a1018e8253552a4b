// rgb2lab: sRGB images and colormaps to CIE L*a*b* under the D65 white point.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::rgb2lab {

namespace {

// Converts sRGB pixels to L*a*b* in one pass: to_lab clamps and linearises each channel, mixes the
// three into coordinates relative to the white point, compands those and takes lightness and two
// differences from them. run_color_conversion supplies the planes and builds the result from what
// the kernel writes. Changing a matrix, white point or threshold here without lab2rgb's
// counterpart breaks the round trip.
constexpr std::string_view kName = "rgb2lab";

constexpr ParamDoc kInputs[] = {{.name = "RGB", .description = "RGB image or Nx3 RGB colormap values."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "LAB", .description = "CIE L*a*b* image or colormap converted from RGB input."}};
constexpr SignatureForm kForms[] = {{.form = "LAB = rgb2lab(RGB)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.RGB2LAB.TOO_MANY_INPUTS", "More than one input argument is supplied.", "rgb2lab: too many input arguments",
     "Marvex:rgb2lab:TooManyInputs"},
    {"MX.RGB2LAB.INVALID_INPUT", "Input cannot be interpreted as an MxNx3 RGB image or Nx3 RGB colormap.",
     "rgb2lab: invalid input", "Marvex:rgb2lab:InvalidInput"},
    {"MX.RGB2LAB.INTERNAL", "L*a*b* output tensor construction fails internally.",
     "rgb2lab: internal conversion failure", "Marvex:rgb2lab:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
                             .name = kName,
                             .notes = "Host implementation uses the default sRGB/D65 conversion path."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not fused yet; conversion is channel-coupled and piecewise."};

// The sRGB transfer curve undone.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The L*a*b* companding of one white-relative coordinate.
double compand(double t) {
    // Below the threshold a straight line replaces the cube root, whose slope grows without bound
    // towards 0. Both give 24/116 = 0.207 at the threshold, and t = 0 gives 16/116.
    return t > 0.008856451679035631 ? std::cbrt(t) : (t * 903.2962962962963 + 16.0) / 116.0;
}

void to_lab(const PixelBlock& b) {
    for (size_t k = 0; k < b.count; ++k) {
        // The clamp has to come before linear, since the transfer curve is meant for channels
        // between 0 and 1.
        const double r = linear(unit_clamp(b.in[0][k]));
        const double g = linear(unit_clamp(b.in[1][k]));
        const double bl = linear(unit_clamp(b.in[2][k]));
        // The three weights add up to 0.95047, so dividing by it makes x equal to 1 for white. The
        // z row is scaled by its own sum in the same way, while the y row already adds up to 1.
        const double x = ((0.4124564 * r + 0.3575761 * g) + 0.1804375 * bl) / 0.95047;
        const double y = (0.2126729 * r + 0.7151522 * g) + 0.072175 * bl;
        const double z = ((0.0193339 * r + 0.119192 * g) + 0.9503041 * bl) / 1.08883;
        const double fx = compand(x), fy = compand(y), fz = compand(z);
        // White has fy = 1 and gives 100; black has fy = 16/116 and gives 0.
        b.out[0][k] = fy * 116.0 - 16.0;
        // A grey pixel has nearly equal fx, fy and fz, so both differences come out close to 0.
        // Pure red gives about 53.2, 80.1 and 67.2 for the three outputs.
        b.out[1][k] = (fx - fy) * 500.0;
        b.out[2][k] = (fy - fz) * 200.0;
    }
}

BuiltinResult rgb2lab_builtin(BuiltinArgs args) {
    return run_color_conversion(std::move(args), {.name = kName, .kernel = to_lab});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert sRGB image or colormap values to CIE L*a*b* (D65).",
    .category = "image/color",
    .keywords = "rgb2lab,rgb,lab,cielab,color,image,colormap",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = color_conversion_type,
    .implementation = rgb2lab_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::rgb2lab
