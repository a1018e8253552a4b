// copyfile and movefile by name over real temporary trees (absolute paths only).
#include <sys/stat.h>

#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"

namespace marvex_runtime::testing::repl_fs {
namespace {

// Checks copyfile and movefile by calling them by name on a real folder tree, then comparing both
// the reported outcome and what is left on disk. Each test starts from the same tree, a small src
// and an empty dst, and its steps build on the files left by earlier steps, so their order
// matters. The path helpers turn a relative name into a path, an argument value or the quoted form
// used in messages. Refused transfers come back as an Outcome with status 0, a message and an
// identifier, while wrong argument counts or types are errors read through failure_of.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        put(p("src/a.txt"), "alpha");
        put(p("src/b.log"), "beta");
        put(p("src/sub/c.txt"), "gamma");
        // dst is made on its own because it must exist and yet hold nothing: copies aimed at it
        // should land inside it under the source's name.
        stdfs::create_directory(p("dst"));
    }
    Path p(std::string_view rel) const { return tmp_ / rel; }
    Value at(std::string_view rel) const { return chars_of(p(rel)); }
    std::string q(std::string_view rel) const { return "\"" + text(p(rel)) + "\""; }
    // The test framework builds a new fixture object for each test, so no test sees the files of
    // another.
    TempDir tmp_;
};

// The listing of src relative to itself, with a slash after folders. Vectors compare in order, so
// the entries must stand in the order tree_of returns them.
const std::vector<std::string> kSourceTree{"a.txt", "b.log", "sub/", "sub/c.txt"};

// Covers the target forms in turn: a file to a new name, a file into an existing folder, a folder
// into an existing folder (dst/src appears), and a folder to a name that does not exist yet (copy
// becomes the tree itself).
TEST_F(TransferTest, CopyFilesAndTrees) {
    EXPECT_EQ(outcome("copyfile", {at("src/a.txt"), at("dst/renamed.txt")}), ok());
    EXPECT_EQ(slurp(p("dst/renamed.txt")), "alpha");
    EXPECT_EQ(outcome("copyfile", {at("src/a.txt"), at("dst")}), ok());
    EXPECT_EQ(slurp(p("dst/a.txt")), "alpha");
    EXPECT_EQ(outcome("copyfile", {at("src"), at("dst")}), ok());
    EXPECT_EQ(tree_of(p("dst/src")), kSourceTree);
    EXPECT_EQ(slurp(p("dst/src/sub/c.txt")), "gamma");
    EXPECT_EQ(outcome("copyfile", {at("src"), at("copy")}), ok());
    EXPECT_EQ(tree_of(p("copy")), kSourceTree);
    // A copy must leave its source as it was.
    EXPECT_EQ(tree_of(p("src")), kSourceTree);
}

TEST_F(TransferTest, CopyRefusals) {
    const std::string self = "Marvex:copyfile:SourceEqualsDestination";
    EXPECT_EQ(outcome("copyfile", {at("src/a.txt"), at("src/a.txt")}),
              (Outcome{0, "Cannot copy " + q("src/a.txt") + " onto itself.", self}));
    // The target is a folder, so the file would land at src/a.txt, which is the source again.
    EXPECT_EQ(outcome("copyfile", {at("src/a.txt"), at("src")}),
              (Outcome{0, "Cannot copy " + q("src/a.txt") + " onto itself.", self}));
    // The extra "." makes the two texts differ, so comparing the raw arguments would miss that
    // they name the same file.
    EXPECT_EQ(outcome("copyfile", {at("src/a.txt"), at("src/./a.txt")}),
              (Outcome{0, "Cannot copy " + q("src/a.txt") + " onto itself.", self}));
    // src/new does not exist either, yet the refusal names the descendant rule and not the missing
    // parent.
    EXPECT_EQ(outcome("copyfile", {at("src"), at("src/new/deeper")}),
              (Outcome{0, "Cannot copy a folder into one of its descendants.", "Marvex:copyfile:OSError"}));
    // Written another way: through "..".
    EXPECT_EQ(outcome("copyfile", {at("src"), at("dst/../src/x")}),
              (Outcome{0, "Cannot copy a folder into one of its descendants.", "Marvex:copyfile:OSError"}));
    // Even with the force flag, copyfile does not replace a file by a folder. movefile with the
    // flag does, as MoveFilesFoldersAndPatterns shows.
    put(p("dst/file"), "f");
    EXPECT_EQ(outcome("copyfile", {at("src"), at("dst/file"), chars("f")}),
              (Outcome{0, "Destination " + q("dst/file") + " must refer to a folder.",
                       "Marvex:copyfile:DestinationNotDirectory"}));
    // Missing parent folders are reported and not created.
    EXPECT_EQ(outcome("copyfile", {at("src/a.txt"), at("nope/x.txt")}),
              (Outcome{0,
                       "Unable to copy " + q("src/a.txt") + " to " + q("nope/x.txt") + ": Destination parent " +
                           q("nope") + " does not exist",
                       "Marvex:copyfile:OSError"}));
    EXPECT_EQ(outcome("copyfile", {at("missing"), at("dst")}),
              (Outcome{0, "Source " + q("missing") + " does not exist.", "Marvex:copyfile:FileDoesNotExist"}));
    EXPECT_EQ(outcome("copyfile", {at("src/a.txt"), at("dst/file")}),
              (Outcome{0, "Cannot copy to " + q("dst/file") + ": destination already exists.",
                       "Marvex:copyfile:DestinationExists"}));
    // The whole tree is compared to show that no refused call left anything behind; dst/file is
    // the only addition, and the test put it there itself.
    EXPECT_EQ(tree_of(tmp_.path()), (std::vector<std::string>{"dst/", "dst/file", "src/", "src/a.txt", "src/b.log",
                                                              "src/sub/", "src/sub/c.txt"}));
}

