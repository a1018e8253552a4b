// ind2rgb: an indexed image through an N x 3 colormap to a truecolor array; floating indices count
// from 1, uint8 and uint16 indices from 0.
#include <cmath>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

namespace marvex_runtime::builtins::image::color::ind2rgb {

namespace {

// Looks up each element of an indexed image in a colormap and writes the chosen row's red, green
// and blue into three consecutive planes. ind2rgb_builtin gathers both arguments, has the map's
// layout parsed, then makes one pass that checks, converts and looks up each index. The first bad
// index ends the call with an error, so no partial image is returned. ind2rgb_type predicts the
// result's shape from argument types alone and has to agree with the shape the builtin really
// builds. kRegistration ties the two functions to the name and the descriptive tables.
constexpr std::string_view kName = "ind2rgb";

constexpr ParamDoc kInputs[] = {
    {.name = "X", .description = "Indexed image values."},
    {.name = "map", .description = "Nx3 colormap."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "RGB", .description = "RGB truecolor image converted from indexed image and colormap."}};
constexpr SignatureForm kForms[] = {{.form = "RGB = ind2rgb(X, map)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.IND2RGB.TOO_MANY_INPUTS", "More than two input arguments are supplied.", "ind2rgb: too many input arguments",
     "Marvex:ind2rgb:TooManyInputs"},
    {"MX.IND2RGB.INVALID_INPUT", "Inputs cannot be interpreted as numeric indexed image and numeric colormap tensors.",
     "ind2rgb: invalid input", "Marvex:ind2rgb:InvalidInput"},
    {"MX.IND2RGB.INVALID_COLORMAP", "The map argument is not an Nx3 colormap.", "ind2rgb: map must be an Nx3 colormap",
     "Marvex:ind2rgb:InvalidColormap"},
    {"MX.IND2RGB.INVALID_INDEX", "At least one index value is not finite.", "ind2rgb: index values must be finite",
     "Marvex:ind2rgb:InvalidIndex"},
    {"MX.IND2RGB.INDEX_OUT_OF_RANGE", "At least one index value falls outside the colormap bounds.",
     "ind2rgb: index is outside the colormap", "Marvex:ind2rgb:IndexOutOfRange"},
    {"MX.IND2RGB.INTERNAL", "RGB output tensor construction fails internally.", "ind2rgb: internal conversion failure",
     "Marvex:ind2rgb:Internal"},
};
// These values are positions in kRows: identifier() indexes the table with them directly, so a row
// added or moved there needs the same change here.
enum Row { kTooManyInputs, kInvalidInput, kInvalidColormap, kInvalidIndex, kOutOfRange, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
    .name = kName,
    .notes = "Host implementation preserves indexed-image class rules for uint8/uint16 index arrays."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not fused yet; colormap lookup changes rank and depends on index class."};

// Scalars give [1, 1, 3]; arrays of a known shape that shape with a 3 appended.
Type ind2rgb_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Tensor{};
    if (Type::is_scalar(args[0])) return Type::Tensor{marvex_builtins::Dims{uint64_t{1}, uint64_t{1}, uint64_t{3}}};
    marvex_builtins::SymbolicShape shape;
    if (const auto* l = args[0].get_if<Type::Logical>()) shape = l->shape;
    if (const auto* t = args[0].get_if<Type::Tensor>()) shape = t->shape;
    // Reached with no shape both for a tensor of unknown extents and for a type that is neither
    // logical nor tensor; the result is then a tensor that promises nothing about its extents.
    if (!shape) return Type::Tensor{};
    // The channel extent goes last, so a 4 x 5 index array gives 4 x 5 x 3, as the builtin does
    // with its own dims.
    shape->push_back(uint64_t{3});
    return Type::Tensor{shape};
}

std::string identifier(Row row) { return std::string(*kRows[row].identifier); }

// Rounded halves away from zero, saturated to the signed 64-bit range.
int64_t nearest_row(double x) {
    // So 2.5 becomes 3 and 0.4 becomes 0; a fractional index picks the nearest row and is not an
    // error.
    const double r = std::round(x);
    // The literal is not representable as a double and becomes 2^63, the first value too large for
    // int64_t. The test must come before the cast, which is undefined for such values.
    if (r >= 9223372036854775807.0) return INT64_MAX;
    if (r <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

BuiltinResult ind2rgb_builtin(BuiltinArgs args) {
    // The error table has no row for missing arguments, so this one is a plain runtime error. The
    // check also guards the reads of args[0] and args[1] below.
    if (args.size() < 2) {
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    }
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    auto x = gather_image_tensor(std::move(args[0]), kName);
    if (!x) return qv::fail(with_color_identifier(std::move(x).error(), kName, identifier(kInvalidInput)));
    auto map = gather_image_tensor(std::move(args[1]), kName);
    if (!map) return qv::fail(with_color_identifier(std::move(map).error(), kName, identifier(kInvalidInput)));
    auto layout = parse_color_layout(map->shape, kName);
    if (!layout) return qv::fail(with_color_identifier(std::move(layout).error(), kName, identifier(kInvalidColormap)));
    // A map shaped as an image parses without error, so it needs its own refusal; the lookup below
    // assumes rows by three columns.
    if (layout->kind == ColorLayout::Kind::Image) return qv::fail(kErrors.row(kInvalidColormap));

    // Signed, so that the range test can compare it with a row that has gone negative.
    const int64_t n = static_cast<int64_t>(layout->rows);
    // The image's class alone decides the base: the value 1 picks row 0 in a double or single
    // image, but row 1 in any other class.
    const bool one_based = x->dtype == NumericDType::F64 || x->dtype == NumericDType::F32;
    // A divisor of 0.0 means the map's values are used as they are; otherwise each is divided by
    // it.
    const double divisor = unit_divisor(map->dtype);
    const bool single = map->dtype == NumericDType::F32;
    const std::vector<double>& xs = x->data.vec();
    const double* m = map->data.data();
    const size_t e = xs.size();
    std::vector<double> out = marvex_builtins::sized_buffer<double>(3 * e);
    for (size_t k = 0; k < e; ++k) {
        const double v = xs[k];
        // Must precede nearest_row: NaN fails both of its saturation tests and would reach the
        // integer cast, which is undefined for NaN.
        if (!std::isfinite(v)) return qv::fail(kErrors.row(kInvalidIndex));
        int64_t r = nearest_row(v);
        // Index 1 becomes row 0, while index 0 becomes -1 and is caught by the range test.
        if (one_based) --r;
        if (r < 0 || r >= n) {
            // The message shows the value as the caller gave it, before rounding and the shift to
            // base 0.
            const std::string shown = marvex_builtins::f64_plain_shortest(v);
            return qv::fail(kErrors.row(kOutOfRange, "index " + shown + " is outside the colormap"));
        }
        for (size_t c = 0; c < 3; ++c) {
            // The map is stored column by column, so a channel's entries lie n apart: with n = 4,
            // row 2 of green is element 2 + 1 * 4 = 6.
            double value = m[static_cast<size_t>(r) + c * static_cast<size_t>(n)];
            if (divisor != 0.0) value = value / divisor;
            // The buffer holds doubles whatever the class, so a single map's values are rounded to
            // float precision here.
            if (single) value = static_cast<double>(static_cast<float>(value));
            // Planes of e elements follow each other: with e = 6, pixel 1 fills elements 1, 7 and
            // 13.
            out[k + c * e] = value;
        }
    }
    Shape dims = x->shape;
    dims.push_back(3);
    // Only the map decides the output class: a single map gives single, and every other class,
    // integers included, gives double.
    auto rgb = build_image_tensor(std::move(out), std::move(dims), single ? NumericDType::F32 : NumericDType::F64, kName);
    if (!rgb) return qv::fail(with_color_identifier(std::move(rgb).error(), kName, identifier(kInternal)));
    return image_tensor_into_value(std::move(rgb).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert indexed images and colormaps to RGB.",
    .category = "image/color",
    .keywords = "ind2rgb,indexed image,colormap,rgb,image",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = ind2rgb_type,
    .implementation = ind2rgb_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::color::ind2rgb
