// path, addpath, rmpath and savepath by name over real temporary folders (absolute paths; the
// forms relative to the current folder are in cwd/cwd_test.cpp).
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"

namespace marvex_runtime::testing::repl_fs {
namespace {

// Runs the builtins by name through call() against folders made afresh for each test, then checks
// the returned text, the stored path and its MARVEX_PATH mirror. The path is process-wide state,
// so tests and table cases start from a known value, mostly through set(), which itself uses the
// path builtin. The error tables also check that a refused call leaves the stored path untouched.
// The savepath tests read the written file back and separate raised errors from failures returned
// as status, message and identifier.
class SearchPathTest : public ::testing::Test {
protected:
    SearchPathTest() {
        // "x/y" gives a nested folder for ".." and "~/y" forms; the plain file added below serves
        // the cases where a path exists but is not a folder.
        for (const char* d : {"a", "b", "c", "x/y"}) stdfs::create_directories(tmp_.path() / d);
        put(tmp_.path() / "file", "x");
    }
    // Only the temporary root is made canonical, so symbolic links above it do not get into the
    // expected texts. The relative part is appended unchecked, which lets p("missing") name
    // something that does not exist.
    std::string p(std::string_view rel) const { return text(stdfs::canonical(tmp_.path()) / rel); }
    void set(const std::string& text) { (void)call("path", {chars(text)}); }