TEST_F(TransferTest, WildcardCopies) {
    EXPECT_EQ(outcome("copyfile", {at("src/*.txt"), at("dst")}), ok());
    EXPECT_EQ(tree_of(p("dst")), std::vector<std::string>{"a.txt"});
    // The pattern matches a.txt and b.log but not sub, which has no dot. a.txt is already in dst,
    // and that one clash must stop the whole call before anything is copied.
    EXPECT_EQ(outcome("copyfile", {at("src/?.*"), at("dst")}),
              (Outcome{0, "Cannot copy to " + q("dst/a.txt") + ": destination already exists.",
                       "Marvex:copyfile:DestinationExists"}));
    EXPECT_EQ(tree_of(p("dst")), std::vector<std::string>{"a.txt"});  // b.log was not copied either
    // Takes the names that do not begin with "a", here b.log and sub, and the matched folder is
    // copied with its contents.
    EXPECT_EQ(outcome("copyfile", {at("src/[!a]*"), at("dst")}), ok());
    EXPECT_EQ(tree_of(p("dst")), (std::vector<std::string>{"a.txt", "b.log", "sub/", "sub/c.txt"}));
    // Both the match and the destination are missing; the source is the one reported.
    EXPECT_EQ(outcome("copyfile", {at("src/*.xyz"), at("nowhere")}),
              (Outcome{0, "Source " + q("src/*.xyz") + " does not exist.", "Marvex:copyfile:FileDoesNotExist"}));
    // The pattern matches three entries, so the destination cannot be taken as a new name as it is
    // for a single source.
    EXPECT_EQ(outcome("copyfile", {at("src/*"), at("nowhere")}),
              (Outcome{0, "Destination folder " + q("nowhere") + " must exist when copying multiple sources.",
                       "Marvex:copyfile:DestinationNotFound"}));
    EXPECT_EQ(outcome("copyfile", {at("src/*"), at("src/a.txt")}),
              (Outcome{0, "Destination " + q("src/a.txt") + " must refer to a folder.",
                       "Marvex:copyfile:DestinationNotDirectory"}));
    // One of the matches is src/sub itself, whose target would be src/sub/sub, inside the source.
    EXPECT_EQ(outcome("copyfile", {at("src/*"), at("src/sub")}),
              (Outcome{0, "Cannot copy a folder into one of its descendants.", "Marvex:copyfile:OSError"}));
    // With no other wildcard in it, an unclosed bracket is taken as part of a plain name, which
    // does not exist. Adding "*" in the next call makes the text a pattern, and the bracket is
    // then a pattern error.
    EXPECT_EQ(outcome("copyfile", {at("src/a["), at("dst")}).message, "Source " + q("src/a[") + " does not exist.");
    EXPECT_EQ(outcome("copyfile", {at("src/a[*"), at("dst")}),
              (Outcome{0, "Invalid source pattern " + q("src/a[*") + ": invalid range pattern",
                       "Marvex:copyfile:InvalidPattern"}));
    EXPECT_EQ(
        outcome("movefile", {at("src/***"), at("dst")}),
        (Outcome{0, "Invalid source pattern " + q("src/***") + ": wildcards are either regular `*` or recursive `**`",
                 "Marvex:movefile:InvalidPattern"}));
    // After the successful copies and the refused calls, movefile's included, the source tree is
    // still complete.
    EXPECT_EQ(tree_of(p("src")), kSourceTree);
}

