// eraseBetween and extractBetween by name.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Calls the two builtins by name through expect_call, which pairs a label and arguments with the
// expected value, and expect_failure, which pairs them with a message and an identifier. Many
// inputs go to both builtins, so what one removes is what the other returns. The tests move from
// single strings to char matrices, cells and expanded shapes, then to refused arguments.
const Value kInclusive = str("inclusive");
const Value kExclusive = str("exclusive");

// The default for Boundaries depends on the kind of boundary. Text markers are exclusive, so the
// brackets survive an erase, while positions are inclusive: 2 and 4 take "bcd" out of "abcdef" and
// leave "aef".
TEST(BetweenTest, MarkersAndPositions) {
    const Value text = str("hello [world] end");
    const Value b = str("Boundaries");
    expect_call("erase markers", "eraseBetween", {text, str("["), str("]")}, str("hello [] end"));
    expect_call("erase inclusive", "eraseBetween", {text, str("["), str("]"), b, kInclusive}, str("hello  end"));
    expect_call("extract markers", "extractBetween", {text, str("["), str("]")}, str("world"));
    // Option name and value match in any letter case, and char rows serve as well as strings for
    // markers and names.
    expect_call("extract inclusive", "extractBetween", {text, chars("["), chars("]"), chars("boundaries"), str("INCLUSIVE")},
                str("[world]"));
    // The end marker is searched for only after the start marker has ended. With "-" for both, the
    // span runs from the first dash to the second; a search from the same offset would find the
    // first dash again.
    expect_call("end after start", "eraseBetween", {str("a-b-c"), str("-"), str("-")}, str("a--c"));
    expect_call("end after start, inclusive", "eraseBetween", {str("a-b-c"), str("-"), str("-"), b, kInclusive},
                str("ac"));
    expect_call("extract dashes", "extractBetween", {str("a-b-c"), str("-"), str("-")}, str("b"));
    expect_call("extract dashes inclusive", "extractBetween", {str("a-b-c"), str("-"), str("-"), b, kInclusive},
                str("-b-"));
    // The end marker "c" is present, but without a start there is no span: erasing leaves the text
    // alone and extracting gives an empty string.
    expect_call("no start", "eraseBetween", {str("abc"), str("x"), str("c")}, str("abc"));
    expect_call("no start extracted", "extractBetween", {str("abc"), str("x"), str("c")}, str(""));
    expect_call("positions", "eraseBetween", {str("abcdef"), num(2), Value(IntValue(int32_t{4}))}, str("aef"));
    expect_call("positions exclusive", "eraseBetween", {str("abcdef"), num(2), num(4), b, kExclusive}, str("abdef"));
    expect_call("reversed", "eraseBetween", {str("abcdef"), num(5), num(2)}, str("abcdef"));
    expect_call("past the end", "eraseBetween", {str("abcdef"), num(7), num(9)}, str("abcdef"));
    expect_call("clipped", "eraseBetween", {str("abcdef"), num(3), num(100)}, str("ab"));
    // The end is clipped to the text before the exclusive rule drops the boundary characters. Here
    // 100 becomes 6, the span 3 to 6 loses both ends, and only "de" goes. Clipping last would
    // remove "f" too.
    expect_call("clipped exclusive", "eraseBetween", {str("abcdef"), num(3), num(100), b, kExclusive}, str("abcf"));
    expect_call("extract positions", "extractBetween", {str("abcdef"), num(2), num(4)}, str("bcd"));
    expect_call("extract exclusive", "extractBetween", {str("abcdef"), num(2), num(4), b, kExclusive}, str("c"));
    expect_call("extract clipped", "extractBetween", {str("abcdef"), num(3), num(100)}, str("cdef"));
    expect_call("extract clipped exclusive", "extractBetween", {str("abcdef"), num(3), num(100), b, kExclusive},
                str("de"));
    // The start is the next double above 1, so a rounding error this small still counts as
    // position 1, whereas 2.5 is refused in the Errors test.
    expect_call("nearly one", "extractBetween", {str("abc"), num(1 + 2.220446049250313e-16), num(1)}, str("a"));
    // The first two characters take two and three bytes in UTF-8, so positions counted in bytes
    // would cut both of them apart.
    expect_call("characters, not bytes", "extractBetween", {str(u8(U"\u00E9\u4E2Dxy")), num(2), num(3)},
                str(u8(U"\u4E2Dx")));
    expect_call("missing text", "extractBetween", {str("<MISSING>"), str("a"), str("b")}, str("<missing>"));
    expect_call("missing marker", "eraseBetween", {str("abc"), str("<missing>"), str("b")}, str("<missing>"));
    expect_call("char row missing too", "extractBetween", {chars("<missing>"), num(1), num(2)}, chars("<missing>"));
    expect_call("empty text", "eraseBetween", {str(""), num(1), num(2)}, str(""));
    // When Boundaries is given twice the later value holds, so the brackets are left out. The
    // second name also shows that a one-element cell is accepted as an option name.
    expect_call("second pair wins", "extractBetween",
                {str("a[b]c"), str("["), str("]"), b, kInclusive, cell_of({1, 1}, {chars("Boundaries")}), kExclusive},
                str("b"));
}

