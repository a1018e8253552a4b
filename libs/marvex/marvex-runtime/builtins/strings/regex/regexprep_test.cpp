// regexprep by name: pattern and replacement lists, options, containers, replacement templates.
#include "marvex/marvex-runtime/builtins/strings/regex/regex_test_support.hpp"

namespace marvex_runtime::testing::regex {
namespace {

// The first rows show that a list of patterns runs in order over one text: 'abc' turns into 'bbc'
// and then 'ccc', so the second rule also sees what the first one wrote. With a cell of the same
// size as the list, each pattern meets its own element instead, unless the replacement alone is a
// list.
TEST(RegexprepTest, ScalarSequenceAndElementwiseLists) {
    // In the 2-by-2 rows the subject cell is stored row by row as a, b, c, d, and the string array
    // [a c; b d] column by column, also as a, b, c, d. Pairing by plain index would replace all
    // four; pairing by row and column replaces only the two on the diagonal. For 'baaac' with 'a*'
    // and empty matches allowed, the matches are the empty one at 0, 'aaa' and the empty one at
    // the end, which makes '-b-c-'.
    static constexpr CallRow kRows[] = {
        {"regexprep", kNoCount, "'abc', {'a', 'b'}, {'b', 'c'}", "'ccc'"},
        {"regexprep", kNoCount, "'abc', {'a', 'b'}, {'1', '2'}", "'12c'"},
        {"regexprep", kNoCount, "'abc', ['a'; 'b'], 'x'", "'xxc'"},
        {"regexprep", kNoCount, "{'aa', 'bb'}, {'a', 'b'}, 'x'", "{\"xx\", \"xx\"}"},
        {"regexprep", kNoCount, "'ab', {'a', 'b'}, 'x'", "'xx'"},
        {"regexprep", kNoCount, "{'a1', 'a2'}, 'a', {'x', 'y'}", "{\"x1\", \"y2\"}"},
        {"regexprep", kNoCount, "{'ab', 'cb'}, 'b', {'X'}", "{\"aX\", \"cX\"}"},
        {"regexprep", kNoCount, "{'a1', 'b2'}, {'a', 'b'}, {'x', 'y'}", "{\"x1\", \"y2\"}"},
        // Elementwise lists pair with the subject by row and column, whatever their storage order.
        {"regexprep", kNoCount, "{'a', 'b'; 'c', 'd'}, [\"a\" \"c\"; \"b\" \"d\"], '-'", "{\"-\", \"b\"; \"c\", \"-\"}"},
        {"regexprep", kNoCount, "{'a', 'b'; 'c', 'd'}, [\"a\" \"x\"; \"y\" \"d\"], '-'", "{\"-\", \"b\"; \"c\", \"-\"}"},
        {"regexprep", kNoCount, "[\"a\" \"b\"; \"c\" \"d\"], {'a', 'c'; 'b', 'd'}, '-'", "[\"-\" \"b\"; \"c\" \"-\"]"},
        {"regexprep", kNoCount, "[\"a\" \"b\"; \"c\" \"d\"], 'a|b|c|d', {'1', '2'; '3', '4'}", "[\"1\" \"2\"; \"3\" \"4\"]"},
        {"regexprep", kNoCount, "{'a', 'b'; 'c', 'd'}, '.', [\"1\" \"2\"; \"3\" \"4\"]", "{\"1\", \"2\"; \"3\", \"4\"}"},
        {"regexprep", kNoCount, "'abc', {}, 'x'", "'abc'"},
        {"regexprep", kNoCount, "'abc', {}, {'x', 'y'}", "'abc'"},
        {"regexprep", kNoCount, "'aaa', {'a', 'a'}, 'b', 'once'", "'bba'"},
        {"regexprep", kNoCount, "'xab', 'a*', '-', 'once'", "'x-b'"},
        {"regexprep", kNoCount, "'abc', 'x*', '-'", "'abc'"},
        {"regexprep", kNoCount, "'abc', 'x*', '-', 'emptymatch', 'allow'", "'-a-b-c-'"},
        {"regexprep", kNoCount, "'baaac', 'a*', '-', 'emptymatch', 'allow'", "'-b-c-'"},
        {"regexprep", kNoCount, "'ABA', 'a', 'x', 'IgnoreCase', 'ONCE'", "'xBA'"},
        {"regexprep", kNoCount, "'ABA', 'a', 'x', 'ignorecase', 'matchcase'", "'ABA'"},
    };
    expect_calls(kRows);
}

// An option's value may be a logical, a number or a word, and the rows check that each kind is
// read alike. NaN counts as on because it differs from zero, while -0 counts as off.
// 'dotExceptNewline' with 'No' has the same effect as 'dotall' with 'on'.
TEST(RegexprepTest, OptionsAndContainers) {
    // 'warnings' swallows the argument after it, so 'once' behind it has no effect and both
    // letters change, whereas 'once' in front still limits the call to one replacement. The
    // container rows cover padding to the longest row, a two-row matrix whose rows all become
    // empty, and arrays without elements, which must keep their shape. The text "<missing>" is
    // edited like any other string.
    static constexpr CallRow kRows[] = {
        {"regexprep", kNoCount, "'a\nb', 'a.b', 'x'", "'a\nb'"},
        {"regexprep", kNoCount, "'a\nb', 'a.b', 'x', 'dotall', 'on'", "'x'"},
        {"regexprep", kNoCount, "'a\nb', 'a.b', 'x', 'dotall', 1", "'x'"},
        {"regexprep", kNoCount, "'a\nb', 'a.b', 'x', 'dotall', true", "'x'"},
        {"regexprep", kNoCount, "'a\nb', 'a.b', 'x', 'dotall', int8(-2)", "'x'"},
        {"regexprep", kNoCount, "'a\nb', 'a.b', 'x', 'dotall', NaN", "'x'"},
        {"regexprep", kNoCount, "'a\nb', 'a.b', 'x', 'dotall', -0", "'a\nb'"},
        {"regexprep", kNoCount, "'a\nb', 'a.b', 'x', 'dotExceptNewline', 'No'", "'x'"},
        {"regexprep", kNoCount, "'a\nb', '^b', 'x'", "'a\nb'"},
        {"regexprep", kNoCount, "'a\nb', '^b', 'x', 'lineanchors', 'yes'", "'a\nx'"},
        {"regexprep", kNoCount, "'aa', 'a', 'b', 'warnings', 'once'", "'bb'"},
        {"regexprep", kNoCount, "'aa', 'a', 'b', 'useparallel', 5", "'bb'"},
        {"regexprep", kNoCount, "'aa', 'a', 'b', 'once', 'warnings'", "'ba'"},
        {"regexprep", kNoCount, "['ab'; 'cd'], 'a', 'xyz'", "['xyzb'; 'cd  ']"},
        {"regexprep", kNoCount, "['ab'; 'cd'], '.', ''", "char(zeros(2, 0))"},
        {"regexprep", kNoCount, "['aé'; 'cd'], 'é', 'ü'", "['aü'; 'cd']"},
        {"regexprep", kNoCount, "{'ab'}, 'a', 'x'", "{\"xb\"}"},
        {"regexprep", kNoCount, "[\"ab\"], 'a', 'x'", "[\"xb\"]"},
        {"regexprep", kNoCount, "\"ab\", 'a', 'x'", "\"xb\""},
        {"regexprep", kNoCount, "'ab', 'ab', ''", "''"},
        {"regexprep", kNoCount, "char(zeros(0, 0)), 'a', 'b'", "char(zeros(0, 0))"},
        {"regexprep", kNoCount, "strings(0, 3), 'a', 'b'", "strings(0, 3)"},
        {"regexprep", kNoCount, "strings(2, 2, 0), 'a', 'b'", "strings(2, 2, 0)"},
        {"regexprep", kNoCount, "\"<missing>\", 'miss', 'X'", "\"<Xing>\""},
    };
    expect_calls(kRows);
}

// A reference to a group that does not exist, or that took no part in the match, expands to
// nothing, while a dollar sign that starts no reference is kept as it stands.
TEST(RegexprepTest, ReplacementTemplates) {
    // With ten groups '\10' is the tenth, so 'abcdefghijk' becomes 'jk'; with a single group the
    // same reference is empty and only 'b' remains. Braces end a number before '-', as in '${1}-',
    // and '$01' still means group 1. An unclosed '${abc' stays literal. A backslash followed by n
    // is not turned into a newline. Where two groups share a name, the one that matched supplies
    // the text.
    static constexpr CallRow kRows[] = {
        {"regexprep", kNoCount, "'hello world', '(\\w+) (\\w+)', '$2 $1'", "'world hello'"},
        {"regexprep", kNoCount, "'hello world', '(\\w+) (\\w+)', '\\2 \\1'", "'world hello'"},
        {"regexprep", kNoCount, "'ab', 'b', '[$0\\0]'", "'a[bb]'"},
        {"regexprep", kNoCount, "'a', 'a', '$$'", "'$'"},
        {"regexprep", kNoCount, "'a', 'a', 'x$'", "'x$'"},
        {"regexprep", kNoCount, "'a', 'a', '$-'", "'$-'"},
        {"regexprep", kNoCount, "'abcdefghijk', '(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)', '\\10'", "'jk'"},
        {"regexprep", kNoCount, "'ab', '(a)', '\\10'", "'b'"},
        {"regexprep", kNoCount, "'ab', '(a)', '[\\1a$1a]'", "'[]b'"},
        {"regexprep", kNoCount, "'ab', '(a)', '${1}-'", "'a-b'"},
        {"regexprep", kNoCount, "'ab', '(a)', '$01$+1'", "'a$+1b'"},
        {"regexprep", kNoCount, "'ab', '(a)', '$99999999999999999999'", "'b'"},
        {"regexprep", kNoCount, "'ab', '(?<word>a)', '<${word}>'", "'<a>b'"},
        {"regexprep", kNoCount, "'ab', '(?<word>a)', '${word}s'", "'b'"},
        {"regexprep", kNoCount, "'ab', '(?<n>a)', '$n!'", "'a!b'"},
        {"regexprep", kNoCount, "'a', 'a', '${abc'", "'${abc'"},
        {"regexprep", kNoCount, "'a', 'a', 'x\\ny'", "'x\\ny'"},
        {"regexprep", kNoCount, "'a', 'a', '\\\\'", "'\\'"},
        {"regexprep", kNoCount, "'a', 'a', '\\'", "'\\'"},
        {"regexprep", kNoCount, "'ab', '(x)?(b)', '[$1|$2]'", "'a[|b]'"},
        {"regexprep", kNoCount, "'xb', '(?J)(?<n>a)|(?<n>b)', '[$n]'", "'x[b]'"},
        {"regexprep", kNoCount, "\"çé\", '(\\w)(\\w)', '$2$1'", "\"éç\""},
    };
    expect_calls(kRows);
}

// The replacement takes the case pattern of the text it replaces, with full Unicode mappings.
TEST(RegexprepTest, PreserveCase) {
    // 'A' alone counts as all capitals, so 'bc' becomes 'BC', and a match without letters such as
    // '123' leaves the replacement alone. A capitalised match raises the first letter, not the
    // first character, and lowers the rest: '1xY' becomes '1Xy'. 'straße' grows by a letter in
    // capitals, and a Greek word lowered from capitals ends in the final form of sigma. The row
    // with 'ignorecase' shows that switching 'preservecase' off does not undo it.
    static constexpr CallRow kRows[] = {
        {"regexprep", kNoCount, "'Hello HELLO hello hELLO', 'hello', 'world', 'preservecase'",
         "'World WORLD world world'"},
        {"regexprep", kNoCount, "'x123', '\\d+', 'world', 'preservecase'", "'xworld'"},
        {"regexprep", kNoCount, "'A', 'a', 'bc', 'preservecase'", "'BC'"},
        {"regexprep", kNoCount, "'A', 'a', 'bc', 'preservecase', true", "'BC'"},
        {"regexprep", kNoCount, "'A', 'a', 'bc', 'preservecase', 'off'", "'A'"},
        {"regexprep", kNoCount, "'A', 'a', 'bc', 'preservecase', 0", "'A'"},
        {"regexprep", kNoCount, "'A', 'a', 'bc', 'ignorecase', 'preservecase', 0", "'bc'"},
        {"regexprep", kNoCount, "'STRASSE', 'strasse', 'straße', 'preservecase'", "'STRASSE'"},
        {"regexprep", kNoCount, "\"ÖLFASS\", 'ölfass', 'äpfel', 'preservecase'", "\"ÄPFEL\""},
        {"regexprep", kNoCount, "\"Ölfass\", 'ölfass', 'äPFEL', 'preservecase'", "\"Äpfel\""},
        {"regexprep", kNoCount, "'abc', 'ABC', 'ΟΔΟΣ', 'preservecase'", "'οδος'"},
        {"regexprep", kNoCount, "'Abc', 'abc', '1xY', 'preservecase'", "'1Xy'"},
        {"regexprep", kNoCount, "'A-b', 'a-b', 'xy', 'preservecase'", "'Xy'"},
        {"regexprep", kNoCount, "\"ǅx\", 'ǆx', 'ab', 'preservecase'", "\"ab\""},
    };
    expect_calls(kRows);
}

// Some rows fix the order of the checks as well as the wording. A numeric subject with an unknown
// option reports the option, and an empty char matrix still reports a broken pattern, because
// patterns are compiled even when there is no text to edit.
TEST(RegexprepTest, Failures) {
    // The reshaped 1-by-2-by-2 arrays agree with the subject in their first two extents but hold
    // four texts against two, so they get past the comparison of shapes and fail on the count.
    // 'preservecase' followed by 'once' fails because the second word is taken as its value.
    static constexpr ErrorRow kRows[] = {
        {"regexprep", "'a', 'b'", "expected at least 3 args, got 2"},
        {"regexprep", "'a', 'b', 'c', 2", "regexprep: expected option string, got $(2)"},
        {"regexprep", "'a', 'b', 'c', 'Foo'", "regexprep: unrecognised option 'foo'"},
        {"regexprep", "'a', 'b', 'c', 'stringanchors'", "regexprep: unrecognised option 'stringanchors'"},
        {"regexprep", "'a', 'b', 'c', 'noemptymatch'", "regexprep: unrecognised option 'noemptymatch'"},
        {"regexprep", "'a', 'b', 'c', 'dotall'", "regexprep: expected logical or 'on'/'off' after 'dotall'"},
        {"regexprep", "'a', 'b', 'c', 'dotall', 'maybe'", "regexprep: expected logical or 'on'/'off' after 'dotall'"},
        {"regexprep", "'a', 'b', 'c', 'dotall', [true false]",
         "regexprep: expected logical or 'on'/'off' after 'dotall'"},
        {"regexprep", "'a', 'b', 'c', 'dotexceptnewline', 5i",
         "regexprep: expected logical or 'on'/'off' after 'dotExceptNewline'"},
        {"regexprep", "'a', 'b', 'c', 'lineanchors'", "regexprep: expected logical or 'on'/'off' after 'lineanchors'"},
        {"regexprep", "'a', 'b', 'c', 'preservecase', 'once'",
         "regexprep: expected logical or 'on'/'off' after 'preservecase'"},
        {"regexprep", "'a', 'b', 'c', 'emptymatch'", "regexprep: expected 'allow' or 'remove' after 'emptymatch'"},
        {"regexprep", "'a', 'b', 'c', 'emptymatch', 'x'",
         "regexprep: invalid emptymatch policy 'x', expected 'allow' or 'remove'"},
        {"regexprep", "5, 'b', 'c'",
         "regexprep: expected char vector, string, string array, or cell array of text, got $(5)"},
        {"regexprep", "{char(zeros(0, 0))}, 'a', 'b'",
         "regexprep: cell array elements must be character vectors or string scalars, got $(char(zeros(0, 0)))"},
        {"regexprep", "'a', 5, 'c'", "regexprep: expected char vector, string array, or cell array for pattern, got $(5)"},
        {"regexprep", "'a', 'b', true",
         "regexprep: expected char vector, string array, or cell array for replacement, got $(true)"},
        {"regexprep", "'a', {5}, 'c'",
         "regexprep: pattern cell elements must be character vectors or string scalars, got $(5)"},
        {"regexprep", "'a', 'b', {'c', 5}",
         "regexprep: replacement cell elements must be character vectors or string scalars, got $(5)"},
        {"regexprep", "{'a', 'b', 'c'}, 'a', {'x', 'y'}",
         "regexprep: replacement sequence must match pattern sequence length"},
        {"regexprep", "{'a', 'b'}, 'a', reshape([\"w\" \"x\" \"y\" \"z\"], 1, 2, 2)",
         "regexprep: replacement array must match the subject size"},
        {"regexprep", "'abc', {'a', 'b'}, {'x', 'y', 'z'}", "regexprep: pattern and replacement sequence lengths must match"},
        {"regexprep", "{'a', 'b'}, {'a', 'b', 'c'}, {'x', 'y'}",
         "regexprep: element-wise replacements require element-wise patterns"},
        {"regexprep", "{'a', 'b'}, reshape([\"w\" \"x\" \"y\" \"z\"], 1, 2, 2), 'c'",
         "regexprep: pattern array must match the subject size"},
        {"regexprep", "{'a', 'b'}, {'a', 'b'}, {'x', 'y', 'z'}",
         "regexprep: replacement sequence is incompatible with element-wise patterns"},
        {"regexprep", "{'a', 'b'}, {'a', 'b'}, reshape([\"w\" \"x\" \"y\" \"z\"], 1, 2, 2)",
         "regexprep: replacement array must match the subject size"},
        {"regexprep", "'a', '(', 'b'", "regexprep: missing closing parenthesis at offset 1"},
        {"regexprep", "char(zeros(0, 0)), '(', 'b'", "regexprep: missing closing parenthesis at offset 1"},
        {"regexprep", "{'a', 'b'}, {'a', '['}, 'c'",
         "regexprep: missing terminating ] for character class at offset 1"},
        {"regexprep", "'a', 'b', 'c', 'foo', 5", "regexprep: unrecognised option 'foo'"},
        {"regexprep", "5, 'b', 'c', 'foo'", "regexprep: unrecognised option 'foo'"},
    };
    expect_errors(kRows);
    // A result too large for memory, counted before it is built.
    EXPECT_EQ(failure_of(call("regexprep", values_of("char(repmat(97, 1, 1000000)), 'a', char(repmat(98, 1, 1000000))"))),
              (Failure{"regexprep: array of size [1, 1000000000000] is too large for memory",
                       "Marvex:regexprep:Internal"}));
    // A text whose largest possible result would not fit is counted, and built when its result does.
    auto doubled = call("regexprep", values_of("char(repmat(97, 1, 200000)), '(a)', '$1$1'"));
    // Stops the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(doubled) << failure_of(doubled).message;
    // Each of the 200000 matches is replaced by two copies of itself, so the true result is 400000
    // characters, far below the bound for a match at every position.
    EXPECT_EQ(doubled->as<CharArray>().row_text(0), std::string(400000, 'a'));
}

// A pattern that backtracks without a practical end has to come back as an ordinary error of the
// builtin instead of running on.
TEST(RegexprepTest, RunawayPatternsStopAtTheMatchLimit) {
    // The closing 'b' keeps '$' from matching after the run of 40 letters, so the engine goes on
    // trying other ways to split the run between the two nested repeats. From the first letter
    // alone there are 2^39 ways to split the full run.
    const std::string args = "'" + std::string(40, 'a') + "b', '(a+)+$', 'x'";
    const BuiltinResult r = call("regexprep", values_of(args));
    // The error is read below, which is valid only when the call has failed.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "regexprep: match limit exceeded");
    // Beside the message, the error must carry the name of the builtin in its context.
    EXPECT_EQ(r.error().context.builtin, "regexprep");
}

}  // namespace
}  // namespace marvex_runtime::testing::regex
