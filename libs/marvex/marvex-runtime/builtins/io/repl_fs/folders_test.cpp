// mkdir, rmdir and delete by name over real temporary trees (absolute paths only).
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/introspection/listener_registry.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"

namespace marvex_runtime::testing::repl_fs {
namespace {

// Runs the folder and file builtins on a real temporary tree and then inspects the disk. Every
// test gets its own fixture object and so its own tmp_; p() gives the path for direct file access
// and at() the same path as a char argument. Two kinds of result are kept apart: outcome()
// compares the status, message and identifier that mkdir and rmdir return as ordinary values,
// while failure_of() compares the message and identifier of a call that failed.
class FoldersTest : public ::testing::Test {
protected:
    Path p(std::string_view rel) const { return tmp_ / rel; }
    Value at(std::string_view rel) const { return chars_of(p(rel)); }
    TempDir tmp_;
};

TEST_F(FoldersTest, MkdirCreatesParentsAndReportsWhatIsThere) {
    // None of the three levels exists yet, so one call has to create a, a/b and a/b/c.
    EXPECT_EQ(outcome("mkdir", {at("a/b/c")}), ok());
    EXPECT_TRUE(stdfs::is_directory(p("a/b/c")));
    // An existing folder still counts as success: the status is 1, but a message and an identifier
    // come with it. A file in the same place gives status 0, as the next case shows.
    EXPECT_EQ(outcome("mkdir", {at("a/b")}), (Outcome{1, "Directory already exists.", "Marvex:mkdir:DirectoryExists"}));

    put(p("file"), "x");
    EXPECT_EQ(outcome("mkdir", {at("file")}),
              (Outcome{0,
                       "Cannot create folder \"" + text(p("file")) +
                           "\". A file or non-directory item with the same name already exists.",
                       "Marvex:mkdir:ParentIsNotDirectory"}));

    // With a parent: the parent must exist; the one-argument form would create both.
    EXPECT_EQ(outcome("mkdir", {at("nope"), chars("x")}),
              (Outcome{0, "Parent folder \"" + text(p("nope")) + "\" does not exist.",
                       "Marvex:mkdir:ParentDirectoryDoesNotExist"}));
    EXPECT_FALSE(stdfs::exists(p("nope")));
    // The identifier is the same as for a file standing at the target itself, so only the message
    // tells the two cases apart.
    EXPECT_EQ(outcome("mkdir", {at("file"), chars("x")}),
              (Outcome{0, "Parent folder \"" + text(p("file")) + "\" is not a directory.",
                       "Marvex:mkdir:ParentIsNotDirectory"}));
    // The parent has to exist, but the child may be nested: both x and y are created under a.
    EXPECT_EQ(outcome("mkdir", {at("a"), str("x/y")}), ok());
    EXPECT_TRUE(stdfs::is_directory(p("a/x/y")));
    // An absolute name makes the parent irrelevant.
    EXPECT_EQ(outcome("mkdir", {chars("/nonexistent-parent"), at("abs")}), ok());
    EXPECT_TRUE(stdfs::is_directory(p("abs")));
    // Blanks are a name; only the empty text is refused.
    EXPECT_EQ(outcome("mkdir", {at("   ")}), ok());
    for (Value empty : {str(""), chars("")})
        EXPECT_EQ(outcome("mkdir", {empty}),
                  (Outcome{0, "Folder name must not be empty.", "Marvex:mkdir:InvalidFolderName"}));
}

// The third argument of call() is the number of outputs requested. Without it the result is the
// bare status number; with it the result is an OutputList of that length, even for zero.
TEST_F(FoldersTest, StatusOutputsFollowTheRequestedCount) {
    const Value missing = at("missing/x");
    // A file where a parent folder is needed makes missing/x impossible to create. The call still
    // succeeds and reports this as status 0.
    put(p("missing"), "a file in the way");
    auto plain = call("mkdir", {missing});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->as<double>(), 0);
    // With no outputs requested, a missing folder raises no error either; the list is simply
    // empty.
    auto none = call("rmdir", {at("gone")}, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->as<OutputList>().values.empty());
    auto two = call("rmdir", {at("gone")}, 2);
    ASSERT_EQ(two->as<OutputList>().values.size(), 2u);
    EXPECT_EQ(two->as<OutputList>().values[1].as<CharArray>().row_text(0),
              "Folder \"" + text(p("gone")) + "\" does not exist.");
    // A success leaves message and identifier as char arrays with zero columns. There is no fourth
    // status output, so that place is filled with 0.
    auto four = call("mkdir", {at("new")}, 4);
    const auto& values = four->as<OutputList>().values;
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].as<double>(), 1);
    EXPECT_EQ(values[1].as<CharArray>().cols, 0u);
    EXPECT_EQ(values[2].as<CharArray>().cols, 0u);
    EXPECT_EQ(values[3].as<double>(), 0);
}

