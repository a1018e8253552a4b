/*
 * Gives builtins with a fixed result type resolvers that ignore both the argument types and the
 * context, so each call gets the same answer.
 */
#include "marvex/marvex-runtime/builtins/common/type_resolvers.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::Type;

Type open_type_resolver(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Any{};
}

Type cell_of_string_type_resolver(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::cell_of(Type::String{});
}

}  // namespace marvex_runtime::builtins::common
