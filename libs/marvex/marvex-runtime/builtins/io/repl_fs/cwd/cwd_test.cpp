// cd and pwd, and the forms of the other folder builtins that work relative to the current
// folder. cd changes the folder of the whole process, so these tests have a binary of their own;
// each one starts in a fresh temporary folder and returns to where it started.
#include <unistd.h>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::testing::repl_fs {
namespace {

// SetUp enters the temporary folder and TearDown leaves it, so relative names in the tests refer
// to entries under here_. Both also drain the console output, so text printed by one test does not
// show up in the next.
class CwdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be saved before the change below, or TearDown would have nowhere to return to.
        start_ = stdfs::current_path();
        // The canonical form is needed because the current folder is reported with symbolic links
        // resolved. A temporary folder reached through a link would otherwise differ from the
        // strings compared in the tests.
        here_ = stdfs::canonical(tmp_.path());
        stdfs::current_path(here_);
        (void)take_console_output();
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the process has left the
        // folder by the time tmp_ goes away.
        stdfs::current_path(start_);
        (void)take_console_output();
    }
    std::string cwd() const { return stdfs::current_path().string(); }

    TempDir tmp_;
    Path start_, here_;
};

// Checks that the call succeeded and gave exactly one char row, then returns that row. After a
// failure it returns a placeholder, so the comparison in the test fails too and the error result
// is not read as a value.
std::string row_text(const BuiltinResult& r) {
    EXPECT_TRUE(r) << r.error().message;
    if (!r) return "<error>";
    EXPECT_EQ(r->as<CharArray>().rows, 1u);
    return r->as<CharArray>().row_text(0);
}

TEST_F(CwdTest, CdAndPwdQueryAndChange) {
    EXPECT_EQ(row_text(call("pwd", {})), here_.string());
    // Without an argument cd only reports; the next line confirms that the process did not move.
    EXPECT_EQ(row_text(call("cd", {})), here_.string());
    EXPECT_EQ(cwd(), here_.string());

    stdfs::create_directories(here_ / "a" / "b");
    // Each change returns the folder it left.
    EXPECT_EQ(row_text(call("cd", {chars("a")})), here_.string());
    // Same change with a string scalar instead of a char row. The name is relative to "a", entered
    // just before, so the process ends up in "a/b".
    EXPECT_EQ(row_text(call("cd", {str("b")})), (here_ / "a").string());
    EXPECT_EQ(row_text(call("pwd", {})), (here_ / "a" / "b").string());
    // A string array with one element counts as a string scalar even with three dimensions. Going
    // up from "a/b" returns "a/b" and leaves the process in "a".
    EXPECT_EQ(row_text(call("cd", {Value(*marvex_builtins::make_string_array({".."}, {1, 1, 1}))})),
              (here_ / "a" / "b").string());
    // The process is in "a" here, so that is the folder returned when it jumps to the absolute
    // start path.
    const std::string old = row_text(call("cd", {chars(here_.string())}));
    EXPECT_EQ(old, (here_ / "a").string());
    // The returned path can be passed straight back to cd: this goes to "a" again and returns the
    // start folder.
    EXPECT_EQ(row_text(call("cd", {chars(old)})), here_.string());
    EXPECT_EQ(cwd(), old);
}

TEST_F(CwdTest, CdHomeAndFailures) {
    stdfs::create_directory(here_ / "home");
    stdfs::create_directory(here_ / "~user");
    {
        // "~" is taken from HOME, which points to the folder created above while this block runs.
        EnvVar home("HOME", (here_ / "home").c_str());
        EXPECT_TRUE(call("cd", {chars("~")}));
        EXPECT_EQ(cwd(), (here_ / "home").string());
        // The fixed text of the error row comes first, then the detail, which quotes the name with
        // its tilde unexpanded.
        EXPECT_EQ(failure_of(call("cd", {chars("~/missing")})),
                  (Failure{"cd: unable to change directory: unable to change directory to '~/missing' (No such file "
                           "or directory (os error 2))",
                           std::nullopt}));
        // A failed change leaves the process where it was.
        EXPECT_EQ(cwd(), (here_ / "home").string());
        // Steps back from "home" to the start folder, where the relative name "~user" can be
        // found.
        EXPECT_TRUE(call("cd", {chars("..")}));
        // A tilde before a name is a relative folder name.
        EXPECT_TRUE(call("cd", {chars("~user")}));
        EXPECT_EQ(cwd(), (here_ / "~user").string());
    }
    NoHome none;
    // With no home folder to resolve, "~" fails during expansion, before any attempt to change
    // folder.
    EXPECT_EQ(failure_of(call("cd", {chars("~")})), (Failure{"cd: unable to resolve home directory", std::nullopt}));

    // Six characters in two rows of three; a char array with several rows is not a single text.
    CharArray matrix = *marvex_builtins::make_char_array({U'a', U'b', U'c', U'd', U'e', U'f'}, 2, 3);
    const Failure not_text{"cd: folder name must be a character vector or string scalar", std::nullopt};
    const Failure empty{"cd: folder name must not be empty", std::nullopt};
    EXPECT_EQ(failure_of(call("cd", {Value(matrix)})), not_text);
    // A default-built char array is rejected as not being text, while chars("") below is accepted
    // as text and then rejected as empty.
    EXPECT_EQ(failure_of(call("cd", {Value(CharArray{})})), not_text);
    EXPECT_EQ(failure_of(call("cd", {Value(5.0)})), not_text);
    EXPECT_EQ(failure_of(call("cd", {chars("")})), empty);
    EXPECT_EQ(failure_of(call("cd", {str("")})), empty);
    EXPECT_EQ(failure_of(call("cd", {chars("a"), chars("b")})),
              (Failure{"cd: too many input arguments", std::nullopt}));
    EXPECT_EQ(failure_of(call("pwd", {Value(1.0)})), (Failure{"pwd: too many input arguments", std::nullopt}));
    EXPECT_EQ(failure_of(call("pwd", {str("x")})), (Failure{"pwd: too many input arguments", std::nullopt}));
    // Blanks are kept: " x" is not "x".
    stdfs::create_directory(here_ / "~user" / "x");
    // The process is still in "~user", which contains "x", so trimming the blank would make this
    // call succeed.
    EXPECT_FALSE(call("cd", {chars(" x")}));
    // The error also carries the name of the builtin that raised it.
    EXPECT_EQ(call("cd", {chars(" x")}).error().context.builtin, std::string("cd"));
}

