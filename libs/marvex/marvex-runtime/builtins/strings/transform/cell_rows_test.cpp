// The char rows of the transforms worked on their characters: the same rows as through UTF-8,
// characters that are no scalar value included (their encoding is U+FFFD), rows left as they are
// kept, and cells large enough for blocks of their own.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// A 1-by-n char row of the characters as they are, whether scalar values or not.
Value row(std::u32string chars) {
    const uint64_t n = chars.size();
    return char_block(1, n, std::move(chars));
}

// Each row as the lone element of a cell and as a char row of its own.
void expect_rows(std::string_view label, std::string_view name, const Value& in, std::initializer_list<Value> more,
                 const Value& out) {
    std::vector<Value> in_cell{cell_of({1, 1}, {in})};
    std::vector<Value> plain{in};
    in_cell.insert(in_cell.end(), more.begin(), more.end());
    plain.insert(plain.end(), more.begin(), more.end());
    auto got = call(name, in_cell, 1);
    ASSERT_TRUE(got) << label << ": " << got.error().message;
    EXPECT_EQ(*got, cell_of({1, 1}, {out})) << label << " in a cell";
    got = call(name, plain, 1);
    ASSERT_TRUE(got) << label << ": " << got.error().message;
    EXPECT_EQ(*got, out) << label;
}

TEST(CellRowsTest, CaseMappings) {
    expect_rows("ascii", "upper", chars("the fox 42"), {}, chars("THE FOX 42"));
    expect_rows("ascii lower", "lower", chars("The FOX"), {}, chars("the fox"));
    expect_rows("sharp s widens", "upper", chars(u8(U"stra\u00DFe")), {}, chars("STRASSE"));
    expect_rows("final sigma", "lower", chars(u8(U"\u039F\u03A3 A")), {}, chars(u8(U"\u03BF\u03C2 a")));
    expect_rows("changed row with a surrogate", "upper", row(U"\xD800" U"a"), {}, row(U"\uFFFDA"));
    expect_rows("unchanged row with a surrogate", "upper", row(U"\xD800" U"A"), {}, row(U"\xD800" U"A"));
    expect_rows("beyond U+10FFFF", "lower", row({char32_t{0x110000}, U'B'}), {}, row(U"\uFFFDb"));
    expect_rows("empty row", "upper", chars(""), {}, chars(""));
}

TEST(CellRowsTest, Trimming) {
    expect_rows("ascii", "strtrim", chars("  a b \t"), {}, chars("a b"));
    expect_rows("wide white space", "strtrim", row(U"\u00A0\u0085a\u3000"), {}, chars("a"));
    expect_rows("nothing to trim", "strtrim", chars("ab"), {}, chars("ab"));
    expect_rows("only spaces", "strtrim", chars("   "), {}, chars(""));
    expect_rows("surrogate kept untrimmed", "strtrim", row(U"\xD800" U"x"), {}, row(U"\xD800" U"x"));
    expect_rows("surrogate of a trimmed row", "strtrim", row(U" a\xD800 "), {}, row(U"a\uFFFD"));
}

TEST(CellRowsTest, Replacement) {
    expect_rows("ascii", "strrep", chars("foo"), {chars("o"), chars("0")}, chars("f00"));
    expect_rows("wide old text", "strrep", chars(u8(U"\u00FCber")), {str(u8(U"\u00FC")), str("u")}, chars("uber"));
    expect_rows("no match", "strrep", chars("abc"), {chars("x"), chars("y")}, chars("abc"));
    expect_rows("empty old", "strrep", chars(u8(U"a\u00E9")), {chars(""), chars("-")}, chars(u8(U"-a-\u00E9-")));
    expect_rows("surrogate row", "strrep", row(U"\xD800o"), {chars("o"), chars("0")}, row(U"\uFFFD0"));
    // U+FFFD as the old text finds the encoding of a surrogate, as the UTF-8 of the row would.
    expect_rows("replacement character as old", "strrep", row(U"\xD800" U"a"), {str(u8(U"\uFFFD")), str("x")},
                chars("xa"));
    expect_rows("old text not UTF-8", "strrep", chars("a\xC3"), {str("\xC3"), str("x")}, chars("a\xC3"));
}

// A row the mapping leaves as it is comes back with the same characters, not a copy of them.
TEST(CellRowsTest, UnchangedRowsAreKept) {
    const Value in = cell_of({1, 2}, {chars("ABC"), chars("abc")});
    auto got = call("upper", {in}, 1);
    ASSERT_TRUE(got);
    const CellArray& out = got->as<CellArray>();
    const CellArray& src = in.as<CellArray>();
    EXPECT_TRUE(out.data[0]->as<CharArray>().data.shares_buffer_with(src.data[0]->as<CharArray>().data));
    EXPECT_EQ(*out.data[1], chars("ABC"));
}

// Cells of thousands of rows take blocks of 2 MiB; the rows read back in order, in a 3-D shape too.
TEST(CellRowsTest, LargeCells) {
    constexpr size_t kRows = 60000;
    std::vector<Value> in, want;
    for (size_t i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(i);
        if (i % 1000 == 1) {
            in.push_back(chars(""));
            want.push_back(chars(""));
        } else if (i % 7 == 0) {
            in.push_back(chars("row " + n + u8(U" \u00E9")));
            want.push_back(chars("ROW " + n + u8(U" \u00C9")));
        } else {
            in.push_back(chars("row " + n + " x"));
            want.push_back(chars("ROW " + n + " X"));
        }
    }
    in[5] = chars(std::string(3000, 'q'));
    want[5] = chars(std::string(3000, 'Q'));
    const Value cell(*make_cell_array_handles(std::move(in), {100, 300, 2}));
    auto got = call("upper", {cell}, 1);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, Value(*make_cell_array_handles(std::move(want), {100, 300, 2})));
}

}  // namespace
}  // namespace marvex_runtime::testing