TEST(BetweenTest, FormsAndShapes) {
    expect_call("char matrix padded", "extractBetween", {char_rows({U"a[bcd]", U"x[y]zz"}), chars("["), chars("]")},
                char_rows({U"bcd", U"y  "}));
    // The width of a char result comes from its rows, so with no rows the 3 columns are not kept.
    expect_call("no rows", "eraseBetween", {char_block(0, 3, U""), chars("["), chars("]")}, char_block(0, 0, U""));
    expect_call("scalar against starts", "extractBetween", {str("abc"), strs({1, 3}, {"a", "b", "x"}), str("c")},
                strs({1, 3}, {"b", "", ""}));
    // A 2-by-1 text against 1-by-2 starts expands to 2-by-2. Only "abc" from "a" and "bac" from
    // "b" have a character before "c"; the other two pairs meet "c" at once and give "".
    expect_call("column against row", "extractBetween", {strs({2, 1}, {"abc", "bac"}), strs({1, 2}, {"a", "b"}), str("c")},
                strs({2, 2}, {"b", "", "", "a"}));
    expect_call("cell keeps kinds", "eraseBetween", {cell_of({1, 2}, {chars("a[b]"), str("c[d]")}), str("["), str("]")},
                cell_of({1, 2}, {chars("a[]"), str("c[]")}));
    // The two helpers list their elements in different orders, one by rows and one by columns, so
    // pairing by list position would match "b1" with "a". The empty end marker matches right after
    // the start, which leaves just the start marker.
    expect_call("cell paired by subscript", "extractBetween",
                {cell_of({2, 2}, {chars("a1"), chars("b1"), chars("a2"), chars("b2")}),
                 strs({2, 2}, {"a", "a", "b", "b"}), str(""), str("Boundaries"), kInclusive},
                cell_of({2, 2}, {chars("a"), chars("b"), chars("a"), chars("b")}));
    expect_call("empty starts erase", "eraseBetween", {str("abc"), strs({1, 0}, {}), str("c")}, strs({1, 0}, {}));
    // With no starts there is no output element. For a string scalar, extractBetween answers with
    // an empty string where eraseBetween returns the 1-by-0 array.
    expect_call("empty starts extract", "extractBetween", {str("abc"), strs({1, 0}, {}), str("c")}, str(""));
    // A char marker counts as a column with one text per row, so a 0-by-0 char gives a 0-by-1
    // result.
    expect_call("no-row char marker", "eraseBetween", {str("abc"), char_block(0, 0, U""), str("c")}, strs({0, 1}, {}));
    expect_call("missing element", "eraseBetween", {strs({1, 2}, {"<missing>", "a[b]"}), str("["), str("]")},
                strs({1, 2}, {"<missing>", "a[]"}));
}

TEST(BetweenTest, Errors) {
    const auto id = [](const char* what) { return std::string("Marvex:extractBetween:") + what; };
    expect_failure("arity", "extractBetween", {str("a"), str("b")}, "expected at least 3 args, got 2", nullptr);
    expect_failure("odd options", "extractBetween", {str("a"), str("a"), str("b"), str("Boundaries"), kInclusive, str("x")},
                   "extractBetween: name-value arguments must appear in pairs", id("NameValuePair"));
    // An abbreviated name and a name that is not text end in the same error.
    for (const Value& name : {str("Bound"), num(1)})
        expect_failure("option name", "extractBetween", {str("a"), str("a"), str("b"), name, kInclusive},
                       "extractBetween: unrecognized parameter name", id("OptionName"));
    expect_failure("option value", "extractBetween", {str("a"), str("a"), str("b"), str("Boundaries"), str("incl")},
                   "extractBetween: 'Boundaries' must be either 'inclusive' or 'exclusive'", id("OptionValue"));
    // Infinity is refused as a position, although a finite one past the end, such as 100, is
    // merely clipped.
    for (double bad : {2.5, 0.0, -1.0, kNaN, kInf})
        expect_failure("position", "extractBetween", {str("abc"), num(bad), num(2)},
                       "extractBetween: position arguments must be positive integers", id("PositionType"));
    expect_failure("mixed kinds", "extractBetween", {str("abc"), str("a"), num(2)},
                   "extractBetween: start and end arguments must both be text or both be numeric positions",
                   id("BoundaryType"));
    expect_failure("logical start", "extractBetween", {str("abc"), Value(true), num(2)},
                   "extractBetween: start and end arguments must both be text or both be numeric positions: "
                   "unsupported argument " +
                       Value(true).fmt_debug(),
                   id("BoundaryType"));
    // Two char rows act as a 2-by-1 text, and a row of two starts would need a 2-by-2 result. A
    // string array can hold that, but a char matrix has one text per row, so the call fails.
    expect_failure("char rows against a row of starts", "extractBetween",
                   {char_rows({U"ab", U"cd"}), strs({1, 2}, {"a", "c"}), str("b")},
                   "extractBetween: boundary sizes must be compatible with the text input", id("SizeMismatch"));
    expect_failure("no broadcast", "eraseBetween", {strs({1, 2}, {"a", "b"}), strs({1, 3}, {"a", "b", "c"}), str("b")},
                   "eraseBetween: boundary sizes must be compatible with the text input: eraseBetween: size mismatch "
                   "between inputs (dimension 2 has lengths 2 and 3)",
                   "Marvex:eraseBetween:SizeMismatch");
    expect_failure("number text", "eraseBetween", {num(1), str("a"), str("b")},
                   "eraseBetween: first argument must be a string array, character array, or cell array of character "
                   "vectors",
                   "Marvex:eraseBetween:InvalidInput");
    expect_failure("cell element", "eraseBetween", {cell_of({1, 1}, {num(1)}), str("a"), str("b")},
                   "eraseBetween: cell array elements must be string scalars or character vectors",
                   "Marvex:eraseBetween:CellElement");
}

}  // namespace
}  // namespace marvex_runtime::testing
