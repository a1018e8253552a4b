// The host pairwise comparison of max and min under implicit expansion, and the operands and
// results that the host paths share.
#include <tuple>
#include <variant>

#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema_internal.hpp"

namespace marvex_runtime::builtins::math::reduction::extrema_internal {

// --- Operands.
qv::Result<Operand, RuntimeError> operand_from_value(const Context& c, Value v) {
    // Reduces the many value kinds to two, a real or a complex tensor, so the host loops need just
    // two element types. A complex scalar becomes a 1-by-1 array, while text, cells and device
    // handles come back as errors.
    switch (v.kind()) {
        case Value::Kind::Tensor: return Operand(v.take<Tensor>());
        case Value::Kind::ComplexTensor: return Operand(v.take<ComplexTensor>());
        case Value::Kind::Complex: {
            auto z = marvex_builtins::make_complex_tensor({v.as<Cx>()}, {1, 1});
            if (!z) return qv::fail(c.error(kExtInternal, fmt::format("{}: {}", c.name(), z.error())));
            return Operand(std::move(*z));
        }
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: {
            auto t = common::tensor::value_into_tensor(c.name(), std::move(v));
            if (!t) return qv::fail(c.error(kExtInvalidInput, t.error()));
            return Operand(std::move(*t));
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        case Value::Kind::Cell:
            return qv::fail(
                c.error(kExtInvalidInput,
                        fmt::format("{}: expected numeric or logical input, received non-numeric value", c.name())));
        case Value::Kind::GpuTensor:
            // Device operands have to be gathered by the caller beforehand; a handle that gets
            // this far is reported as an internal error, not as bad input.
            return qv::fail(c.error(
                kExtInternal,
                fmt::format("{}: internal error – GPU tensors must be gathered before host execution", c.name())));
        default: return qv::fail(c.error(kExtInvalidInput, fmt::format("{}: unsupported input type", c.name())));
    }
}

// A failure is reported through `err`, with an empty Value as the return; the caller must look at
// `err` before using the result.
template <class T>
Value array_value(std::vector<T> data, Shape shape, const Context& c, RuntimeError* err) {
    if constexpr (std::is_same_v<T, double>) {
        auto t = marvex_builtins::make_tensor(std::move(data), std::move(shape));
        // The comma expression stores the error first and then yields the empty Value that is
        // returned.
        if (!t) return *err = c.error(kExtInternal, fmt::format("{}: {}", c.name(), t.error())), Value();
        return *common::tensor::tensor_result_into_value(std::move(*t));
    } else {
        auto t = marvex_builtins::make_complex_tensor(std::move(data), std::move(shape));
        if (!t) return *err = c.error(kExtInternal, fmt::format("{}: {}", c.name(), t.error())), Value();
        return *common::tensor::complex_tensor_into_value(std::move(*t));
    }
}

using Pair = std::pair<Value, Value>;

template <class T>
qv::Result<Pair, RuntimeError> build_pair_of(std::vector<T> values, std::vector<double> idx, const Shape& shape,
                                             const Context& c) {
    // One error object serves both conversions, and an empty message stands for success, so the
    // message is cleared before they run. If both fail, the second error replaces the first.
    RuntimeError err;
    err.message.clear();
    Value v = array_value(std::move(values), shape, c, &err);
    Value i = array_value(std::move(idx), shape, c, &err);
    if (!err.message.empty()) return qv::fail(std::move(err));
    return Pair{std::move(v), std::move(i)};
}

// The template body is in this file while the host reduction also calls it, so both element types
// are instantiated here; without that the reduction would not link.
template qv::Result<Pair, RuntimeError> build_pair_of(std::vector<double>, std::vector<double>, const Shape&,
                                                      const Context&);
template qv::Result<Pair, RuntimeError> build_pair_of(std::vector<Cx>, std::vector<double>, const Shape&,
                                                      const Context&);

// --- Pairwise comparison.
std::optional<Cx> scalar_view(const Value& v) {
    // Gives a one-element operand as a complex number, with imaginary part 0 when it is real. A
    // failed conversion and a value that is no scalar both give nothing, which sends pairwise_host
    // on to the array path.
    if (const auto* z = v.get_if<Cx>()) return *z;
    if (const auto* z = v.get_if<ComplexTensor>(); z && z->data.size() == 1) return z->data[0];
    auto x = common::tensor::scalar_f64_from_value(v);
    if (x && *x) return Cx(**x, 0.0);
    return std::nullopt;
}

// A NaN in either part makes the result NaN in both parts. The order of the tests gives index 1
// whenever the first operand has a NaN, even if just in its imaginary part, and 2 when the second
// alone has one. Without NaN, 3+4i against 5 ties at squared magnitude 25, so the angles 0.927 and
// 0 decide: max takes the first, min the second.
std::pair<Cx, double> complex_rule(Cx f, Cx s, Comparison cmp, bool is_max) {
    const Cx nan(kNaN, kNaN);
    if (std::isnan(f.real())) return {nan, 1};
    if (std::isnan(s.real())) return {nan, std::isnan(f.imag()) ? 1.0 : 2.0};
    if (std::isnan(f.imag())) return {nan, 1};
    if (std::isnan(s.imag())) return {nan, 2};
    if (complex_better(f, s, cmp, is_max)) return {s, 2};
    return {f, 1};
}

// NaN wins over numbers, and the first operand is named when both are NaN. The second operand must
// be strictly better to win, so 4 against 4 gives index 1; for max, -0 against +0 counts as better
// and gives 2.
std::pair<double, double> real_rule(double a, double b, Comparison cmp, bool is_max) {
    if (std::isnan(a) || std::isnan(b)) return {kNaN, std::isnan(a) ? 1.0 : 2.0};
    if (real_better(a, b, cmp, is_max)) return {b, 2};
    return {a, 1};
}

template <class T>
qv::Result<Pair, RuntimeError> pairwise_arrays(std::span<const T> a, const Shape& sa, std::span<const T> b,
                                               const Shape& sb, Comparison cmp, const Context& c) {
    // The plan fails for shapes that cannot be expanded to each other. Otherwise `total` sizes
    // both outputs, so a 3-by-1 against a 1-by-2 operand fills 6 slots.
    auto plan = common::broadcast_shapes(sa, sb);
    if (!plan) return qv::fail(c.error(kExtSizeMismatch, fmt::format("{}: {}", c.name(), plan.error())));
    std::vector<T> values(plan->total);
    std::vector<double> idx(plan->total);
    common::BroadcastWalk walk(*plan);
    // A step names one output slot and the element of either operand that feeds it; an expanded
    // operand has its elements visited repeatedly instead of being copied.
    while (auto step = common::broadcast_walk_next(walk)) {
        if constexpr (std::is_same_v<T, Cx>) {
            std::tie(values[step->index], idx[step->index]) =
                complex_rule(a[step->offset_a], b[step->offset_b], cmp, c.spec.is_max);
        } else {
            std::tie(values[step->index], idx[step->index]) =
                real_rule(a[step->offset_a], b[step->offset_b], cmp, c.spec.is_max);
        }
    }
    return build_pair_of(std::move(values), std::move(idx), plan->output_shape, c);
}

// Copies the operand into complex form, real elements getting imaginary part 0, so that mixed
// operands can share one loop.
ComplexTensor widened(const Operand& op) {
    if (const auto* z = std::get_if<ComplexTensor>(&op)) return *z;
    const Tensor& t = std::get<Tensor>(op);
    return *marvex_builtins::make_complex_tensor(std::vector<Cx>(t.data.begin(), t.data.end()), t.shape);
}

// Two one-element operands are settled directly, without building tensors or a broadcast plan.
// Everything else goes through operand_from_value, and one complex operand is enough to have both
// compared under the complex rule.
qv::Result<Pair, RuntimeError> pairwise_host(const Context& c, Value a, Value b, Comparison cmp) {
    const std::optional<Cx> fa = scalar_view(a);
    const std::optional<Cx> fb = fa ? scalar_view(b) : std::nullopt;
    if (fa && fb) {
        // When both imaginary parts are zero the real rule applies and the results are plain
        // reals. A NaN imaginary part fails this test and so reaches complex_rule.
        if (fa->imag() == 0 && fb->imag() == 0) {
            auto [v, i] = real_rule(fa->real(), fb->real(), cmp, c.spec.is_max);
            return Pair{Value(v), Value(i)};
        }
        auto [v, i] = complex_rule(*fa, *fb, cmp, c.spec.is_max);
        return Pair{Value(v), Value(i)};
    }
    // The operands are moved from here on, which is why the scalar views were taken before.
    Operand oa = QV_TRY(operand_from_value(c, std::move(a)));
    Operand ob = QV_TRY(operand_from_value(c, std::move(b)));
    if (std::holds_alternative<ComplexTensor>(oa) || std::holds_alternative<ComplexTensor>(ob)) {
        const ComplexTensor za = widened(oa), zb = widened(ob);
        return pairwise_arrays(za.data.vec(), za.shape, zb.data.vec(), zb.shape, cmp, c);
    }
    const Tensor &ta = std::get<Tensor>(oa), &tb = std::get<Tensor>(ob);
    return pairwise_arrays(ta.data.vec(), ta.shape, tb.data.vec(), tb.shape, cmp, c);
}

}  // namespace marvex_runtime::builtins::math::reduction::extrema_internal
