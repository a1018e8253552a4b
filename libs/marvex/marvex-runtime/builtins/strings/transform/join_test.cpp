// join and strjoin by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Calls join and strjoin by name and compares either the returned value or the failure message and
// identifier. The first two tests take join through scalars, rows, dimensions, delimiter shapes,
// missing strings and empty input, then through its argument errors. The last test does the same
// for strjoin, whose treatment of missing strings and of non-text delimiters differs from that of
// join. Inputs and expected values are built by the shared helpers and by two small local ones for
// string rows and 1x1 string arrays.
Value row_of(std::initializer_list<std::string_view> texts) {
    return strs({1, texts.size()}, texts);
}
// Gives a 1x1 string array, the container expected when a whole row collapses, whereas a str
// scalar input is expected back as a str.
Value one(std::string_view text) {
    return strs({1, 1}, {text});
}

TEST(JoinTest, DimensionsAndDelimiters) {
    const Value abc = row_of({"a", "b", "c"});
    // Elements are listed column by column, so the rows of this grid read a b c and d e f.
    const Value grid = strs({2, 3}, {"a", "d", "b", "e", "c", "f"});
    expect_call("scalar", "join", {str("abc")}, str("abc"));
    expect_call("scalar with delimiter", "join", {str("abc"), str("-")}, str("abc"));
    expect_call("row", "join", {abc}, one("a b c"));
    expect_call("row with delimiter", "join", {abc, chars("-")}, one("a-b-c"));
    // Three texts leave two gaps, so two delimiters are needed and they are used from left to
    // right.
    expect_call("delimiter per gap", "join", {abc, row_of({"+", "-"})}, one("a+b-c"));
    expect_call("rows", "join", {grid}, strs({2, 1}, {"a b c", "d e f"}));
    // Dimension 1 joins down the columns, so a meets d and three texts remain.
    expect_call("columns", "join", {grid, num(1)}, row_of({"a d", "b e", "c f"}));
    // The delimiters are also listed by column: their rows are 1 2 and 3 4, which gives a1b2c and
    // d3e4f.
    expect_call("delimiters per row", "join", {grid, strs({2, 2}, {"1", "3", "2", "4"}), num(2)},
                strs({2, 1}, {"a1b2c", "d3e4f"}));
    expect_call("delimiters shared by rows", "join", {grid, row_of({"+", "-"})}, strs({2, 1}, {"a+b-c", "d+e-f"}));
    // A 2x3 grid has one element along dimension 5, so there is no gap to fill and the grid comes
    // back as it was.
    expect_call("dimension beyond", "join", {grid, num(5), num(3)}, grid);
    expect_call("dimension first", "join", {grid, num(2), chars("-")}, strs({2, 1}, {"a-b-c", "d-e-f"}));
    expect_call("dimension last", "join", {grid, chars("-"), num(2)}, strs({2, 1}, {"a-b-c", "d-e-f"}));
    // The value is the next double above 1 and is still accepted as dimension 1.
    expect_call("nearly one", "join", {grid, num(1.0000000000000002)}, row_of({"a d", "b e", "c f"}));
    // A char row counts as one text with its trailing spaces kept, so "a " plus the default space
    // gives two spaces before bc.
    expect_call("char rows", "join", {char_rows({U"a ", U"bc", U"d "})}, one("a  bc d "));
    expect_call("one char row", "join", {chars("ab")}, one("ab"));
    expect_call("cell gives char rows", "join", {cell_of({1, 2}, {chars("a"), str("b")})},
                cell_of({1, 1}, {chars("a b")}));
    // By rows the input is a, missing and then x, y. One missing string makes its whole joined row
    // missing, and the other row is not affected.
    expect_call("missing in a slice", "join", {strs({2, 2}, {"a", "x", "<MISSING>", "y"})},
                strs({2, 1}, {"<missing>", "x y"}));
    expect_call("missing delimiter is text", "join", {row_of({"a", "b"}), str("<missing>")}, one("a<missing>b"));
    expect_call("0x0", "join", {strs({0, 0}, {})}, strs({0, 0}, {}));
    // A 1x0 input still has one row, which joins to an empty text, while the 0x3 input below has
    // no row and gives 0x0.
    expect_call("1x0", "join", {strs({1, 0}, {})}, one(""));
    expect_call("0x3", "join", {strs({0, 3}, {})}, strs({0, 0}, {}));
    expect_call("empty cell", "join", {cell_of({0, 0}, {})}, cell_of({0, 0}, {}));
    expect_call("non-ASCII", "join", {row_of({u8(U"\u00E9"), u8(U"\u4E2D")}), str(u8(U"\u2013"))},
                one(u8(U"\u00E9\u2013\u4E2D")));
}

