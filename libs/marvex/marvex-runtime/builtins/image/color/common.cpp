// The colour family's frame: gather and layout, result tensors, identifiers and the conversion loop
// with its class dispatch, compiled once for every conversion.
#include "marvex/marvex-runtime/builtins/image/color/common.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/class_name.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::image::color {

using marvex_builtins::error_with_builtin;
using marvex_builtins::error_with_identifier;
using marvex_builtins::IntValue;
using marvex_builtins::new_runtime_error;

namespace {

// Carries a colour builtin from its argument list to its result, with two entry points.
// run_color_conversion gathers the input, checks its layout, runs a pixel kernel in blocks and
// then settles the result class. convert_image_class changes an image's class through the element
// rules in ClassRules. Both share the gathering, the building of tensors and the turning of
// one-element results into scalars. Errors first get the builtin's name, and an identifier is
// added on the way out unless one is already there. Tensor data is stored as doubles for every
// class, with the dtype as a tag.
RuntimeError named_error(std::string message, std::string_view builtin) {
    return error_with_builtin(new_runtime_error(message), builtin);
}

// Rounds to the nearest float but keeps the double type, since that is how tensor data is stored.
double to_single(double x) { return static_cast<double>(static_cast<float>(x)); }

// Pixels per kernel call. It bounds the scratch space for scaled input to 3 * 2048 doubles,
// however large the image is.
constexpr size_t kBlock = 2048;

}  // namespace

// Joins the parts with colons: "rgb2gray" and "Internal" give "Marvex:rgb2gray:Internal".
std::string color_identifier(std::string_view builtin, std::string_view word) {
    return "Marvex:" + std::string(builtin) + ":" + std::string(word);
}

// The largest value of an integer class, which maps it onto 0 to 1. The 0.0 for other classes
// means no scaling; callers must test for it before dividing.
double unit_divisor(NumericDType dtype) {
    if (dtype == NumericDType::U8) return 255.0;
    if (dtype == NumericDType::U16) return 65535.0;
    return 0.0;
}

// Rounds halves away from zero and then limits to 0..top, so 2.5 gives 3 and 300 with top 255
// gives 255. NaN is handled first because std::clamp would let it through, and converting NaN to
// an integer type is undefined.
double round_clamp(double x, double top) {
    if (std::isnan(x)) return 0.0;
    return std::clamp(std::round(x), 0.0, top);
}

// Numeric and logical host values are returned as they are, so a scalar keeps its kind and integer
// class. Other kinds go through gather_if_needed, and a failure there receives this builtin's
// defaults.
BuiltinResult gather_image_value(const Value& value, std::string_view builtin) {
    switch (value.kind()) {
        case Value::Kind::Tensor:
        case Value::Kind::LogicalArray:
        case Value::Kind::Num:
        case Value::Kind::Int:
        case Value::Kind::Bool: return value;
        default: break;
    }
    auto gathered = gather_if_needed(value);
    if (!gathered) return qv::fail(marvex_builtins::error_with_builtin_defaults(std::move(gathered).error(), builtin));
    return gathered;
}

// Gathers the value and then turns it into a tensor of its class. Conversion errors get the
// builtin's name here but no identifier, which the caller adds.
Fallible<Tensor> gather_image_tensor(Value value, std::string_view builtin) {
    Value host = QV_TRY(gather_image_value(value, builtin));
    // The parameter is emptied once host holds the data, so the original value is not kept alive
    // through the conversion.
    value = Value();
    auto tensor = common::tensor::value_into_tensor(builtin, std::move(host));
    if (!tensor) return qv::fail(named_error(std::move(tensor).error(), builtin));
    return std::move(tensor).value();
}

// Two dimensions with 3 columns are a colormap, and three dimensions with a third of 3 are an
// image. A colormap is recorded with cols 1, so {2, 3} becomes 2 rows by 1 column of pixels. The
// zero checks come after the shape has matched, so zeros(0, 3) is told it is empty, while ones(2,
// 2) is told which layouts are expected.
Fallible<ColorLayout> parse_color_layout(std::span<const uint64_t> dims, std::string_view builtin) {
    const std::string name(builtin);
    if (dims.size() == 2 && dims[1] == 3) {
        if (dims[0] == 0) return qv::fail(named_error(name + ": colormap must be non-empty", builtin));
        return ColorLayout{ColorLayout::Kind::Colormap, dims[0], 1};
    }
    if (dims.size() == 3 && dims[2] == 3) {
        if (dims[0] == 0 || dims[1] == 0) return qv::fail(named_error(name + ": RGB image must be non-empty", builtin));
        return ColorLayout{ColorLayout::Kind::Image, dims[0], dims[1]};
    }
    return qv::fail(named_error(name + ": expected an MxNx3 RGB image or an Nx3 colormap", builtin));
}

