// lab2rgb: CIE L*a*b* (D65) to sRGB, out-of-gamut channels clipped to [0, 1].
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::lab2rgb {

namespace {

// Converts L*a*b* pixels to sRGB one at a time: to_rgb turns the three inputs into white-relative
// coordinates through expand, scales them by the white point, mixes them into linear red, green
// and blue, and passes each through encode. The shared run_color_conversion frame is given the
// arguments and this kernel, which sees only planes of doubles and a pixel count. The steps run in
// the reverse order of rgb2lab's, and the constants of the two have to stay matched for a round
// trip to hold.
constexpr std::string_view kName = "lab2rgb";

constexpr ParamDoc kInputs[] = {{.name = "LAB", .description = "CIE L*a*b* image or Nx3 colormap values."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "RGB", .description = "sRGB image or colormap converted from CIE L*a*b* input."}};
constexpr SignatureForm kForms[] = {{.form = "RGB = lab2rgb(LAB)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.LAB2RGB.TOO_MANY_INPUTS", "More than one input argument is supplied.", "lab2rgb: too many input arguments",
     "Marvex:lab2rgb:TooManyInputs"},
    {"MX.LAB2RGB.INVALID_INPUT", "Input cannot be interpreted as an MxNx3 L*a*b* image or Nx3 colormap.",
     "lab2rgb: invalid input", "Marvex:lab2rgb:InvalidInput"},
    {"MX.LAB2RGB.INTERNAL", "RGB output tensor construction fails internally.", "lab2rgb: internal conversion failure",
     "Marvex:lab2rgb:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
    .name = kName,
    .notes = "Host implementation uses the default D65/sRGB conversion path and clips out-of-gamut RGB values."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not fused yet; conversion is channel-coupled and piecewise."};

// The L*a*b* companding undone.
double expand(double f) {
    const double t = (f * f) * f;
    // The test is on the cube, not on f. Both branches meet at f = 6/29, where the line gives (24
    // - 16) / 903.296 = 0.008856, so there is no jump. At f = 16/116 the line gives exactly the
    // zero that black needs.
    return t > 0.008856451679035631 ? t : (f * 116.0 - 16.0) / 903.2962962962963;
}

// The sRGB transfer curve, then NaN as 0 and the channel clipped.
double encode(double c) {
    // Negative values from out-of-gamut colours take the linear branch, which keeps pow from a
    // negative base and a NaN result. At c = 1 the curve gives 1.055 - 0.055 = 1.
    const double e = c <= 0.0031308 ? c * 12.92 : std::pow(c, 0.4166666666666667) * 1.055 - 0.055;
    return unit_clamp(e);
}

void to_rgb(const PixelBlock& b) {
    for (size_t k = 0; k < b.count; ++k) {
        // L = 100 gives fy = 1 and L = 0 gives 16/116, which expand turns into 0. The other two
        // coordinates are offsets from fy, so it has to come first.
        const double fy = (b.in[0][k] + 16.0) / 116.0;
        const double fx = b.in[1][k] / 500.0 + fy;
        // The sign is negative because rgb2lab forms this channel as fy - fz: a larger value means
        // a smaller fz.
        const double fz = b.in[2][k] / (-200.0) + fy;
        const double x = expand(fx) * 0.95047, y = expand(fy), z = expand(fz) * 1.08883;
        // For L = 100 with both other channels 0, x, y and z are 0.95047, 1 and 1.08883, and the
        // row sums to about 1, so white comes back as white.
        b.out[0][k] = encode((3.2404542 * x - 1.5371385 * y) - 0.4985314 * z);
        b.out[1][k] = encode((-0.969266 * x + 1.8760108 * y) + 0.041556 * z);
        b.out[2][k] = encode((0.0556434 * x - 0.2040259 * y) + 1.0572252 * z);
    }
}

BuiltinResult lab2rgb_builtin(BuiltinArgs args) {
    // Lightness runs to 100 and the other two channels can be negative, so the input is marked as
    // not being in the unit range.
    return run_color_conversion(std::move(args), {.name = kName, .kernel = to_rgb, .unit_range_input = false});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert CIE L*a*b* values to sRGB (D65 white point).",
    .category = "image/color",
    .keywords = "lab2rgb,lab,cielab,rgb,color,image,colormap",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = color_conversion_type,
    .implementation = lab2rgb_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::lab2rgb
