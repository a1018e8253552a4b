// strcmp, strcmpi, strncmp and strlength by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

const std::string kMissing = "<missing>";

TEST(StrcmpTest, ContainersShapesAndMissing) {
    const Value ab_row = cell_of({1, 2}, {chars("a"), chars("b")});
    const Value ab_col = cell_of({2, 1}, {chars("a"), chars("b")});
    const std::string invalid = "strcmp: text inputs must be string/char/cell/string-array values";
    expect_calls(
        "strcmp",
        {
            {"equal chars", {chars("abc"), chars("abc")}, flag(true)},
            {"different", {chars("abc"), chars("abd")}, flag(false)},
            {"char and string", {chars("abc"), str("abc")}, flag(true)},
            {"row cell against column cell", {ab_row, ab_col}, flags({2, 2}, {1, 0, 0, 1})},
            {"char matrix rows", {char_rows({U"ab", U"cd"}), chars("ab")}, flags({2, 1}, {1, 0})},
            {"trailing blanks kept", {char_rows({U"ab ", U"cde"}), chars("ab")}, flags({2, 1}, {0, 0})},
            {"empty against scalar", {strs({0, 3}, {}), str("a")}, flags({0, 3}, {})},
            {"missing never equal", {str(kMissing), str("<MISSING>")}, flag(false)},
            {"char missing is text", {chars("<missing>"), chars("<missing>")}, flag(true)},
            {"3-D string array", {strs({1, 1, 2}, {"a", "b"}), str("b")}, flags({1, 1, 2}, {0, 1})},
            {"cell of empty char and string",
             {cell_of({1, 2}, {char_block(0, 0, U""), str("x")}), str("")},
             flags({1, 2}, {1, 0})},
            {"shape mismatch",
             {strs({1, 3}, {"a", "b", "c"}), strs({1, 2}, {"a", "b"})},
             Failure{"strcmp: input sizes are not broadcast-compatible", "Marvex:strcmp:ShapeMismatch"}},
            {"number", {chars("a"), num(5)}, Failure{invalid, "Marvex:strcmp:InvalidInput"}},
            {"empty numeric", {tensor({0, 0}, {}), chars("a")}, Failure{invalid, "Marvex:strcmp:InvalidInput"}},
            {"cell of number", {cell_of({1, 1}, {num(1)}), chars("a")}, Failure{invalid, "Marvex:strcmp:InvalidInput"}},
            {"cell of char matrix",
             {cell_of({1, 1}, {char_rows({U"ab", U"cd"})}), chars("a")},
             Failure{invalid, "Marvex:strcmp:InvalidInput"}},
            {"one argument", {chars("a")}, Failure{"expected 2 args, got 1", std::nullopt}},
            {"three arguments", {chars("a"), chars("a"), chars("a")}, Failure{"expected 2 args, got 3", std::nullopt}},
        });
    EXPECT_EQ(builtin_of(call("strcmp", {chars("a"), num(5)})), "strcmp");
}

TEST(StrcmpiTest, UnicodeCaseFolding) {
    const std::string upper_word = u8(U"ΟΔΟΣ");
    const std::string final_word = u8(U"οδος");
    const std::string medial_word = u8(U"οδοσ");
    expect_calls("strcmpi",
                 {
                     {"ascii", {chars("ABC"), chars("abc")}, flag(true)},
                     {"final sigma", {str(upper_word), str(final_word)}, flag(true)},
                     {"not medial sigma", {str(upper_word), str(medial_word)}, flag(false)},
                     {"dotted capital I", {str(u8(U"\u0130")), str(u8(U"i\u0307"))}, flag(true)},
                     {"dotted capital I is not plain i", {str(u8(U"\u0130")), str("i")}, flag(false)},
                     {"sharp s against itself", {str(u8(U"Stra\u00DFe")), str(u8(U"STRA\u00DFE"))}, flag(true)},
                     {"accented", {chars(u8(U"\u00C9T\u00C9")), str(u8(U"\u00E9t\u00E9"))}, flag(true)},
                     {"two missing", {str(kMissing), str(kMissing)}, flag(false)},
                     {"cell against string array",
                      {cell_of({1, 2}, {chars("Ab"), str("CD")}), strs({1, 2}, {"aB", "cx"})},
                      flags({1, 2}, {1, 0})},
                     {"not text",
                      {chars("a"), Value(true)},
                      Failure{"strcmpi: text inputs must be string/char/cell/string-array values",
                              "Marvex:strcmpi:InvalidInput"}},
                 });
}

