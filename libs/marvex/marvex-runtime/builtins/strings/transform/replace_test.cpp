// replace and erase by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing::replace_test {
namespace {

// Calls replace and erase by name and compares the result or the failure message and identifier.
// For both, the order of the pairs or patterns is the main subject, since a later one works on
// what an earlier one left. Other cases cover missing strings, empty searches, char matrices and
// cells. The error cases also fix which argument is reported first and that oversized results are
// refused.
Value row_of(std::initializer_list<std::string_view> texts) {
    return strs({1, texts.size()}, texts);
}

TEST(ReplaceTest, PairsInOrder) {
    expect_call("every occurrence", "replace", {str("abcabc"), str("bc"), str("X")}, str("aXaX"));
    // The scan goes from left to right and does not reuse matched characters: the first two become
    // b and one a is left.
    expect_call("non-overlapping", "replace", {str("aaa"), str("aa"), str("b")}, str("ba"));
    // Both searches share the single replacement, so the list sizes may differ in this case.
    expect_call("one replacement for all", "replace", {str("cat dog"), row_of({"cat", "dog"}), str("pet")},
                str("pet pet"));
    // The first pair turns ab into bb, and the second then changes both letters to give cc.
    expect_call("later pair sees earlier", "replace", {str("ab"), row_of({"a", "b"}), row_of({"b", "c"})}, str("cc"));
    // With the same pairs in reverse, ab becomes ac and then bc, so the new b is not touched
    // again.
    expect_call("order matters", "replace", {str("ab"), row_of({"b", "a"}), row_of({"c", "b"})}, str("bc"));
    // The shorter search runs first because it is listed first. It leaves Xbc, where ab is no
    // longer found.
    expect_call("not sorted by length", "replace", {str("abc"), row_of({"a", "ab"}), row_of({"X", "Y"})}, str("Xbc"));
    // The rows of the char matrix are separate searches, here ab and cd, and each becomes a dash.
    expect_call("char matrix of searches", "replace", {str("abcd"), char_rows({U"ab", U"cd"}), str("-")}, str("--"));
    // An empty search matches before each character and at the end, so three characters receive
    // four dashes.
    expect_call("empty search", "replace", {str("abc"), str(""), str("-")}, str("-a-b-c-"));
    expect_call("1x0 char rewritten", "replace", {chars(""), str(""), str("x")}, chars("x"));
    // A 0x0 char array has no row to rewrite, whereas the 1x0 array above has one and becomes x.
    expect_call("0x0 char unchanged", "replace", {char_block(0, 0, U""), str(""), str("x")}, char_block(0, 0, U""));
    // The missing string contains an m but stays whole, while the ordinary text beside it is
    // changed.
    expect_call("missing kept", "replace", {strs({1, 2}, {"<missing>", "mi"}), str("m"), str("M")},
                row_of({"<missing>", "Mi"}));
    // Char arrays have no missing value, so the same letters are edited like other text.
    expect_call("char missing rewritten", "replace", {chars("<missing>"), str("m"), str("M")}, chars("<Missing>"));
    expect_call("cell", "replace", {cell_of({1, 2}, {str("abc"), strs({1, 1}, {"b"})}), str("b"), chars("x")},
                cell_of({1, 2}, {str("axc"), str("x")}));
    // The result must keep the third dimension as well as the order of the elements.
    expect_call("3-D cell", "replace",
                {Value(*make_cell_array_handles({chars("ab"), chars("b")}, {1, 1, 2})), str("b"), str("c")},
                Value(*make_cell_array_handles({chars("ac"), chars("c")}, {1, 1, 2})));
}

TEST(ReplaceTest, Errors) {
    const auto id = [](const char* what) { return std::string("Marvex:replace:") + what; };
    expect_failure("sizes", "replace", {str("a"), row_of({"a", "b"}), row_of({"1", "2", "3"})},
                   "replace: replacement array must be a scalar or match the number of search strings",
                   id("SizeMismatch"));
    expect_failure("no searches", "replace", {str("a"), strs({0, 0}, {}), str("b")},
                   "replace: second argument must contain at least one search string", id("EmptyPattern"));
    expect_failure("no replacements", "replace", {str("a"), str("a"), char_block(0, 0, U"")},
                   "replace: third argument must contain at least one replacement string", id("EmptyReplacement"));
    // The text and the search are both numbers. The second argument is expected in the message
    // because the lists are read before the text.
    expect_failure("number search first", "replace", {num(1), num(1), str("b")},
                   "replace: second argument must be a string array, character array, or cell array of character "
                   "vectors",
                   id("PatternType"));
    expect_failure("number replacement", "replace", {str("a"), str("a"), num(1)},
                   "replace: third argument must be a string array, character array, or cell array of character "
                   "vectors",
                   id("ReplacementType"));
    expect_failure("number text", "replace", {num(1), str("a"), str("b")},
                   "replace: first argument must be a string array, character array, or cell array of character "
                   "vectors",
                   id("InvalidInput"));
    // Both elements hold two texts, one as char rows and one as a string array, and a cell element
    // may hold just one.
    for (const Value& element : {char_rows({U"a", U"b"}), strs({1, 2}, {"a", "b"})})
        expect_failure("cell element", "replace", {cell_of({1, 1}, {element}), str("a"), str("b")},
                       "replace: cell array elements must be string scalars or character vectors", id("CellElement"));
    expect_failure("two arguments", "replace", {str("a"), str("b")}, "expected 3 args, got 2", nullptr);
    // A result too large for memory is refused before it is built, also when a later pair makes it so.
    const std::string a(1000000, 'a'), b(1000000, 'b'), c(1000000, 'c');
    // A million matches with a million characters each would give 10 to the power 12, the size in
    // the message.
    expect_failure("too large", "replace", {str(a), str("a"), str(b)},
                   "replace: array of size [1, 1000000000000] is too large for memory", "Marvex:replace:InternalError");
    // The first pair makes 1000000 letters b, and the one already there brings them to 1000001.
    // The second pair would turn each into 1000000 characters, which gives the 1000001000000 in
    // the message.
    expect_failure("too large after a pair", "replace", {chars("ab"), row_of({"a", "b"}), row_of({b, c})},
                   "replace: array of size [1, 1000001000000] is too large for memory", "Marvex:replace:InternalError");
}

// Patterns are removed one after the other, each from what the previous one left. The cases also
// cover missing strings, the width of char results and the errors.
TEST(EraseTest, PatternsInOrder) {
    expect_call("one pattern", "erase", {str("hello world"), str("o")}, str("hell wrld"));
    // Removing l leaves "heo word", and removing o from that leaves "he wrd".
    expect_call("two patterns", "erase", {str("hello world"), row_of({"l", "o"})}, str("he wrd"));
    // Taking out the middle ab brings the outer a and b together, but the same pattern does not
    // run again over the result.
    expect_call("one pass", "erase", {str("aabb"), str("ab")}, str("ab"));
    expect_call("non-overlapping", "erase", {str("aaa"), str("aa")}, str("a"));
    // Removing b first creates ac, which the second pattern then finds. In the reverse order
    // below, ac is not there yet when it is searched for.
    expect_call("joins seen by later", "erase", {str("abc"), row_of({"b", "ac"})}, str(""));
    expect_call("joins not seen by earlier", "erase", {str("abc"), row_of({"ac", "b"})}, str("ac"));
    // An empty pattern and a list without patterns both leave the text alone; unlike a search list
    // in replace, an empty list is no error.
    for (const Value& none : {str(""), strs({0, 0}, {}), char_block(0, 0, U"")})
        expect_call("nothing to erase", "erase", {str("abc"), none}, str("abc"));
    // The trailing space belongs to the first pattern: "ab cd" becomes acd, and removing cd leaves
    // a.
    expect_call("char rows of patterns", "erase", {str("ab cd"), char_rows({U"b ", U"cd"})}, str("a"));
    // The first row shrinks to two characters and gets a space, because the rows must share the
    // width of the longest one.
    expect_call("char matrix re-padded", "erase", {char_rows({U"abc", U"xyz"}), str("b")}, char_rows({U"ac ", U"xyz"}));
    // Here both rows shrink to one character, so the matrix becomes one column wide instead of
    // keeping its old width.
    expect_call("char matrix narrows", "erase", {char_rows({U"ab", U"cb"}), str("b")}, char_rows({U"a", U"c"}));
    expect_call("missing kept", "erase", {str("<MISSING>"), str("M")}, str("<MISSING>"));
    expect_call("char missing edited", "erase", {chars("<missing>"), str("m")}, chars("<issing>"));
    expect_call("cell", "erase", {cell_of({1, 3}, {str("abc"), strs({1, 1}, {"b"}), chars("bcd")}), str("b")},
                cell_of({1, 3}, {str("ac"), str(""), chars("cd")}));
    // Both arguments are numbers, and the pattern is the one reported, so it is checked before the
    // text.
    expect_failure("number pattern", "erase", {num(1), num(1)},
                   "erase: second argument must be a string array, character array, or cell array of character vectors",
                   "Marvex:erase:PatternType");
    expect_failure("number text", "erase", {num(1), str("a")},
                   "erase: first argument must be a string array, character array, or cell array of character vectors",
                   "Marvex:erase:InvalidInput");
    expect_failure("char matrix in cell", "erase", {cell_of({1, 1}, {char_rows({U"a", U"b"})}), str("a")},
                   "erase: cell array elements must be string scalars or character vectors", "Marvex:erase:CellElement");
    expect_failure("three arguments", "erase", {str("a"), str("b"), str("c")}, "expected 2 args, got 3", nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing::replace_test
