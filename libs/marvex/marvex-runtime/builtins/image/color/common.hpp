// The colour and image-class builtins' shared frame: arguments gathered to host tensors, the
// image-or-colormap layout, result tensors with a class tag, the builtins' error identifiers, and the
// per-pixel conversion frame whose class dispatch every conversion shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::image::color {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::NumericDType;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Tensor;
using marvex_builtins::Type;
using marvex_builtins::Value;

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

// An M x N x 3 image (rows, cols) or an N x 3 colormap (rows alone).
struct ColorLayout {
    enum class Kind : uint8_t { Image, Colormap };
    Kind kind = Kind::Colormap;
    uint64_t rows = 0;
    uint64_t cols = 1;

    uint64_t pixel_count() const { return rows * cols; }
};

// The value with every device array downloaded; an error gets the builtin's name and, without an
// identifier, "Marvex:<name>:Error".
BuiltinResult gather_image_value(const Value& value, std::string_view builtin);
// The gathered value as a real tensor (numbers, integers, booleans and logical arrays as doubles);
// "<name>: unsupported input type ...; expected numeric or logical values" for anything else.
Fallible<Tensor> gather_image_tensor(Value value, std::string_view builtin);
Fallible<ColorLayout> parse_color_layout(std::span<const uint64_t> dims, std::string_view builtin);
Shape color_layout_shape(const ColorLayout& layout);
Fallible<Tensor> build_image_tensor(std::vector<double> data, Shape dims, NumericDType dtype,
                                    std::string_view builtin);
// A one-element tensor becomes a number (double, single) or an integer scalar (uint8, uint16).
Value image_tensor_into_value(Tensor tensor);
// An error with an identifier unchanged; otherwise its message alone with the builtin and identifier.
RuntimeError with_color_identifier(RuntimeError error, std::string_view builtin, std::string_view identifier);
// The type resolver of the conversions that keep their input's shape.
Type color_conversion_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// "Marvex:<name>:<word>".
std::string color_identifier(std::string_view builtin, std::string_view word);
// 255 for uint8, 65535 for uint16, 0 for the floating classes (read as they are).
double unit_divisor(NumericDType dtype);
// NaN as 0, then clamped to [0, 1].
inline double unit_clamp(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }
// Halves away from zero, NaN as 0, clamped to [0, top].
double round_clamp(double x, double top);

// One block of pixels for a conversion kernel: three input planes (in the unit range when the
// conversion asks for it) and its output planes (one or three).
struct PixelBlock {
    const double* in[3];
    double* out[3];
    size_t count;
};
using PixelKernel = void (*)(const PixelBlock& block);

// A one-argument colour conversion: steps 1 to 7 of every such builtin, the kernel applied block by
// block over the pixels in storage order.
struct ColorConversion {
    std::string_view name;
    PixelKernel kernel = nullptr;
    // Integer classes are divided by 255 or 65535 before the kernel sees them.
    bool unit_range_input = true;
    // rgb2gray: an image only, one output plane of the input's class (integers rounded and clamped
    // after scaling back); otherwise images and colormaps, three planes, single or double.
    bool grey_output = false;
};
BuiltinResult run_color_conversion(std::vector<Value> args, const ColorConversion& conversion);

// The target class of im2double, im2uint8 and im2uint16.
enum class ImageClass : uint8_t { Double, Uint8, Uint16 };
BuiltinResult convert_image_class(std::vector<Value> args, std::string_view builtin, ImageClass target);

}  // namespace marvex_runtime::builtins::image::color
