/*
 * Turns operands of the logical builtins into byte masks, plans their expansion and packs the
 * result masks into values. An operand is downloaded first when it lives on the device, then
 * host_mask reads it by kind; logical_plan fits two shapes together, and logical_operator_result
 * wraps the combined bytes. Failures on the way become errors of the calling builtin, taken from
 * the rows its spec names. The result-type functions give the matching static types and look at no
 * values.
 */
#include "marvex/marvex-runtime/builtins/common/logical_frame.hpp"

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::common {

namespace {

LogicalOperand one(bool b) { return {std::vector<uint8_t>{static_cast<uint8_t>(b)}, Shape{1, 1}}; }

// One non-zero part is enough, and a NaN part counts because NaN compares unequal to 0.
bool nonzero(std::complex<double> z) { return z.real() != 0 || z.imag() != 0; }

template <class T, class Pred>
marvex_builtins::CowVec<uint8_t> map_mask(const T* data, size_t n, Pred pred) {
    // The buffer starts uninitialized, so the map below has to write all n bytes.
    auto out = marvex_builtins::CowVec<uint8_t>::uninit(n);
    map_elements(data, out.mut_data(), n, [&](const T& x) -> uint8_t { return pred(x); });
    return out;
}

}  // namespace

std::vector<double> char_codes(const CharArray& c) {
    std::vector<double> d(c.rows * c.cols);
    for (uint64_t r = 0; r < c.rows; ++r)
        for (uint64_t col = 0; col < c.cols; ++col) d[col * c.rows + r] = c.data[r * c.cols + col];
    return d;
}

std::optional<LogicalOperand> host_mask(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return one(std::visit([](auto x) { return x != 0; }, v.as<IntValue>().variant()));
        case Value::Kind::Num: return one(v.as<double>() != 0);
        case Value::Kind::Complex: return one(nonzero(v.as<std::complex<double>>()));
        case Value::Kind::Bool: return one(v.as<bool>());
        // A logical array's bytes are taken over without a pass over them; the other array kinds
        // are mapped to new bytes.
        case Value::Kind::LogicalArray: return LogicalOperand{v.as<LogicalArray>().data, v.as<LogicalArray>().shape};
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return LogicalOperand{map_mask(t.data.data(), t.data.size(), [](double x) { return x != 0; }), t.shape};
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return LogicalOperand{map_mask(t.data.data(), t.data.size(), nonzero), t.shape};
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            const std::vector<double> codes = char_codes(c);
            return LogicalOperand{map_mask(codes.data(), codes.size(), [](double x) { return x != 0; }),
                                  Shape{c.rows, c.cols}};
        }
        default: return std::nullopt;
    }
}

Built<Value> mask_value(marvex_builtins::CowVec<uint8_t> mask, Shape shape) {
    const uint64_t count = marvex_builtins::element_count(shape);
    // A single element becomes a scalar whatever the number of dimensions, so a 1-by-1-by-1 shape
    // gives a Bool too.
    if (count == 1 && mask.size() == 1) return Value(mask[0] != 0);
    // The frames' masks hold only 0 and 1: a matching mask is adopted as it is.
    if (count == mask.size() && shape.size() >= 2) return Value(LogicalArray{std::move(mask), std::move(shape)});
    // Reached when the byte count does not fit the shape or the shape has fewer than two
    // dimensions; an error from here is passed on as text.
    auto l = marvex_builtins::make_logical_array(std::move(mask), std::move(shape));
    if (!l) return qv::fail(std::move(l).error());
    return Value(std::move(*l));
}

// Arrays keep their symbolic shape, an unknown type may turn out to be an array and so gives a
// Logical without a shape, and the remaining types count as scalars.
Type logical_result_type(const Type& t) {
    if (auto* l = t.get_if<Type::Logical>()) return Type::Logical{l->shape};
    if (auto* x = t.get_if<Type::Tensor>()) return Type::Logical{x->shape};
    if (t.get_if<Type::Any>()) return Type::Logical{};
    return Type::Bool{};
}

Type logical_unary_result(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Logical{};
    return logical_result_type(args[0]);
}

Type logical_binary_result(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    if (args.size() == 1) return logical_result_type(args[0]);
    auto known = [](const Type& t) -> marvex_builtins::SymbolicShape {
        if (auto* l = t.get_if<Type::Logical>()) return l->shape;
        if (auto* x = t.get_if<Type::Tensor>()) return x->shape;
        return std::nullopt;
    };
    auto array = [](const Type& t) { return t.get_if<Type::Logical>() || t.get_if<Type::Tensor>(); };
    auto sa = known(args[0]), sb = known(args[1]);
    if (sa && sb) return Type::Logical{Type::broadcast_shape(*sa, *sb)};
    if (sa) return Type::Logical{sa};
    if (sb) return Type::Logical{sb};
    // No shape is known from here on: one array operand still makes the result an array, while an
    // unknown operand leaves it open whether the result is a scalar.
    if (array(args[0]) || array(args[1])) return Type::Logical{};
    if (args[0].get_if<Type::Any>() || args[1].get_if<Type::Any>()) return Type::Any{};
    return Type::Bool{};
}

qv::Result<LogicalOperand, RuntimeError> logical_operand(const Value& v, const LogicalOperatorSpec& spec) {
    const auto identifier = spec.errors->rows()[spec.invalid_row].identifier;
    const std::string name(spec.errors->builtin());
    if (auto* h = v.get_if<GpuTensorHandle>()) {
        auto t = gather_to_host(*h);
        if (!t) return qv::fail(spec.errors->message(name + ": " + t.error().message, identifier));
        // The download is a Tensor, a kind host_mask handles, so the optional can be read without
        // a test.
        return *host_mask(Value(std::move(*t)));
    }
    if (auto m = host_mask(v)) return std::move(*m);
    return qv::fail(spec.errors->message(name + ": unsupported input type " + v.fmt_debug() +
                                             "; expected logical, numeric, complex, or character data",
                                         identifier));
}

Built<BroadcastPlan> logical_plan(const Shape& a, const Shape& b, std::string_view name) {
    auto shape = broadcast_shape_named(name, a, b);
    if (!shape) return qv::fail(std::move(shape).error());
    // An output without elements gets an empty plan with a total of 0, and broadcast_shapes is not
    // asked.
    if (marvex_builtins::element_count(*shape) == 0) return BroadcastPlan{std::move(*shape), {}, {}, 0};
    return broadcast_shapes(a, b);
}

BuiltinResult logical_operator_result(marvex_builtins::CowVec<uint8_t> mask, Shape shape,
                                      const LogicalOperatorSpec& spec) {
    auto v = mask_value(std::move(mask), std::move(shape));
    if (v) return std::move(*v);
    // mask_value reports plain text; the builtin's name and the identifier of its invalid-input
    // row are added here.
    return qv::fail(spec.errors->message(std::string(spec.errors->builtin()) + ": " + v.error(),
                                         spec.errors->rows()[spec.invalid_row].identifier));
}

}  // namespace marvex_runtime::builtins::common