TEST_F(FoldersTest, ArgumentErrors) {
    // Both values hold text but not one single name: two rows of characters, and two strings. They
    // must be refused as a type error and not joined or cut to the first.
    CharArray two_rows = *marvex_builtins::make_char_array({U'a', U'b', U'c', U'd'}, 2, 2);
    StringArray two_strings = *marvex_builtins::make_string_array({"a", "b"}, {1, 2});
    const std::string folder_arg = "mkdir: folder name must be a character vector or string scalar";
    const std::string flag_arg = "rmdir: flag must be the character 's' supplied as a char vector or string scalar";
    // Compares message and identifier, then the builtin name stored in the error's context.
    // EXPECT_EQ does not stop the test, so the check on r keeps error() from being read when a
    // call unexpectedly succeeds.
    auto check = [&](const std::string_view& name, std::initializer_list<Value> args, const Failure& expected) {
        auto r = call(name, args);
        EXPECT_EQ(failure_of(r), expected) << name;
        if (!r) {
            EXPECT_EQ(r.error().context.builtin, std::string(name));
        }
    };
    check("mkdir", {}, {"mkdir: not enough input arguments", "Marvex:mkdir:NotEnoughInputs"});
    check("mkdir", {chars("a"), chars("b"), chars("c")},
          {"mkdir: too many input arguments", "Marvex:mkdir:TooManyInputs"});
    check("mkdir", {Value(two_rows)}, {folder_arg, "Marvex:mkdir:FolderArgType"});
    check("mkdir", {Value(two_strings)}, {folder_arg, "Marvex:mkdir:FolderArgType"});
    check("mkdir", {Value(5.0)}, {folder_arg, "Marvex:mkdir:FolderArgType"});
    // A default CharArray is a type error, whereas chars("") passes the type check and comes back
    // from mkdir as a status with InvalidFolderName.
    check("mkdir", {Value(CharArray{})}, {folder_arg, "Marvex:mkdir:FolderArgType"});
    check("mkdir", {Value(5.0), chars("x")},
          {"mkdir: parent folder must be a character vector or string scalar", "Marvex:mkdir:ParentArgType"});
    // With both arguments wrong, the parent is the one reported, which fixes the order of the
    // checks.
    check("mkdir", {Value(5.0), Value(6.0)},
          {"mkdir: parent folder must be a character vector or string scalar", "Marvex:mkdir:ParentArgType"});
    check("rmdir", {}, {"rmdir: not enough input arguments", "Marvex:rmdir:NotEnoughInputs"});
    check("rmdir", {chars("a"), chars("s"), chars("s")},
          {"rmdir: too many input arguments", "Marvex:rmdir:TooManyInputs"});
    check("rmdir", {Value(1.0)},
          {"rmdir: folder name must be a character vector or string scalar", "Marvex:rmdir:FolderArgType"});
    // The folder argument is wrong here too, yet the flag error is expected: rmdir checks its flag
    // before its name.
    check("rmdir", {Value(1.0), chars("x")}, {flag_arg, "Marvex:rmdir:FlagArgType"});
    // The flag must be exactly one s once trimmed, so "ss" and empty text fail just as a number
    // does.
    check("rmdir", {chars("d"), chars("ss")}, {flag_arg, "Marvex:rmdir:FlagArgType"});
    check("rmdir", {chars("d"), chars("")}, {flag_arg, "Marvex:rmdir:FlagArgType"});
    check("rmdir", {chars("d"), Value(1.0)}, {flag_arg, "Marvex:rmdir:FlagArgType"});
    check("delete", {}, {"delete: missing filename input", "Marvex:delete:InvalidInput"});
    check("delete", {Value(5.0)},
          {"delete: filename must be a character vector, string scalar, string array, or cell array of character "
           "vectors",
           "Marvex:delete:InvalidInput"});
    check("delete", {str("")}, {"delete: filename cannot be empty", "Marvex:delete:EmptyFilename"});
    // Blanks count as empty for delete, while mkdir takes the same three blanks as a folder name.
    // An empty name is also a failure here, where mkdir and rmdir return status 0.
    check("delete", {chars("   ")}, {"delete: filename cannot be empty", "Marvex:delete:EmptyFilename"});
}

