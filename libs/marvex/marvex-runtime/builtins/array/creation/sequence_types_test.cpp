// The static result types of colon, magic, peaks, meshgrid and range, through their registered
// resolvers.
#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using marvex_builtins::ArgToken;
using marvex_builtins::Dims;
using marvex_builtins::ResolverContext;

Type resolve(std::string_view name, std::vector<Type> args, std::vector<ArgToken> tokens = {}) {
    // The name must be registered, because front() of an empty result is undefined. With no tokens
    // the resolver sees argument types but no literal values.
    return find_builtins(name).front()->type_resolver(args, ResolverContext{tokens});
}
Type tensor_of(Dims dims) {
    return Type::Tensor{std::move(dims)};
}
// Stands for an argument whose numeric value is known when types are resolved.
ArgToken n(double x) {
    return ArgToken::number(x);
}

// An empty optional marks a dimension whose length cannot be told from the arguments.
const std::optional<uint64_t> kOpen;

TEST(SequenceTypesTest, Resolvers) {
    const Type num_t = Type::Num{};
    const Type any_t = Type::Any{};
    const Type str_t = Type::String{};
    struct Case {
        std::string label;
        Type got;
        Type expected;
    };
    // Tokens decide how much is known: colon(1, 5) has length 5, while the same types without
    // values leave it open. colon(0, 0.1, 0.3) must give 4 points although 0.3 / 0.1 is slightly
    // below 3 in doubles, so plain truncation would lose the last one. For meshgrid the length of
    // y comes first: x of 3 and y of 2 give 2 by 3. With x alone it serves for both axes, and a
    // number as y counts as length 1. Shapes that disagree or text operands resolve to Any.
    const std::vector<Case> cases = {
        {"colon(1, 5)", resolve("colon", {num_t, num_t}, {n(1), n(5)}), tensor_of({1, 5})},
        {"colon(0, 0.1, 0.3)", resolve("colon", {num_t, num_t, num_t}, {n(0), n(0.1), n(0.3)}), tensor_of({1, 4})},
        {"colon(1, 0.3, 2)", resolve("colon", {num_t, num_t, num_t}, {n(1), n(0.3), n(2)}), tensor_of({1, 4})},
        {"colon(5, 1)", resolve("colon", {num_t, num_t}, {n(5), n(1)}), tensor_of({1, 0})},
        {"colon(1, 0, 5) falls back", resolve("colon", {num_t, num_t, num_t}, {n(1), n(0), n(5)}), tensor_of({1, 1})},
        {"colon(x, y)", resolve("colon", {num_t, num_t}), tensor_of({1, kOpen})},
        {"magic(n)", resolve("magic", {num_t}), Type(Type::Tensor{})},
        {"magic(\"3\")", resolve("magic", {str_t}), any_t},
        {"magic()", resolve("magic", {}), any_t},
        {"peaks()", resolve("peaks", {}), tensor_of({49, 49})},
        {"peaks(3)", resolve("peaks", {num_t}, {n(3)}), tensor_of({3, 3})},
        {"peaks(true)", resolve("peaks", {Type::Bool{}}, {ArgToken::boolean(true)}), tensor_of({1, 1})},
        {"peaks(n)", resolve("peaks", {num_t}), tensor_of({kOpen, kOpen})},
        {"peaks(2x2 tensor)", resolve("peaks", {tensor_of({2, 2})}), any_t},
        {"peaks(X 2x3, Y open)", resolve("peaks", {tensor_of({2, 3}), Type(Type::Tensor{})}), tensor_of({2, 3})},
        {"peaks(X [3], Y 1x3)", resolve("peaks", {tensor_of({3}), tensor_of({1, 3})}), tensor_of({1, 3})},
        {"peaks(X 2x3, Y 3x2)", resolve("peaks", {tensor_of({2, 3}), tensor_of({3, 2})}), any_t},
        {"peaks(X, string)", resolve("peaks", {num_t, str_t}), any_t},
        {"meshgrid(1x3)", resolve("meshgrid", {tensor_of({1, 3})}), tensor_of({3, 3})},
        {"meshgrid(1x3, 1x2)", resolve("meshgrid", {tensor_of({1, 3}), tensor_of({1, 2})}), tensor_of({2, 3})},
        {"meshgrid(1x3, open)", resolve("meshgrid", {tensor_of({1, 3}), Type(Type::Tensor{})}), tensor_of({3, 3})},
        {"meshgrid(x, y, z)", resolve("meshgrid", {tensor_of({1, 3}), num_t, tensor_of({4, 1})}), tensor_of({1, 3, 4})},
        {"meshgrid(x, 'like', p)", resolve("meshgrid", {tensor_of({1, 3}), str_t, num_t}), tensor_of({3, 3})},
        {"meshgrid('like', p)", resolve("meshgrid", {str_t, num_t}), any_t},
        {"range(5)", resolve("range", {num_t}), num_t},
        {"range(A)", resolve("range", {tensor_of({2, 2})}), Type(Type::Tensor{})},
        {"range()", resolve("range", {}), any_t},
    };
    // The resolvers have already run while the table was built; this loop compares and names the
    // failing row by its label.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.label;
}

}  // namespace
}  // namespace marvex_runtime::testing