// Reverses parse_color_layout: the cols of 1 recorded for a colormap are not written out, and 2
// rows give {2, 3} again.
Shape color_layout_shape(const ColorLayout& layout) {
    if (layout.kind == ColorLayout::Kind::Colormap) return Shape{layout.rows, 3};
    return Shape{layout.rows, layout.cols, 3};
}

// Data length and dims have to agree; a refusal by make_tensor_with_dtype becomes an error with
// the builtin's name and no identifier.
Fallible<Tensor> build_image_tensor(std::vector<double> data, Shape dims, NumericDType dtype,
                                    std::string_view builtin) {
    auto t = marvex_builtins::make_tensor_with_dtype(std::move(data), std::move(dims), dtype);
    if (!t) return qv::fail(named_error(std::move(t).error(), builtin));
    return std::move(t).value();
}

// Turns a one-element tensor into a scalar and moves larger or empty ones into the result.
// round_clamp runs before the casts because converting an out-of-range double to an integer type
// is undefined. Classes other than U8 and U16 become a plain double.
Value image_tensor_into_value(Tensor tensor) {
    if (tensor.data.size() != 1) return Value(std::move(tensor));
    const double x = tensor.data[0];
    switch (tensor.dtype) {
        case NumericDType::U8: return Value(IntValue::u8(static_cast<uint8_t>(round_clamp(x, 255.0))));
        case NumericDType::U16: return Value(IntValue::u16(static_cast<uint16_t>(round_clamp(x, 65535.0))));
        default: return Value(x);
    }
}

// An error that already has an identifier passes through unchanged, which keeps the gather's
// ProviderUnavailable visible. Otherwise the error is rebuilt from its message alone, with the
// builtin's name and the given identifier.
RuntimeError with_color_identifier(RuntimeError error, std::string_view builtin, std::string_view identifier) {
    if (error.identifier) return error;
    return error_with_identifier(named_error(std::move(error.message), builtin), identifier);
}

// Infers the result type from the first argument: a scalar stays a number, and logical or numeric
// arrays pass on their shape. With no argument or another type the answer is a tensor of unknown
// shape.
Type color_conversion_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Tensor{};
    const Type& t = args[0];
    if (Type::is_scalar(t)) return Type::Num{};
    if (const auto* l = t.get_if<Type::Logical>()) return Type::Tensor{l->shape};
    if (const auto* x = t.get_if<Type::Tensor>()) return Type::Tensor{x->shape};
    return Type::Tensor{};
}

namespace {

// The image check of rgb2gray: exactly [M, N, 3] with M and N above 0.
bool is_rgb_image(std::span<const uint64_t> dims) {
    // The length is tested first, since dims[2] must not be read from a shorter shape.
    return dims.size() == 3 && dims[2] == 3 && dims[0] != 0 && dims[1] != 0;
}

// Runs the kernel over the pixels block by block, dividing integer classes into the unit range first.
void convert_blocks(const Tensor& input, uint64_t pixels, double divisor, size_t planes, PixelKernel kernel,
                    std::vector<double>& out) {
    const double* x = input.data.data();
    // Scratch for one block of three planes, reused from block to block and left empty when no
    // division is needed.
    std::vector<double> scaled(divisor != 0.0 ? 3 * kBlock : 0);
    for (uint64_t start = 0; start < pixels; start += kBlock) {
        // The last block takes the remainder: 5000 pixels run as 2048, 2048 and 904.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, pixels - start));
        PixelBlock block{};
        block.count = n;
        for (size_t c = 0; c < 3; ++c) {
            // Channels lie in whole planes one after another, so channel c of pixel i is at c *
            // pixels + i. With 4 pixels, green starts at 4 and blue at 8.
            const double* plane = x + c * pixels + start;
            if (divisor != 0.0) {
                double* s = scaled.data() + c * kBlock;
                for (size_t i = 0; i < n; ++i) s[i] = plane[i] / divisor;
                // Points the kernel at the scaled copy, leaving the input untouched. The next
                // block overwrites the copy, so a kernel must not keep these pointers.
                plane = s;
            }
            block.in[c] = plane;
        }
        // For grey output only out[0] is set, so such a kernel must write just that plane.
        for (size_t c = 0; c < planes; ++c) block.out[c] = out.data() + c * pixels + start;
        kernel(block);
    }
}

}  // namespace