TEST_F(FoldersTest, HomeExpansion) {
    stdfs::create_directory(p("home"));
    {
        // The override lives until the closing brace, so the next block can set up its own
        // environment.
        EnvVar home("HOME", p("home").c_str());
        // A lone tilde means the home folder itself, which exists already, hence status 1 with the
        // "already exists" message.
        EXPECT_EQ(outcome("mkdir", {chars("~")}),
                  (Outcome{1, "Directory already exists.", "Marvex:mkdir:DirectoryExists"}));
        EXPECT_EQ(outcome("mkdir", {chars("~/x")}), ok());
        EXPECT_TRUE(stdfs::is_directory(p("home/x")));
        EXPECT_EQ(outcome("rmdir", {chars("~/x")}), ok());
        EXPECT_FALSE(stdfs::exists(p("home/x")));
    }
    {
        // Without HOME the Windows variables name the home folder.
        EnvVar home("HOME", nullptr);
        EnvVar profile("USERPROFILE", p("home").c_str());
        EXPECT_EQ(outcome("mkdir", {chars("~/y")}), ok());
        EXPECT_TRUE(stdfs::is_directory(p("home/y")));
    }
    // With no home folder to be found, the result is a failure and not a status. These four
    // builtins give it no identifier, which is what std::nullopt expects.
    NoHome none;
    for (std::string_view name : {"mkdir", "rmdir", "ls", "dir"}) {
        auto r = call(name, {chars("~/x")});
        EXPECT_EQ(failure_of(r), (Failure{std::string(name) + ": unable to resolve home directory", std::nullopt}))
            << name;
    }
    // Kept out of the loop because delete attaches an identifier to the same message.
    EXPECT_EQ(failure_of(call("delete", {chars("~/x")})),
              (Failure{"delete: unable to resolve home directory", "Marvex:delete:InvalidInput"}));
    // A tilde followed by a name is not a home reference.
    EXPECT_EQ(outcome("mkdir", {chars(text(p("~user")))}), ok());
}