TEST_F(TransferTest, ForceReplacesReadOnlyTargetsAndCopiesTheFlag) {
    put(p("dst/a.txt"), "old");
    ASSERT_EQ(::chmod(p("dst/a.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(p("src/b.log").c_str(), 0444), 0);
    // The capital letter checks that the flag ignores case. The target has lost its write
    // permission, so force must get past that as well as past the existing file.
    EXPECT_EQ(outcome("copyfile", {at("src/a.txt"), at("dst/a.txt"), chars("F")}), ok());
    EXPECT_EQ(slurp(p("dst/a.txt")), "alpha");
    // The read-only state follows the source and not the replaced file: src/a.txt was writable, so
    // the old 0444 must be gone.
    EXPECT_FALSE(is_readonly(p("dst/a.txt")));
    EXPECT_EQ(outcome("copyfile", {at("src/b.log"), at("dst")}), ok());
    EXPECT_TRUE(is_readonly(p("dst/b.log")));

    // An existing folder is replaced whole; a read-only source folder is flagged after its entries.
    put(p("dst/src/stale.txt"), "stale");
    ASSERT_EQ(::chmod(p("src/sub").c_str(), 0555), 0);
    EXPECT_EQ(outcome("copyfile", {at("src"), at("dst"), str("f")}), ok());
    EXPECT_EQ(tree_of(p("dst/src")), kSourceTree);
    EXPECT_TRUE(is_readonly(p("dst/src/sub")));
    // Both folders get write permission back, because an ordinary user cannot delete entries from
    // a folder without it and the temporary tree could not be cleared.
    ASSERT_EQ(::chmod(p("src/sub").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(p("dst/src/sub").c_str(), 0755), 0);
}

// Putting top/a/a into top aims at top/a, the folder that holds the source. Replacing that target
// by force would delete the source before it was transferred, so both builtins must refuse even
// with the flag.
TEST_F(TransferTest, SubfolderOverItsParentIsRefused) {
    put(p("top/a/a/inner.txt"), "keep");
    for (std::string_view name : {"copyfile", "movefile"}) {
        Outcome o = outcome(name, {at("top/a/a"), at("top"), chars("f")});
        EXPECT_EQ(o.status, 0) << name;
        EXPECT_NE(o.message.find("Destination folder contains the source"), std::string::npos) << o;
        EXPECT_EQ(slurp(p("top/a/a/inner.txt")), "keep");
    }
}

TEST_F(TransferTest, LinkCycleStopsTheTreeCopy) {
    // The link points back to src, so a copy that followed it would go through sub/back/sub/back
    // without end.
    stdfs::create_directory_symlink(p("src"), p("src/sub/back"));
    Outcome o = outcome("copyfile", {at("src"), at("copy")});
    EXPECT_EQ(o.id, "Marvex:copyfile:OSError");
    EXPECT_EQ(o.message,
              "Unable to copy " + q("src") + " to " + q("copy") + ": Too many levels of symbolic links (os error 40)");
    // The copy stopped at the link: no nested copies of the source.
    EXPECT_FALSE(stdfs::exists(p("copy/sub/back")));
    // The link shows up in the listing as a plain entry without a slash, and the listing does not
    // go through it.
    EXPECT_EQ(tree_of(p("src")), (std::vector<std::string>{"a.txt", "b.log", "sub/", "sub/back", "sub/c.txt"}));
}

TEST_F(TransferTest, MoveFilesFoldersAndPatterns) {
    // Moving a file onto itself succeeds and does nothing, where copyfile reports an error. The
    // next line reaches the same file by way of its folder.
    EXPECT_EQ(outcome("movefile", {at("src/a.txt"), at("src/a.txt")}), ok());
    EXPECT_EQ(outcome("movefile", {at("src/a.txt"), at("src")}), ok());
    EXPECT_EQ(outcome("movefile", {at("src/a.txt"), at("dst")}), ok());
    EXPECT_EQ(slurp(p("dst/a.txt")), "alpha");
    EXPECT_FALSE(stdfs::exists(p("src/a.txt")));

    EXPECT_EQ(outcome("movefile", {at("src/sub"), at("src/renamed")}), ok());
    EXPECT_EQ(slurp(p("src/renamed/c.txt")), "gamma");

    put(p("dst/b.log"), "old");
    // src now holds b.log and renamed. Only b.log clashes, but the move is all or nothing, so
    // renamed must still be in src afterwards.
    EXPECT_EQ(outcome("movefile", {at("src/*"), at("dst")}),
              (Outcome{0, "Cannot move to " + q("dst/b.log") + ": destination already exists.",
                       "Marvex:movefile:DestinationExists"}));
    EXPECT_TRUE(stdfs::exists(p("src/renamed")));
    EXPECT_EQ(outcome("movefile", {at("src/*"), at("dst"), chars("f")}), ok());
    EXPECT_EQ(slurp(p("dst/b.log")), "beta");
    EXPECT_EQ(tree_of(p("src")), std::vector<std::string>{});
    // A pattern moved into its own folder moves nothing.
    EXPECT_EQ(outcome("movefile", {at("dst/*"), at("dst")}), ok());

    // A folder over a file: only with force.
    stdfs::create_directory(p("folder"));
    EXPECT_EQ(outcome("movefile", {at("folder"), at("dst/a.txt")}).id, "Marvex:movefile:DestinationExists");
    EXPECT_EQ(outcome("movefile", {at("folder"), at("dst/a.txt"), chars("f")}), ok());
    // The name a.txt now belongs to a folder: the file was replaced, and the folder was not placed
    // beside it or inside something else.
    EXPECT_TRUE(stdfs::is_directory(p("dst/a.txt")));

    // The message carries the system's own error text, unlike copyfile, which names the missing
    // parent folder.
    Outcome missing_parent = outcome("movefile", {at("dst/b.log"), at("nope/b.log")});
    EXPECT_EQ(missing_parent, (Outcome{0,
                                       "Unable to move " + q("dst/b.log") + " to " + q("nope/b.log") +
                                           ": No such file or directory (os error 2)",
                                       "Marvex:movefile:OSError"}));
    EXPECT_FALSE(stdfs::exists(p("nope")));
}

// Renames between devices fail; the move copies and then deletes.
struct CrossDevice : ForwardingProvider {
    // EXDEV is the error the system gives for a rename between file systems, so this brings on the
    // copying path without a second disk.
    mfs::FsStatus rename(const Path&, const Path&) override { return qv::fail(mfs::FsError::from_os(EXDEV)); }
    // Writing a file whose name holds "poison" fails.
    mfs::FsResult<std::unique_ptr<mfs::FsFile>> open(const Path& p, const mfs::OpenFlags& f) override {
        // Only opening for writing fails, so poison.txt can still be read as a source. ENOSPC
        // gives the "No space left on device" text expected below.
        if (f.write && p.filename().string().find("poison") != std::string::npos)
            return qv::fail(mfs::FsError::from_os(ENOSPC));
        return native_.open(p, f);
    }
};

TEST_F(TransferTest, MovesBetweenDevicesCopyThenDelete) {
    // With this provider in place the moves below cannot succeed by renaming and have to copy.
    ScopedProvider scoped(std::make_shared<CrossDevice>());
    // The read-only file must keep its flag in the copy and must not prevent the removal of the
    // source tree.
    ASSERT_EQ(::chmod(p("src/b.log").c_str(), 0444), 0);
    EXPECT_EQ(outcome("movefile", {at("src"), at("moved")}), ok());
    EXPECT_FALSE(stdfs::exists(p("src")));
    EXPECT_EQ(tree_of(p("moved")), kSourceTree);
    EXPECT_TRUE(is_readonly(p("moved/b.log")));
    EXPECT_EQ(outcome("movefile", {at("moved/a.txt"), at("dst")}), ok());
    EXPECT_EQ(slurp(p("dst/a.txt")), "alpha");
    EXPECT_FALSE(stdfs::exists(p("moved/a.txt")));

    // A copy that fails leaves the source whole and nothing at the target.
    put(p("moved/sub/poison.txt"), "p");
    // The tree also holds b.log and sub/c.txt, so part of the target may already be written when
    // poison.txt fails, and that part has to be removed again.
    Outcome o = outcome("movefile", {at("moved"), at("again")});
    EXPECT_EQ(
        o, (Outcome{0, "Unable to move " + q("moved") + " to " + q("again") + ": No space left on device (os error 28)",
                    "Marvex:movefile:OSError"}));
    // a.txt is absent only because the earlier step moved it to dst.
    EXPECT_EQ(tree_of(p("moved")), (std::vector<std::string>{"b.log", "sub/", "sub/c.txt", "sub/poison.txt"}));
    EXPECT_FALSE(stdfs::exists(p("again")));
}

TEST_F(TransferTest, MovesAcrossRealDevices) {
    struct stat a {
    }, b{};
    // The test needs two file systems. With equal st_dev values a plain rename would succeed and
    // the copying path would not be reached, so the test is skipped, as it is when either folder
    // cannot be examined.
    if (::stat(tmp_.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second device";
    // mkdtemp writes the chosen name over the X characters in place, so the text must be a
    // changeable string and is turned into a Path only after the call.
    std::string tmpl = "/dev/shm/repl-fs-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const Path other(tmpl);
    EXPECT_EQ(outcome("movefile", {at("src"), chars_of(other / "src")}), ok());
    EXPECT_EQ(tree_of(other / "src"), kSourceTree);
    EXPECT_FALSE(stdfs::exists(p("src")));
    // This folder lies outside the fixture's tree, so the test removes it itself. The EXPECT
    // checks above do not return on failure, so the line is reached even when one of them fails.
    stdfs::remove_all(other);
}

TEST_F(TransferTest, ArgumentsAndOutputs) {
    // Two rows of one character each: character data, but not a character vector, so it must be
    // refused as a name.
    CharArray two_rows = *marvex_builtins::make_char_array({U'a', U'b'}, 2, 1);
    for (std::string_view name : {"copyfile", "movefile"}) {
        const std::string n(name), id = "Marvex:" + n + ":";
        // Wrong counts and types are errors of the call itself, not outcomes with status 0, so
        // they are compared as a Failure.
        auto check = [&](std::initializer_list<Value> args, const Failure& expected) {
            EXPECT_EQ(failure_of(call(name, args)), expected) << name;
        };
        check({chars("a")}, {n + ": not enough input arguments", id + "NotEnoughInputs"});
        check({chars("a"), chars("b"), chars("f"), chars("x")},
              {n + ": too many input arguments", id + "TooManyInputs"});
        check({Value(1.0), chars("b")},
              {n + ": source must be a character vector or string scalar", id + "SourceArgType"});
        check({Value(two_rows), chars("b")},
              {n + ": source must be a character vector or string scalar", id + "SourceArgType"});
        check({chars("a"), Value(1.0)},
              {n + ": destination must be a character vector or string scalar", id + "DestinationArgType"});
        // Two letters are refused even though each is the flag letter, so the flag is matched as a
        // whole and not by its first character.
        check({chars("a"), chars("b"), chars("ff")},
              {n + ": flag must be the character 'f' supplied as a char vector or string scalar", id + "FlagArgType"});
        check({chars("a"), chars("b"), Value(1.0)},
              {n + ": flag must be the character 'f' supplied as a char vector or string scalar", id + "FlagArgType"});
        // Empty names are outcomes; an empty source is reported before the destination is looked at.
        EXPECT_EQ(outcome(name, {chars(""), Value(1.0)}),
                  (Outcome{0, "Source file or folder name must not be empty.", id + "EmptySource"}));
        EXPECT_EQ(outcome(name, {str("a"), str("")}),
                  (Outcome{0, "Destination file or folder name must not be empty.", id + "EmptyDestination"}));
        // With no outputs requested, even a missing source gives a successful call with an empty
        // list, and the failure is not raised as an error.
        auto silent = call(name, {at("missing"), at("dst")}, 0);
        ASSERT_TRUE(silent);
        EXPECT_TRUE(silent->as<OutputList>().values.empty());
        // Without an explicit output count the result is the bare status number and not a list.
        EXPECT_EQ(call(name, {at("missing"), at("dst")})->as<double>(), 0);
    }
    // Asks for one output more than status, message and identifier. The list still has an entry
    // for it, filled with zero.
    auto four = call("copyfile", {at("src/a.txt"), at("dst")}, 4);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->as<OutputList>().values[0].as<double>(), 1);
    EXPECT_EQ(four->as<OutputList>().values[3].as<double>(), 0);
}

}  // namespace
}  // namespace marvex_runtime::testing::repl_fs
