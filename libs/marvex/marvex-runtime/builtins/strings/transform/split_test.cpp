// split by name.
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing::split_test {
namespace {

// Checks split by calling it by name with runtime values and comparing the whole result, or the
// message and identifier of the failure. The cases go from the piece rules for single texts to the
// shape and missing fill of arrays, then to a long text and a sweep over Unicode that exercise the
// fast scanning paths, and end with the errors. Expected arrays are listed column by column.
const std::string kMissing = "<missing>";

Value row_of(std::initializer_list<std::string_view> texts) {
    return strs({1, texts.size()}, texts);
}

TEST(SplitTest, WhiteSpaceAndDelimiters) {
    const Value no = Value(false), yes = Value(true);
    expect_call("white space runs", "split", {str("a b  c")}, row_of({"a", "b", "c"}));
    expect_call("ends dropped", "split", {str(" a ")}, row_of({"a"}));
    // Without collapsing, the empty stretches before the first space and after the last one are
    // pieces too.
    expect_call("ends kept", "split", {str(" a "), str("CollapseDelimiters"), no}, row_of({"", "a", ""}));
    expect_call("empty", "split", {str("")}, row_of({""}));
    // The whole run is one delimiter and both empty ends are dropped, so the single empty piece
    // comes from the rule that a text gives at least one.
    expect_call("only spaces", "split", {str("   ")}, row_of({""}));
    // Naming a space as the delimiter turns collapsing off: three delimiters bound four empty
    // pieces.
    expect_call("spaces with a delimiter", "split", {str("   "), str(" ")}, row_of({"", "", "", ""}));
    expect_call("adjacent delimiters", "split", {str("a,b,,c"), str(",")}, row_of({"a", "b", "", "c"}));
    expect_call("collapsed", "split", {str("a,b,,c"), str(","), str("CollapseDelimiters"), yes},
                row_of({"a", "b", "c"}));
    // The shorter delimiter is passed first, so this holds only if the list is reordered by
    // length.
    expect_call("longest first", "split", {str("a-b--c"), cell_of({1, 2}, {str("-"), chars("--")})},
                row_of({"a", "b", "c"}));
    expect_call("included", "split", {str("a--b"), str("-"), str("IncludeDelimiters"), yes},
                row_of({"a", "-", "", "-", "b"}));
    expect_call("included run", "split",
                {str("a--b"), str("-"), str("IncludeDelimiters"), yes, str("CollapseDelimiters"), yes},
                row_of({"a", "--", "b"}));
    // Collapsing drops the empty piece before the comma but not the comma itself.
    expect_call("leading delimiter included", "split",
                {str(",a"), str(","), str("IncludeDelimiters"), yes, str("CollapseDelimiters"), yes}, row_of({",", "a"}));
    // U+200B has no width but is not White_Space, so it stays inside its piece.
    expect_call("unicode white space", "split", {str(u8(U"a\u00A0b\u3000c\u200Bd"))},
                row_of({"a", "b", u8(U"c\u200Bd")}));
    expect_call("white space included", "split", {str("a b"), str("IncludeDelimiters"), yes}, row_of({"a", " ", "b"}));
    expect_call("repeated delimiter", "split", {str("a,b"), cell_of({1, 2}, {chars(","), chars(",")})},
                row_of({"a", "b"}));
    // The two letters share their first byte in UTF-8, 0xC3, so the scan stops there and must
    // reject the match on the second byte.
    expect_call("bytes, not case", "split", {str(u8(U"x\u00E9y")), str(u8(U"\u00C9"))}, row_of({u8(U"x\u00E9y")}));
    expect_call("delimiters with other first bytes", "split", {str("a,;b;c"), cell_of({1, 2}, {str(";"), str(",;")})},
                row_of({"a", "b", "c"}));
    // A byte that continues a character is no delimiter there, only where it stands alone.
    expect_call("continuation byte", "split", {str("x\xC3\xA9y\xA9z"), str("\xA9")}, row_of({"x\xC3\xA9y", "z"}));
    expect_call("option words", "split", {str("a b"), str(" collapsedelimiters "), str(" YES ")}, row_of({"a", "b"}));
    // A number counts as true when it differs from zero, which NaN does. Read as false, the option
    // would leave an empty piece in front of "a".
    for (const Value& v : {str("on"), num(1), num(2.5), num(kNaN)})
        expect_call("true values", "split", {str(" a"), str("CollapseDelimiters"), v}, row_of({"a"}));
}

TEST(SplitTest, Layouts) {
    expect_call("column", "split", {strs({2, 1}, {"a b", "c"})}, strs({2, 2}, {"a", "c", "b", kMissing}));
    // Each input column takes two output columns, so "c" starts at the third and the fill follows
    // it.
    expect_call("row", "split", {strs({1, 2}, {"a b", "c"})}, row_of({"a", "b", "c", kMissing}));
    expect_call("char matrix", "split", {char_rows({U"a b ", U"cd  "})}, strs({2, 2}, {"a", "cd", "b", kMissing}));
    expect_call("no rows", "split", {char_block(0, 0, U"")}, strs({0, 1}, {}));
    expect_call("empty string array", "split", {strs({0, 0}, {})}, strs({0, 0}, {}));
    expect_call("empty cell", "split", {cell_of({0, 0}, {})}, strs({0, 0}, {}));
    expect_call("cell", "split", {cell_of({1, 2}, {chars("x y"), str("z")})}, row_of({"x", "y", "z", kMissing}));
    expect_call("missing element", "split", {strs({2, 1}, {"<MISSING>", "a b"})},
                strs({2, 2}, {"<MISSING>", "a", kMissing, "b"}));
    expect_call("missing alone", "split", {str(kMissing)}, row_of({kMissing}));
    // Cut at "s", the missing text would fall apart; it stays whole, and "as" gives "a" and an
    // empty piece.
    expect_call("missing not divided", "split", {strs({2, 1}, {kMissing, "as"}), str("s")},
                strs({2, 2}, {kMissing, "a", kMissing, ""}));
    expect_call("pages fold into columns", "split", {strs({1, 1, 2}, {"a b", "c"})},
                row_of({"a", "b", "c", kMissing}));
}

// Long enough to be read many words at a time: pieces of several lengths, some ending in a
// character of two bytes, and a run of 2500 empty ones; joined back it is the text again.
TEST(SplitTest, LongText) {
    std::vector<std::string> pieces;
    std::string text;
    for (int i = 0; i < 3200; ++i) {
        // The text before piece 300 is 1958 bytes long, so bytes 2040 to 4079, the second batch of
        // 255 words in count_byte, are all commas. Each byte lane then reaches 255, the most it
        // can hold.
        const bool empty = i % 11 == 0 || (i >= 300 && i < 2800);
        std::string piece(empty ? 0 : i % 13, static_cast<char>('a' + i % 26));
        if (!empty && i % 17 == 0) piece += u8(U"\u00E9");
        // Commas stand only between pieces, and no piece contains one, so 3200 pieces give 3199
        // commas.
        text += i == 0 ? "" : ",";
        text += piece;
        pieces.push_back(std::move(piece));
    }
    const Value parts = strs({1, pieces.size()}, pieces);
    expect_call("parts", "split", {str(text), str(",")}, parts);
    expect_call("joined back", "join", {parts, str(",")}, strs({1, 1}, {text}));
}

// Every White_Space character divides the text, whatever byte its encoding begins with.
TEST(SplitTest, EveryWhiteSpaceCharacter) {
    std::string text = "x";
    std::vector<std::string> parts = {"x"};
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are skipped because they have no valid UTF-8 encoding.
        if ((c >= 0xD800 && c <= 0xDFFF) || !marvex_builtins::is_white_space(c)) continue;
        append_utf8(text, c);
        // The letter keeps neighbouring white space apart; otherwise collapsing would merge the
        // run and hide a character that fails to divide. A lead byte absent from the scan's table
        // would show up here as a missing piece.
        text += 'y';
        parts.emplace_back("y");
    }
    expect_call("white space", "split", {str(text)}, strs({1, parts.size()}, parts));
}

TEST(SplitTest, Errors) {
    const auto id = [](const char* what) { return std::string("Marvex:split:") + what; };
    expect_failure("option alone", "split", {str("a"), str("CollapseDelimiters")},
                   "split: name-value arguments must be supplied in pairs", id("NameValuePair"));
    // "Foo" also lacks a value, but the name is judged first.
    expect_failure("unknown name", "split", {str("a"), str(","), str("Foo")},
                   "split: unrecognized name-value argument; supported names are 'CollapseDelimiters' and "
                   "'IncludeDelimiters'",
                   id("UnknownName"));
    // The number is not valid text either; the option error wins because options are read first.
    expect_failure("unknown before bad text", "split", {num(1), str(","), str("Foo"), Value(true)},
                   "split: unrecognized name-value argument; supported names are 'CollapseDelimiters' and "
                   "'IncludeDelimiters'",
                   id("UnknownName"));
    // These are an unknown word, a complex number and a logical array of two elements, each
    // refused on a different path.
    for (const Value& v : {str("maybe"), Value(std::complex<double>(1, 1)), flags({1, 2}, {1, 0})})
        expect_failure("bad value", "split", {str("a"), str("IncludeDelimiters"), v},
                       "split: value for 'IncludeDelimiters' must be logical true or false", id("OptionValue"));
    expect_failure("empty delimiter", "split", {str("a"), str("")},
                   "split: delimiters must contain at least one character", id("EmptyDelimiter"));
    // A list with no entries and a list holding an empty entry fail separate checks with the same
    // error.
    expect_failure("empty cell delimiter", "split", {str("a"), cell_of({0, 0}, {})},
                   "split: delimiters must contain at least one character", id("EmptyDelimiter"));
    expect_failure("number delimiter", "split", {str("a"), num(1)},
                   "split: delimiter input must be a string scalar, string array, character array, or cell array of "
                   "character vectors",
                   id("DelimiterType"));
    expect_failure("number in delimiter cell", "split", {str("a"), cell_of({1, 1}, {num(1)})},
                   "split: cell array elements must be string scalars or character vectors", id("CellElement"));
    // The same error as for a delimiter cell, but raised while the texts are collected.
    expect_failure("number in text cell", "split", {cell_of({1, 1}, {num(1)})},
                   "split: cell array elements must be string scalars or character vectors", id("CellElement"));
    expect_failure("number text", "split", {num(1)},
                   "split: first argument must be a string scalar, string array, character array, or cell array of "
                   "character vectors",
                   id("InvalidInput"));
    expect_failure("no argument", "split", {}, "expected at least 1 args, got 0", nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing::split_test
