// The logical frame: 0/1 masks of operands, the device attempt, implicit expansion and the
// packaging of logical results, shared by logical, and, or, xor, not and the element tests.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/broadcast_runs.hpp"

namespace marvex_runtime::builtins::common {

// A host operand as a 0/1 mask in column-major order with its shape.
struct LogicalOperand {
    marvex_builtins::CowVec<uint8_t> mask;
    Shape shape;
};

using BinaryHook = marvex_builtins::DeviceResult (marvex_builtins::AccelProvider::*)(const GpuTensorHandle&,
                                                                                     const GpuTensorHandle&);
using UnaryHook = marvex_builtins::DeviceResult (marvex_builtins::AccelProvider::*)(const GpuTensorHandle&);

// The one exit of a device 0/1 result: marks the buffer logical and wraps the handle.
Value logical_gpu_value(GpuTensorHandle handle);

// Both operands on the device with the same shape and a provider whose hook serves them: the marked
// result.
std::optional<Value> device_binary(const Value& a, const Value& b, BinaryHook hook);
std::optional<Value> device_unary(const Value& a, UnaryHook hook);

// The character codes of a char array in column-major order (it stores them row by row).
std::vector<double> char_codes(const CharArray& c);

// The mask of a numeric, logical, complex or char host value (non-zero, NaN included, is true);
// nothing for other kinds.
std::optional<LogicalOperand> host_mask(const Value& v);

// A Bool when the shape counts one element and one byte is given, else a LogicalArray.
Built<Value> mask_value(marvex_builtins::CowVec<uint8_t> mask, Shape shape);

// The device path of `logical`: a handle marked logical as it is; else the provider's
// logical_islogical, then elem_ne against zeros; else a download (failure: the builtin's
// gather error row with the download's text), the host mask, and an upload marked logical when a
// provider is present. `host` turns the downloaded tensor into the host result.
BuiltinResult logical_device_convert(const GpuTensorHandle& handle, const BuiltinErrors& errors, size_t gather_row,
                                     BuiltinResult (*host)(Tensor));

// Result types of the logical builtins.
Type logical_result_type(const Type& t);
Type logical_unary_result(std::span<const Type> args, const marvex_builtins::ResolverContext&);
Type logical_binary_result(std::span<const Type> args, const marvex_builtins::ResolverContext&);

// What the and/or/xor/not builtins of one file raise: the invalid-input and size rows.
struct LogicalOperatorSpec {
    const BuiltinErrors* errors;
    size_t invalid_row;
    size_t size_row;
};

// The operand of a logical operator (device values downloaded) or the builtin's invalid-input error.
qv::Result<LogicalOperand, RuntimeError> logical_operand(const Value& v, const LogicalOperatorSpec& spec);
// Output shape (the named rule: 0 against n gives 0) and walk plan of two operands, or the
// named rule's message.
Built<BroadcastPlan> logical_plan(const Shape& a, const Shape& b, std::string_view name);
BuiltinResult logical_operator_result(marvex_builtins::CowVec<uint8_t> mask, Shape shape,
                                      const LogicalOperatorSpec& spec);

// and, or, xor: `op` combines two bytes (each 0 or 1) into the result byte.
template <class Op>
BuiltinResult logical_binary(std::vector<Value> args, const LogicalOperatorSpec& spec, BinaryHook hook, Op op) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    if (auto r = device_binary(args[0], args[1], hook)) return std::move(*r);
    auto* ta = args[0].get_if<Tensor>();
    auto* tb = args[1].get_if<Tensor>();
    if (ta && tb) {  // two double arrays: no masks in between
        auto plan = logical_plan(ta->shape, tb->shape, spec.errors->builtin());
        if (!plan) return qv::fail(spec.errors->message(plan.error(), spec.errors->rows()[spec.size_row].identifier));
        auto out = marvex_builtins::CowVec<uint8_t>::uninit(plan->total);
        broadcast_runs_wide(*plan, ta->data.data(), tb->data.data(), out.mut_data(),
                       [&](double x, double y) -> uint8_t { return op(uint8_t(x != 0), uint8_t(y != 0)); });
        return logical_operator_result(std::move(out), std::move(plan->output_shape), spec);
    }
    auto a = logical_operand(args[0], spec);
    if (!a) return qv::fail(std::move(a).error());
    auto b = logical_operand(args[1], spec);
    if (!b) return qv::fail(std::move(b).error());
    auto plan = logical_plan(a->shape, b->shape, spec.errors->builtin());
    if (!plan) return qv::fail(spec.errors->message(plan.error(), spec.errors->rows()[spec.size_row].identifier));
    auto out = marvex_builtins::CowVec<uint8_t>::uninit(plan->total);
    broadcast_runs_wide(*plan, a->mask.data(), b->mask.data(), out.mut_data(), op);
    return logical_operator_result(std::move(out), std::move(plan->output_shape), spec);
}

}  // namespace marvex_runtime::builtins::common
