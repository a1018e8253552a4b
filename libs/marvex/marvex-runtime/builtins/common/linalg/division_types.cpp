/*
 * Infers the type of a left division from its operands' types: solving A*X = B gives X the second
 * extent of A and the second extent of B, and what is known of the shapes decides how precise the
 * answer is.
 */
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"

namespace marvex_runtime::builtins::common::linalg {

namespace {

// The second extent, a known 1 when there is none.
marvex_builtins::Dim second_of(const Dims& d) { return d.size() < 2 ? marvex_builtins::Dim(1) : d[1]; }

// An unknown extent past the second also fails, since it might not be 1.
bool planar(const Dims& d) {
    for (size_t k = 2; k < d.size(); ++k) {
        if (!d[k] || *d[k] != 1) return false;
    }
    return true;
}

}  // namespace

Type left_division_result_type(std::span<const Type> args, const ResolverContext&) {
    if (args.size() < 2) return Type::matrix_result(args);
    const Type &a = args[0], &b = args[1];
    if (Type::is_scalar(a)) return Type::numeric_result(b);
    const std::optional<Dims> da = Type::shape_dims(a);
    // A 1-by-3 left operand with a scalar gives 3-by-1.
    if (Type::is_scalar(b) && da) return Type::tensor_with_shape({second_of(*da), 1});
    const std::optional<Dims> db = Type::shape_dims(b);
    if (!da && !db) return Type::Any{};
    if (!da || !db || !planar(*da) || !planar(*db)) return Type::Tensor{std::nullopt};
    return Type::tensor_with_shape({second_of(*da), second_of(*db)});
}

}  // namespace marvex_runtime::builtins::common::linalg