TEST_F(FoldersTest, RmdirRemovesEmptyFoldersOrTreesWithS) {
    stdfs::create_directory(p("empty"));
    EXPECT_EQ(outcome("rmdir", {at("empty")}), ok());
    EXPECT_FALSE(stdfs::exists(p("empty")));

    put(p("full/sub/f.txt"), "x");
    // Without the flag a folder with content is refused as a whole; the check after it makes sure
    // the nested file was not removed on the way.
    EXPECT_EQ(outcome("rmdir", {at("full")}),
              (Outcome{0, "Cannot remove folder \"" + text(p("full")) + "\": directory is not empty.",
                       "Marvex:rmdir:DirectoryNotEmpty"}));
    EXPECT_TRUE(stdfs::exists(p("full/sub/f.txt")));
    // The flag is accepted in either case and with blanks around it.
    for (std::string_view flag : {"S", " s "}) {
        // The previous pass removed the whole tree, so it has to be built again for the next flag.
        put(p("full/sub/f.txt"), "x");
        EXPECT_EQ(outcome("rmdir", {at("full"), chars(flag)}), ok()) << flag;
        EXPECT_FALSE(stdfs::exists(p("full")));
    }

    put(p("file"), "x");
    EXPECT_EQ(outcome("rmdir", {at("file")}),
              (Outcome{0, "Cannot remove \"" + text(p("file")) + "\": target is not a directory.",
                       "Marvex:rmdir:NotADirectory"}));
    // The s flag does not make a missing folder acceptable; the status is 0 as it would be without
    // it.
    EXPECT_EQ(outcome("rmdir", {at("gone"), chars("s")}),
              (Outcome{0, "Folder \"" + text(p("gone")) + "\" does not exist.", "Marvex:rmdir:DirectoryNotFound"}));
    // Unlike mkdir, rmdir treats a name of blanks as empty, although a name with a leading blank,
    // as below, is used as it stands.
    for (Value blank : {str(""), chars(""), chars("   ")})
        EXPECT_EQ(outcome("rmdir", {blank}),
                  (Outcome{0, "Folder name must not be empty.", "Marvex:rmdir:InvalidFolderName"}));
    // The name is used untrimmed.
    stdfs::create_directory(p(" d"));
    EXPECT_EQ(outcome("rmdir", {chars(text(tmp_.path()) + "/ d")}), ok());
    // The folder " d" is gone and "file" is still there, so the refused rmdir on that file left it
    // alone.
    EXPECT_TRUE(tree_of(tmp_.path()) == std::vector<std::string>{"file"});
}

