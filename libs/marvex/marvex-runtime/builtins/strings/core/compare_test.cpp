// strcmp, strcmpi, strncmp and strlength by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Calls each comparison builtin by name with small hand-built values and checks either the
// returned value or the exact failure message and identifier. Expected logical arrays and tensors
// are listed column by column, while cell contents are listed row by row, so the two orders must
// be kept apart when a case is added. The last test needs no acceleration provider registered,
// because it relies on the gather step failing.
const std::string kMissing = "<missing>";

TEST(StrcmpTest, ContainersShapesAndMissing) {
    const Value ab_row = cell_of({1, 2}, {chars("a"), chars("b")});
    const Value ab_col = cell_of({2, 1}, {chars("a"), chars("b")});
    const std::string invalid = "strcmp: text inputs must be string/char/cell/string-array values";
    expect_call("equal chars", "strcmp", {chars("abc"), chars("abc")}, flag(true));
    expect_call("different", "strcmp", {chars("abc"), chars("abd")}, flag(false));
    expect_call("char and string", "strcmp", {chars("abc"), str("abc")}, flag(true));
    // A 1x2 cell against a 2x1 cell broadcasts to 2x2. Row text "a" meets "a" then "b" down column
    // one, and "b" meets "a" then "b" down column two, which gives 1, 0, 0, 1.
    expect_call("row cell against column cell", "strcmp", {ab_row, ab_col}, flags({2, 2}, {1, 0, 0, 1}));
    expect_call("char matrix rows", "strcmp", {char_rows({U"ab", U"cd"}), chars("ab")}, flags({2, 1}, {1, 0}));
    // Each matrix row is one text with its padding kept, so "ab " has three characters and differs
    // from "ab". strlength treats matrix rows differently and drops those blanks.
    expect_call("trailing blanks kept", "strcmp", {char_rows({U"ab ", U"cde"}), chars("ab")}, flags({2, 1}, {0, 0}));
    expect_call("empty against scalar", "strcmp", {strs({0, 3}, {}), str("a")}, flags({0, 3}, {}));
    // A missing string equals nothing, not even another missing one. The same characters in a char
    // array are ordinary text, as the next case shows.
    expect_call("missing never equal", "strcmp", {str(kMissing), str("<MISSING>")}, flag(false));
    expect_call("char missing is text", "strcmp", {chars("<missing>"), chars("<missing>")}, flag(true));
    expect_call("3-D string array", "strcmp", {strs({1, 1, 2}, {"a", "b"}), str("b")}, flags({1, 1, 2}, {0, 1}));
    // Inside a cell, a 0x0 char element counts as empty text and therefore equals the empty
    // string.
    expect_call("cell of empty char and string", "strcmp",
                {cell_of({1, 2}, {char_block(0, 0, U""), str("x")}), str("")}, flags({1, 2}, {1, 0}));
    expect_failure("shape mismatch", "strcmp", {strs({1, 3}, {"a", "b", "c"}), strs({1, 2}, {"a", "b"})},
                   "strcmp: input sizes are not broadcast-compatible", "Marvex:strcmp:ShapeMismatch");
    expect_failure("number", "strcmp", {chars("a"), num(5)}, invalid, "Marvex:strcmp:InvalidInput");
    expect_failure("empty numeric", "strcmp", {tensor({0, 0}, {}), chars("a")}, invalid, "Marvex:strcmp:InvalidInput");
    expect_failure("cell of number", "strcmp", {cell_of({1, 1}, {num(1)}), chars("a")}, invalid,
                   "Marvex:strcmp:InvalidInput");
    expect_failure("cell of char matrix", "strcmp", {cell_of({1, 1}, {char_rows({U"ab", U"cd"})}), chars("a")}, invalid,
                   "Marvex:strcmp:InvalidInput");
    // A wrong argument count is stated without the builtin's prefix and with a null identifier,
    // unlike the input errors above.
    expect_failure("one argument", "strcmp", {chars("a")}, "expected 2 args, got 1", nullptr);
    expect_failure("three arguments", "strcmp", {chars("a"), chars("a"), chars("a")}, "expected 2 args, got 3",
                   nullptr);
    EXPECT_EQ(builtin_of(call("strcmp", {chars("a"), num(5)})), "strcmp");
}

