// rgb2hsv: RGB images and colormaps to hue, saturation and value, each in the unit range.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::rgb2hsv {

namespace {

// Converts each pixel from the largest and smallest of its channels: the largest is the value,
// their difference over the largest is the saturation, and the hue comes from which channel is
// largest and how the other two compare. to_hsv holds all of the arithmetic and treats pixels
// independently; run_color_conversion supplies its planes and builds the result.
constexpr std::string_view kName = "rgb2hsv";

constexpr ParamDoc kInputs[] = {{.name = "RGB", .description = "RGB image or Nx3 RGB colormap values."}};
constexpr ParamDoc kOutputs[] = {{.name = "HSV", .description = "HSV image or colormap converted from RGB input."}};
constexpr SignatureForm kForms[] = {{.form = "HSV = rgb2hsv(RGB)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.RGB2HSV.TOO_MANY_INPUTS", "More than one input argument is supplied.", "rgb2hsv: too many input arguments",
     "Marvex:rgb2hsv:TooManyInputs"},
    {"MX.RGB2HSV.INVALID_INPUT", "Input cannot be interpreted as an MxNx3 RGB image or Nx3 RGB colormap.",
     "rgb2hsv: invalid input", "Marvex:rgb2hsv:InvalidInput"},
    {"MX.RGB2HSV.INTERNAL", "HSV output tensor construction fails internally.", "rgb2hsv: internal conversion failure",
     "Marvex:rgb2hsv:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
                             .name = kName,
                             .notes = "Host implementation; float RGB/HSV GPU providers are tracked separately."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not fused yet; conversion operates across RGB channels."};

void to_hsv(const PixelBlock& b) {
    for (size_t i = 0; i < b.count; ++i) {
        // Clamping first keeps the maximum and the difference within 0 to 1, on which the ranges
        // of all three outputs rest.
        const double r = unit_clamp(b.in[0][i]), g = unit_clamp(b.in[1][i]), bl = unit_clamp(b.in[2][i]);
        const double mx = std::max(std::max(r, g), bl), mn = std::min(std::min(r, g), bl);
        const double d = mx - mn;
        double h = 0.0;
        // A grey pixel has no hue, and dividing by d would give 0/0, so the hue is set to 0.
        if (d == 0.0) {
            h = 0.0;
        } else if (mx == r) {
            // |g - b| <= d here, so the truncated remainder by 6 leaves q as it is.
            double q = (g - bl) / d;
            // Moves hues just below red to the top of the circle: (1, 0, 0.5) gives q = -0.5, then
            // 5.5, and a hue of 0.917.
            if (q < 0.0) q += 6.0;
            h = q / 6.0;
        } else if (mx == g) {
            // The quotient lies in -1 to 1, so the hue lies between 1/6 and 1/2. For (0.2, 0.6,
            // 0.4) it is (0.5 + 2) / 6 = 0.417. A tie between red and green is taken by the red
            // branch and gives the same 1/6.
            h = ((bl - r) / d + 2.0) / 6.0;
        } else {
            // Blue is the largest here, and pure blue gives 4/6.
            h = ((r - g) / d + 4.0) / 6.0;
        }
        b.out[0][i] = h;
        // Black has a maximum of 0, so its saturation is set to 0 instead of dividing 0 by 0.
        b.out[1][i] = mx == 0.0 ? 0.0 : d / mx;
        b.out[2][i] = mx;
    }
}

BuiltinResult rgb2hsv_builtin(BuiltinArgs args) {
    return run_color_conversion(std::move(args), {.name = kName, .kernel = to_hsv});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert RGB image or colormap values to HSV color space.",
    .category = "image/color",
    .keywords = "rgb2hsv,rgb,hsv,color,image,colormap",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = color_conversion_type,
    .implementation = rgb2hsv_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::rgb2hsv
