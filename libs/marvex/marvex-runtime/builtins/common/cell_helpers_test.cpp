// Shape normalisation, on/off texts and the cell element order.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/cell_order.hpp"
#include "marvex/marvex-runtime/builtins/common/on_off_text.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_2d.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using marvex_builtins::Shape;
using marvex_builtins::Value;

// An empty shape becomes 1x1 and a lone dimension becomes the column count of a single row. From
// two dimensions on the shape passes through untouched, so the zero extent and the trailing 1 both
// survive.
TEST(CellHelpers, NormalizeShape2d) {
    EXPECT_EQ(normalize_shape_2d({}), (Shape{1, 1}));
    EXPECT_EQ(normalize_shape_2d({4}), (Shape{1, 4}));
    EXPECT_EQ(normalize_shape_2d({0, 3}), (Shape{0, 3}));
    EXPECT_EQ(normalize_shape_2d({2, 3, 1}), (Shape{2, 3, 1}));
}

// Case and surrounding blanks, tabs included, are ignored, but a blank inside the word is not: "o
// n" gives no value. Empty or unknown text gives nullopt and not false.
TEST(CellHelpers, OnOffText) {
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        {"on", true},  {" TRUE\t", true}, {"Off", false}, {"false", false},
        {"", std::nullopt}, {"yes", std::nullopt}, {"o n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_on_off_text(text), expected) << text;
}

TEST(CellHelpers, ElementOrderRoundTrips) {
    std::vector<Value> column_major;
    // Each value equals its own column-major index (24 = 2*3*4), so a moved element shows where it
    // came from.
    for (int k = 0; k < 24; ++k) column_major.emplace_back(static_cast<double>(k));
    const Shape shape{2, 3, 4};
    std::vector<Value> row_major = column_major_to_row_major(column_major, shape);
    // Element (1, 2, 0) (0-based) is column-major 1 + 2*2 = 5 and row-major 1*12 + 2*4 = 20.
    EXPECT_EQ(row_major[20], Value(5.0));
    // The two conversions must be exact inverses over the same shape.
    EXPECT_EQ(row_major_to_column_major(row_major, shape), column_major);
    // A count that does not fit the shape is left alone.
    EXPECT_EQ(column_major_to_row_major({Value(1.0), Value(2.0)}, {3, 1}).size(), 2u);
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
