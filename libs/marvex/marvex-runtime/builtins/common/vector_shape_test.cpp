// Vector shapes and integer texts of the shared helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/int_text.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_shape.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using marvex_builtins::IntValue;
using marvex_builtins::Shape;

TEST(VectorShapeTest, Shapes) {
    struct Case {
        Shape shape;
        bool vector;
    };
    // {0, 0} fails because neither of its two extents is 1, while {0, 1, 2} passes because among
    // three only the extents above 1 count.
    const Case cases[] = {
        {{}, true},           {{5}, true},        {{1, 4}, true},    {{4, 1}, true},
        {{0, 1}, true},       {{2, 2}, false},    {{0, 0}, false},   {{1, 1, 5}, true},
        {{1, 3, 1, 1}, true}, {{2, 1, 3}, false}, {{1, 1, 1}, true}, {{0, 1, 2}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_vector_shape(c.shape), c.vector) << ::testing::PrintToString(c.shape);
}

TEST(IntTextTest, EveryClass) {
    EXPECT_EQ(format_int_value(IntValue::i8(-5)), "-5");
    EXPECT_EQ(format_int_value(IntValue::i8(-128)), "-128");
    EXPECT_EQ(format_int_value(IntValue::u8(255)), "255");
    // The minimum has no positive counterpart in int64_t, so negating it before printing would
    // overflow.
    EXPECT_EQ(format_int_value(IntValue::i64(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
    // 2^64 - 1 has no exact double and reads as -1 when taken as signed, so the text must come
    // from the unsigned integer itself.
    EXPECT_EQ(format_int_value(IntValue::u64(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(format_int_value(IntValue::i32(0)), "0");
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
