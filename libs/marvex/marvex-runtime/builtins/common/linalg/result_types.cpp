/*
 * Works out result types from argument types alone, before any value exists. Each resolver looks
 * at the argument list and answers Any when it can say nothing better, and an absent shape stays
 * absent. Transpose relies on the shape swap, which carries unknown dimensions along unchanged.
 */
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"

#include <utility>

namespace marvex_runtime::builtins::common::linalg {

Dims swap_symbolic_shape(const Dims& dims) {
    if (dims.empty()) return Dims{1, 1};
    if (dims.size() == 1) return Dims{1, dims[0]};
    // Later dimensions stay in place: [2, 3, 4] becomes [3, 2, 4].
    Dims out = dims;
    std::swap(out[0], out[1]);
    return out;
}

Type transpose_result_type(std::span<const Type> args, const ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& t = args[0];
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool:
        case Type::Kind::String:
        case Type::Kind::Cell: return t;
        case Type::Kind::Logical: {
            const auto& shape = t.get_if<Type::Logical>()->shape;
            if (!shape) return Type::Logical{std::nullopt};
            return Type::Logical{swap_symbolic_shape(*shape)};
        }
        case Type::Kind::Tensor: {
            const auto& shape = t.get_if<Type::Tensor>()->shape;
            if (!shape) return Type::Tensor{std::nullopt};
            uint64_t product = 1;
            bool one = true;
            // Any unknown or overflowing dimension ends the claim of a single element for good.
            // [1, 1] gives Num, while [1, unknown] stays a tensor of shape [unknown, 1].
            for (const auto& d : *shape) one = one && d && !__builtin_mul_overflow(product, *d, &product);
            if (one && product == 1) return Type::Num{};
            return Type::Tensor{swap_symbolic_shape(*shape)};
        }
        default: return Type::Any{};
    }
}

Type trace_result_type(std::span<const Type> args, const ResolverContext&) {
    if (args.empty()) return Type::Any{};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool:
        // Logical input gives a number too, since the result is a sum and not a truth value.
        case Type::Kind::Logical:
        case Type::Kind::Tensor: return Type::Num{};
        default: return Type::Any{};
    }
}

Type mpower_result_type(std::span<const Type> args, const ResolverContext&) { return Type::matrix_result(args); }

}  // namespace marvex_runtime::builtins::common::linalg
