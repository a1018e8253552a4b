// horzcat and vertcat: the results that never reach cat, the relabelling of cat's errors, the
// delegation itself, and the static result types.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/shape/concat_front.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/reshape_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::shape {
namespace {

using marvex_builtins::Dims;

// Covers the calls concat_call answers by itself, so this test passes whether or not cat is
// registered. The single arguments are of unrelated kinds, a function handle and a device handle
// among them, to show that no type check stands in the way.
TEST(ConcatFront, WithoutCat) {
    StructValue s;
    for (std::string_view name : {"horzcat", "vertcat"}) {
        EXPECT_EQ(*call(name, {}), tensor({}, {0, 0})) << name;
        for (const Value& x :
             {Value(s), Value(FunctionHandle{"sin"}), Value(GpuTensorHandle{{2, 2}, 0, 3}), chars("ab")}) {
            EXPECT_EQ(*call(name, {x}), x) << name;
        }
    }
}

TEST(ConcatFront, RelabelsCatErrors) {
    using builtins::array::shape::concat_front::relabel_cat_error;
    // The identifier is set apart from the message so that the checks below can show it survives
    // while message and builtin name change.
    RuntimeError e = error_with_identifier(
        build_runtime_error("cat: dimension 1 mismatch between input 1 (size 2)", "cat"), "Marvex:cat:Mismatch");
    const RuntimeError h = relabel_cat_error(e, "horzcat");
    EXPECT_EQ(h.message, "horzcat: dimension 1 mismatch between input 1 (size 2)");
    EXPECT_EQ(h.context.builtin, "horzcat");
    EXPECT_EQ(h.identifier, "Marvex:cat:Mismatch");
    // "horzcat: x" contains "cat:" at offset 4, so the name is replaced in place and not doubled.
    EXPECT_EQ(relabel_cat_error(build_runtime_error("horzcat: x", "cat"), "horzcat").message, "horzcat: x");
    EXPECT_EQ(relabel_cat_error(new_runtime_error("Undefined function"), "vertcat").message,
              "vertcat: Undefined function");
}

constexpr ValueRow kDelegatesToCatValues[] = {
    {"horzcat", "[1 2], 3", "[1 2 3]"},
    {"vertcat", "[1 2], [3 4]", "[1 2; 3 4]"},
};

// The delegation needs the registered cat; until the array-shape family registers it, this test has
// nothing to call.
TEST(ConcatFront, DelegatesToCat) {
    if (marvex_builtins::find_builtins("cat").empty()) GTEST_SKIP() << "cat is not registered";
    expect_named_values(kDelegatesToCatValues);
    // A 1-by-2 row beside a 2-by-1 column disagrees in dimension 1, the one horzcat does not join.
    auto mismatch = call("horzcat", {row({1, 2}), col({1, 2})});
    ASSERT_FALSE(mismatch);
    // rfind from position 0 can only match at the start, so this checks the prefix and leaves the
    // sizes that follow open.
    EXPECT_EQ(mismatch.error().message.rfind("horzcat: dimension 1 mismatch", 0), 0u) << mismatch.error().message;
    EXPECT_EQ(mismatch.error().context.builtin, "horzcat");
}

TEST(ConcatFront, Types) {
    // Takes the first registered entry without a check, so the name must be registered.
    const auto resolve = [](std::string_view name, std::vector<Type> args) {
        return marvex_builtins::find_builtins(name)[0]->type_resolver(args, {});
    };
    const auto T = [](Dims d) { return Type(Type::Tensor{std::move(d)}); };
    // An empty optional stands for an unknown extent in the shapes below.
    const std::optional<uint64_t> u;
    EXPECT_EQ(resolve("horzcat", {}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve("horzcat", {Type::String{}}), Type(Type::String{}));
    EXPECT_EQ(resolve("horzcat", {T({2, 3}), T({2, 4})}), T({2, 7}));
    // Rows 2 and 3 conflict, which makes that extent unknown instead of failing; the columns still
    // add up to 7.
    EXPECT_EQ(resolve("horzcat", {T({2, 3}), T({3, 4})}), T({u, 7}));
    // This case and the next pin the order dependence of the fold: a leading unknown takes the
    // later 2, but an unknown after a 2 makes the extent unknown.
    EXPECT_EQ(resolve("horzcat", {T({u, 3}), T({2, 4})}), T({2, 7}));
    EXPECT_EQ(resolve("horzcat", {T({2, 3}), T({u, 4})}), T({u, 7}));
    EXPECT_EQ(resolve("horzcat", {Type::Num{}, Type::Bool{}}), T({1, 2}));
    EXPECT_EQ(resolve("horzcat", {Type::Bool{}, Type::Bool{}}), Type(Type::Logical{Dims{1, 2}}));
    EXPECT_EQ(resolve("horzcat", {Type::String{}, Type::String{}}), Type(Type::cell_of(Type::String{})));
    EXPECT_EQ(resolve("horzcat", {Type::String{}, Type::Num{}}), Type(Type::Tensor{}));
    // One number is enough to leave the cell case, and since a cell has no known shape here, the
    // Tensor has none either.
    EXPECT_EQ(resolve("horzcat", {Type::cell_of(Type::Num{}), Type::Num{}}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve("horzcat", {Type::String{}, Type::cell_of(Type::Num{})}), Type(Type::Any{}));
    // The second shape is padded to [4, 3, 1], the join gives [6, 3, 1], and the trailing 1 is
    // dropped.
    EXPECT_EQ(resolve("vertcat", {T({2, 3, 1}), T({4, 3})}), T({6, 3}));
    EXPECT_EQ(resolve("vertcat", {T({2}), T({3})}), T({5}));
    // One-extent shapes are padded to [2, 1] and [3, 1]: the first extents conflict and the second
    // add up to 2. The vertcat case above adds 2 and 3 and keeps a single extent.
    EXPECT_EQ(resolve("horzcat", {T({2}), T({3})}), T({u, 2}));
    EXPECT_EQ(resolve("horzcat", {Type::cell_of(Type::Num{}), Type::cell_of(Type::Num{})}),
              Type(Type::cell_of(Type::Num{})));
    EXPECT_EQ(resolve("horzcat", {Type::cell_of(Type::Num{}), Type::cell_of(Type::String{})}),
              Type(Type::Cell{.length = std::nullopt, .element = std::nullopt}));
}

}  // namespace
}  // namespace marvex_runtime::testing::shape
