/*
 * Carries out permute and ipermute for the supported kinds of value. The order argument is first
 * checked and turned into one-based integers, then inverted if asked, and after that one path
 * serves both builtins. Host arrays go to the common permutation helpers, characters are
 * transposed here, and device tensors try the provider before a round trip through the host. A
 * separate resolver predicts the result type from the argument types and source tokens. No state
 * survives a call.
 */
#include "marvex/marvex-runtime/builtins/array/shape/permute_body.hpp"

#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/shape_types.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/permutation.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::permute_body {

namespace {

using common::tensor::tensor_result_into_value;
using Order = std::vector<uint64_t>;

// The name is joined to the text directly, so the text has to start with its own ": ".
RuntimeError named(std::string_view name, std::string text) {
    return marvex_builtins::build_runtime_error(std::string(name) + text, name);
}

// Returns a true permutation of 1..n, where n is the number of entries; the code that inverts and
// applies the order relies on that and does not check again. The order must be on the host,
// because its values are needed before any provider is called.
qv::Result<Order, RuntimeError> parse_order_argument(std::string_view name, const Value& v) {
    Tensor t;
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            auto c = common::tensor::value_into_tensor(name, v);
            if (!c) return qv::fail(marvex_builtins::build_runtime_error(c.error(), name));
            t = std::move(*c);
            break;
        }
        case Value::Kind::LogicalArray: t = Tensor::from_logical(v.as<LogicalArray>()); break;
        case Value::Kind::Tensor: t = v.as<Tensor>(); break;
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        case Value::Kind::ComplexTensor:
        case Value::Kind::Cell: return qv::fail(named(name, ": order vector must be numeric"));
        case Value::Kind::GpuTensor:
            return qv::fail(named(name, ": order vector must be specified on the host (numeric or logical array)"));
        default: return qv::fail(named(name, ": order vector must be numeric, got " + v.fmt_debug()));
    }
    // Shapes with fewer than two dimensions count as vectors, and so do 1xn and nx1. A 1x1xn array
    // is refused even though its elements form a line.
    const bool vector = t.shape.size() < 2 || (t.shape.size() == 2 && (t.shape[0] == 1 || t.shape[1] == 1));
    if (!vector) return qv::fail(named(name, ": order must be a row or column vector"));
    if (t.data.empty()) return qv::fail(named(name, ": order must contain at least one dimension"));
    Order order;
    order.reserve(t.data.size());
    for (double x : t.data) {
        // This has to come first: comparisons with NaN are false, so NaN would pass the tests
        // below and reach a conversion to an integer that is undefined.
        if (!std::isfinite(x)) return qv::fail(named(name, ": order indices must be finite"));
        const double r = std::round(x);
        // The tolerance is the spacing of doubles just above 1, so 1 + 2^-52 is still read as 1
        // while 1.5 is refused. Above 2 neighbouring doubles lie further apart than this, and only
        // exact integers pass.
        if (std::fabs(r - x) > 2.220446049250313e-16) return qv::fail(named(name, ": order indices must be integers"));
        if (r < 1) return qv::fail(named(name, ": order indices must be >= 1"));
        // Converting a double of 2^64 or more to uint64_t is undefined, so such values become the
        // largest integer, which the range check below then rejects.
        order.push_back(r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r));
    }
    // With n entries, all between 1 and n and none repeated, each dimension must occur exactly
    // once. [1 3] fails on range because 3 > 2, and [2 2] fails as a duplicate. The range test
    // also has to precede the lookup, since k - 1 indexes seen.
    std::vector<bool> seen(order.size(), false);
    for (uint64_t k : order) {
        if (k > order.size()) {
            return qv::fail(named(name, ": order indices must lie between 1 and " + std::to_string(order.size()) +
                                            ", got " + std::to_string(k)));
        }
        if (seen[k - 1]) return qv::fail(named(name, ": duplicate dimension index " + std::to_string(k)));
        seen[k - 1] = true;
    }
    return order;
}

// The caller has already checked the length against rank 2, so order[0] exists. Once longer orders
// are refused, what remains is [1 2], which returns the array unchanged, or [2 1], which
// transposes it.
BuiltinResult permute_char_array(std::string_view name, const CharArray& c, const Order& order) {
    if (order.size() >= 3) return qv::fail(named(name, ": character arrays only support 2-D permutations"));
    if (order[0] == 1) return Value(c);
    auto built = marvex_builtins::make_char_array(common::transpose_storage<char32_t>(c.data.vec(), c.rows, c.cols),
                                                  c.cols, c.rows);
    if (!built) return qv::fail(named(name, ": " + built.error()));
    return Value(std::move(*built));
}