    TempDir tmp_;
    SearchPathScope scope_;
};

const Failure kPathType{"path: arguments must be character vectors or string scalars", std::nullopt};

TEST_F(SearchPathTest, PathReadsAndReplacesTheText) {
    EXPECT_EQ(row_of(call("path", {})), "");
    // An empty path must be a char value with no columns, which comparing the text alone would not
    // show.
    EXPECT_EQ(call("path", {})->as<CharArray>().cols, 0u);
    // The return value is the path before the change, hence still empty here.
    EXPECT_EQ(row_of(call("path", {chars("x;y")})), "");
    EXPECT_EQ(row_of(call("path", {})), "x;y");
    EXPECT_EQ(env_value("MARVEX_PATH"), "x;y");

    struct Case {
        std::vector<Value> args;
        std::string stored;
    };
    // An empty side drops out together with its separator, while "a;" and "b" are joined without
    // tidying to "a;;b". Codes 97 and 98 are "a" and "b", and 97.0000001 is near enough to an
    // integer to be accepted.
    const std::vector<Case> cases = {
        {{chars("a"), chars("b")}, "a;b"},
        {{str(""), chars("b")}, "b"},
        {{chars("a"), str("")}, "a"},
        {{chars("a;"), chars("b")}, "a;;b"},
        {{chars("  a ; a ")}, "  a ; a "},
        {{codes({97, 98})}, "ab"},
        {{codes({97.0000001, 98})}, "ab"},
        {{Value(*marvex_builtins::make_string_array({"s"}, {1, 1})), str("t")}, "s;t"},
    };
    for (const Case& c : cases) {
        set("old");
        // Starting each case from "old" checks the returned previous path as well as the new one.
        EXPECT_EQ(row_of(call("path", c.args)), "old");
        EXPECT_EQ(search_path(), c.stored);
    }
    // The stored text keeps blanks and repeats; the entries are trimmed.
    set("  a ; a ");
    EXPECT_EQ(marvex_runtime::builtins::common::path_search::search_path_entries(),
              (std::vector<std::string>{"a", "a"}));

    // Emptied text removes the mirror.
    for (Value empty : {str(""), empty_matrix_value(), chars("")}) {
        set("old");
        EXPECT_TRUE(call("path", {empty}));
        EXPECT_EQ(search_path(), "");
        EXPECT_EQ(env_value("MARVEX_PATH"), std::nullopt);
    }
    set("old");
    // Two empty parts must give an empty path and not a lone ";".
    EXPECT_TRUE(call("path", {str(""), str("")}));
    EXPECT_EQ(env_value("MARVEX_PATH"), std::nullopt);
}

TEST_F(SearchPathTest, PathRefusesWhatIsNotOneText) {
    // Two rows of one column: a char value that is not a single text.
    CharArray two_rows = *marvex_builtins::make_char_array({U'a', U'b'}, 2, 1);
    const Value cell = Value(*marvex_builtins::make_cell_array_handles({chars("a")}, {1, 1}));
    // The numeric rows cover a fraction, a negative, 55296 (0xD800, the first surrogate, not a
    // character) and NaN. Cells are tried in both positions so that each argument is checked.
    const std::vector<std::vector<Value>> bad = {
        {codes({97.5, 98})}, {codes({-1})}, {codes({55296})}, {codes({NAN})}, {Value(5.0)}, {Value(true)},
        {Value(two_rows)},   {Value(CharArray{})}, {cell, chars("b")}, {chars("a"), cell},
        {codes({97, 0, 98})},  // the environment cannot hold a NUL
    };
    set("kept");
    for (const auto& args : bad) {
        const Failure f = failure_of(call("path", args));
        // Only the start is compared, so a message may carry further detail after the common text.
        EXPECT_EQ(f.message.substr(0, kPathType.message.size()), kPathType.message);
        EXPECT_EQ(search_path(), "kept");
        EXPECT_EQ(env_value("MARVEX_PATH"), "kept");
    }
    EXPECT_EQ(failure_of(call("path", {chars("a"), chars("b"), chars("c")})),
              (Failure{"path: too many input arguments", std::nullopt}));
    EXPECT_EQ(search_path(), "kept");
}

TEST_F(SearchPathTest, AddpathPlacesEachFolderOnce) {
    const std::string a = p("a"), b = p("b"), c = p("c");
    EXPECT_EQ(row_of(call("addpath", {chars(a)})), "");
    EXPECT_EQ(row_of(call("addpath", {chars(b)})), a);
    EXPECT_EQ(search_path(), b + ";" + a);
    EXPECT_EQ(env_value("MARVEX_PATH"), b + ";" + a);
    // b stands first beforehand, so this shows "-end" moving an entry that is already present.
    // "-frozen" may be repeated and in either case.
    EXPECT_TRUE(call("addpath", {chars(b), chars("-end"), chars("-frozen"), chars("-FROZEN")}));
    EXPECT_EQ(search_path(), a + ";" + b);
    // The option comes before the folder here and after it above; its position among the arguments
    // does not matter.
    EXPECT_TRUE(call("addpath", {chars("-begin"), chars(c)}));
    EXPECT_EQ(search_path(), c + ";" + a + ";" + b);

    // Every entry naming the folder goes; it stands once, first.
    set(a + ";" + b + ";" + b);
    EXPECT_TRUE(call("addpath", {chars(b)}));
    EXPECT_EQ(search_path(), b + ";" + a);
    // One list text, then a repeat of its first folder: the repeat is skipped.
    set("");
    // Blanks around ";" are dropped. Were the repeated a handled again, it could change the order.
    EXPECT_TRUE(call("addpath", {chars(a + " ; " + b), chars(a)}));
    EXPECT_EQ(search_path(), a + ";" + b);
    // Lexical normalisation, and a relative entry already there is not the same entry.
    set("a");
    // x/y/../../c/./ steps up twice and comes back to c. The relative "a" stays, as it does not
    // equal any absolute entry.
    EXPECT_TRUE(call("addpath", {chars(p("x/y") + "/../../c/./")}));
    EXPECT_EQ(search_path(), c + ";a");
    // Containers: string-array and cell elements, code-point rows, options anywhere.
    const Value strings = Value(*marvex_builtins::make_string_array({a, "-end"}, {1, 2}));
    set(c);
    // "-end" is recognised as an option even as an element of a string array; otherwise it would
    // be looked up as a folder.
    EXPECT_TRUE(call("addpath", {strings}));
    EXPECT_EQ(search_path(), c + ";" + a);
    // The option sits in a cell inside a cell, so containers must be searched in depth.
    const Value inner = Value(*marvex_builtins::make_cell_array_handles({str("-end")}, {1, 1}));
    const Value cell = Value(*marvex_builtins::make_cell_array_handles({chars(b), inner}, {1, 2}));
    EXPECT_TRUE(call("addpath", {cell}));
    EXPECT_EQ(search_path(), c + ";" + a + ";" + b);
    std::vector<double> code_points(a.begin(), a.end());
    set("");
    EXPECT_TRUE(call("addpath", {codes(code_points)}));
    EXPECT_EQ(search_path(), a);

    EnvVar home("HOME", p("x").c_str());
    set("");
    // With HOME set to x, "~" gives x and "~/y" gives x/y, and the two keep their argument order
    // at the front of the path.
    EXPECT_TRUE(call("addpath", {chars("~"), chars("~/y")}));
    EXPECT_EQ(search_path(), p("x") + ";" + p("x/y"));
}

TEST_F(SearchPathTest, AddpathErrorsLeaveThePathAlone) {
    const std::string a = p("a");
    auto fail = [](std::string message) { return Failure{"addpath: " + std::move(message), std::nullopt}; };
    const Failure too_few = fail("at least one folder must be specified");
    const Failure repeated = fail("position option must be '-begin' or '-end' and may only appear once");
    const Failure arg_type =
        fail("folder names must be character vectors, string scalars, string arrays, or cell arrays of character "
             "vectors");
    const Failure pathdef = fail("loading pathdef.m is not implemented yet");
    const Value empty_cell = Value(*marvex_builtins::make_cell_array_handles({}, {0, 0}));
    struct Case {
        std::vector<Value> args;
        Failure expected;
    };
    // Some rows fix which error wins: a missing folder followed by 5.0 reports the argument type,
    // so types are checked before folders are looked up. A valid folder followed by a missing one
    // fails as a whole. The blanks around the file name are gone from its message.
    const std::vector<Case> cases = {
        {{}, too_few},
        {{chars("-end")}, too_few},
        {{chars("  "), chars(";;")}, too_few},
        {{empty_cell}, too_few},
        {{chars("-begin"), chars("-end")}, repeated},
        {{chars(a), chars("-END"), chars("-end")}, repeated},
        {{chars(p("missing")), Value(5.0)}, arg_type},
        {{Value(true)}, arg_type},
        {{codes({67.5})}, arg_type},
        {{codes({47, 116}, true)}, arg_type},
        {{chars("PathDef.M")}, pathdef},
        {{chars(a + ";pathdef")}, pathdef},
        {{chars(" " + p("file") + " ")}, fail("path is not a folder: " + p("file"))},
        {{chars(a), chars(p("missing"))}, fail("folder not found: " + p("missing"))},
    };
    set("kept");
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of(call("addpath", c.args)), c.expected);
        EXPECT_EQ(search_path(), "kept");
    }
    // Without a home folder the resolver's own message, with its "addpath: " prefix, is nested in
    // the not-found error, which is why the prefix appears twice.
    NoHome none;
    EXPECT_EQ(failure_of(call("addpath", {chars("~/x")})),
              fail("folder not found: addpath: unable to resolve home directory"));
}