TEST(StrcmpiTest, UnicodeCaseFolding) {
    // The lower-case form of a capital sigma depends on its place: at the end of a word it is the
    // final form. Folding letter by letter would give the medial form and swap the results of the
    // two sigma cases below.
    const std::string upper_word = u8(U"ΟΔΟΣ");
    const std::string final_word = u8(U"οδος");
    const std::string medial_word = u8(U"οδοσ");
    expect_call("ascii", "strcmpi", {chars("ABC"), chars("abc")}, flag(true));
    expect_call("final sigma", "strcmpi", {str(upper_word), str(final_word)}, flag(true));
    expect_call("not medial sigma", "strcmpi", {str(upper_word), str(medial_word)}, flag(false));
    // U+0130 lowers to two code points, i and a combining dot, so folding can change a text's
    // length. Dropping the dot would make the next case true.
    expect_call("dotted capital I", "strcmpi", {str(u8(U"\u0130")), str(u8(U"i\u0307"))}, flag(true));
    expect_call("dotted capital I is not plain i", "strcmpi", {str(u8(U"\u0130")), str("i")}, flag(false));
    expect_call("sharp s against itself", "strcmpi", {str(u8(U"Stra\u00DFe")), str(u8(U"STRA\u00DFE"))}, flag(true));
    expect_call("accented", "strcmpi", {chars(u8(U"\u00C9T\u00C9")), str(u8(U"\u00E9t\u00E9"))}, flag(true));
    expect_call("two missing", "strcmpi", {str(kMissing), str(kMissing)}, flag(false));
    expect_call("cell against string array", "strcmpi",
                {cell_of({1, 2}, {chars("Ab"), str("CD")}), strs({1, 2}, {"aB", "cx"})}, flags({1, 2}, {1, 0}));
    expect_failure("not text", "strcmpi", {chars("a"), Value(true)},
                   "strcmpi: text inputs must be string/char/cell/string-array values", "Marvex:strcmpi:InvalidInput");
}

TEST(StrncmpTest, PrefixesAndLengths) {
    const std::string invalid_n = "strncmp: prefix length must be a finite nonnegative integer scalar";
    const char* const id = "Marvex:strncmp:InvalidPrefixLength";
    expect_call("3 equal", "strncmp", {chars("abcdef"), chars("abcxyz"), num(3)}, flag(true));
    expect_call("4 differ", "strncmp", {chars("abcdef"), chars("abcxyz"), num(4)}, flag(false));
    // When N runs past the end of both texts, they must also end together: "ab" and "ab" match at
    // 5, but "ab" and "abc" do not.
    expect_call("both end", "strncmp", {chars("ab"), chars("ab"), num(5)}, flag(true));
    expect_call("one ends", "strncmp", {chars("ab"), chars("abc"), num(5)}, flag(false));
    expect_call("within both", "strncmp", {chars("ab"), chars("abc"), num(2)}, flag(true));
    expect_call("characters not bytes", "strncmp", {str(u8(U"\u00E9a")), str(u8(U"\u00E9b")), num(1)}, flag(true));
    // With N of zero no character is compared, so even two missing strings match. From 1 upwards
    // the missing rule applies again.
    expect_call("zero takes missing", "strncmp", {str(kMissing), str(kMissing), num(0)}, flag(true));
    expect_call("missing otherwise", "strncmp", {str(kMissing), str(kMissing), num(1)}, flag(false));
    // The double just above 1 is accepted and read as 1. Only the first letters are compared, so
    // "ab" matches "ax".
    expect_call("1 + 2^-52", "strncmp", {chars("ab"), chars("ax"), num(1 + 0x1p-52)}, flag(true));
    expect_call("negative zero", "strncmp", {chars("a"), chars("b"), num(-0.0)}, flag(true));
    expect_call("true", "strncmp", {chars("ab"), chars("ax"), Value(true)}, flag(true));
    // The largest 64-bit count must not wrap or be refused; it just means the whole of both texts.
    expect_call("uint64 max", "strncmp", {chars("ab"), chars("ab"), Value(IntValue::u64(UINT64_MAX))}, flag(true));
    expect_call("one-element tensor", "strncmp", {chars("ab"), chars("ac"), tensor({1, 1}, {2})}, flag(false));
    expect_failure("-1", "strncmp", {chars("a"), chars("a"), num(-1)}, invalid_n, id);
    expect_failure("2.5", "strncmp", {chars("a"), chars("a"), num(2.5)}, invalid_n, id);
    expect_failure("NaN", "strncmp", {chars("a"), chars("a"), num(kNaN)}, invalid_n, id);
    expect_failure("Inf", "strncmp", {chars("a"), chars("a"), num(kInf)}, invalid_n, id);
    expect_failure("vector", "strncmp", {chars("a"), chars("a"), row({1, 2})}, invalid_n, id);
    expect_failure("int8(-1)", "strncmp", {chars("a"), chars("a"), Value(IntValue::i8(-1))}, invalid_n, id);
    expect_failure("complex", "strncmp", {chars("a"), chars("a"), Value::complex(1, 1)}, invalid_n, id);
    expect_failure("text", "strncmp", {chars("a"), chars("a"), chars("3")}, invalid_n, id);
    // The first two arguments are invalid texts as well, so the reported message shows that the
    // prefix length is checked first.
    expect_failure("N read before texts", "strncmp", {num(1), num(2), num(-1)}, invalid_n, id);
    expect_failure("two arguments", "strncmp", {chars("a"), chars("a")}, "expected 3 args, got 2", nullptr);
}