TEST(StrncmpTest, PrefixesAndLengths) {
    const std::string invalid_n = "strncmp: prefix length must be a finite nonnegative integer scalar";
    const std::string id = "Marvex:strncmp:InvalidPrefixLength";
    expect_calls("strncmp",
                 {
                     {"3 equal", {chars("abcdef"), chars("abcxyz"), num(3)}, flag(true)},
                     {"4 differ", {chars("abcdef"), chars("abcxyz"), num(4)}, flag(false)},
                     {"both end", {chars("ab"), chars("ab"), num(5)}, flag(true)},
                     {"one ends", {chars("ab"), chars("abc"), num(5)}, flag(false)},
                     {"within both", {chars("ab"), chars("abc"), num(2)}, flag(true)},
                     {"characters not bytes", {str(u8(U"\u00E9a")), str(u8(U"\u00E9b")), num(1)}, flag(true)},
                     {"zero takes missing", {str(kMissing), str(kMissing), num(0)}, flag(true)},
                     {"missing otherwise", {str(kMissing), str(kMissing), num(1)}, flag(false)},
                     {"1 + 2^-52", {chars("ab"), chars("ax"), num(1 + 0x1p-52)}, flag(true)},
                     {"negative zero", {chars("a"), chars("b"), num(-0.0)}, flag(true)},
                     {"true", {chars("ab"), chars("ax"), Value(true)}, flag(true)},
                     {"uint64 max", {chars("ab"), chars("ab"), Value(IntValue::u64(UINT64_MAX))}, flag(true)},
                     {"one-element tensor", {chars("ab"), chars("ac"), tensor({1, 1}, {2})}, flag(false)},
                     {"-1", {chars("a"), chars("a"), num(-1)}, Failure{invalid_n, id}},
                     {"2.5", {chars("a"), chars("a"), num(2.5)}, Failure{invalid_n, id}},
                     {"NaN", {chars("a"), chars("a"), num(kNaN)}, Failure{invalid_n, id}},
                     {"Inf", {chars("a"), chars("a"), num(kInf)}, Failure{invalid_n, id}},
                     {"vector", {chars("a"), chars("a"), row({1, 2})}, Failure{invalid_n, id}},
                     {"int8(-1)", {chars("a"), chars("a"), Value(IntValue::i8(-1))}, Failure{invalid_n, id}},
                     {"complex", {chars("a"), chars("a"), Value::complex(1, 1)}, Failure{invalid_n, id}},
                     {"text", {chars("a"), chars("a"), chars("3")}, Failure{invalid_n, id}},
                     {"N read before texts", {num(1), num(2), num(-1)}, Failure{invalid_n, id}},
                     {"two arguments", {chars("a"), chars("a")}, Failure{"expected 3 args, got 2", std::nullopt}},
                 });
}

TEST(StrlengthTest, KindsAndErrors) {
    const std::string bad_cell = "strlength: cell array elements must be character vectors or string scalars";
    const std::string bad_input =
        "strlength: first argument must be a string array, character array, or cell array of character vectors";
    const BuiltinResult missing = call("strlength", {str("<MISSING>")});
    ASSERT_TRUE(missing);
    EXPECT_TRUE(std::isnan(missing->as<double>()));
    expect_calls(
        "strlength",
        {
            {"char row", {chars("hello")}, num(5)},
            {"empty row", {char_block(1, 0, U"")}, num(0)},
            {"0x0 char", {char_block(0, 0, U"")}, tensor({0, 1}, {})},
            {"matrix rows drop trailing blanks", {char_rows({U"ab  ", U"abcd"})}, tensor({2, 1}, {2, 4})},
            {"single row keeps blanks", {chars("ab  ")}, num(4)},
            {"string array", {strs({2, 3}, {"a", "bb", "", "ccc", "d", "ee"})}, tensor({2, 3}, {1, 2, 0, 3, 1, 2})},
            {"one-element string array", {strs({1, 1}, {"abc"})}, num(3)},
            {"accented letter", {str(u8(U"\u00E9x"))}, num(2)},
            {"char missing", {chars("<missing>")}, num(9)},
            {"cell",
             {cell_of({2, 2}, {chars("ab"), chars("c"), chars("def"), char_block(1, 0, U"")})},
             tensor({2, 2}, {2, 3, 1, 0})},
            {"cell of 0x0 char",
             {cell_of({1, 1}, {char_block(0, 0, U"")})},
             Failure{bad_cell, "Marvex:strlength:InvalidCellElement"}},
            {"cell of number", {cell_of({1, 1}, {num(1)})}, Failure{bad_cell, "Marvex:strlength:InvalidCellElement"}},
            {"number", {num(5)}, Failure{bad_input, "Marvex:strlength:InvalidInput"}},
            {"logical", {Value(true)}, Failure{bad_input, "Marvex:strlength:InvalidInput"}},
            {"struct", {a_struct()}, Failure{bad_input, "Marvex:strlength:InvalidInput"}},
            {"no argument", {}, Failure{"expected 1 args, got 0", std::nullopt}},
        });
}

TEST(StrcmpTest, DeviceArgumentsAreGathered) {
    const Value unreachable(GpuTensorHandle{{1, 1}, 0, 3});
    auto r = call("strcmp", {unreachable, chars("a")});
    EXPECT_EQ(failure_of(r),
              (Failure{"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
    EXPECT_EQ(builtin_of(r), "strcmp");
}

}  // namespace
}  // namespace marvex_runtime::testing
