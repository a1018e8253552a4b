// strip by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

TEST(StripTest, DirectionsAndSets) {
    // Runs the cases for string and char input alike, which also shows that the result keeps the
    // kind of its input.
    for (const auto& make : {&str, &chars}) {
        expect_call("both", "strip", {make("  hello  ")}, make("hello"));
        expect_call("left", "strip", {make("  hello  "), chars("left")}, make("hello  "));
        expect_call("trailing", "strip", {make("  hello  "), str("trailing")}, make("  hello"));
        expect_call("set", "strip", {make("xxabxx"), chars("x")}, make("ab"));
        expect_call("right set", "strip", {make("xxabxx"), chars("right"), chars("x")}, make("xxab"));
        // Sets are compared exactly, unlike direction words, which ignore case.
        expect_call("case exact", "strip", {make("xxabxx"), chars("X")}, make("xxabxx"));
    }
    // The second argument is read as a direction although its letters occur in the text; as a set
    // it would have removed nothing, since the text begins and ends with blanks.
    expect_call("direction word wins", "strip", {str("  left  "), str("left")}, str("left  "));
    // Naming the direction turns "left" into a set. The first four letters all belong to it, and
    // the scan stops at "o" on one side and at "r" on the other.
    expect_call("three-argument letters", "strip", {str("leftover"), str("both"), str("left")}, str("over"));
    expect_call("spaced words", "strip", {str(" a "), str(" Both ")}, str("a"));
    expect_call("LEADING", "strip", {str(" a "), str("LEADING")}, str("a "));
    // A tab, a no-break space and an ideographic space all have the Unicode White_Space property.
    expect_call("unicode white space", "strip", {str(u8(U"\t\u00A0x\u3000"))}, str("x"));
    // The zero width space and the byte order mark lack that property, invisible as they are, and
    // stay.
    expect_call("not white space", "strip", {str(u8(U"\u200Bx\uFEFF"))}, str(u8(U"\u200Bx\uFEFF")));
    // An empty set in each container removes nothing; the blanks would disappear if it were taken
    // for an absent set.
    for (const Value& none : {str(""), strs({0, 0}, {}), cell_of({0, 0}, {})})
        expect_call("empty set", "strip", {str(" a "), none}, str(" a "));
    // Four arguments, three of them numbers, raise no error because the missing scalar returns
    // first.
    expect_call("missing unchecked", "strip", {str("<missing>"), num(1), num(2), num(3)}, str("<missing>"));
    // The set would strip the brackets from the marker if it were treated as text, as happens to
    // "<a>".
    expect_call("missing element", "strip", {strs({1, 2}, {"<MISSING>", "<a>"}), str("<>")},
                strs({1, 2}, {"<MISSING>", "a"}));
    expect_call("per element", "strip", {strs({1, 2}, {"xax", "yby"}), strs({1, 2}, {"x", "y"})},
                strs({1, 2}, {"a", "b"}));
    expect_call("per row", "strip", {char_rows({U"xax", U"yby"}), char_rows({U"x", U"y"})}, char_rows({U"a", U"b"}));
    // The middle element has no rows and comes back unchanged, but it still counts, so "zbz" is
    // paired with the third set.
    expect_call("per cell element", "strip",
                {cell_of({1, 3}, {chars("xa"), char_block(0, 2, U""), str("zbz")}),
                 cell_of({1, 3}, {chars("x"), chars("y"), chars("z")})},
                cell_of({1, 3}, {chars("a"), char_block(0, 2, U""), str("b")}));
    // Rows are stripped separately to "ab" and "c", then padded to the new width of 2, so the
    // trailing blank of "c " is padding.
    expect_call("char matrix padded", "strip", {char_rows({U" ab", U"c  "})}, char_rows({U"ab", U"c "}));
    // Two empty rows remain two rows, of width 0. With no rows at all, as in the next case, the
    // original width is kept.
    expect_call("all blank rows", "strip", {char_rows({U"  ", U"  "})}, char_block(2, 0, U""));
    expect_call("no rows", "strip", {char_block(0, 3, U"")}, char_block(0, 3, U""));
    // The 1-by-1 string array inside the cell comes out as a plain string.
    expect_call("cell", "strip", {cell_of({1, 2}, {chars(" a "), strs({1, 1}, {" b"})})},
                cell_of({1, 2}, {chars("a"), str("b")}));
}

TEST(StripTest, Errors) {
    const auto id = [](const char* what) { return std::string("Marvex:strip:") + what; };
    expect_failure("bad direction", "strip", {str("a"), str("up"), str("x")},
                   "strip: direction must be 'left', 'right', or 'both'", id("InvalidDirection"));
    // A number is no direction, so with two arguments it is tried as a set and the error speaks of
    // characters, not direction.
    expect_failure("number set", "strip", {str("a"), num(1)},
                   "strip: characters to remove must be a string array, character vector, or cell array of character "
                   "vectors",
                   id("InvalidCharacters"));
    // The set cell has the right size, so the size check passes and its second element causes the
    // failure.
    expect_failure("number in set cell", "strip", {strs({1, 2}, {"a", "b"}), cell_of({1, 2}, {chars("a"), num(1)})},
                   "strip: characters to remove must be a string array, character vector, or cell array of character "
                   "vectors",
                   id("InvalidCharacters"));
    expect_failure("count", "strip", {strs({1, 3}, {"a", "b", "c"}), strs({1, 2}, {"a", "b"})},
                   "strip: stripCharacters must be the same size as the input when supplying multiple values",
                   id("SizeMismatch"));
    // The counts agree at 2, so it is the shape comparison that refuses this one, whereas the case
    // above fails on the count.
    expect_failure("shape", "strip", {strs({1, 2}, {"a", "b"}), strs({2, 1}, {"a", "b"})},
                   "strip: stripCharacters must be the same size as the input when supplying multiple values",
                   id("SizeMismatch"));
    expect_failure("too many", "strip", {str("a"), str("both"), str("x"), str("y")}, "strip: too many input arguments",
                   id("ArgCount"));
    expect_failure("number", "strip", {num(1)},
                   "strip: first argument must be a string array, character array, or cell array of character vectors",
                   id("InvalidInput"));
    expect_failure("cell element", "strip", {cell_of({1, 1}, {num(1)})},
                   "strip: cell array elements must be string scalars or character vectors", id("CellElement"));
    // This failure is built from a message alone and not from the error table, so no identifier is
    // given here.
    expect_failure("nothing", "strip", {}, "expected at least 1 args, got 0", nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing
