// strcat by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

TEST(StrcatTest, KindsTrimmingAndExpansion) {
    expect_call("chars lose blanks", "strcat", {chars("a "), chars("b ")}, chars("ab"));
    expect_call("one char", "strcat", {chars("abc  ")}, chars("abc"));
    // The string keeps its trailing blank although the result also takes in a char argument, whose
    // own blank is dropped: trimming follows each input's kind, not the result's.
    expect_call("string keeps blank", "strcat", {str("a "), chars("b ")}, str("a b"));
    expect_call("tab, line feed, return", "strcat", {chars("a\t"), chars("b\n"), chars("c\r")}, chars("abc"));
    // Neither character is among the five that are trimmed, so the trim is narrower than Unicode
    // white space.
    expect_call("vertical tab and no-break space kept", "strcat", {chars("a\v"), chars(u8(U"b\u00A0"))},
                chars(u8(U"a\vb\u00A0")));
    expect_call("blanks only", "strcat", {chars("   "), chars("x")}, chars("x"));
    // The row "a " is trimmed before the join, so the blank in "ax " is new padding up to the
    // width of "bcx".
    expect_call("char rows padded", "strcat", {char_rows({U"a ", U"bc"}), chars("x")}, char_rows({U"ax ", U"bcx"}));
    expect_call("char rows with string", "strcat", {char_rows({U"a", U"b"}), str("x")}, strs({2, 1}, {"ax", "bx"}));
    // A 1-by-3 cell against a 2-by-1 char column expands to 2-by-3. The expected cells are listed
    // row by row, unlike string arrays, which are listed column by column.
    expect_call("cell row with char column", "strcat",
                {cell_of({1, 3}, {chars("a"), chars("b"), chars("c")}), char_rows({U"1", U"2"})},
                cell_of({2, 3}, {chars("a1"), chars("b1"), chars("c1"), chars("a2"), chars("b2"), chars("c2")}));
    // Inside a cell the trim still depends on the element: the char text loses its blanks and the
    // string keeps them, yet both come out as char rows.
    expect_call("cell char trimmed, string not", "strcat", {cell_of({1, 2}, {chars("b  "), str("b  ")}), chars("x")},
                cell_of({1, 2}, {chars("bx"), chars("b  x")}));
    // The marker is recognised in upper case and comes back in lower case, without the "b".
    expect_call("missing string", "strcat", {strs({1, 2}, {"<MISSING>", "a"}), str("b")},
                strs({1, 2}, {"<missing>", "ab"}));
    // The same marker in a cell is plain text and gets its suffix.
    expect_call("missing literal in cells", "strcat", {cell_of({1, 1}, {str("<missing>")}), chars("b")},
                cell_of({1, 1}, {chars("<missing>b")}));
    // No rows means a 0-by-1 operand, which absorbs the scalar. The char result is then 0-by-0,
    // while the string result below keeps 0-by-1.
    expect_call("no rows with char", "strcat", {char_block(0, 0, U""), chars("abc")}, char_block(0, 0, U""));
    expect_call("no rows with string", "strcat", {char_block(0, 0, U""), str("abc")}, strs({0, 1}, {}));
    // One row of zero width is still one element, so the result is a scalar and not empty.
    expect_call("1x0 is one empty text", "strcat", {chars(""), str("abc")}, str("abc"));
    expect_call("row with column", "strcat", {strs({1, 3}, {"a", "b", "c"}), strs({3, 1}, {"1", "2", "3"})},
                strs({3, 3}, {"a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2", "c3"}));
    expect_call("one cell element", "strcat", {cell_of({1, 1}, {chars("a")}), chars("b")},
                cell_of({1, 1}, {chars("ab")}));
}

TEST(StrcatTest, Errors) {
    // The message holds the general text followed by the detail from the shape check.
    expect_failure("mismatch", "strcat", {strs({1, 2}, {"a", "b"}), strs({1, 3}, {"a", "b", "c"})},
                   "strcat: array sizes are not compatible for broadcasting: strcat: size mismatch between inputs "
                   "(dimension 2 has lengths 2 and 3)",
                   "Marvex:strcat:SizeMismatch");
    expect_failure("number", "strcat", {chars("a"), num(1)},
                   "strcat: inputs must be strings, character arrays, or cell arrays of character vectors",
                   "Marvex:strcat:InvalidInput");
    // Both elements are refused by the same rule: one is not text, the other has more than one
    // row.
    for (const Value& element : {num(1), char_rows({U"a", U"b"})})
        expect_failure("cell element", "strcat", {cell_of({1, 1}, {element})},
                       "strcat: cell array elements must be character vectors or string scalars",
                       "Marvex:strcat:CellElement");
    expect_failure("nothing", "strcat", {}, "strcat: not enough input arguments", "Marvex:strcat:NotEnoughInputs");
}

}  // namespace
}  // namespace marvex_runtime::testing
