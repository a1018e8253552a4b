// cellfun's element queries (isempty, numel, ndims, prodofsize) and a called builtin (length)
// answer each element as their builtins answer it alone.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/cells/core/cells_test_support.hpp"

namespace marvex_runtime::testing::cells {
namespace {

// For every kind of element, the builtin's answer for it alone, at the element's position.
TEST(Cellfun, ElementQueriesAnswerAsTheirBuiltins) {
    const BuiltinResult map = call("containers.Map", {row({chars("a"), chars("b")}), row({num(1), num(2)})});
    ASSERT_TRUE(map) << failure_of(map);
    const std::vector<Value> items = {
        tensor({}, {0, 0}),  num(5),         chars("abc"),         char_matrix(U"abcdef", 2, 3),
        tensor(std::vector<double>(24), {2, 3, 4}), tensor({}, {1, 0}), row({num(1), num(2), num(3)}),
        Value(make_struct_value()), Value(true), logical({1, 0}, {2, 1}), strings({"a", "b", "c", "d"}, {2, 2}),
        Value::complex(1, 2), *map, Value(FunctionHandle{"sin"})};
    const Shape dims{2, items.size() / 2};
    const Value c = cell(items, dims);  // storage order: row by row
    struct Case {
        Value callback;
        std::string_view builtin;
    };
    for (const Case& q : {Case{chars("isempty"), "isempty"}, Case{Value(FunctionHandle{"isempty"}), "isempty"},
                          Case{str(" NUMEL "), "numel"}, Case{chars("prodofsize"), "numel"},
                          Case{chars("length"), "length"}, Case{chars("ndims"), "ndims"}}) {
        std::vector<double> column_major(items.size());
        for (size_t k = 0; k < items.size(); ++k) {
            const BuiltinResult one = call(q.builtin, {items[k]});
            ASSERT_TRUE(one) << q.builtin << ": " << failure_of(one);
            ASSERT_EQ(one->is<bool>(), q.builtin == "isempty") << q.builtin;
            column_major[k / dims[1] + dims[0] * (k % dims[1])] = one->is<bool>() ? one->as<bool>() : one->as<double>();
        }
        const Value expected = q.builtin == "isempty"
                                   ? logical(std::vector<uint8_t>(column_major.begin(), column_major.end()), dims)
                                   : tensor(column_major, dims);
        EXPECT_EQ(*call("cellfun", {q.callback, c}), expected) << q.builtin;
    }
    // A user function of the name answers instead of the builtin.
    UserFunctions user({{"isempty", 3}}, [](uint64_t, std::span<const Value>, size_t) -> BuiltinResult {
        return Value(7.0);
    });
    EXPECT_EQ(*call("cellfun", {Value(FunctionHandle{"isempty"}), row({num(1), tensor({}, {0, 0})})}),
              tensor({7, 7}, {1, 2}));
}

}  // namespace
}  // namespace marvex_runtime::testing::cells