TEST_F(SearchPathTest, RmpathMatchesWrittenThenResolvedForms) {
    const std::string a = p("a"), b = p("b"), c = p("c");
    // As written: every equal entry goes, the folder need not exist.
    set("/gone;" + a + ";/gone;" + b);
    // The blanks around /gone are trimmed before matching, and the result still shows both removed
    // entries.
    EXPECT_EQ(row_of(call("rmpath", {chars(" /gone ")})), "/gone;" + a + ";/gone;" + b);
    EXPECT_EQ(search_path(), a + ";" + b);
    // Resolved: a written form that only matches after normalisation.
    EXPECT_TRUE(call("rmpath", {chars(p("x") + "/../a/./")}));
    EXPECT_EQ(search_path(), b);
    // The same text twice is handled once; the last entry empties the path.
    EXPECT_TRUE(call("rmpath", {chars(b), str(b)}));
    EXPECT_EQ(search_path(), "");
    EXPECT_EQ(env_value("MARVEX_PATH"), std::nullopt);

    auto fail = [](std::string message) { return Failure{"rmpath: " + std::move(message), std::nullopt}; };
    struct Case {
        std::vector<Value> args;
        Failure expected;
    };
    // Where a comes first it would match on its own, so the failing second argument shows that
    // nothing is stored halfway. "-end" is no option for rmpath and is looked up as a folder.
    const std::vector<Case> cases = {
        {{}, fail("at least one folder must be specified")},
        {{chars(" ; ")}, fail("at least one folder must be specified")},
        {{chars(a), chars(c)}, fail("folder not on search path: " + c)},
        {{chars(a), chars(p("file"))}, fail("path is not a folder: " + p("file"))},
        {{chars(p("missing"))}, fail("folder not found: " + p("missing"))},
        {{chars("-end")}, fail("folder not found: -end")},
        // The first text removed the entry; the second names the same folder another way.
        {{chars(a), chars(a + "/")}, fail("folder not on search path: " + a + "/")},
        {{Value(1.0)},
         fail("folder names must be character vectors, string scalars, string arrays, or cell arrays of character "
              "vectors")},
    };
    for (const Case& c : cases) {
        set(a + ";" + b);
        EXPECT_EQ(failure_of(call("rmpath", c.args)), c.expected);
        EXPECT_EQ(search_path(), a + ";" + b);
    }
}