TEST_F(CwdTest, ListingsOfTheCurrentFolder) {
    for (const char* f : {"beta.txt", "Alpha.txt", "alpha2.txt", "data.csv"}) put(here_ / f, "x");
    stdfs::create_directory(here_ / "data");
    // Rows are padded to the longest name, "alpha2.txt" with 10 characters, so "data/" gets five
    // blanks. Order ignores case: "Alpha.txt" precedes "alpha2.txt" because "." sorts before "2",
    // and "data.csv" precedes "data/" because "." sorts before "/".
    const std::vector<std::string> listing{"Alpha.txt ", "alpha2.txt", "beta.txt  ", "data.csv  ", "data/     "};
    EXPECT_EQ(rows_of(*call("ls", {})), listing);
    // Blank or empty text lists the current folder, just as no argument does.
    EXPECT_EQ(rows_of(*call("ls", {chars("  ")})), listing);
    EXPECT_EQ(rows_of(*call("ls", {str("")})), listing);
    // The three calls above each printed the listing, without the padding of the returned rows.
    EXPECT_EQ(printed(),
              "Alpha.txt\nalpha2.txt\nbeta.txt\ndata.csv\ndata/\n"
              "Alpha.txt\nalpha2.txt\nbeta.txt\ndata.csv\ndata/\n"
              "Alpha.txt\nalpha2.txt\nbeta.txt\ndata.csv\ndata/\n");
    // A bare pattern gives bare names; a folder part stays.
    put(here_ / "data" / "x.txt", "");
    EXPECT_EQ(rows_of(*call("ls", {chars("*.txt")})),
              (std::vector<std::string>{"Alpha.txt ", "alpha2.txt", "beta.txt  "}));
    EXPECT_EQ(rows_of(*call("ls", {chars("data/*.txt")})), std::vector<std::string>{"data/x.txt"});
    // The padding follows the longest match, here "data.csv" with 8 characters, so "data/" gets
    // three blanks.
    EXPECT_EQ(rows_of(*call("ls", {chars("d*")})), (std::vector<std::string>{"data.csv", "data/   "}));

    auto all = call("dir", {});
    ASSERT_TRUE(all) << all.error().message;
    // Unlike ls, dir includes "." and ".." and adds no slash to folders. That puts "data" before
    // "data.csv", the reverse of the ls order.
    EXPECT_EQ(names_of(*all),
              (std::vector<std::string>{".", "..", "Alpha.txt", "alpha2.txt", "beta.txt", "data", "data.csv"}));
    // The folder field is absolute even though the query named no folder.
    for (const Entry& e : entries_of(*all)) EXPECT_EQ(e.folder, here_.string());
    auto matched = entries_of(*call("dir", {chars("*.txt")}));
    // Stops the test on a wrong count, since the loop below would pass unnoticed on an empty list.
    ASSERT_EQ(matched.size(), 3u);
    for (const Entry& e : matched) EXPECT_EQ(e.folder, here_.string());
    EXPECT_EQ(names_of(*call("dir", {chars("data"), chars("*.txt")})), std::vector<std::string>{"x.txt"});
    EXPECT_EQ(entries_of(*call("dir", {chars("data.csv")}))[0].folder, here_.string());
}

