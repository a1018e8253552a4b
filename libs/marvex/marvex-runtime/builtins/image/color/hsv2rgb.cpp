// hsv2rgb: hue, saturation and value back to RGB; the hue wraps around the unit circle.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::hsv2rgb {

namespace {

// Converts hue, saturation and value planes to red, green and blue by splitting the hue circle
// into six sectors. The shared conversion frame gathers and checks the argument, then calls the
// kernel to_rgb on blocks of pixels; the kernel keeps no state between pixels. Saturation and
// value are clamped to the unit range, while the hue is wrapped.
constexpr std::string_view kName = "hsv2rgb";

constexpr ParamDoc kInputs[] = {{.name = "HSV", .description = "HSV image or Nx3 HSV colormap values."}};
constexpr ParamDoc kOutputs[] = {{.name = "RGB", .description = "RGB image or colormap converted from HSV input."}};
constexpr SignatureForm kForms[] = {{.form = "RGB = hsv2rgb(HSV)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.HSV2RGB.TOO_MANY_INPUTS", "More than one input argument is supplied.", "hsv2rgb: too many input arguments",
     "Marvex:hsv2rgb:TooManyInputs"},
    {"MX.HSV2RGB.INVALID_INPUT", "Input cannot be interpreted as an MxNx3 HSV image or Nx3 HSV colormap.",
     "hsv2rgb: invalid input", "Marvex:hsv2rgb:InvalidInput"},
    {"MX.HSV2RGB.INTERNAL", "RGB output tensor construction fails internally.", "hsv2rgb: internal conversion failure",
     "Marvex:hsv2rgb:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
                             .name = kName,
                             .notes = "Host implementation; float RGB/HSV GPU providers are tracked separately."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not fused yet; conversion operates across HSV channels."};

// The sector 0..5 of floor(6 h): saturated to 32 bits (NaN as 0), then its non-negative remainder by 6.
int sector_of(double fl) {
    int i = 0;
    // Casting a double outside the int range is undefined, so large magnitudes are pinned first;
    // NaN fails all three comparisons and leaves i at 0.
    if (fl >= 2147483647.0) i = std::numeric_limits<int>::max();
    else if (fl <= -2147483648.0) i = std::numeric_limits<int>::min();
    else if (fl == fl) i = static_cast<int>(fl);
    i %= 6;
    // The remainder takes the sign of its left operand, so -1 stays -1 and needs the added 6 to
    // become sector 5.
    return i < 0 ? i + 6 : i;
}

void to_rgb(const PixelBlock& b) {
    for (size_t k = 0; k < b.count; ++k) {
        const double h = b.in[0][k], s = unit_clamp(b.in[1][k]), v = unit_clamp(b.in[2][k]);
        // Zero saturation is pure grey: all three channels stay at v and the hue is not looked at.
        double r = v, g = v, bl = v;
        if (s != 0.0) {
            double h1 = (h >= 0.0 && h < 1.0) ? h : std::fmod(h, 1.0);
            // fmod keeps the sign of h, so -0.25 becomes 0.75. A tiny negative hue can round up to
            // exactly 1.0 here, which gives fl = 6 and is brought back to sector 0 by sector_of.
            if (h1 < 0.0) h1 += 1.0;
            const double x6 = 6.0 * h1, fl = std::floor(x6), f = x6 - fl;
            // Within a sector one channel is v, one is the low level p, and the third falls (q) or
            // rises (t) with f. For h = 0.25, s = 1, v = 1: x6 = 1.5, sector 1, f = 0.5, p = 0, q
            // = 0.5, giving (0.5, 1, 0).
            const double p = (1.0 - s) * v, q = (1.0 - s * f) * v, t = (1.0 - s * (1.0 - f)) * v;
            switch (sector_of(fl)) {
                case 0: r = v, g = t, bl = p; break;
                case 1: r = q, g = v, bl = p; break;
                case 2: r = p, g = v, bl = t; break;
                case 3: r = p, g = q, bl = v; break;
                case 4: r = t, g = p, bl = v; break;
                // This is sector 5, since sector_of returns 0 to 5.
                default: r = v, g = p, bl = q; break;
            }
        }
        b.out[0][k] = r;
        b.out[1][k] = g;
        b.out[2][k] = bl;
    }
}

BuiltinResult hsv2rgb_builtin(BuiltinArgs args) {
    // The defaults left in place ask for unit-range input and three output planes, so a uint8 hue
    // of 255 reaches the kernel as 1.0 and wraps to 0.
    return run_color_conversion(std::move(args), {.name = kName, .kernel = to_rgb});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert HSV values to RGB.",
    .category = "image/color",
    .keywords = "hsv2rgb,hsv,rgb,color,image,colormap",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = color_conversion_type,
    .implementation = hsv2rgb_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::hsv2rgb