TEST(StrlengthTest, KindsAndErrors) {
    const std::string bad_cell = "strlength: cell array elements must be character vectors or string scalars";
    const std::string bad_input =
        "strlength: first argument must be a string array, character array, or cell array of character vectors";
    // NaN is unequal to itself, so this result is tested with isnan. The ASSERT comes first
    // because a failed result holds no value to read. The upper-case spelling also counts as
    // missing.
    const BuiltinResult missing = call("strlength", {str("<MISSING>")});
    ASSERT_TRUE(missing);
    EXPECT_TRUE(std::isnan(missing->as<double>()));
    expect_call("char row", "strlength", {chars("hello")}, num(5));
    expect_call("empty row", "strlength", {char_block(1, 0, U"")}, num(0));
    // A 0x0 char has no rows and so gives a 0x1 result, whereas the 1x0 row above is one empty
    // text of length 0.
    expect_call("0x0 char", "strlength", {char_block(0, 0, U"")}, tensor({0, 1}, {}));
    // Rows of a char matrix share one width, so trailing blanks are taken as padding: "ab  "
    // counts 2. A lone row has no such padding and keeps its 4.
    expect_call("matrix rows drop trailing blanks", "strlength", {char_rows({U"ab  ", U"abcd"})},
                tensor({2, 1}, {2, 4}));
    expect_call("single row keeps blanks", "strlength", {chars("ab  ")}, num(4));
    expect_call("string array", "strlength", {strs({2, 3}, {"a", "bb", "", "ccc", "d", "ee"})},
                tensor({2, 3}, {1, 2, 0, 3, 1, 2}));
    expect_call("one-element string array", "strlength", {strs({1, 1}, {"abc"})}, num(3));
    expect_call("accented letter", "strlength", {str(u8(U"\u00E9x"))}, num(2));
    expect_call("char missing", "strlength", {chars("<missing>")}, num(9));
    // The cell reads ab, c in its first row and def, empty in its second. Column by column the
    // lengths are 2, 3, 1, 0.
    expect_call("cell", "strlength", {cell_of({2, 2}, {chars("ab"), chars("c"), chars("def"), char_block(1, 0, U"")})},
                tensor({2, 2}, {2, 3, 1, 0}));
    // A 1x0 char is accepted as a cell element in the case above, but a 0x0 char is not a
    // character vector here.
    expect_failure("cell of 0x0 char", "strlength", {cell_of({1, 1}, {char_block(0, 0, U"")})}, bad_cell,
                   "Marvex:strlength:InvalidCellElement");
    expect_failure("cell of number", "strlength", {cell_of({1, 1}, {num(1)})}, bad_cell,
                   "Marvex:strlength:InvalidCellElement");
    expect_failure("number", "strlength", {num(5)}, bad_input, "Marvex:strlength:InvalidInput");
    expect_failure("logical", "strlength", {Value(true)}, bad_input, "Marvex:strlength:InvalidInput");
    expect_failure("struct", "strlength", {a_struct()}, bad_input, "Marvex:strlength:InvalidInput");
    expect_failure("no argument", "strlength", {}, "expected 1 args, got 0", nullptr);
}

TEST(StrcmpTest, DeviceArgumentsAreGathered) {
    const Value unreachable(GpuTensorHandle{{1, 1}, 0, 3});
    auto r = call("strcmp", {unreachable, chars("a")});
    // The gather failure comes through with its own message and identifier; strcmp adds just its
    // builtin name.
    EXPECT_EQ(failure_of(r),
              (Failure{"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
    EXPECT_EQ(builtin_of(r), "strcmp");
}

}  // namespace
}  // namespace marvex_runtime::testing
