// lower, upper, strtrim and strrep by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Runs lower, upper, strtrim and strrep on strings, char matrices, string arrays and cells,
// comparing value, kind and shape. A result may be longer or shorter than its input, so many char
// cases check that rows are padded again to a common width. The missing string is the other
// recurring theme: it is special as a string but ordinary text as a char row. Failures are checked
// by message and identifier.
const std::string kMissing = "<missing>";

// Case mapping works on whole strings, not one character at a time: sharp s becomes "SS", the
// ligature becomes "FI", and the lower form of sigma depends on the letters around it.
TEST(CaseTest, FullMappings) {
    expect_call("accented", "lower", {str(u8(U"\u00C0BC"))}, str(u8(U"\u00E0bc")));
    expect_call("sharp s", "upper", {str(u8(U"stra\u00DFe"))}, str("STRASSE"));
    expect_call("ligature", "upper", {str(u8(U"\uFB01x"))}, str("FIX"));
    // Sigma becomes the final form only when it ends a word after another letter. Alone, or before
    // a letter as in the next two cases, it becomes the ordinary small sigma.
    expect_call("final sigma", "lower", {str(u8(U"\u039F\u0394\u039F\u03A3"))}, str(u8(U"\u03BF\u03B4\u03BF\u03C2")));
    expect_call("lone sigma", "lower", {str(u8(U"\u03A3"))}, str(u8(U"\u03C3")));
    expect_call("sigma before a letter", "lower", {str(u8(U"\u03A3\u0391"))}, str(u8(U"\u03C3\u03B1")));
    // Lowering this one character yields "i" and a combining dot, so a 1-by-1 char comes back as
    // 1-by-2.
    expect_call("dotted I widens a char row", "lower", {chars(u8(U"\u0130"))}, char_block(1, 2, U"i\u0307"));
    // The first row grows to "SS", so the second is padded to "A " to keep the matrix rectangular.
    expect_call("char matrix widened", "upper", {char_rows({U"\u00DF", U"a"})}, char_block(2, 2, U"SSA "));
    expect_call("char matrix never narrower", "lower", {char_rows({U"AB", U"CD"})}, char_rows({U"ab", U"cd"}));
    expect_call("missing kept", "upper", {str(kMissing)}, str(kMissing));
    // Any letter case of the marker counts as missing in a string and comes back in lower case, so
    // upper does not turn it into "<MISSING>". The char row below is mapped like any other text.
    expect_call("missing normalised", "upper", {str("<MISSING>")}, str(kMissing));
    expect_call("missing normalised by lower", "lower", {str("<Missing>")}, str(kMissing));
    expect_call("char row is text", "upper", {chars("<missing>")}, chars("<MISSING>"));
    expect_call("empty string", "lower", {str("")}, str(""));
    expect_call("0x5 char", "upper", {char_block(0, 5, U"")}, char_block(0, 5, U""));
    expect_call("3x0 char", "upper", {char_block(3, 0, U"")}, char_block(3, 0, U""));
    expect_call("string array", "upper", {strs({2, 1}, {"ab", "<missing>"})}, strs({2, 1}, {"AB", "<missing>"}));
    expect_call("cell", "lower", {cell_of({1, 3}, {chars("ABC"), str("DeF"), strs({1, 1}, {"X"})})},
                cell_of({1, 3}, {chars("abc"), str("def"), str("x")}));
    expect_call("3-D cell", "upper",
                {Value(*make_cell_array_handles({chars("a"), chars("b")}, {1, 1, 2}))},
                Value(*make_cell_array_handles({chars("A"), chars("B")}, {1, 1, 2})));
    expect_call("empty string array", "lower", {strs({0, 3}, {})}, strs({0, 3}, {}));
}

TEST(CaseTest, Errors) {
    const std::string element = "upper: cell array elements must be string scalars or character vectors";
    // One bad element fails the whole call, even after a good one.
    expect_failure("number in cell", "upper", {cell_of({1, 2}, {chars("a"), num(42)})}, element,
                   "Marvex:upper:CellElement");
    expect_failure("char matrix in cell", "upper", {cell_of({1, 1}, {char_rows({U"a", U"b"})})}, element,
                   "Marvex:upper:CellElement");
    // A string array inside a cell is accepted only with exactly one element; the 1-by-1 case in
    // FullMappings passes.
    expect_failure("two strings in cell", "upper", {cell_of({1, 1}, {strs({1, 2}, {"a", "b"})})}, element,
                   "Marvex:upper:CellElement");
    expect_failure("number", "lower", {num(5)},
                   "lower: first argument must be a string array, character array, or cell array of character vectors",
                   "Marvex:lower:InvalidInput");
    expect_failure("struct", "lower", {a_struct()},
                   "lower: first argument must be a string array, character array, or cell array of character vectors",
                   "Marvex:lower:InvalidInput");
    expect_failure("no argument", "lower", {}, "expected 1 args, got 0", nullptr);
    expect_failure("two arguments", "upper", {str("a"), str("b")}, "expected 1 args, got 2", nullptr);
}