TEST_F(CwdTest, RelativeFolderAndFileOperations) {
    // An empty parent stands for the current folder, so "x" is created directly in it.
    EXPECT_EQ(outcome("mkdir", {chars(""), chars("x")}), ok());
    EXPECT_TRUE(stdfs::is_directory(here_ / "x"));
    EXPECT_EQ(outcome("mkdir", {chars("x"), chars("y")}), ok());
    EXPECT_TRUE(stdfs::is_directory(here_ / "x" / "y"));

    put(here_ / "a.txt", "a");
    put(here_ / "b.txt", "b");
    // A bare pattern copied into its own folder meets itself first; moved there, nothing moves.
    EXPECT_EQ(outcome("copyfile", {chars("*.txt"), chars(".")}).id, "Marvex:copyfile:SourceEqualsDestination");
    EXPECT_EQ(outcome("movefile", {chars("*.txt"), chars(".")}), ok());
    // Into another folder the same pattern copies both files, and "y", already in "x", is left
    // alone.
    EXPECT_EQ(outcome("copyfile", {chars("*.txt"), chars("x")}), ok());
    EXPECT_EQ(tree_of(here_ / "x"), (std::vector<std::string>{"a.txt", "b.txt", "y/"}));
    // A folder copied into its own subfolder written relatively.
    EXPECT_EQ(outcome("copyfile", {chars("x"), chars("x/y/z")}).message,
              "Cannot copy a folder into one of its descendants.");
    // The source is relative and the destination absolute, so the check has to compare resolved
    // paths and not the texts.
    EXPECT_EQ(outcome("copyfile", {chars("x"), chars((here_ / "x" / "y" / "z").string())}).message,
              "Cannot copy a folder into one of its descendants.");
    // Both refusals came before any copying, so not even the target folder was created.
    EXPECT_FALSE(stdfs::exists(here_ / "x" / "y" / "z"));
    // An absolute destination naming the same folder: the match is the same entry.
    EXPECT_EQ(outcome("movefile", {chars("*.txt"), chars(here_.string())}).id, "Marvex:movefile:DestinationExists");
    // With the flag, moving files onto themselves succeeds; the next line checks that the content
    // was not lost on the way.
    EXPECT_EQ(outcome("movefile", {chars("*.txt"), chars(here_.string()), chars("f")}), ok());
    EXPECT_EQ(slurp(here_ / "a.txt"), "a");

    // One cell mixes a plain name and a pattern. It removes "a.txt" and both copies in "x", but
    // not the subfolder "y", which does not match "*.txt".
    EXPECT_TRUE(call("delete", {Value(*make_gc_cell_value({chars("a.txt"), str("x/*.txt")}, {1, 2}))}));
    EXPECT_EQ(tree_of(here_), (std::vector<std::string>{"b.txt", "x/", "x/y/"}));
    // "x" still contains "y", so this needs the "s" flag to remove the contents too.
    EXPECT_EQ(outcome("rmdir", {chars("x"), chars("s")}), ok());
    EXPECT_EQ(tree_of(here_), std::vector<std::string>{"b.txt"});
}

TEST_F(CwdTest, SearchPathBuiltinsResolveAgainstTheCurrentFolder) {
    SearchPathScope scope;
    stdfs::create_directories(here_ / "lib" / "sub");
    stdfs::create_directories(here_ / "data");
    put(here_ / "foo.m", "function foo");
    put(here_ / "table.csv", "1");
    // A relative folder is stored absolute; the relative entry "lib" stays a different entry.
    (void)call("path", {chars("lib")});
    EXPECT_TRUE(call("addpath", {chars("lib/sub/..")}));
    // "lib/sub/.." is reduced to the absolute "lib" and placed in front of the entry that was
    // there before.
    EXPECT_EQ(search_path(), (here_ / "lib").string() + ";lib");
    // rmpath: "lib" removes the written entry; the absolute entry only by its resolved form.
    EXPECT_TRUE(call("rmpath", {chars("lib")}));
    EXPECT_EQ(search_path(), (here_ / "lib").string());
    EXPECT_EQ(failure_of(call("rmpath", {chars("data")})),
              (Failure{"rmpath: folder not on search path: data", std::nullopt}));
    EXPECT_TRUE(call("rmpath", {chars("./lib/")}));
    EXPECT_EQ(search_path(), "");

    // exist looks in the current folder first; names with a known extension are paths.
    struct Case {
        const char* name;
        const char* type;
        double code;
    };
    // The table fixes how spelling affects the result: the same folder gives 7 as "data" but 8 as
    // "./data". Asking for a type that does not fit gives 0, as "foo.m" with "mex" does.
    const Case cases[] = {
        {"foo", "", 2},      {"foo.m", "", 2},      {"table.csv", "file", 2}, {"data", "", 7},
        {"./data", "", 8},   {"data", "dir", 7},    {"foo.m", "mex", 0},     {"nothing.m", "", 0},
    };
    for (const Case& c : cases) {
        auto r = *c.type ? call("exist", {chars(c.name), chars(c.type)}) : call("exist", {chars(c.name)});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->as<double>(), c.code) << c.name << " " << c.type;
    }
    // genpath without arguments walks the current folder.
    EXPECT_EQ(row_text(call("genpath", {})),
              here_.string() + ";" + (here_ / "data").string() + ";" + (here_ / "lib").string() + ";" +
                  (here_ / "lib" / "sub").string());
    // A relative argument comes back as absolute entries, with the parent before its subfolder.
    EXPECT_EQ(row_text(call("genpath", {chars("lib")})), (here_ / "lib").string() + ";" + (here_ / "lib" / "sub").string());
}

}  // namespace
}  // namespace marvex_runtime::testing::repl_fs