// Runs the whole conversion described by the table entry. The argument count is checked before
// gathering, so a surplus argument fails without a device transfer, and the layout is checked
// before memory is reserved for the output.
BuiltinResult run_color_conversion(std::vector<Value> args, const ColorConversion& conversion) {
    const std::string_view name = conversion.name;
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 1) {
        return qv::fail(error_with_identifier(named_error(std::string(name) + ": too many input arguments", name),
                                              color_identifier(name, "TooManyInputs")));
    }
    auto gathered = gather_image_tensor(std::move(args[0]), name);
    if (!gathered) return qv::fail(with_color_identifier(std::move(gathered).error(), name, color_identifier(name, "InvalidInput")));
    const Tensor input = std::move(gathered).value();

    uint64_t pixels = 0;
    Shape dims;
    // Grey output accepts images only, so the colormap [1 0 0] is refused here although the
    // three-plane conversions take it.
    if (conversion.grey_output) {
        if (!is_rgb_image(input.shape)) {
            return qv::fail(with_color_identifier(named_error(std::string(name) + ": expected an MxNx3 RGB image", name),
                                                  name, color_identifier(name, "Internal")));
        }
        pixels = input.shape[0] * input.shape[1];
        // The channel dimension is dropped: a {4, 5, 3} image gives 20 pixels in a {4, 5} result.
        dims = Shape{input.shape[0], input.shape[1]};
    } else {
        auto layout = parse_color_layout(input.shape, name);
        if (!layout) {
            return qv::fail(with_color_identifier(std::move(layout).error(), name, color_identifier(name, "InvalidInput")));
        }
        pixels = layout->pixel_count();
        dims = color_layout_shape(*layout);
    }

    const size_t planes = conversion.grey_output ? 1 : 3;
    // Conversions without unit-range input, such as lab2rgb, see integer values unscaled; uint8
    // 100 then means 100, not 100 / 255.
    const double divisor = conversion.unit_range_input ? unit_divisor(input.dtype) : 0.0;
    std::vector<double> out = marvex_builtins::sized_buffer<double>(planes * pixels);
    convert_blocks(input, pixels, divisor, planes, conversion.kernel, out);

    // Three-plane results are single for single input and double for the rest, so a uint8 image
    // comes back as double.
    NumericDType dtype = input.dtype == NumericDType::F32 ? NumericDType::F32 : NumericDType::F64;
    if (conversion.grey_output) {
        // Grey keeps the class of its input. The kernel worked on the unit range, so integer
        // results are multiplied back: uint8 [10 20 30] gives about 18.149, stored as 18. The
        // divisor is also the class maximum and serves as the upper limit. Floating input has
        // divisor 0 and is not clamped, so negative greys survive.
        dtype = input.dtype;
        if (divisor != 0.0) {
            for (double& y : out) y = round_clamp(y * divisor, divisor);
        }
    }
    if (dtype == NumericDType::F32) {
        // The kernel computes in double, so the values are rounded here to ones a single can hold.
        for (double& y : out) y = to_single(y);
    }
    auto tensor = build_image_tensor(std::move(out), std::move(dims), dtype, name);
    if (!tensor) return qv::fail(with_color_identifier(std::move(tensor).error(), name, color_identifier(name, "Internal")));
    return image_tensor_into_value(std::move(tensor).value());
}

namespace {

// Element rules for one target class, chosen by the class of the source. For integer targets the
// from_ methods return whole numbers within the target's range, given values valid for their
// source, and scalar relies on that.
struct ClassRules {
    ImageClass target;
    // Has a meaning for the integer targets only, so the methods below deal with Double before
    // using it.
    double top() const { return target == ImageClass::Uint8 ? 255.0 : 65535.0; }

    // A double or single element.
    double from_float(double v) const {
        // A double target takes the value as it stands, with no clamping to 0..1.
        if (target == ImageClass::Double) return v;
        if (std::isnan(v)) return 0.0;
        // Clamps to 0..1 before scaling: 0.5 for uint8 is 127.5 and becomes 128, while 7.0 becomes
        // 255.
        return round_clamp(std::min(1.0, std::max(0.0, v)) * top(), top());
    }
    double from_uint8(double v) const {
        if (target == ImageClass::Double) return v / 255.0;
        // 65535 / 255 is exactly 257, so 255 maps to 65535 and no rounding is needed.
        if (target == ImageClass::Uint16) return v * 257.0;
        return v;
    }
    double from_uint16(double v) const {
        if (target == ImageClass::Double) return v / 65535.0;
        // Amounts to dividing by 257 and rounding: 128 gives 0, 129 gives 1 and 65535 gives 255.
        if (target == ImageClass::Uint8) return round_clamp((v * 255.0) / 65535.0, 255.0);
        return v;
    }
    // True is the full intensity of the target: 1 for double, 255 for uint8, 65535 for uint16.
    double from_bool(bool b) const { return b ? (target == ImageClass::Double ? 1.0 : top()) : 0.0; }
    // Integer classes other than uint8 and uint16: clamped, not scaled.
    double from_other_int(int64_t v) const {
        if (target == ImageClass::Double) return static_cast<double>(v);
        // For a uint8 target 300 becomes 255 and -5 becomes 0, while 200 stays 200.
        return static_cast<double>(std::clamp<int64_t>(v, 0, static_cast<int64_t>(top())));
    }