TEST_F(SearchPathTest, SavepathWritesThePathdefFile) {
    set("/a;/b;/O'Brien");
    const Path out = tmp_.path() / "out";
    // The out folder does not exist yet; the trailing "/" marks it as one and the call creates it.
    EXPECT_EQ(outcome("savepath", {chars(text(out) + "/")}), (Outcome{0, "", ""}));
    // Compared whole to fix the layout: entries appear bare in the comments, but in the quoted
    // text the ' in O'Brien is doubled.
    EXPECT_EQ(slurp(out / "pathdef.m"),
              "function p = pathdef\n"
              "%PATHDEF Search path defaults generated by Marvex savepath.\n"
              "%   This file reproduces the MATLAB search path at the time savepath was called.\n"
              "%\n"
              "%   Directories on the saved path (in order):\n"
              "%   /a\n"
              "%   /b\n"
              "%   /O'Brien\n"
              "\n"
              "p = '/a;/b;/O''Brien';\n"
              "end\n");
    // An existing folder gets pathdef.m inside it; any other name is the file itself.
    set("");
    // The same name without the slash now finds the existing folder, so the earlier pathdef.m is
    // overwritten. Called without an output count, the status comes back as a plain number.
    auto plain = call("savepath", {chars(text(out))});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->as<double>(), 0);
    // With an empty path the heading of the folder list is left out along with the entries.
    EXPECT_EQ(slurp(out / "pathdef.m"),
              "function p = pathdef\n"
              "%PATHDEF Search path defaults generated by Marvex savepath.\n"
              "%   This file reproduces the MATLAB search path at the time savepath was called.\n"
              "\n"
              "p = '';\n"
              "end\n");
    set("a;;b");
    EXPECT_EQ(outcome("savepath", {str(text(out / "mine.m"))}), (Outcome{0, "", ""}));
    // The empty middle entry of "a;;b" is kept as a comment line with nothing after the blanks.
    EXPECT_NE(slurp(out / "mine.m").find("%   a\n%   \n%   b\n"), std::string::npos);
}

TEST_F(SearchPathTest, SavepathFailures) {
    auto raised = [](std::string message) { return Failure{"savepath: " + std::move(message), std::nullopt}; };
    // An empty name is raised as an error and not returned as status 1.
    for (Value empty : {str(""), chars(""), empty_matrix_value()})
        EXPECT_EQ(failure_of(call("savepath", {empty})), raised("filename must not be empty"));
    EXPECT_EQ(failure_of(call("savepath", {Value(5.0)})), raised("filename must be a character vector or string scalar"));
    EXPECT_EQ(failure_of(call("savepath", {chars("a"), chars("b")})), raised("too many input arguments"));

    // The parent is a file: nothing can be written there.
    const std::string target = text(tmp_.path() / "file" / "pathdef.m");
    const Outcome failed = outcome("savepath", {chars(target)});
    EXPECT_EQ(failed.status, 1);
    // rfind from position 0 tests for a prefix; the rest of the message comes from the file system
    // and varies.
    EXPECT_EQ(failed.message.rfind("savepath: unable to write \"" + target + "\": ", 0), 0u) << failed.message;
    EXPECT_EQ(failed.id, "Marvex:savepath:cannotWriteFile");
    // The last argument is the number of outputs asked for: one gives the status alone, and zero
    // an empty list, even though the write failed.
    auto one = call("savepath", {chars(target)}, 1);
    EXPECT_EQ(one->as<OutputList>().values, std::vector<Value>{Value(1.0)});
    EXPECT_TRUE(call("savepath", {chars(target)}, 0)->as<OutputList>().values.empty());

    // A line break in an entry would become code in the file: refused, nothing written.
    const Path out = tmp_.path() / "nl.m";
    // Only the first two entries hold a line break. The last one ends the loop and leaves a path
    // without breaks in place.
    for (const char* entry : {"/a\nerror('x')", "/a\r", "/a"}) {
        set(std::string(entry) + ";/b");
        if (std::string_view(entry) == "/a") break;
        const Outcome refused = outcome("savepath", {chars(text(out))});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.id, "Marvex:savepath:cannotWriteFile");
        // The target must not exist even as an empty file, so the refusal has to come before the
        // file is opened.
        EXPECT_FALSE(stdfs::exists(out));
    }
    NoHome none;
    // Expansion fails before any write, so this carries the resolve identifier and not the write
    // one.
    EXPECT_EQ(outcome("savepath", {chars("~/x.m")}),
              (Outcome{1, "savepath: unable to resolve home directory", "Marvex:savepath:cannotResolveFile"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::repl_fs
