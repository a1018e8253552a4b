// regexp and regexpi by name: output selectors and counts, options, subjects, character positions.
#include "marvex/marvex-runtime/builtins/strings/regex/regex_test_support.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::testing::regex {
namespace {

// The requested count decides the shape of the answer. With kNoCount several selectors come back
// as one cell holding a value per selector, while a number gives a list of that length: 'abcb'
// with 'b' and a count of 4 yields start, end, match and then 0 as filler. The regexpi row with a
// count of 2 still expects the bare 2.
TEST(RegexpTest, OutputsBySelectorsAndRequestedCount) {
    // Without 'once' the match, token and name outputs hold an entry per match; 'once' removes
    // that outer cell. In 'a1b22' the pattern matches at 1 to 2 and 3 to 5, so the second extents
    // are [3 3; 4 5], a row per group. A group that took no part keeps its place with an empty
    // text and a NaN row, so later groups don't shift. When 'once' finds nothing, the result is an
    // empty value of the output's own kind: "", a 1-by-0 cell, a 0-by-2 matrix or a struct of
    // empty texts. Of two case words the later one wins.
    static constexpr CallRow kRows[] = {
        {"regexp", kNoCount, "'hello world', 'o'", "[5 8]"},
        {"regexp", kNoCount, "'abc', 'b'", "2"},
        {"regexp", kNoCount, "'abc', 'x'", "zeros(1, 0)"},
        {"regexp", 3, "'abc', 'x'", "outputs(zeros(1, 0), zeros(1, 0), reshape({}, 1, 0))"},
        {"regexp", 4, "'abcb', 'b'", "outputs([2 4], [2 4], {\"b\", \"b\"}, 0)"},
        {"regexp", 2, "'abcb', 'b', 'match', 'start'", "outputs({\"b\", \"b\"}, [2 4])"},
        {"regexp", 1, "'abcb', 'b', 'end'", "outputs([2 4])"},
        {"regexp", 0, "'abcb', 'b'", "outputs()"},
        {"regexp", kNoCount, "'abcb', 'b', 'match', 'start'", "{{\"b\", \"b\"}, [2 4]}"},
        {"regexp", 2, "'abcb', 'b', 'start', 'start'", "outputs([2 4], [2 4])"},
        {"regexp", kNoCount, "'ab', 'b', 'ONCE', 'Match'", "\"b\""},
        {"regexp", kNoCount, "'ab', 'x', 'once', 'match'", "\"\""},
        {"regexp", kNoCount, "'ab', '(x)', 'once', 'tokens'", "reshape({}, 1, 0)"},
        {"regexp", kNoCount, "'ab', '(x)', 'once', 'TokenExtents'", "zeros(0, 2)"},
        {"regexp", kNoCount, "'ab', '(?<w>x)(?<v>y)', 'once', 'names'", "struct('w', \"\", 'v', \"\")"},
        {"regexp", kNoCount, "'a1b22', '([a-z])(\\d+)', 'tokens'", "{{\"a\", \"1\"}, {\"b\", \"22\"}}"},
        {"regexp", kNoCount, "'a1b22', '([a-z])(\\d+)', 'tokenExtents'", "{[1 1; 2 2], [3 3; 4 5]}"},
        {"regexp", kNoCount, "'a1b22', '([a-z])(\\d+)', 'once', 'tokens'", "{\"a\", \"1\"}"},
        {"regexp", kNoCount, "'ab', 'b', 'tokens', 'tokenExtents'", "{{reshape({}, 1, 0)}, {zeros(0, 2)}}"},
        {"regexp", kNoCount, "'ab', '(?<x>x)?(?<y>b)', 'tokens', 'tokenExtents', 'names'",
         "{{{\"\", \"b\"}}, {[NaN NaN; 2 2]}, {struct('x', \"\", 'y', \"b\")}}"},
        {"regexp", kNoCount, "'k1=v1;k2=v2', '(?<key>\\w+)=(?<val>\\w+)', 'names'",
         "{struct('key', \"k1\", 'val', \"v1\"), struct('key', \"k2\", 'val', \"v2\")}"},
        {"regexp", kNoCount, "'ab', 'b', 'names'", "{struct()}"},
        {"regexp", kNoCount, "'ab', '(?J)(?<n>a)|(?<n>b)', 'names'", "{struct('n', \"a\"), struct('n', \"b\")}"},
        {"regexp", kNoCount, "'a,b', ',', 'split'", "{\"a\", \"b\"}"},
        {"regexp", kNoCount, "'abc', ',', 'split'", "{\"abc\"}"},
        {"regexp", kNoCount, "',a,', ',', 'split'", "{\"\", \"a\", \"\"}"},
        {"regexp", kNoCount, "'a,b,c', ',', 'split', 'once'", "{\"a\", \"b,c\"}"},
        {"regexp", kNoCount, "'abab', 'b', 'forcecelloutput'", "{[2 4]}"},
        {"regexp", kNoCount, "'ab', 'b', 'forceCellOutput', 'match', 'once'", "{\"b\"}"},
        {"regexpi", kNoCount, "'ABC', 'b'", "2"},
        {"regexpi", 2, "'ABC', 'b'", "2"},
        {"regexpi", kNoCount, "'ABC', 'b', 'matchcase'", "zeros(1, 0)"},
        {"regexpi", kNoCount, "'aBc', 'b', 'match', 'tokens'", "{{\"B\"}, {reshape({}, 1, 0)}}"},
        {"regexpi", kNoCount, "'ABC', 'b', 'warnings', 'MatchCase'", "zeros(1, 0)"},
        {"regexp", kNoCount, "'ABC', 'b', 'ignorecase', 'matchcase'", "zeros(1, 0)"},
        {"regexp", kNoCount, "'ABC', 'b', 'matchcase', 'IgnoreCase'", "2"},
    };
    expect_calls(kRows);
}

TEST(RegexpTest, OptionWords) {
    // The C++ escape puts a real newline in the subject, so 'a.b' finds nothing until 'dotall' is
    // on or 'dotexceptnewline' is off; when 'dotall' is repeated, the last setting holds.
    // 'warnings' takes a following 'off' or 'once' as its own value, which is why 'once' after it
    // still leaves two matches in 'abb', but it may also stand last with no value. Empty matches
    // are dropped unless allowed, so 'x*' on 'ab' gives a 1-by-0 result.
    static constexpr CallRow kRows[] = {
        {"regexp", kNoCount, "'a\nb', 'a.b'", "zeros(1, 0)"},
        {"regexp", kNoCount, "'a\nb', 'a.b', 'dotall', 'ON'", "1"},
        {"regexp", kNoCount, "'a\nb', 'a.b', 'dotall', 'on', 'dotall', 'off'", "zeros(1, 0)"},
        {"regexp", kNoCount, "'a\nb', 'a.b', 'dotExceptNewline', 'off'", "1"},
        {"regexp", kNoCount, "'a\nb', 'a.b', 'dotexceptnewline', 'on'", "zeros(1, 0)"},
        {"regexp", kNoCount, "'a\nb', '^b'", "zeros(1, 0)"},
        {"regexp", kNoCount, "'a\nb', '^b', 'lineanchors', 'on'", "3"},
        {"regexp", kNoCount, "'a\nb', 'a$', 'lineAnchors', 'on'", "1"},
        {"regexp", kNoCount, "'ab', 'b', 'warnings', 'off', 'match'", "{\"b\"}"},
        {"regexp", kNoCount, "'abb', 'b', 'warnings', 'once', 'match'", "{\"b\", \"b\"}"},
        {"regexp", kNoCount, "'ab', 'b', 'match', 'warnings'", "{\"b\"}"},
        {"regexp", kNoCount, "'ab', 'x*'", "zeros(1, 0)"},
        {"regexp", kNoCount, "'ab', 'x*', 'emptymatch', 'remove'", "zeros(1, 0)"},
    };
    expect_calls(kRows);
}

TEST(RegexpTest, SubjectKindsAndCellShapes) {
    // A char matrix is matched row by row with its padding kept, so the row 'b  ' reports spaces
    // at 2 and 3. String and cell arrays give a cell of the subject's own shape, with a 1-by-0
    // entry where an element has no match. A one-element string array counts as a scalar and
    // returns the bare 2, not a cell.
    static constexpr CallRow kRows[] = {
        {"regexp", kNoCount, "['a b'; 'b  '], ' '", "{2; [2 3]}"},
        {"regexp", kNoCount, "char(zeros(0, 3)), 'a', 'match'", "{}"},
        {"regexp", kNoCount, "[\"ab\" \"b\" \"c\"; \"bb\" \"x\" \"b\"], 'b'",
         "{2, 1, zeros(1, 0); [1 2], zeros(1, 0), 1}"},
        {"regexp", kNoCount, "{'ab', \"b\"; 'c', [\"bb\"]}, 'b'", "{2, 1; zeros(1, 0), [1 2]}"},
        {"regexp", kNoCount, "[\"ab\"], 'b'", "2"},
        {"regexp", kNoCount, "reshape([\"ab\" \"b\"], 2, 1), 'b', 'match', 'once'", "{\"b\"; \"b\"}"},
        {"regexp", kNoCount, "\"<missing>\", 'miss'", "2"},
        {"regexp", kNoCount, "{'a', ''}, 'a'", "{1, zeros(1, 0)}"},
    };
    expect_calls(kRows);
}

// Positions count characters, whatever the bytes of their UTF-8 encoding.
TEST(RegexpTest, NonAsciiSubjects) {
    // In 'héllo' the é takes two bytes, yet 'l+' is expected at 3 to 4; an emoji of four bytes
    // also counts as one. An empty match ends one before its start, so 'x*' on two characters
    // gives starts 1 2 3 and ends 0 1 2, the last one past the text. With 'allow', 'b' on 'abc' is
    // also expected to yield an empty entry at 3, whose group has extents [3 2], but 'split' gains
    // no extra piece from it. A group inside a lookbehind may lie before its match: Ω at 4 for the
    // y at 5.
    static constexpr CallRow kRows[] = {
        {"regexp", 2, "'héllo', 'l+'", "outputs(3, 4)"},
        {"regexp", 3, "\"αβγ δε\", '\\w+'", "outputs([1 5], [3 6], {\"αβγ\", \"δε\"})"},
        {"regexp", kNoCount, "\"😀a😀bc\", '[a-z]+', 'match', 'start', 'end'", "{{\"a\", \"bc\"}, [2 4], [2 5]}"},
        {"regexp", 3, "\"é😀\", 'x*', 'emptymatch', 'allow'", "outputs([1 2 3], [0 1 2], {\"\", \"\", \"\"})"},
        {"regexp", 3, "'ab', 'a*', 'emptymatch', 'allow'", "outputs([1 2 3], [1 1 2], {\"a\", \"\", \"\"})"},
        {"regexp", 2, "\"ééx\", 'é*', 'emptymatch', 'allow'", "outputs([1 3 4], [2 2 3])"},
        {"regexp", 2, "'abc', 'b', 'emptymatch', 'allow'", "outputs([2 3], [2 2])"},
        {"regexp", 2, "'abc', 'b', 'emptymatch', 'allow', 'once'", "outputs(2, 2)"},
        {"regexp", kNoCount, "'abc', '(b)', 'emptymatch', 'allow', 'tokenExtents', 'tokens'",
         "{{[2 2], [3 2]}, {{\"b\"}, {\"\"}}}"},
        {"regexp", kNoCount, "'a-b', '-', 'emptymatch', 'allow', 'split'", "{\"a\", \"b\"}"},
        {"regexp", kNoCount, "\"naïve café\", '(?<word>\\w+)', 'names'",
         "{struct('word', \"naïve\"), struct('word', \"café\")}"},
        {"regexp", kNoCount, "\"naïve café\", '(\\w)(\\w+)', 'tokenExtents'", "{[1 1; 2 5], [7 7; 8 10]}"},
        {"regexp", kNoCount, "\"price: €42, €7\", '(?<=€)\\d+', 'match'", "{\"42\", \"7\"}"},
        {"regexp", kNoCount, "\"Ωx Ωy\", '(?<=(Ω))y', 'tokenExtents'", "{[4 4]}"},
        {"regexp", kNoCount, "'foobar foobaz', 'foo(?=baz)'", "8"},
        {"regexp", kNoCount, "'abcabc xyzxyz abab', '(\\w+)\\1', 'match'", "{\"abcabc\", \"xyzxyz\", \"abab\"}"},
        {"regexp", kNoCount, "\"ççabdd\", '(?<c>.)\\k<c>', 'match', 'start'", "{{\"çç\", \"dd\"}, [1 5]}"},
        {"regexpi", kNoCount, "\"ÉTÉ été\", 'été'", "[1 5]"},
        {"regexp", kNoCount, "\"ΣΑΣ σας\", 'σας', 'ignorecase', 'match'", "{\"ΣΑΣ\", \"σας\"}"},
    };
    expect_calls(kRows);
}

// \< and \> anchor at the start and end of a word; escaped, in a class or quoted they are the
// characters themselves.
TEST(RegexpTest, WordAnchors) {
    // After C++ escaping the first pattern reads \<c; it finds the c at 1 and 5 but not the one at
    // 8, inside concat. Non-ASCII letters count as word characters, so über starts a word at 1.
    // The three literal rows guard the translation of the anchors: an escaped backslash, a
    // character class and a \Q...\E stretch must reach the matcher with their plain meaning.
    static constexpr CallRow kRows[] = {
        {"regexp", kNoCount, "'cat concat', '\\<c'", "[1 5]"},
        {"regexp", kNoCount, "'cat concat', 't\\>'", "[3 10]"},
        {"regexp", kNoCount, "\"über alles\", '\\<\\w'", "[1 6]"},
        {"regexp", kNoCount, "'a\\<b', '\\\\<'", "2"},
        {"regexp", kNoCount, "'a<b', '[\\<]'", "2"},
        {"regexp", kNoCount, "'x\\<y', '\\Q\\<\\E'", "2"},
        {"regexpi", kNoCount, "'Cat cAT', '\\<cat\\>', 'match'", "{\"Cat\", \"cAT\"}"},
    };
    expect_calls(kRows);
}

TEST(RegexpTest, Failures) {
    // Some rows fix the order of the checks. With subject 5 and option 'foo' the option is
    // reported, so options are read before the subject is judged, and a char matrix with no rows
    // still fails on '(', so the pattern is compiled even when there is no text to match. Offsets
    // refer to the pattern as the caller wrote it: '\<(b' has four characters and fails at 4,
    // whatever \< is turned into. Switch values must be the words themselves; 1 and true are
    // refused.
    static constexpr ErrorRow kRows[] = {
        {"regexp", "'a'", "expected at least 2 args, got 1"},
        {"regexpi", "", "expected at least 2 args, got 0"},
        {"regexp", "'a', 'b', 5", "regexp: expected option string, got $(5)"},
        {"regexp", "'a', 'b', 'Foo'", "regexp: unrecognised option 'foo'"},
        {"regexp", "'a', 'b', 'noemptymatch'", "regexp: unrecognised option 'noemptymatch'"},
        {"regexp", "'a', 'b', 'literalspacing'", "regexp: unrecognised option 'literalspacing'"},
        {"regexp", "'a', 'b', 'freespacing'", "regexp: unrecognised option 'freespacing'"},
        {"regexp", "'a', 'b', 'stringanchors'", "regexp: unrecognised option 'stringanchors'"},
        {"regexp", "'a', 'b', 'dotall'", "regexp: expected 'on' or 'off' after 'dotall'"},
        {"regexp", "'a', 'b', 'dotall', 'true'", "regexp: expected 'on' or 'off' after 'dotall'"},
        {"regexp", "'a', 'b', 'dotall', 1", "regexp: expected 'on' or 'off' after 'dotall'"},
        {"regexp", "'a', 'b', 'dotall', true", "regexp: expected 'on' or 'off' after 'dotall'"},
        {"regexp", "'a', 'b', 'DotExceptNewline'", "regexp: expected 'on' or 'off' after 'dotExceptNewline'"},
        {"regexp", "'a', 'b', 'lineanchors', 'yes'", "regexp: expected 'on' or 'off' after 'lineanchors'"},
        {"regexp", "'a', 'b', 'emptymatch'", "regexp: expected 'allow' or 'remove' after 'emptymatch'"},
        {"regexp", "'a', 'b', 'emptymatch', 2", "regexp: expected 'allow' or 'remove' after 'emptymatch'"},
        {"regexp", "'a', 'b', 'emptymatch', 'Keep'",
         "regexp: invalid emptymatch policy 'keep', expected 'allow' or 'remove'"},
        {"regexp", "5, 'b'",
         "regexp: expected char vector, string, string array, or cell array of char vectors, got $(5)"},
        {"regexp", "5, 'b', 'foo'", "regexp: unrecognised option 'foo'"},
        {"regexp", "{'a', 5}, 'b'",
         "regexp: cell array elements must be character vectors or string scalars, got $(5)"},
        {"regexpi", "{char(zeros(0, 0))}, 'b'",
         "regexpi: cell array elements must be character vectors or string scalars, got $(char(zeros(0, 0)))"},
        {"regexp", "'a', {'a'}", "regexp: expected char vector or string pattern, got $({'a'})"},
        {"regexp", "'a', ['ab'; 'cd']", "regexp: expected char vector or string pattern, got $(['ab'; 'cd'])"},
        {"regexp", "'a', 'a(b'", "regexp: missing closing parenthesis at offset 3"},
        {"regexpi", "'a', '\\<(b'", "regexpi: missing closing parenthesis at offset 4"},
        {"regexp", "char(zeros(0, 3)), '('", "regexp: missing closing parenthesis at offset 1"},
    };
    expect_errors(kRows);
}

// A pattern that backtracks without end stops at the match limit with an error naming the builtin.
TEST(RegexpTest, RunawayPatternsStopAtTheMatchLimit) {
    // The nested repeats can divide 40 letters in 2^39 ways from the first position alone, and the
    // closing b makes each attempt at $ fail, so a plain backtracking search wouldn't finish in
    // reasonable time.
    const std::string subject = "'" + std::string(40, 'a') + "b'";
    const std::string args = subject + ", '(a+)+$'";
    const BuiltinResult r = call("regexp", values_of(args));
    // ASSERT rather than EXPECT, because the lines below read the error, which exists only when
    // the call failed.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "regexp: match limit exceeded");
    EXPECT_EQ(r.error().context.builtin, "regexp");
}

TEST(RegexpTest, CompileErrorsKeepTheEngineTextAsSource) {
    // The range runs backwards, so compilation fails before any matching.
    const BuiltinResult r = call("regexp", {chars("a"), chars("[z-a]")});
    ASSERT_FALSE(r);
    // The next line dereferences the cause, so a null one has to end the test here.
    ASSERT_NE(r.error().cause(), nullptr);
    // Comparing the message with the cause's own text, instead of a fixed sentence, keeps the test
    // independent of the engine's wording.
    EXPECT_EQ("regexp: " + r.error().cause()->display(), r.error().message);
}

// Arrays of more than two dimensions: a cell is matched over its first rows-by-cols elements' outputs;
// one with no elements (a later extent of 0) keeps its own empty shape, as regexprep does.
TEST(RegexpTest, ArraysOfMoreDimensions) {
    // Elements are stored column by column, so 'a' and 'b' fill the first 1-by-2 page and 'ca' and
    // 'd' the second.
    std::vector<Value> texts{chars("a"), chars("b"), chars("ca"), chars("d")};
    const Value cell3 = *make_gc_cell_value(texts, {1, 2, 2});
    const BuiltinResult r = call("regexp", {cell3, chars("a")});
    ASSERT_TRUE(r) << r.error().message;
    // The match at 2 in 'ca' must not show up, since that text belongs to the second page.
    EXPECT_EQ(r->fmt_debug(), value_of("{1, zeros(1, 0)}").fmt_debug());
    const BuiltinResult rep = call("regexprep", {cell3, chars("a"), chars("x")});
    ASSERT_TRUE(rep) << rep.error().message;
    // Unlike regexp, regexprep keeps all four elements and the full shape; the texts come back as
    // strings, the unchanged ones too.
    EXPECT_EQ(rep->fmt_debug(), make_gc_cell_value({str("x"), str("b"), str("cx"), str("d")}, {1, 2, 2})->fmt_debug());

    // Rows times columns is 4 here although there are no elements, so a size taken from the first
    // two extents would be wrong.
    const Value empty_cell = *make_gc_cell_value({}, {2, 2, 0});
    const std::string empty = empty_cell.fmt_debug();
    // The string array is expected to give an empty cell as well, with the same 2-by-2-by-0 shape
    // as the cell subject.
    for (const Value& subject : {empty_cell, value_of("strings(2, 2, 0)")}) {
        const BuiltinResult m = call("regexp", {subject, chars("a"), chars("match")});
        ASSERT_TRUE(m) << m.error().message;
        EXPECT_EQ(m->fmt_debug(), empty);
    }
    // Here the result stays a string array, because regexprep returns the subject's own kind.
    EXPECT_EQ(result_text("regexprep", "strings(2, 2, 0), 'a', 'b'"), value_of("strings(2, 2, 0)").fmt_debug());
}

}  // namespace
}  // namespace marvex_runtime::testing::regex
