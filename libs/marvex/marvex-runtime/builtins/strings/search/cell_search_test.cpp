// startsWith, endsWith and contains on cells, whose elements are tested where they stand: char rows
// on their characters (rows holding a character that is no scalar value on its UTF-8), strings on
// their bytes, in the order and with the errors of the other texts.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing::cell_search_test {
namespace {

Value row(std::u32string chars) {
    const uint64_t n = chars.size();
    return char_block(1, n, std::move(chars));
}

// A 2-by-3 cell of every element kind (the missing string among them); results come column-major:
// 'the fox', '', "fox trot", a surrogate and 'fox', the missing string, 'café fox'.
Value mixed() {
    return cell_of({2, 3}, {chars("the fox"), str("fox trot"), strs({1, 1}, {"<Missing>"}), chars(""),
                            row(U"\xD800" U"fox"), chars(u8(U"caf\u00E9 fox"))});
}

TEST(CellSearchTest, ElementKinds) {
    expect_call("contains", "contains", {mixed(), str("fox")}, flags({2, 3}, {1, 0, 1, 1, 0, 1}));
    expect_call("startsWith", "startsWith", {mixed(), chars("fox")}, flags({2, 3}, {0, 0, 1, 0, 0, 0}));
    expect_call("endsWith", "endsWith", {mixed(), cell_of({1, 2}, {chars("trot"), str("fox")})},
                flags({2, 3}, {1, 0, 1, 1, 0, 1}));
    expect_call("wide pattern", "contains", {mixed(), str(u8(U"\u00E9 f"))}, flags({2, 3}, {0, 0, 0, 0, 0, 1}));
    // U+FFFD finds the encoding of a surrogate, as in the UTF-8 of the row.
    expect_call("replacement character", "startsWith", {mixed(), str(u8(U"\uFFFD"))},
                flags({2, 3}, {0, 0, 0, 1, 0, 0}));
    expect_call("missing and present patterns", "contains", {mixed(), strs({1, 2}, {"<missing>", "trot"})},
                flags({2, 3}, {0, 0, 1, 0, 0, 0}));
    expect_call("only missing patterns", "contains", {mixed(), str("<missing>")}, flags({2, 3}, {0, 0, 0, 0, 0, 0}));
    expect_call("empty pattern", "contains", {mixed(), str("")}, flags({2, 3}, {1, 1, 1, 1, 0, 1}));
    expect_call("pattern not UTF-8", "contains", {cell_of({1, 2}, {chars("a"), str("b\xC3")}), str("\xC3")},
                flags({1, 2}, {0, 1}));
    expect_call("ignore case", "contains", {mixed(), str("FOX"), str("IgnoreCase"), Value(true)},
                flags({2, 3}, {1, 0, 1, 1, 0, 1}));
    expect_call("one element", "contains", {cell_of({1, 1}, {chars("ab")}), str("b")}, flag(true));
    expect_call("empty cell", "endsWith", {cell_of({0, 3}, {}), str("a")}, flags({0, 3}, {}));
}

TEST(CellSearchTest, ErrorsInArgumentOrder) {
    const std::string element = "contains: cell array elements must be character vectors or string scalars";
    const std::string pattern =
        "contains: pattern must be text (string array, character array, or cell array of character vectors)";
    expect_failure("number element", "contains", {cell_of({1, 2}, {chars("a"), num(1)}), str("a")}, element,
                   "Marvex:contains:InvalidInput");
    expect_failure("char matrix element", "contains", {cell_of({1, 1}, {char_rows({U"a", U"b"})}), str("a")},
                   element, "Marvex:contains:InvalidInput");
    expect_failure("bad pattern", "contains", {cell_of({1, 1}, {chars("a")}), num(1)}, pattern,
                   "Marvex:contains:InvalidInput");
    expect_failure("bad element before bad pattern", "contains", {cell_of({1, 1}, {num(1)}), num(1)}, element,
                   "Marvex:contains:InvalidInput");
}

}  // namespace
}  // namespace marvex_runtime::testing::cell_search_test