TEST_F(FoldersTest, DeleteFilesAndPatterns) {
    // b.txt and keep.m are never named by a later call. They are controls that the final listing
    // expects to find untouched.
    for (const char* f : {"a.txt", "b.txt", "c.tmp", "d.tmp", "keep.m"}) put(p(f), "x");
    stdfs::create_directory(p("dir1"));

    // Names are collected first: a bad argument deletes nothing.
    EXPECT_FALSE(call("delete", {at("a.txt"), Value(5.0)}));
    // The same holds inside a cell array: the number in second place must be noticed before the
    // file in first place is deleted.
    EXPECT_FALSE(call("delete", {Value(*make_gc_cell_value({at("a.txt"), Value(5.0)}, {1, 2}))}));
    EXPECT_TRUE(stdfs::exists(p("a.txt")));

    auto r = call("delete", {at("a.txt")});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->as<double>(), 0);
    EXPECT_FALSE(stdfs::exists(p("a.txt")));

    // Later names fail after earlier ones are gone.
    put(p("a.txt"), "x");
    // A missing file is noticed only during deletion, unlike a bad argument. Its identifier spells
    // DELETE in capitals where the other delete errors here use lower case, and the comparison is
    // case-sensitive.
    EXPECT_EQ(failure_of(call("delete", {at("a.txt"), at("missing.txt")})),
              (Failure{"delete: cannot delete '" + text(p("missing.txt")) + "' because it does not exist",
                       "Marvex:DELETE:FileNotFound"}));
    EXPECT_FALSE(stdfs::exists(p("a.txt")));

    // One pattern removes both c.tmp and d.tmp.
    EXPECT_TRUE(call("delete", {at("*.tmp")}));
    EXPECT_FALSE(stdfs::exists(p("c.tmp")));
    EXPECT_FALSE(stdfs::exists(p("d.tmp")));
    // Run again, the pattern matches nothing. That is an error like a missing file, and the
    // message quotes the pattern itself.
    EXPECT_EQ(failure_of(call("delete", {at("*.tmp")})),
              (Failure{"delete: cannot delete '" + text(p("*.tmp")) + "' because it does not exist",
                       "Marvex:DELETE:FileNotFound"}));
    EXPECT_EQ(failure_of(call("delete", {at("dir1")})),
              (Failure{"delete: cannot delete '" + text(p("dir1")) + "' because it is a directory (use rmdir instead)",
                       "Marvex:delete:Directories"}));
    // ".*" meets ".." first: nothing is deleted.
    put(p(".hidden"), "x");
    EXPECT_EQ(failure_of(call("delete", {at(".*")})),
              (Failure{"delete: cannot delete '" + text(p("..")) + "' because it is a directory (use rmdir instead)",
                       "Marvex:delete:Directories"}));
    EXPECT_TRUE(stdfs::exists(p(".hidden")));

    // Char matrix rows lose their trailing blanks; empty arrays name nothing.
    put(p("a.txt"), "x");
    // Rows of a char matrix need equal width, so the path ending in "a.txt" gets one blank to
    // match the one ending in "bb.txt". If that blank were kept, the first file would not be
    // found.
    const std::string a = text(p("a.txt")) + " ", bb = text(p("bb.txt"));
    put(p("bb.txt"), "x");
    std::vector<char32_t> data;
    // The characters are laid out row by row: the first a.size() of them form the first row, the
    // rest the second.
    for (char c : a + bb) data.push_back(c);
    EXPECT_TRUE(call("delete", {Value(*marvex_builtins::make_char_array(data, 2, a.size()))}));
    EXPECT_FALSE(stdfs::exists(p("a.txt")));
    EXPECT_FALSE(stdfs::exists(p("bb.txt")));
    // An array without elements is a request to delete nothing and returns 0, whereas a string
    // scalar holding empty text is an EmptyFilename error.
    for (Value empty : {Value(CharArray{}), chars(""), Value(*marvex_builtins::make_string_array({}, {0, 0})),
                        Value(*make_gc_cell_value({}, {0, 0}))})
        EXPECT_EQ(call("delete", {empty})->as<double>(), 0);
    // Compares the whole tree, so a file deleted beyond those named would show up here. The
    // trailing slash marks dir1 as a folder.
    EXPECT_EQ(tree_of(tmp_.path()), (std::vector<std::string>{".hidden", "b.txt", "dir1/", "keep.m"}));
}

TEST_F(FoldersTest, DeletePatternSyntax) {
    // This file would be hit if a malformed pattern were applied loosely, so its survival further
    // down shows that the rejected calls deleted nothing.
    put(p("abx.txt"), "x");
    const std::string root = text(tmp_.path());
    auto check = [&](std::string_view name, const Failure& expected) {
        EXPECT_EQ(failure_of(call("delete", {chars(name)})), expected) << name;
    };
    // The star makes the name a pattern, so the unclosed bracket is a syntax error; the unclosed
    // brace in the next case is treated alike.
    check(root + "/[ab*.txt",
          {"delete: invalid wildcard pattern '" + root + "/[ab*.txt'", "Marvex:delete:InvalidPattern"});
    check(root + "/{x*", {"delete: invalid wildcard pattern '" + root + "/{x*'", "Marvex:delete:InvalidPattern"});
    check(root + "/a***",
          {"delete: invalid wildcard pattern '" + root + "/a***' (wildcards are either regular `*` or recursive `**`)",
           "Marvex:delete:InvalidPattern"});
    check(root + "/a**", {"delete: invalid wildcard pattern '" + root +
                              "/a**' (recursive wildcards must form a single path component)",
                          "Marvex:delete:InvalidPattern"});
    // Without a star the same unclosed bracket is no pattern error: the text is looked up as a
    // plain file name and reported as missing.
    check(root + "/[ab.txt",
          {"delete: cannot delete '" + root + "/[ab.txt' because it does not exist", "Marvex:DELETE:FileNotFound"});
    EXPECT_TRUE(stdfs::exists(p("abx.txt")));
    // A well-formed pattern with a bracket set: in abx.txt the set [bc] takes the b and the star
    // takes the x.
    EXPECT_TRUE(call("delete", {chars(root + "/a[bc]*.txt")}));
    EXPECT_FALSE(stdfs::exists(p("abx.txt")));
}

