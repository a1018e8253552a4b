// startsWith, endsWith, contains and strfind by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing::search_test {
namespace {

// In a string value this text stands for the missing string, while in a char row it is plain text.
const std::string kMissing = "<missing>";

Value pats(std::initializer_list<std::string_view> texts) {
    return strs({1, texts.size()}, texts);
}

// Patterns form one pool: an element is true as soon as one of them matches, and the shape of the
// pattern argument has no influence on the shape of the result.
TEST(PatternSearchTest, AnyPatternInTheTextsShape) {
    // An empty pattern matches at the start, at the end and inside of a present text, even an
    // empty one.
    expect_call("empty prefix", "startsWith", {str("abc"), str("")}, flag(true));
    expect_call("empty suffix", "endsWith", {str("abc"), str("")}, flag(true));
    expect_call("empty in empty", "contains", {str(""), str("")}, flag(true));
    expect_call("absent", "contains", {str("abc"), str("d")}, flag(false));
    expect_call("scalar text, two patterns", "contains", {str("abc"), pats({"a", "x"})}, flag(true));
    expect_call("scalar text, no pattern matches", "contains", {str("abc"), pats({"x", "y"})}, flag(false));
    expect_call("texts against pattern list", "contains", {strs({1, 2}, {"abc", "xyz"}), pats({"a", "q"})},
                flags({1, 2}, {1, 0}));
    // Sizes 3 and 2 could not be paired element by element, which shows the pooling: "ab" starts
    // with neither "c" nor "e", "cd" starts with "c" and "ef" with "e".
    expect_call("column texts, cell patterns", "startsWith",
                {strs({3, 1}, {"ab", "cd", "ef"}), cell_of({2, 1}, {chars("c"), str("e")})}, flags({3, 1}, {0, 1, 1}));
    // With no patterns there is nothing to match, so the answer is false in the shape of the
    // texts, not an error or an empty result.
    expect_call("empty cell of patterns", "contains", {str("abc"), cell_of({0, 0}, {})}, flag(false));
    expect_call("empty string array of patterns", "contains", {strs({1, 2}, {"a", "b"}), strs({0, 0}, {})},
                flags({1, 2}, {0, 0}));
    expect_call("char array without rows as patterns", "endsWith", {str("abc"), char_block(0, 3, U"")}, flag(false));
    // A missing pattern is skipped, and the others still count.
    expect_call("missing pattern ignored", "contains", {str("abc"), pats({kMissing, "b"})}, flag(true));
    expect_call("missing and empty pattern", "contains", {str("abc"), pats({kMissing, ""})}, flag(true));
    expect_call("only missing pattern", "contains", {str("abc"), str(kMissing)}, flag(false));
    // A missing text matches nothing, not even the empty pattern; the capitals show that the
    // marker is recognised in other case too.
    expect_call("missing text", "startsWith", {str("<MISSING>"), str("")}, flag(false));
    expect_call("char row missing is text", "contains", {chars("<missing>"), chars("miss")}, flag(true));
    // Each row is one text, giving a 2-by-1 result. The trailing blank stays, so "ab " does not
    // end in "ab" but "cab" does.
    expect_call("char matrix rows keep blanks", "endsWith", {char_rows({U"ab ", U"cab"}), chars("ab")},
                flags({2, 1}, {0, 1}));
    // cell_of lists elements by rows and flags by columns: the first column holds "a1" and "a2",
    // hence the two leading ones.
    expect_call("2x3 cell column-major", "startsWith",
                {cell_of({2, 3}, {chars("a1"), chars("b1"), chars("c1"), chars("a2"), chars("b2"), chars("c2")}),
                 chars("a")},
                flags({2, 3}, {1, 1, 0, 0, 0, 0}));
    expect_call("empty cell text", "contains", {cell_of({0, 0}, {}), str("a")}, flags({0, 0}, {}));
    // A char array without rows holds no texts, and one result per row makes that 0-by-1 rather
    // than 0-by-0.
    expect_call("char without rows", "contains", {char_block(0, 0, U""), str("a")}, flags({0, 1}, {}));
    expect_call("non-ASCII substring", "contains", {str(u8(U"h\u00E9llo")), str(u8(U"\u00E9l"))}, flag(true));
}

TEST(PatternSearchTest, IgnoreCase) {
    expect_call("ascii", "contains", {str("ABC"), str("b"), str("IgnoreCase"), Value(true)}, flag(true));
    expect_call("case matters by default", "contains", {str("ABC"), str("b")}, flag(false));
    // A single third argument is the flag itself, without the option name, and may be a word or a
    // number.
    expect_call("positional on", "startsWith", {str("Abc"), str("a"), str("on")}, flag(true));
    expect_call("positional 1", "startsWith", {str("Abc"), str("a"), num(1)}, flag(true));
    // Option names ignore case, and value words ignore both case and surrounding blanks. Names are
    // not trimmed, as the error cases below show.
    expect_call("lower-case name and word", "startsWith", {str("Abc"), str("a"), str("ignorecase"), str(" TRUE ")},
                flag(true));
    expect_call("last pair wins", "contains",
                {str("ABC"), str("b"), str("IgnoreCase"), Value(true), str("IgnoreCase"), Value(false)}, flag(false));
    // Fits a comparison of lower-case forms: U+00DF is its own lower case, whereas upper-casing
    // would turn it into "SS" and make this match.
    expect_call("sharp s is not ss", "startsWith",
                {str(u8(U"Stra\u00DFe")), str("STRASSE"), str("IgnoreCase"), Value(true)}, flag(false));
    expect_call("STRASSE", "startsWith", {str("STRASSE"), str("strasse"), str("IgnoreCase"), Value(true)}, flag(true));
    // In full lower-casing a capital sigma at the end of a word becomes the final form U+03C2,
    // which is the one in the pattern.
    expect_call("final sigma", "endsWith",
                {str(u8(U"\u039C\u0388\u0393\u0391\u03A3")), str(u8(U"\u03B1\u03C2")), str("IgnoreCase"), Value(true)},
                flag(true));
    // U+0130 lower-cases to two code points, i and U+0307, so one character of text satisfies a
    // pattern of two.
    expect_call("dotted capital I", "contains", {str(u8(U"\u0130")), str(u8(U"i\u0307")), str("IgnoreCase"), num(1)},
                flag(true));
    // Any nonzero integer should count as true, so 2 is used rather than 1.
    expect_call("Int flag", "contains", {str("AB"), str("a"), str("IgnoreCase"), Value(IntValue(int8_t{2}))},
                flag(true));
}

TEST(PatternSearchTest, Errors) {
    const char* const option = "Marvex:startsWith:InvalidOption";
    expect_failure("flag name alone", "startsWith", {str("a"), str("a"), str("IgnoreCase")},
                   "startsWith: expected a value after 'IgnoreCase'; provide true or false", option);
    expect_failure("two numbers", "endsWith", {str("a"), str("a"), str("IgnoreCase"), row({1, 0})},
                   "endsWith: option values must be scalar numeric values (received 2 elements)",
                   "Marvex:endsWith:InvalidOption");
    // NaN is numeric and scalar but neither true nor false, so it gets its own message instead of
    // counting as nonzero.
    expect_failure("NaN", "endsWith", {str("a"), str("a"), str("IgnoreCase"), num(kNaN)},
                   "endsWith: invalid numeric value for 'IgnoreCase'; expected a finite scalar",
                   "Marvex:endsWith:InvalidOption");
    expect_failure("two logicals", "contains", {str("a"), str("a"), str("IgnoreCase"), flags({1, 2}, {1, 0})},
                   "contains: option values must be scalar logicals (received 2 elements)",
                   "Marvex:contains:InvalidOption");
    expect_failure("unknown option", "contains", {str("a"), str("a"), str("Foo"), Value(true)},
                   "contains: unknown option 'Foo'; supported option is 'IgnoreCase'", "Marvex:contains:InvalidOption");
    expect_failure("names are not trimmed", "contains", {str("a"), str("a"), str(" IgnoreCase"), Value(true)},
                   "contains: unknown option ' IgnoreCase'; supported option is 'IgnoreCase'",
                   "Marvex:contains:InvalidOption");
    expect_failure("bad word", "contains", {str("a"), str("a"), str("IgnoreCase"), str("yes")},
                   "contains: invalid value 'yes' for 'IgnoreCase'; expected true or false",
                   "Marvex:contains:InvalidOption");
    expect_failure("cell value", "contains", {str("a"), str("a"), str("IgnoreCase"), cell_of({1, 1}, {num(1)})},
                   "contains: option values must be logical scalars", "Marvex:contains:InvalidOption");
    // Three trailing arguments cannot form pairs. The text is wrong as well, so this fixes the
    // order: options are checked before the first argument.
    expect_failure("odd options before bad text", "contains", {num(5), str("a"), Value(true), Value(true), Value(true)},
                   "contains: expected name-value pairs after the pattern argument (e.g., 'IgnoreCase', true)",
                   "Marvex:contains:InvalidOption");
    expect_failure("number text", "contains", {num(5), str("a")},
                   "contains: first argument must be text (string array, character array, or cell array of character "
                   "vectors)",
                   "Marvex:contains:InvalidInput");
    expect_failure("number pattern", "startsWith", {str("a"), num(5)},
                   "startsWith: pattern must be text (string array, character array, or cell array of character "
                   "vectors)",
                   "Marvex:startsWith:InvalidInput");
    expect_failure("cell element", "endsWith", {cell_of({1, 1}, {num(1)}), str("a")},
                   "endsWith: cell array elements must be character vectors or string scalars",
                   "Marvex:endsWith:InvalidInput");
    // The message lacks the "contains:" prefix of the cases above, and nullptr stands where they
    // give an identifier.
    expect_failure("one argument", "contains", {str("a")}, "expected at least 2 args, got 1", nullptr);
}

TEST(StrfindTest, PositionsAndOutputs) {
    // No match is a 1-by-0 row, not a 0-by-0 array.
    const Value none = tensor({1, 0}, {});
    expect_call("two matches", "strfind", {str("abcab"), str("ab")}, row({1, 4}));
    // The search goes on one character after each start, not after each end, so "aa" is found
    // three times.
    expect_call("overlapping", "strfind", {str("aaaa"), str("aa")}, row({1, 2, 3}));
    expect_call("longer pattern", "strfind", {str("abc"), str("abcd")}, none);
    // An empty pattern matches before each character and after the last, giving length + 1
    // positions.
    expect_call("empty pattern", "strfind", {str("abc"), str("")}, row({1, 2, 3, 4}));
    expect_call("empty in empty", "strfind", {str(""), str("")}, row({1}));
    expect_call("empty text", "strfind", {str(""), str("a")}, none);
    // Positions count characters from 1. The e-acute takes two bytes, so byte positions would be 4
    // and 5.
    expect_call("character positions", "strfind", {str(u8(U"h\u00E9llo")), str("l")}, row({3, 4}));
    expect_call("after wide characters", "strfind", {str(u8(U"\u4E2D\u6587\u4E2Dx")), str(u8(U"\u4E2D"))},
                row({1, 3}));
    expect_call("empty pattern counts characters", "strfind", {str(u8(U"\u00E9\u00E9")), str("")}, row({1, 2, 3}));
    expect_call("case-sensitive", "strfind", {str("abc"), str("B")}, none);
    expect_call("missing text", "strfind", {str(kMissing), str("m")}, none);
    expect_call("missing pattern", "strfind", {str("abc"), str(kMissing)}, none);
    // A cell on either side makes the result a cell, even for a single text and pattern.
    expect_call("cell text", "strfind", {cell_of({1, 1}, {chars("abc")}), chars("b")}, cell_of({1, 1}, {row({2})}));
    expect_call("cell pattern", "strfind", {chars("abc"), cell_of({1, 1}, {chars("b")})}, cell_of({1, 1}, {row({2})}));
    expect_call("string row", "strfind", {strs({1, 2}, {"ab", "cb"}), str("b")}, cell_of({1, 2}, {row({2}), row({2})}));
    // Unlike contains, strfind pairs texts with patterns under expansion: texts run down the rows
    // and patterns across the columns, so "ab" gives 1 and 2, and "ba" gives 2 and 1.
    expect_call("pairs under expansion", "strfind", {strs({2, 1}, {"ab", "ba"}), strs({1, 2}, {"a", "b"})},
                cell_of({2, 2}, {row({1}), row({2}), row({2}), row({1})}));
    expect_call("char matrix", "strfind", {char_rows({U"ab", U"bb", U"ca"}), chars("b")},
                cell_of({3, 1}, {row({2}), row({1, 2}), none}));
    expect_call("forced cell", "strfind", {chars("abc"), chars("b"), chars("ForceCellOutput"), Value(true)},
                cell_of({1, 1}, {row({2})}));
    // Switching the option off leaves the usual choice in place, here a plain row.
    expect_call("forced off", "strfind", {chars("abc"), chars("b"), chars("forcecelloutput"), chars("off")}, row({2}));
    expect_call("no rows", "strfind", {char_block(0, 0, U""), chars("b")}, cell_of({0, 1}, {}));
    // The second page becomes columns 3 and 4. strs fills by columns while cell_of lists by rows,
    // so the first expected row answers "a", "ab", "x", "aa" and the second "b", "ba", "xa", "b".
    expect_call("3-D folds into 2-D", "strfind",
                {strs({2, 2, 2}, {"a", "b", "ab", "ba", "x", "xa", "aa", "b"}), str("a")},
                cell_of({2, 4}, {row({1}), row({1}), row({}), row({1, 2}), none, row({2}), row({2}), none}));
}

// Texts past a few hundred bytes take the two-way search; the answers are the same.
TEST(StrfindTest, LongTexts) {
    const std::string head(300, 'a');
    const std::string text = head + "b" + u8(U"\u00E9") + "aab";  // characters 301..305: b, e-acute, a, a, b
    // The first match takes the last two of the 300 leading a's and the b at 301; the second
    // starts just after the e-acute at 302.
    expect_call("found after wide character", "strfind", {str(text), str("aab")}, row({299, 303}));
    // One copy is 305 characters but 306 bytes, so the second match is at 305 + 301 = 606;
    // counting bytes would give 607.
    expect_call("overlapping", "strfind", {str(text + text), str(u8(U"b\u00E9"))}, row({301, 606}));
    expect_call("contains", "contains", {str(text), str(u8(U"\u00E9aa"))}, flag(true));
    // The first b is followed by the e-acute and the last one ends the text, so "ba" never occurs.
    expect_call("absent", "contains", {str(text), str("ba")}, flag(false));
}

TEST(StrfindTest, Errors) {
    const char* const option = "Marvex:strfind:InvalidOption";
    // Here a lone third argument is not taken as a flag, unlike in startsWith, because the option
    // must come as a name and a value.
    expect_failure("positional flag", "strfind", {chars("abc"), chars("b"), Value(true)},
                   "strfind: expected name-value pairs after the pattern (e.g., 'ForceCellOutput', true)", option);
    expect_failure("IgnoreCase", "strfind", {chars("abc"), chars("b"), chars("IgnoreCase"), Value(true)},
                   "strfind: unknown option 'IgnoreCase'; supported option is 'ForceCellOutput'", option);
    expect_failure("infinite", "strfind", {chars("abc"), chars("b"), chars("ForceCellOutput"), num(kInf)},
                   "strfind: option values must be finite numeric scalars", option);
    expect_failure("struct value", "strfind", {chars("abc"), chars("b"), chars("ForceCellOutput"), a_struct()},
                   "strfind: option values must be logical or numeric scalars", option);
    // Pairing needs equal lengths or a length of 1 in each dimension; 3 against 2 is neither. The
    // pooled searches accept these same sizes.
    expect_failure("mismatch", "strfind", {strs({3, 1}, {"a", "b", "c"}), strs({2, 1}, {"a", "b"})},
                   "strfind: size mismatch between inputs (dimension 1 has lengths 3 and 2)",
                   "Marvex:strfind:ShapeMismatch");
    expect_failure("number", "strfind", {num(1), chars("b")},
                   "strfind: first argument must be text (string array, character array, or cell array of character "
                   "vectors)",
                   "Marvex:strfind:InvalidInput");
}

}  // namespace
}  // namespace marvex_runtime::testing::search_test
