/*
 * Predicts the result type of the interpolation builtins from argument types alone: each resolver
 * picks out the query argument by the argument count and passes it to query_type, since results
 * follow the query.
 */
#include "marvex/marvex-runtime/builtins/math/interpolation/interp_types.hpp"

namespace marvex_runtime::builtins::math::interpolation {

namespace {

// A scalar gives a number; a tensor or logical type a tensor of its shape; anything else a tensor.
Type query_type(const Type& t) {
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Type::Num{};
        case Type::Kind::Tensor: return Type::Tensor{t.get_if<Type::Tensor>()->shape};
        case Type::Kind::Logical: return Type::Tensor{t.get_if<Type::Logical>()->shape};
        default: return Type::Tensor{};
    }
}

}  // namespace

Type cubic_result_type(std::span<const Type> args, const ResolverContext&) {
    if (args.size() < 2) return Type::Any{};
    // X and Y without a query make the builder return its piecewise polynomial, hence a struct.
    if (args.size() == 2) return Type::Struct{};
    return query_type(args[2]);
}

Type ppval_result_type(std::span<const Type> args, const ResolverContext&) {
    if (args.size() < 2) return Type::Tensor{};
    return query_type(args[1]);
}

Type interp1_result_type(std::span<const Type> args, const ResolverContext&) {
    if (args.size() < 2) return Type::Tensor{};
    return query_type(args.size() == 2 ? args[1] : args[2]);
}

Type interp2_result_type(std::span<const Type> args, const ResolverContext&) {
    if (args.size() < 3) return Type::Tensor{};
    // Three or four arguments cannot hold X, Y, Z and both queries, so Xq has to be the second.
    return query_type(args.size() <= 4 ? args[1] : args[3]);
}

}  // namespace marvex_runtime::builtins::math::interpolation
