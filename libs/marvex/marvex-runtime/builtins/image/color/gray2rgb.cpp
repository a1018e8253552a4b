// gray2rgb: an M x N image replicated into three equal channels of its class.
#include <algorithm>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::gray2rgb {

namespace {

// Turns one two-dimensional grey image into a three-channel one without touching the pixel values.
// The argument is gathered to a host tensor of doubles, checked for exactly two extents, copied
// three times into a new buffer and rebuilt under the input's dtype. The type resolver predicts
// the same shape change ahead of the call, so it and the builtin must agree on the trailing extent
// of 3. The registration object at the end ties both to the signature and error table.
constexpr std::string_view kName = "gray2rgb";

constexpr ParamDoc kInputs[] = {{.name = "I", .description = "Grayscale input image."}};
constexpr ParamDoc kOutputs[] = {{.name = "RGB", .description = "RGB image with replicated grayscale channels."}};
constexpr SignatureForm kForms[] = {{.form = "RGB = gray2rgb(I)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.GRAY2RGB.TOO_MANY_INPUTS", "More than one input argument is supplied.", "gray2rgb: too many input arguments",
     "Marvex:gray2rgb:TooManyInputs"},
    {"MX.GRAY2RGB.INVALID_INPUT", "Input cannot be interpreted as an MxN grayscale image.", "gray2rgb: invalid input",
     "Marvex:gray2rgb:InvalidInput"},
    {"MX.GRAY2RGB.INTERNAL", "RGB output tensor construction fails internally.", "gray2rgb: internal conversion failure",
     "Marvex:gray2rgb:Internal"},
};
// The enumerators are positions in kRows, used both for kRows[...] and kErrors.row(...), so a row
// added or moved there needs the same change here.
enum Row { kTooManyInputs, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
    .name = kName,
    .notes = "Host implementation replicates grayscale planes while preserving logical image dtype metadata."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Not fused yet; output rank changes from MxN to MxNx3."};

// A logical or tensor type of exactly two extents [d0, d1] gives a tensor [d0, d1, 3].
Type gray2rgb_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Tensor{};
    marvex_builtins::SymbolicShape shape;
    if (const auto* l = args[0].get_if<Type::Logical>()) shape = l->shape;
    if (const auto* t = args[0].get_if<Type::Tensor>()) shape = t->shape;
    // An unknown shape, or a rank other than two, gives a tensor type without extents; the rank
    // error itself is left to the builtin at run time.
    if (!shape || shape->size() != 2) return Type::Tensor{};
    return Type::Tensor{marvex_builtins::Dims{(*shape)[0], (*shape)[1], uint64_t{3}}};
}

BuiltinResult gray2rgb_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 1) return qv::fail(kErrors.row(kTooManyInputs));
    const std::string id_invalid(*kRows[kInvalidInput].identifier);
    auto gathered = gather_image_tensor(std::move(args[0]), kName);
    if (!gathered) return qv::fail(with_color_identifier(std::move(gathered).error(), kName, id_invalid));
    const Tensor& t = *gathered;
    // An image that already has three channels, such as 4 x 4 x 3, has three extents and is
    // refused here instead of being passed through.
    if (t.shape.size() != 2) {
        return qv::fail(kErrors.message("gray2rgb: expected an MxN grayscale image", id_invalid));
    }
    const std::vector<double>& in = t.data.vec();
    std::vector<double> out = marvex_builtins::sized_buffer<double>(3 * in.size());
    // Storage runs plane after plane, so channel c starts at c * in.size(). A 2 x 2 image has four
    // values and its copies start at 0, 4 and 8. An empty image copies nothing and keeps its
    // extents, as in 0 x 0 x 3.
    for (size_t c = 0; c < 3; ++c) std::copy(in.begin(), in.end(), out.begin() + static_cast<ptrdiff_t>(c * in.size()));
    // The buffer holds doubles whatever the class, so passing t.dtype is what keeps a uint8 image
    // uint8.
    auto rgb = build_image_tensor(std::move(out), Shape{t.shape[0], t.shape[1], 3}, t.dtype, kName);
    if (!rgb) {
        return qv::fail(with_color_identifier(std::move(rgb).error(), kName, *kRows[kInternal].identifier));
    }
    // The element count is a multiple of three, so the one-element collapse to a scalar cannot
    // happen: a 1 x 1 input gives a 1 x 1 x 3 tensor.
    return image_tensor_into_value(std::move(rgb).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert grayscale images to RGB.",
    .category = "image/color",
    .keywords = "gray2rgb,gray,grayscale,rgb,image",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = gray2rgb_type,
    .implementation = gray2rgb_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::gray2rgb