BuiltinResult permute_gpu_handle(std::string_view name, const GpuTensorHandle& h, const Order& order) {
    // The length is checked before the provider sees the handle, so a short order gives the same
    // error with or without a device.
    QV_CHECK(common::check_order_length(name, order.size(), h.shape.size()));
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (p) {
        // Providers count dimensions from 0, so [2 1 3] is passed on as [1 0 2]. Entries are at
        // least 1, so the decrement cannot wrap.
        std::vector<size_t> zero_based(order.begin(), order.end());
        for (size_t& k : zero_based) --k;
        // A failing hook is not an error here; control falls through to the host permutation.
        if (auto moved = p->permute(h, zero_based)) return Value(std::move(*moved));
    }
    Tensor host = QV_TRY(common::gather_to_host(h));
    Tensor permuted = QV_TRY(common::permute_tensor(name, std::move(host), order));
    // Without a provider the permuted tensor stays on the host. With one, the result must go back
    // to the device, and a failed upload is reported as an error instead of returning the host
    // copy.
    if (!p) return tensor_result_into_value(std::move(permuted));
    auto up = p->upload({permuted.data.vec(), permuted.shape});
    if (!up) return qv::fail(named(name, ": " + up.error().message));
    return Value(std::move(*up));
}

}  // namespace

// The order is parsed before the input is looked at, so when both are bad it is the order's error
// that the user sees.
BuiltinResult permute_call(std::string_view name, std::vector<Value> args, bool inverse) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    Order order = QV_TRY(parse_order_argument(name, args[1]));
    if (inverse) {
        Order inverted(order.size());
        // Dimension order[l] of the result comes from position l, both counted from 1. Order [3 1
        // 2] fills inverted[2] = 1, inverted[0] = 2, inverted[1] = 3, giving [2 3 1]. The earlier
        // validation guarantees that each slot is in range and written once.
        for (size_t l = 0; l < order.size(); ++l) inverted[order[l] - 1] = l + 1;
        order = std::move(inverted);
    }
    Value& a = args[0];
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            // A scalar counts as a 1x1 array, so even here the order needs at least two entries.
            QV_CHECK(common::check_order_length(name, order.size(), 2));
            auto t = common::tensor::value_into_tensor(name, a);
            if (!t) return qv::fail(marvex_builtins::build_runtime_error(t.error(), name));
            return tensor_result_into_value(common::permute_tensor(name, std::move(*t), order));
        }
        case Value::Kind::Tensor:
            return tensor_result_into_value(common::permute_tensor(name, a.take<Tensor>(), order));
        case Value::Kind::LogicalArray:
            return Value(QV_TRY(common::permute_logical_array(name, std::move(a.as<LogicalArray>()), order)));
        case Value::Kind::StringArray:
            return Value(QV_TRY(common::permute_string_array(name, a.take<StringArray>(), order)));
        case Value::Kind::ComplexTensor:
            return Value(QV_TRY(common::permute_complex_tensor(name, a.take<ComplexTensor>(), order)));
        case Value::Kind::CharArray:
            QV_CHECK(common::check_order_length(name, order.size(), 2));
            return permute_char_array(name, a.as<CharArray>(), order);
        case Value::Kind::GpuTensor: return permute_gpu_handle(name, a.as<GpuTensorHandle>(), order);
        default:
            return qv::fail(named(name, ": unsupported input type " + a.fmt_debug() +
                                            "; expected numeric, logical, complex, string, or gpuArray values"));
    }
}

Type permute_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.size() < 2) return Type::Any{};
    SymbolicShape shape;
    // Only the number of listed dimensions is used: it fixes the rank of the result, while the
    // extents stay unknown. Without a readable list the rank is estimated from the type of the
    // order argument.
    if (auto listed = marvex_builtins::dims_from_second_arg(ctx.tokens)) {
        shape = Dims(listed->size(), std::nullopt);
    } else {
        shape = unknown_dims_for(args[1]);
    }
    const Type& a = args[0];
    // Scalar and cell types are passed through as they are, without the shape worked out above.
    if (is_scalar_type(a) || a.kind() == Type::Kind::Cell) return a;
    if (a.kind() == Type::Kind::Logical) return Type::Logical{shape};
    if (a.kind() == Type::Kind::Tensor) return Type::Tensor{shape};
    return Type::Any{};
}

}  // namespace marvex_runtime::builtins::array::shape::permute_body