TEST_F(FoldersTest, DeleteHandlesAndListeners) {
    using namespace marvex_builtins;
    register_class(class_def("Plain", std::nullopt));
    // Each call allocates a new heap cell, so two handles made here refer to two different
    // objects.
    auto handle = [] {
        ObjectInstance obj{"Plain", {}};
        return Value(HandleRef{"Plain", make_heap_cell(Value(std::move(obj))), true});
    };
    Value h = handle();
    auto r = call("delete", {h});
    ASSERT_TRUE(r) << r.error().message;
    // Deleting a single handle returns that handle marked invalid; deleting several, as below,
    // returns 0.
    EXPECT_FALSE(r->as<HandleRef>().valid);
    // The call received a copy of h, so this checks that the deletion also shows through a handle
    // the call did not return.
    EXPECT_FALSE(is_handle_valid(h.as<HandleRef>().target, h.as<HandleRef>().valid));
    EXPECT_EQ(call("delete", {handle(), handle()})->as<double>(), 0);
    EXPECT_EQ(call("delete", {Value(*make_gc_cell_value({}, {0, 0}))})->as<double>(), 0);
    // Handles and file names cannot share one call, even though each would be accepted alone.
    EXPECT_EQ(failure_of(call("delete", {handle(), chars("a.txt")})),
              (Failure{"delete: cannot mix handle and filename inputs", "Marvex:delete:InvalidHandle"}));

    // A class's delete method runs; one naming no function leaves the handle valid.
    register_class(class_def("WithDelete", std::nullopt, {method("WithDelete", "delete")}));
    Value w(HandleRef{"WithDelete", make_heap_cell(Value(ObjectInstance{"WithDelete", {}})), true});
    EXPECT_EQ(failure_of(call("delete", {w})),
              (Failure{"delete: unresolved handle delete method 'WithDelete.delete'", "Marvex:delete:InvalidHandle"}));
    // Passes true in place of the handle's own flag, so the answer depends on the target object
    // alone.
    EXPECT_TRUE(is_handle_valid(w.as<HandleRef>().target, true));
    {
        // Provides a function under the method's full name, which was the part that could not be
        // resolved before. The same w can be deleted now because the failed attempt left it valid.
        UserFunctions fns({{"WithDelete.delete", 7}});
        EXPECT_FALSE(call("delete", {w})->as<HandleRef>().valid);
        ASSERT_EQ(fns.invocations().size(), 1u);
        // The single argument is the handle being deleted; no further arguments are handed to the
        // method.
        EXPECT_EQ(fns.invocations()[0].args.size(), 1u);
    }

    // A listener: every registration with its id is disabled.
    Value target = handle();
    auto listener = builtins::introspection::register_listener(target, "Changed", Value(1.0));
    ASSERT_TRUE(listener);
    // Confirms that the registration is visible first; otherwise the empty list expected at the
    // end would prove nothing.
    EXPECT_EQ(builtins::introspection::listeners_of(target.as<HandleRef>().target, "Changed").size(), 1u);
    auto deleted = call("delete", {Value(*listener)});
    ASSERT_TRUE(deleted) << deleted.error().message;
    // The returned listener is both disabled and invalid, and the last check makes sure the
    // registry no longer lists it for the target.
    EXPECT_FALSE(deleted->as<Listener>().enabled);
    EXPECT_FALSE(deleted->as<Listener>().valid);
    EXPECT_TRUE(builtins::introspection::listeners_of(target.as<HandleRef>().target, "Changed").empty());
}

}  // namespace
}  // namespace marvex_runtime::testing::repl_fs