    NumericDType dtype() const {
        if (target == ImageClass::Uint8) return NumericDType::U8;
        if (target == ImageClass::Uint16) return NumericDType::U16;
        return NumericDType::F64;
    }
    // Casts without rounding or clamping, so x must come from one of the from_ methods.
    Value scalar(double x) const {
        if (target == ImageClass::Uint8) return Value(IntValue::u8(static_cast<uint8_t>(x)));
        if (target == ImageClass::Uint16) return Value(IntValue::u16(static_cast<uint16_t>(x)));
        return Value(x);
    }
};

// The integer's class decides the rule, not its size: for a uint16 target, a uint8 200 is scaled
// to 51400, but an int16 200 stays 200.
double int_scalar(const ClassRules& rules, const IntValue& v) {
    const int64_t x = v.to_i64();
    if (v.int_class() == marvex_builtins::IntClass::U8) return rules.from_uint8(static_cast<double>(x));
    if (v.int_class() == marvex_builtins::IntClass::U16) return rules.from_uint16(static_cast<double>(x));
    return rules.from_other_int(x);
}

// The tensor's data by its class into the target class; data that needs no change keeps its buffer.
Fallible<Tensor> convert_tensor(Tensor t, const ClassRules& rules, std::string_view builtin) {
    const NumericDType from = t.dtype;
    const bool floating = from == NumericDType::F64 || from == NumericDType::F32;
    // Single to double counts as unchanged because single data is already stored as doubles;
    // replacing the tag is enough.
    const bool unchanged = (rules.target == ImageClass::Double && floating) ||
                           (rules.target == ImageClass::Uint8 && from == NumericDType::U8) ||
                           (rules.target == ImageClass::Uint16 && from == NumericDType::U16);
    if (unchanged) {
        t.dtype = rules.dtype();
        return t;
    }
    // A reference into t, so t.data must stay in place until the loops are done; the return below
    // moves just the shape out.
    const std::vector<double>& in = t.data.vec();
    std::vector<double> out = marvex_builtins::sized_buffer<double>(in.size());
    if (floating) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = rules.from_float(in[i]);
    } else if (from == NumericDType::U8) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = rules.from_uint8(in[i]);
    } else {
        // A dtype that is neither floating nor U8 is read on the uint16 scale.
        for (size_t i = 0; i < in.size(); ++i) out[i] = rules.from_uint16(in[i]);
    }
    return build_image_tensor(std::move(out), std::move(t.shape), rules.dtype(), builtin);
}

}  // namespace

// Converts a scalar or array to the target class. Scalars go through ClassRules directly and
// arrays through convert_tensor, so both follow the same rules for the classes they share.
BuiltinResult convert_image_class(std::vector<Value> args, std::string_view builtin, ImageClass target) {
    const std::string name(builtin);
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 1) {
        return qv::fail(error_with_identifier(named_error(name + ": too many input arguments", builtin),
                                              color_identifier(builtin, "TooManyInputs")));
    }
    // Gathers without turning the value into a tensor, so the integer class of a scalar is still
    // known when the rule is picked.
    auto gathered = gather_image_value(args[0], builtin);
    if (!gathered) {
        return qv::fail(
            with_color_identifier(std::move(gathered).error(), builtin, color_identifier(builtin, "InvalidInput")));
    }
    Value v = std::move(gathered).value();
    const ClassRules rules{target};
    switch (v.kind()) {
        case Value::Kind::Int: return rules.scalar(int_scalar(rules, v.as<IntValue>()));
        case Value::Kind::Num: return rules.scalar(rules.from_float(v.as<double>()));
        case Value::Kind::Bool: return rules.scalar(rules.from_bool(v.as<bool>()));
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            // The tensor is taken out of v rather than copied, so a conversion that changes
            // nothing can return the same buffer.
            Tensor t = v.kind() == Value::Kind::Tensor ? v.take<Tensor>()
                                                       : Tensor::from_logical(v.as<marvex_builtins::LogicalArray>());
            auto converted = convert_tensor(std::move(t), rules, builtin);
            if (!converted) {
                return qv::fail(
                    with_color_identifier(std::move(converted).error(), builtin, color_identifier(builtin, "Internal")));
            }
            // A one-element array comes back as a scalar of the target class.
            return image_tensor_into_value(std::move(converted).value());
        }
        default:
            // Reached by kinds that are neither numeric nor logical even after gathering; the
            // message names their class.
            return qv::fail(error_with_identifier(
                named_error(name + ": unsupported input type: type " + common::class_name_of(v), builtin),
                color_identifier(builtin, "UnsupportedInputType")));
    }
}

}  // namespace marvex_runtime::builtins::image::color