// The 25 White_Space code points, and neighbours that are not.
TEST(StrtrimTest, WhiteSpaceSet) {
    const std::u32string spaces =
        U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
        U"\u2028\u2029\u202F\u205F\u3000";
    // Guards the list itself, since a code point lost from the literal would otherwise just go
    // untested.
    ASSERT_EQ(spaces.size(), 25u);
    for (char32_t c : spaces) {
        const std::string s = u8(std::u32string(1, c));
        // One input covers three positions: the character must go from both ends and stay between
        // "x" and "y".
        expect_call("white space", "strtrim", {str(s + "x" + s + "y" + s)}, str("x" + s + "y"));
    }
    // The explicit length is needed because the literal starts with U+0000. Without it the string
    // would end there, and the loop would run over nothing.
    for (char32_t c : std::u32string(U"\u0000\u001C\u001F\u180E\u200B\u2060\uFEFF", 7)) {
        const std::string s = u8(std::u32string(1, c));
        expect_call("not white space", "strtrim", {str(s + "x")}, str(s + "x"));
    }
}

TEST(StrtrimTest, Containers) {
    expect_call("inner space stays", "strtrim", {str("  hello world\t\n")}, str("hello world"));
    expect_call("only spaces", "strtrim", {str("   ")}, str(""));
    expect_call("missing", "strtrim", {str(kMissing)}, str(kMissing));
    // Trimming exposes the marker, and the result equals the missing string.
    expect_call("spaced missing", "strtrim", {str(" <missing> ")}, str(kMissing));
    expect_call("char matrix", "strtrim", {char_rows({U" ab  ", U"  cde"})}, char_rows({U"ab ", U"cde"}));
    // The tab is trimmed as white space, then the row is padded back to width 2 with a space, so
    // the width stays and the character changes.
    expect_call("tab becomes pad", "strtrim", {char_rows({U"a\t", U"bb"})}, char_rows({U"a ", U"bb"}));
    // Each row trims to nothing, so the width falls to 0 while the three rows remain.
    expect_call("blank matrix", "strtrim", {char_rows({U"    ", U"    ", U"    "})}, char_block(3, 0, U""));
    expect_call("0x3 char", "strtrim", {char_block(0, 3, U"")}, char_block(0, 3, U""));
    expect_call("2x0 char", "strtrim", {char_block(2, 0, U"")}, char_block(2, 0, U""));
    expect_call("string array", "strtrim", {strs({2, 2}, {" a", "b ", " c ", "d"})}, strs({2, 2}, {"a", "b", "c", "d"}));
    expect_call("cell", "strtrim",
                {cell_of({1, 4}, {chars(" a "), str("  b"), strs({1, 1}, {"c "}), char_block(0, 3, U"")})},
                cell_of({1, 4}, {chars("a"), str("b"), str("c"), char_block(0, 3, U"")}));
    expect_failure("two strings in cell", "strtrim", {cell_of({1, 1}, {strs({1, 2}, {"a", "b"})})},
                   "strtrim: cell array elements must be string scalars or character vectors",
                   "Marvex:strtrim:CellElement");
    expect_failure("logical", "strtrim", {Value(true)},
                   "strtrim: first argument must be a string array, character array, or cell array of character "
                   "vectors",
                   "Marvex:strtrim:InvalidInput");
}