TEST(JoinTest, Errors) {
    const Value grid = strs({2, 3}, {"a", "d", "b", "e", "c", "f"});
    const std::string size = "join: size of delimiter array must match the size of str, with the join dimension reduced by one";
    const std::string dimension = "join: dimension must be a positive integer scalar";
    expect_failure("column delimiters", "join", {grid, strs({2, 1}, {"1", "2"})}, size, "Marvex:join:DelimiterSize");
    expect_failure("too many delimiters", "join", {grid, row_of({"1", "2", "3"})}, size, "Marvex:join:DelimiterSize");
    for (double bad : {0.0, 1.5, -1.0, kNaN})
        expect_failure("bad dimension", "join", {grid, num(bad)}, dimension, "Marvex:join:DimensionType");
    // With two texts after the grid, the last one stands where a dimension is expected, so the
    // failure is about the dimension.
    expect_failure("two delimiters", "join", {grid, str("a"), str("b")}, dimension, "Marvex:join:DimensionType");
    expect_failure("logical delimiter", "join", {grid, Value(true)},
                   "join: delimiter must be a string, character vector, string array, or cell array of character "
                   "vectors",
                   "Marvex:join:DelimiterType");
    const std::string input =
        "join: input must be a string array, string scalar, character array, or cell array of character vectors";
    expect_failure("number in cell", "join", {cell_of({1, 1}, {num(1)})}, input, "Marvex:join:InputType");
    // There are four arguments here, as in the too-many case below, but the unusable first
    // argument has to be reported before the count.
    expect_failure("number text before count", "join", {num(5), str("a"), str("b"), str("c")}, input,
                   "Marvex:join:InputType");
    expect_failure("too many", "join", {grid, str("a"), num(1), num(2)}, "join: too many input arguments",
                   "Marvex:join:ArgCount");
    expect_failure("no argument", "join", {}, "expected at least 1 args, got 0", nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing

namespace marvex_runtime::testing {
namespace {

TEST(StrjoinTest, RowsJoined) {
    // strjoin works along the rows: a 2x3 input gives one text per row in a 2x1 result.
    expect_call("rows", "strjoin", {strs({2, 3}, {"a", "d", "b", "e", "c", "f"}), chars(", ")},
                strs({2, 1}, {"a, b, c", "d, e, f"}));
    expect_call("one row", "strjoin", {strs({1, 3}, {"a", "b", "c"}), chars("-")}, strs({1, 1}, {"a-b-c"}));
    expect_call("scalar", "strjoin", {str("abc"), chars("-")}, strs({1, 1}, {"abc"}));
    // A char matrix counts as a single column of texts, so there is no gap for the delimiter and
    // the padded "a " keeps its space.
    expect_call("char rows", "strjoin", {char_rows({U"a ", U"bc"}), chars("-")}, strs({2, 1}, {"a ", "bc"}));
    expect_call("number delimiter", "strjoin", {strs({1, 2}, {"a", "b"}), num(5)}, strs({1, 1}, {"a5b"}));
    // Numbers and logicals are turned into text for the delimiter, whereas join rejects a logical
    // one.
    expect_call("logical delimiter", "strjoin", {strs({1, 2}, {"a", "b"}), Value(true)}, strs({1, 1}, {"atrueb"}));
    expect_call("empty delimiter", "strjoin", {strs({1, 2}, {"a", "b"}), chars("")}, strs({1, 1}, {"ab"}));
    // The C++ literal holds a backslash and an n, and both characters must reach the result
    // unchanged.
    expect_call("no escapes", "strjoin", {strs({1, 2}, {"a", "b"}), chars("\\n")}, strs({1, 1}, {"a\\nb"}));
    // A missing string is joined like ordinary text here, whereas join makes the whole slice
    // missing.
    expect_call("missing joined as text", "strjoin", {strs({1, 2}, {"<missing>", "b"}), chars("-")},
                strs({1, 1}, {"<missing>-b"}));
    expect_call("empty", "strjoin", {strs({0, 3}, {}), chars("-")}, strs({0, 0}, {}));
    // The first page holds a, b and the second c, d. Row 1 therefore continues from a to c, and
    // row 2 from b to d.
    expect_call("pages continue the columns", "strjoin",
                {strs({2, 1, 2}, {"a", "b", "c", "d"}), chars("-")}, strs({2, 1}, {"a-c", "b-d"}));
    expect_failure("string array delimiter", "strjoin", {str("a"), strs({1, 2}, {"a", "b"})},
                   "cannot convert string array to scalar string", nullptr);
    expect_failure("char without rows", "strjoin", {str("a"), char_block(0, 0, U"")},
                   "cannot convert multi-row char array to scalar string", nullptr);
    // The rest of this message is left open, so the test compares the prefix and checks that there
    // is no identifier.
    const Failure cell = failure_of(call("strjoin", {cell_of({1, 1}, {chars("a")}), chars("-")}));
    EXPECT_TRUE(cell.message.starts_with("cannot convert to string array: ")) << cell;
    EXPECT_EQ(cell.identifier, std::nullopt);
    expect_failure("one argument", "strjoin", {str("a")}, "expected 2 args, got 1", nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing
