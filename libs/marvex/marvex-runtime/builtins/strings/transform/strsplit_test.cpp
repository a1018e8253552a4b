// strsplit by name, with its matches.
#include "marvex/marvex-runtime/builtins/strings/core/strings_test_support.hpp"

namespace marvex_runtime::testing::strsplit_test {
namespace {

// Calls strsplit by name and checks its parts, its matches and its errors against expected values.
// The helpers build the expected string and cell rows, and expect_split() asks for two outputs and
// compares both. One test lists typical splits, a second runs equivalent literal and regular
// delimiters side by side, and the last checks error messages and identifiers.
Value row_of(std::initializer_list<std::string_view> texts) {
    return strs({1, texts.size()}, texts);
}
// The cells hold strings, not char rows, even where the split text was a char row.
Value cell_row(std::initializer_list<std::string_view> texts) {
    std::vector<Value> values;
    for (std::string_view t : texts) values.push_back(str(t));
    return cell_of({1, texts.size()}, std::move(values));
}

// Expects the parts and the matches of strsplit(args...).
void expect_split(std::string_view label, std::vector<Value> args, const Value& parts, const Value& matches) {
    // Asking for two outputs makes the builtin return an output list with the matches in it.
    auto r = call("strsplit", std::move(args), 2);
    // A failed ASSERT leaves only this helper, so the calls after it in the test still run. The
    // label tells which case failed.
    ASSERT_TRUE(r) << label << ": " << r.error().message;
    ASSERT_EQ(r->kind(), Value::Kind::OutputList) << label;
    const auto& values = r->as<OutputList>().values;
    ASSERT_EQ(values.size(), 2u) << label;
    EXPECT_EQ(values[0], parts) << label << " parts " << values[0].fmt_debug();
    EXPECT_EQ(values[1], matches) << label << " matches " << values[1].fmt_debug();
}

TEST(StrsplitTest, PartsAndMatches) {
    const Value no = Value(false);
    const Value regexp = str("RegularExpression");
    expect_split("white space", {str("a b  c")}, row_of({"a", "b", "c"}), row_of({" ", "  "}));
    expect_split("not collapsed", {str("a b  c"), str("CollapseDelimiters"), no}, row_of({"a", "b", "", "c"}),
                 row_of({" ", " ", " "}));
    expect_split("ends", {str(" a ")}, row_of({"", "a", ""}), row_of({" ", " "}));
    // Splitting an empty text gives one empty part and a 1-by-0 row of matches.
    expect_split("empty", {str("")}, row_of({""}), strs({1, 0}, {}));
    expect_split("char gives cells", {chars("a,b"), chars(",")}, cell_row({"a", "b"}), cell_row({","}));
    expect_split("char without rows", {char_block(0, 0, U"")}, cell_row({""}), cell_of({1, 0}, {}));
    expect_split("literal dot", {str("a.b"), str(".")}, row_of({"a", "b"}), row_of({"."}));
    // Collapsing applies to regular expressions too: the repeated dot takes all of \"a.b\" as one
    // match, leaving an empty part on each side.
    expect_split("regular dot", {str("a.b"), str("."), str("DelimiterType"), regexp}, row_of({"", ""}),
                 row_of({"a.b"}));
    // Without collapsing, each of the three characters is its own match, so four empty parts
    // remain.
    expect_split("regular dot, not collapsed", {str("a.b"), str("."), str("DelimiterType"), regexp,
                                                str("CollapseDelimiters"), no},
                 row_of({"", "", "", ""}), row_of({"a", ".", "b"}));
    expect_split("digits", {str("a1b22c"), str("\\d+"), str("DelimiterType"), str(" regularexpression ")},
                 row_of({"a", "b", "c"}), row_of({"1", "22"}));
    // At each position the engine tries \"a\" first and never gets to \"ab\", so every \"b\" is
    // left in the parts.
    expect_split("first listed wins", {str("abab"), cell_of({1, 2}, {chars("a"), chars("ab")}),
                                       str("CollapseDelimiters"), no},
                 row_of({"", "b", "b"}), row_of({"a", "a"}));
    expect_split("longer first", {str("abab"), cell_of({1, 2}, {chars("ab"), chars("a")}), str("CollapseDelimiters"), no},
                 row_of({"", "", ""}), row_of({"ab", "ab"}));
    // An empty expression matches with zero width before and after \"x\", giving two empty matches
    // around the part \"x\".
    expect_split("empty regular delimiter", {str("x"), str(""), str("DelimiterType"), regexp,
                                             str("CollapseDelimiters"), no},
                 row_of({"", "x", ""}), row_of({"", ""}));
    expect_split("parenthesis is literal", {str("a(b"), str("(")}, row_of({"a", "b"}), row_of({"("}));
    // A word that is no option name is an ordinary delimiter in this place. It doesn't occur in
    // \"x\", so the text comes back whole.
    expect_split("option word as delimiter", {str("x"), str("IncludeDelimiters")}, row_of({"x"}), strs({1, 0}, {}));
    expect_split("ASCII white space only", {str(u8(U"a\u00A0b\tc\fd\ve"))},
                 row_of({u8(U"a\u00A0b"), "c", "d", "e"}), row_of({"\t", "\f", "\v"}));
    // The two \"s\" collapse into one match, \"ss\".
    expect_split("missing splits like text", {str("<missing>"), str("s")}, row_of({"<mi", "ing>"}),
                 row_of({"ss"}));
    expect_call("one output", "strsplit", {str("a b")}, row_of({"a", "b"}));
    // A third output is filled with the number 0, and a request for no outputs gives an empty
    // list.
    auto three = call("strsplit", {str("a b")}, 3);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->as<OutputList>().values.at(2), num(0));
    auto none = call("strsplit", {str("a b")}, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->as<OutputList>().values.empty());
}

// The default blanks and one literal delimiter are found by scanning; the same patterns written as
// regular expressions go to the engine. Both give the same parts and matches, for strings with
// bytes that are no valid UTF-8 and for char rows with characters that are no scalar values.
TEST(StrsplitTest, ScannedDelimitersAsTheEngineFindsThem) {
    const Value regexp = str("RegularExpression");
    // The fourth text contains cut-off UTF-8 sequences and a stray byte next to blanks, where
    // scanning and the engine could most easily disagree.
    const std::string texts[] = {"", " ", "a b\t\tc \n", "\xC3 x\xE2\x82 y\xFF", u8(U"caf\u00E9 \u00A0 \u65E5\u672C"),
                                 "a..b...c.", "\v\fa\rb\r\n"};
    // Each pair is a literal and its equivalent pattern. The empty literal stands for passing no
    // delimiter, which selects the default blanks.
    const std::pair<std::string, std::string> delimiters[] = {
        {"", "[\\x20\\x0C\\n\\r\\t\\x0B]"}, {".", "\\."}, {"..", "\\.\\."}, {u8(U"\u00E9"), u8(U"\u00E9")}};
    for (const std::string& t : texts) {
        std::vector<Value> inputs{str(t), chars(t)};
        // A char row holding a surrogate, which is no scalar value, followed by a blank that has
        // to be found.
        inputs.push_back(char_block(1, 3, std::u32string(U"a\xD800 ")));
        for (const Value& text : inputs) {
            for (const auto& [literal, pattern] : delimiters) {
                for (const bool collapse : {true, false}) {
                    // The first call leaves DelimiterType at its simple default and so is scanned;
                    // the second asks for a regular expression and always reaches the engine.
                    std::vector<Value> scanned{text}, engine{text, str(pattern), str("DelimiterType"), regexp};
                    if (!literal.empty()) scanned.push_back(str(literal));
                    scanned.insert(scanned.end(), {str("CollapseDelimiters"), Value(collapse)});
                    engine.insert(engine.end(), {str("CollapseDelimiters"), Value(collapse)});
                    auto a = call("strsplit", scanned, 2);
                    auto b = call("strsplit", engine, 2);
                    ASSERT_TRUE(a && b) << t;
                    EXPECT_EQ(*a, *b) << text.fmt_debug() << " at '" << literal << "', collapse " << collapse;
                }
            }
        }
    }
}

TEST(StrsplitTest, Errors) {
    const auto id = [](const char* what) { return std::string("Marvex:strsplit:") + what; };
    const std::string invalid = "strsplit: first argument must be a string scalar or character vector";
    // In order: two strings, a cell, two char rows and a number. None of them is a single text.
    for (const Value& text : {strs({1, 2}, {"a", "b"}), cell_of({1, 1}, {chars("a")}), char_rows({U"a", U"b"}), num(1)})
        expect_failure("bad text", "strsplit", {text, str("Foo")}, invalid, id("InvalidInput"));
    // The option name stands first, so it isn't taken as a delimiter, and its value is missing.
    expect_failure("option without value", "strsplit", {str("x"), str("DelimiterType")},
                   "strsplit: name-value arguments must be supplied in pairs", id("NameValuePair"));
    expect_failure("unknown name", "strsplit", {str("x"), str(","), str("IncludeDelimiters"), Value(true)},
                   "strsplit: unrecognized name-value argument; supported names are 'CollapseDelimiters' and "
                   "'DelimiterType'",
                   id("UnknownName"));
    expect_failure("number in delimiter cell", "strsplit", {str("x"), cell_of({1, 1}, {num(1)})},
                   "strsplit: delimiter must be a character vector, string scalar, string array, or cell array of "
                   "character vectors",
                   id("DelimiterType"));
    expect_failure("empty delimiter", "strsplit", {str("x"), str("")},
                   "strsplit: delimiters must contain at least one character", id("EmptyDelimiter"));
    expect_failure("regex mode word", "strsplit", {str("x"), str(","), str("DelimiterType"), str("regex")},
                   "strsplit: value for 'DelimiterType' must be 'Simple' or 'RegularExpression'", id("DelimiterMode"));
    // This message names the option, unlike the general text in the error table, because
    // parse_logical_option() is given the name.
    expect_failure("maybe", "strsplit", {str("x"), str("CollapseDelimiters"), str("maybe")},
                   "strsplit: value for 'CollapseDelimiters' must be logical true or false", id("OptionValue"));
    const Failure bad_regex = failure_of(call("strsplit", {str("x"), str("("), str("DelimiterType"),
                                                           str("RegularExpression")}));
    // The rest of the message comes from the regex engine, so only the prefix and the identifier
    // are checked.
    EXPECT_TRUE(bad_regex.message.starts_with("strsplit: ")) << bad_regex;
    EXPECT_EQ(bad_regex.identifier, id("RegexInvalid"));
    expect_failure("no argument", "strsplit", {}, "expected at least 1 args, got 0", nullptr);
}

}  // namespace
}  // namespace marvex_runtime::testing::strsplit_test
