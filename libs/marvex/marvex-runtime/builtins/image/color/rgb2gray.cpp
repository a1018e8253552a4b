// rgb2gray: an M x N x 3 image to its M x N luminance, keeping the image's class.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::rgb2gray {

namespace {

// Reduces three colour planes to one weighted sum per pixel. The luminance kernel does only the
// arithmetic on doubles, while run_color_conversion handles the arguments and the conversion to
// and from the image's class. rgb2gray_type is a resolver of its own, since the result drops the
// channel dimension that the other colour conversions keep.
constexpr std::string_view kName = "rgb2gray";

constexpr ParamDoc kInputs[] = {{.name = "RGB", .description = "RGB truecolor image."}};
constexpr ParamDoc kOutputs[] = {{.name = "I", .description = "Grayscale image converted from RGB input."}};
constexpr SignatureForm kForms[] = {{.form = "I = rgb2gray(RGB)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.RGB2GRAY.TOO_MANY_INPUTS", "More than one input argument is supplied.", "rgb2gray: too many input arguments",
     "Marvex:rgb2gray:TooManyInputs"},
    {"MX.RGB2GRAY.INVALID_INPUT", "Input cannot be interpreted as an MxNx3 RGB image.", "rgb2gray: invalid input",
     "Marvex:rgb2gray:InvalidInput"},
    {"MX.RGB2GRAY.INTERNAL", "Grayscale output tensor construction fails internally.",
     "rgb2gray: internal conversion failure", "Marvex:rgb2gray:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
    .name = kName,
    .notes = "Host implementation preserves integer image dtype semantics; a float GPU provider can be added "
             "independently."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not fused yet; channel-aware image shape handling is custom."};

// A tensor of exactly three known-or-open extents gives a tensor of its first two.
Type rgb2gray_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Tensor{};
    const auto* t = args[0].get_if<Type::Tensor>();
    // A scalar, a logical, an unknown shape or any rank other than 3 gives a tensor without a
    // shape. The third extent is not examined, only dropped.
    if (!t || !t->shape || t->shape->size() != 3) return Type::Tensor{};
    // A 480 x 640 x 3 argument gives 480 x 640; an extent that is still open is carried over as it
    // is.
    return Type::Tensor{marvex_builtins::Dims{(*t->shape)[0], (*t->shape)[1]}};
}

// Luminance in the unit range; the frame scales integer classes back and rounds.
void luminance(const PixelBlock& b) {
    const double *r = b.in[0], *g = b.in[1], *bl = b.in[2];
    // Only the first output plane is written, which is why the builtin asks the frame for
    // grey_output.
    double* y = b.out[0];
    // The weights add up to 0.9999, not 1, so a double white pixel gives 0.9999; in uint8 that is
    // 254.97, which rounds to 255. Pure red in uint8 gives 0.2989 * 255 = 76.2, so 76. Nothing is
    // clamped here: a value outside the unit range goes through linearly and NaN stays NaN.
    for (size_t i = 0; i < b.count; ++i) y[i] = (r[i] * 0.2989 + g[i] * 0.587) + bl[i] * 0.114;
}

BuiltinResult rgb2gray_builtin(BuiltinArgs args) {
    // grey_output has to stay paired with a kernel that fills one plane; a kernel that writes
    // three must not set it.
    return run_color_conversion(std::move(args), {.name = kName, .kernel = luminance, .grey_output = true});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert RGB image data to grayscale using luminance weighting.",
    .category = "image/color",
    .keywords = "rgb2gray,rgb,gray,grayscale,luminance,image",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = rgb2gray_type,
    .implementation = rgb2gray_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::rgb2gray
