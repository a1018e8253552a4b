// pad by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Calls pad by name and compares the result or the failure message and identifier. The first test
// covers lengths, sides, fills and containers, including missing strings and empty arrays. The
// second covers how options are told apart when they are wrong, which error comes first when
// several apply, and the refusal of lengths that cannot fit in memory.
TEST(PadTest, LengthsSidesAndFills) {
    expect_call("alone", "pad", {str("abc")}, str("abc"));
    expect_call("right", "pad", {str("abc"), num(6)}, str("abc   "));
    expect_call("left", "pad", {str("abc"), num(6), str("left")}, str("   abc"));
    expect_call("both, extra on the right", "pad", {str("abc"), num(6), str("both")}, str(" abc  "));
    expect_call("never shortened", "pad", {str("abcdef"), num(3)}, str("abcdef"));
    // Without a length the target is the longest text, 4 here, so a gets three spaces.
    expect_call("common length", "pad", {strs({1, 2}, {"a", "abcd"})}, strs({1, 2}, {"a   ", "abcd"}));
    expect_call("missing apart", "pad", {strs({1, 2}, {"a", "<missing>"}), num(3)}, strs({1, 2}, {"a  ", "<missing>"}));
    // The upper-case spelling also counts as missing, so its nine characters are not filled up to
    // 12.
    expect_call("missing scalar", "pad", {str("<MISSING>"), num(12)}, str("<MISSING>"));
    expect_call("char matrix fill", "pad", {char_rows({U"ab", U"cd"}), num(4), chars("*")}, char_rows({U"ab**", U"cd**"}));
    expect_call("no rows", "pad", {char_block(0, 2, U""), num(5)}, char_block(0, 2, U""));
    // Three rows of width 0 grow to width 2, which needs six fill characters in total.
    expect_call("rows without columns", "pad", {char_block(3, 0, U""), num(2)}, char_block(3, 2, U"      "));
    // In a char array the same text is ordinary: nine characters plus one space make 10.
    expect_call("char missing padded", "pad", {chars("<missing>"), num(10)}, chars("<missing> "));
    // The char and str elements keep their kind, while the 1x1 string array inside the cell comes
    // back as a str.
    expect_call("cell", "pad", {cell_of({1, 3}, {chars("a"), str("bcd"), strs({1, 1}, {"e"})})},
                cell_of({1, 3}, {chars("a  "), str("bcd"), str("e  ")}));
    expect_call("empty cell", "pad", {cell_of({0, 2}, {})}, cell_of({0, 2}, {}));
    // The text is three characters in four bytes, so a target of 5 adds two fills and not one.
    expect_call("code points", "pad", {str(u8(U"a\u00F1b")), num(5), str(u8(U"\u00E9"))},
                str(u8(U"a\u00F1b\u00E9\u00E9")));
    expect_call("spaced direction", "pad", {str("x"), num(3), str(" Both ")}, str(" x "));
    expect_call("direction only", "pad", {strs({1, 2}, {"a", "abc"}), str("RIGHT")}, strs({1, 2}, {"a  ", "abc"}));
    // A lone space is read as a fill and not trimmed away. The target is then the length of x
    // itself, so nothing is added.
    expect_call("space is a fill", "pad", {str("x"), str(" ")}, str("x"));
    expect_call("negative zero", "pad", {str("x"), num(-0.0)}, str("x"));
    // Lies within the tolerance around a whole number, so it becomes length 0 and the text is left
    // as it is.
    expect_call("nearly zero", "pad", {str("x"), num(1e-20)}, str("x"));
    expect_call("int8", "pad", {str("x"), Value(IntValue(int8_t{3}))}, str("x  "));
}

TEST(PadTest, OptionErrors) {
    const auto id = [](const char* what) { return std::string("Marvex:pad:") + what; };
    const std::string direction = "pad: direction must be 'left', 'right', or 'both'";
    const std::string pad_char = "pad: padding character must be a string scalar or character vector containing one character";
    const std::string length = "pad: target length must be a non-negative integer scalar";
    expect_failure("length then word", "pad", {str("x"), num(3), str("xy")}, direction, id("Direction"));
    expect_failure("two characters", "pad", {str("x"), str("xy")}, pad_char, id("PadChar"));
    expect_failure("unknown word then fill", "pad", {str("x"), str("up"), str("*")}, "pad: unable to interpret input arguments",
                   id("ArgumentConfig"));
    // The direction is accepted, and the number after it is no text, so it fails as a fill.
    expect_failure("direction then number", "pad", {str("x"), str("left"), num(5)}, pad_char, id("PadChar"));
    expect_failure("text length", "pad", {str("x"), str("3"), str("left"), str("*")}, length, id("Length"));
    expect_failure("too many", "pad", {str("x"), num(1), num(2), num(3), num(4)}, "pad: too many input arguments",
                   id("ArgCount"));
    // Both arguments are wrong, and the option is the one reported because options are read first.
    expect_failure("options first", "pad", {num(5), str("xy")}, pad_char, id("PadChar"));
    expect_failure("number text", "pad", {num(5)},
                   "pad: first argument must be a string array, character array, or cell array of character vectors",
                   id("InvalidInput"));
    for (double bad : {2.5, -1.0, kNaN}) expect_failure("bad length", "pad", {str("x"), num(bad)}, length, id("Length"));
    // The letter and its combining accent are two code points. After a length, text that is
    // neither direction nor fill gives the direction error.
    expect_failure("combining fill", "pad", {str("x"), num(3), str(u8(U"e\u0301"))}, direction, id("Direction"));
    // A logical is not treated as a number, so it is tried as direction and fill and ends in the
    // fill error.
    expect_failure("logical", "pad", {str("x"), Value(true)}, pad_char, id("PadChar"));
    expect_failure("char matrix in cell", "pad", {cell_of({1, 1}, {char_rows({U"a", U"b"})})},
                   "pad: cell array elements must be string scalars or character vectors", id("CellElement"));
    expect_failure("nothing", "pad", {}, "expected at least 1 args, got 0", nullptr);
    // A target length that cannot fit in memory is refused before anything is written.
    expect_failure("huge length", "pad", {strs({1, 2}, {"x", "<missing>"}), Value(IntValue::i64(INT64_MAX))},
                   "pad: array of size [1, 9223372036854775807] is too large for memory", id("Length"));
    expect_failure("huge char length", "pad", {chars("x"), num(1e18)},
                   "pad: array of size [1, 1000000000000000000] is too large for memory", id("Length"));
    // The sole text is missing and will not be padded, so the memory check is skipped and the huge
    // length does no harm.
    expect_call("nothing to pad", "pad", {strs({1, 1}, {"<missing>"}), num(1e18)}, strs({1, 1}, {"<missing>"}));
}

}  // namespace
}  // namespace marvex_runtime::testing
