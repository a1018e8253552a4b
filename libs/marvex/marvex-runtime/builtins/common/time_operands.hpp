// What the datetime and duration methods share: pairing two operands by scalar expansion (no
// broadcasting), the six relations with their double results, and the indexing frame of
// class.subsref / class.subsasgn (linear "()" reads, ".Format" reads and writes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"

namespace marvex_runtime::builtins::common::time {

// Two operands of one element count: element k combines left[k * left_step] with
// right[k * right_step] (a step of 0 repeats a single element). The buffers are shared, not copied.
struct PairedOperands {
    Tensor left_tensor;
    Tensor right_tensor;
    const double* left = nullptr;
    const double* right = nullptr;
    size_t left_step = 1;
    size_t right_step = 1;
    size_t count = 0;
    Shape shape;
};

// fn(left, right) of every pair, in column-major order.
template <class Fn>
std::vector<double> combine(const PairedOperands& p, Fn fn) {
    std::vector<double> out(p.count);
    for (size_t k = 0; k < p.count; ++k) out[k] = fn(p.left[k * p.left_step], p.right[k * p.right_step]);
    return out;
}

// Equal shapes pair element by element, a single element repeats to the other's count; an operand
// without elements counts as 0x1 and an empty shape as 1x1. Otherwise "<op>: operands must be scalar
// or have matching sizes" naming the owner builtin.
Checked<PairedOperands> pair_operands(const Tensor& lhs, const Tensor& rhs, std::string_view op,
                                      std::string_view owner);

// A Num for exactly one value, else a Tensor of the shape.
Value comparison_result_value(std::vector<double> values, Shape shape);

enum class Relation { Eq, Ne, Lt, Le, Gt, Ge };
// The relation of a comparison word ("eq" ... "ge"); nothing for the arithmetic words.
std::optional<Relation> relation_of(std::string_view op);
// 1.0 where the relation holds, else 0.0; eq and ne within 1e-12 absolute; false with NaN.
std::vector<double> compare_operands(const PairedOperands& p, Relation relation);

// The common size of constructor components: the first with two or more elements sets the
// count and shape, every later one must match both ("<owner>: non-scalar component inputs must
// have matching sizes"); then every component must hold one element or that count ("<owner>:
// <label> input size does not match the other components").
struct ComponentSize {
    uint64_t count = 1;
    Shape shape{1, 1};
};
Checked<ComponentSize> component_size(std::span<const Tensor> parts, std::span<const std::string_view> labels,
                                      std::string_view owner);

// The indexing of one of the two classes.
struct TimeClassIndexing {
    std::string_view class_name;  // "datetime" or "duration"
    RuntimeError (*error)(std::string message);
    Checked<std::string> (*text_arg)(const Value& v, std::string_view what);
    std::string (*format_of)(const FieldMap& properties);
    Checked<Tensor> (*storage)(const marvex_builtins::ObjectInstance& receiver);
    Value (*make)(Tensor storage, std::string format);
};

// (obj, kind, payload): "." with "Format" gives the effective Format as a string scalar; "()" with
// a cell of one index selects by linear position (the result takes the index's shape; one position
// gives 1x1), with no index copies the whole array.
BuiltinResult time_subsref(const TimeClassIndexing& c, BuiltinArgs args);
// (obj, kind, payload, rhs): only ".Format" may be written; the receiver with its new Format.
BuiltinResult time_subsasgn(const TimeClassIndexing& c, BuiltinArgs args);

}  // namespace marvex_runtime::builtins::common::time