TEST(StrrepTest, Replacement) {
    // Matches are taken from left to right without overlap: the first two letters become "b" and
    // the third has no partner.
    expect_call("non-overlapping", "strrep", {str("aaa"), str("aa"), str("b")}, str("ba"));
    expect_call("twice", "strrep", {str("aaaa"), str("aa"), str("b")}, str("bb"));
    expect_call("delete", "strrep", {str("abcabc"), str("bc"), str("")}, str("aa"));
    // An empty old text matches before each character and once at the end, so three characters
    // receive four insertions.
    expect_call("empty old", "strrep", {str("abc"), str(""), str("-")}, str("-a-b-c-"));
    // Insertion goes by character. Going by byte would split these two characters, which take five
    // bytes in UTF-8.
    expect_call("empty old, wide characters", "strrep", {str(u8(U"\u00E9\u4E2D")), str(""), str("-")},
                str(u8(U"-\u00E9-\u4E2D-")));
    expect_call("empty text, empty old", "strrep", {str(""), str(""), str("x")}, str("x"));
    // An empty char array stays as it is, unlike the empty string above, which receives one
    // insertion.
    expect_call("0x0 char unchanged", "strrep", {char_block(0, 0, U""), chars(""), chars("x")}, char_block(0, 0, U""));
    expect_call("1x0 char unchanged", "strrep", {chars(""), chars(""), chars("x")}, chars(""));
    expect_call("char text, string patterns", "strrep", {chars("hello"), str("l"), str("L")}, chars("heLLo"));
    expect_call("one-element string array old", "strrep", {str("abc"), strs({1, 1}, {"b"}), str("x")}, str("axc"));
    // A missing string is returned with its own spelling, neither edited nor put in lower case as
    // upper and lower do.
    expect_call("missing kept", "strrep", {str("<MISSING>"), str("M"), str("x")}, str("<MISSING>"));
    expect_call("char missing edited", "strrep", {chars("<missing>"), chars("m"), chars("M")}, chars("<Missing>"));
    expect_call("missing as old is text", "strrep", {str("a<missing>b"), str(kMissing), str("-")}, str("a-b"));
    expect_call("char matrix widened", "strrep", {char_rows({U"ab", U"cd"}), chars("a"), chars("xyz")},
                char_rows({U"xyzb", U"cd  "}));
    // Deleting spaces shortens the first row to "ab", but "cde" still sets the width at 3, so
    // padding puts the space back.
    expect_call("char matrix re-padded", "strrep", {char_rows({U"ab ", U"cde"}), chars(" "), chars("")},
                char_rows({U"ab ", U"cde"}));
    // Unlike upper and strtrim, strrep accepts char matrices and longer string arrays as cell
    // elements. The second row "bb" becomes empty and is padded to one space.
    expect_call("cell keeps kinds", "strrep",
                {cell_of({1, 3}, {str("abc"), char_rows({U"ab", U"bb"}), strs({1, 2}, {"b", "c"})}), str("b"), str("")},
                cell_of({1, 3}, {str("ac"), char_rows({U"a", U" "}), strs({1, 2}, {"", "c"})}));
    expect_call("empty string array", "strrep", {strs({0, 2}, {}), str("a"), str("b")}, strs({0, 2}, {}));
}

TEST(StrrepTest, Errors) {
    // Only old and new must share a type; the text may differ from them, as with the char text and
    // string patterns above.
    expect_failure("families differ", "strrep", {str("abc"), str("a"), chars("b")},
                   "strrep: old and new must be the same data type", "Marvex:strrep:PatternMismatch");
    expect_failure("number text", "strrep", {num(5), str("a"), str("b")},
                   "strrep: first argument must be a string array, character array, or cell array of character "
                   "vectors",
                   "Marvex:strrep:InvalidInput");
    // Both the text and old are numbers here, and the error names old, so the patterns are checked
    // before the text.
    expect_failure("number old", "strrep", {num(5), num(5), str("b")},
                   "strrep: old and new must be string scalars or character vectors", "Marvex:strrep:PatternType");
    expect_failure("two-element old", "strrep", {str("abc"), strs({1, 2}, {"a", "b"}), str("b")},
                   "strrep: old and new must be string scalars or character vectors", "Marvex:strrep:PatternType");
    expect_failure("number in cell", "strrep", {cell_of({1, 2}, {str("a"), num(1)}), str("a"), str("b")},
                   "strrep: cell array elements must be string scalars or character vectors",
                   "Marvex:strrep:CellElement");
    expect_failure("two arguments", "strrep", {str("a"), str("b")}, "expected 3 args, got 2", nullptr);
    // A result of 1e12 characters is refused before it is built.
    const std::string a(1000000, 'a'), b(1000000, 'b');
    expect_failure("too large", "strrep", {chars(a), chars("a"), chars(b)},
                   "strrep: array of size [1, 1000000000000] is too large for memory", "Marvex:strrep:InternalError");
    // With an empty old text there are 1000001 insertions of 1000000 characters plus the original
    // 1000000, which gives the 1000002000000 in the message.
    expect_failure("too large, empty old", "strrep", {str(a), str(""), str(b)},
                   "strrep: array of size [1, 1000002000000] is too large for memory", "Marvex:strrep:InternalError");
    // The size reported is that of the element's own result, not of the cell.
    expect_failure("too large in a cell", "strrep", {cell_of({1, 2}, {str("x"), chars(a)}), chars("a"), chars(b)},
                   "strrep: array of size [1, 1000000000000] is too large for memory", "Marvex:strrep:InternalError");
}

}  // namespace
}  // namespace marvex_runtime::testing
