// genpath, fullfile and exist by name over real temporary trees (absolute paths and search-path
// entries; the current folder is left alone).
#include <unistd.h>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"

namespace marvex_runtime::testing::repl_fs {
namespace {

class PathLookupTest : public ::testing::Test {
protected:
    PathLookupTest() : root_(stdfs::canonical(tmp_.path())) {}
    std::string p(std::string_view rel) const { return text(root_ / rel); }
    void dirs(std::initializer_list<const char*> rels) const {
        for (const char* r : rels) stdfs::create_directories(root_ / r);
    }

    TempDir tmp_;
    Path root_;
    SearchPathScope scope_;
};

std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& s : parts) out += (out.empty() ? "" : ";") + s;
    return out;
}

TEST_F(PathLookupTest, GenpathListsTheTreeInPreOrder) {
    dirs({"A/b/sub", "A/B", "A/C/deep", "A/.git", "A/+pkg/x", "A/@cls", "A/private", "A/Resources", "O/o"});
    put(root_ / "A" / "x.m", "x");
    stdfs::create_directory_symlink(root_ / "A" / "b", root_ / "A" / "zlink");
    stdfs::create_directory_symlink(root_ / "O", root_ / "A" / "out");
    const std::string a = p("A");
    EXPECT_EQ(row_of(call("genpath", {chars(a)})),
              joined({a, p("A/.git"), p("A/B"), p("A/b"), p("A/b/sub"), p("A/C"), p("A/C/deep"), p("O"), p("O/o")}));
    // Excludes: the root itself, a relative folder (its prefix only as whole names), a missing one.
    EXPECT_EQ(call("genpath", {chars(a), chars(a)})->as<CharArray>().cols, 0u);
    dirs({"A/subway"});
    EXPECT_EQ(row_of(call("genpath", {str(a), str(" b/sub ; nosuch ;" + p("O"))})),
              joined({a, p("A/.git"), p("A/B"), p("A/b"), p("A/C"), p("A/C/deep"), p("A/subway")}));
    EXPECT_EQ(row_of(call("genpath", {chars(a), str("")})), row_of(call("genpath", {chars(a)})));
    // A file as root is listed alone; home expansion.
    EXPECT_EQ(row_of(call("genpath", {chars(p("A/x.m"))})), p("A/x.m"));
    EnvVar home("HOME", p("A/C").c_str());
    EXPECT_EQ(row_of(call("genpath", {chars("~")})), joined({p("A/C"), p("A/C/deep")}));
}

TEST_F(PathLookupTest, GenpathErrors) {
    auto fail = [](std::string message) { return Failure{"genpath: " + std::move(message), std::nullopt}; };
    EXPECT_EQ(failure_of(call("genpath", {str("")})), fail("folder not found: "));
    EXPECT_EQ(failure_of(call("genpath", {chars("  ")})), fail("folder not found:   "));
    EXPECT_EQ(failure_of(call("genpath", {chars(p("nosuch"))})), fail("folder not found: " + p("nosuch")));
    EXPECT_EQ(failure_of(call("genpath", {chars(p("nosuch")), Value(5.0)})), fail("folder not found: " + p("nosuch")));
    EXPECT_EQ(failure_of(call("genpath", {chars(p("")), Value(5.0)})),
              fail("excludes must be a character vector or string scalar"));
    EXPECT_EQ(failure_of(call("genpath", {Value(1.0), Value(2.0), Value(3.0)})), fail("too many input arguments"));
    EXPECT_EQ(failure_of(call("genpath", {Value(5.0)})), fail("folder must be a character vector or string scalar"));
    NoHome none;
    EXPECT_EQ(failure_of(call("genpath", {chars("~/x")})),
              fail("folder not found: genpath: unable to resolve home directory"));
}

TEST_F(PathLookupTest, FullfileJoinsWithSlashes) {
    struct Case {
        std::vector<Value> args;
        std::string joined;
    };
    const std::vector<Case> cases = {
        {{chars("a"), chars("b")}, "a/b"},
        {{chars("a/"), chars("b")}, "a/b"},
        {{chars("a/b")}, "a/b"},
        {{chars("a"), str(""), chars(""), chars("b")}, "a/b"},
        {{chars("a//"), chars("b")}, "a//b"},
        {{chars("x"), chars("y/")}, "x/y/"},
        {{chars("a"), chars("/b")}, "/b"},
        {{chars("/"), chars("x")}, "/x"},
        {{chars("a\\"), chars("b\\c")}, "a\\/b\\c"},
        {{chars("a"), chars("./.."), chars("b")}, "a/./../b"},
        {{codes({97, 98}), str("c")}, "ab/c"},
        {{codes({})}, ""},
        {{str(""), chars("")}, ""},
    };
    for (const Case& c : cases) {
        auto r = call("fullfile", c.args);
        EXPECT_EQ(row_of(r), c.joined);
        if (r) EXPECT_EQ(r->as<CharArray>().cols, c.joined.size());
    }
    const Failure arg_type{"fullfile: arguments must be character vectors or string scalars", std::nullopt};
    const std::vector<Value> bad = {
        Value(*marvex_builtins::make_string_array({"a", "b"}, {1, 2})),
        Value(*marvex_builtins::make_cell_array_handles({chars("a")}, {1, 1})),
        Value(5.0),
        Value(true),
        Value(*marvex_builtins::make_char_array({U'a', U'b'}, 2, 1)),
        Value(CharArray{}),
        empty_matrix_value(),
        codes({65.5}),
        codes({-1}),
        codes({INFINITY}),
        codes({NAN}),
        codes({1114112}),
        codes({55296}),
        codes({97, 98}, true),
    };
    for (const Value& v : bad) EXPECT_EQ(failure_of(call("fullfile", {chars("ok"), v})), arg_type) << v.fmt_debug();
    EXPECT_EQ(failure_of(call("fullfile", {})), (Failure{"fullfile: not enough input arguments", std::nullopt}));
}

class ExistTest : public PathLookupTest {
protected:
    ExistTest() {
        dirs({"d1/data", "d2/@Shape", "d2/+pkg/@Inner", "d1/+pkg/sub"});
        put(root_ / "d1" / "foo.m", "function foo");
        put(root_ / "d1" / "notes", "n");
        put(root_ / "d1" / "x.mexa64", "");
        put(root_ / "d1" / "both.p", "");
        put(root_ / "d2" / "both.mexw64", "");
        put(root_ / "d2" / "cfoo.m", "% a class\nClassDef cfoo\nend\n");
        put(root_ / "d2" / "model.slx", "");
        put(root_ / "d2" / "lib.so", "");
        put(root_ / "d2" / "t.thunk", "");
        (void)call("path", {chars(p("d1") + ";" + p("d2"))});
    }
    double code(std::initializer_list<Value> args) {
        auto r = call("exist", args);
        if (!r) {
            ADD_FAILURE() << r.error().message;
            return -1;
        }
        return r->as<double>();
    }
};

TEST_F(ExistTest, AnswersByKindAndOrder) {
    struct Case {
        std::string name, type;
        double code;
    };
    const std::vector<Case> cases = {
        {"sin", "", 5},          {"SIN", "", 5},          {"sin", "builtin", 5},    {"sin", "file", 0},
        {"data", "", 7},         {"data", "dir", 7},      {"data", "file", 0},      {"foo", "", 2},
        {"foo", " FILE ", 2},    {"cfoo", "", 8},         {"cfoo", "class", 8},     {"foo", "class", 0},
        {"Shape", "", 8},        {"pkg.Inner", "", 8},    {"pkg.sub", "dir", 7},    {"both", "", 3},
        {"both", "p", 6},        {"both", "pcode", 6},    {"x", "mex", 3},          {"model", "simulink", 4},
        {"lib", "lib", 2},       {"lib", "library", 2},   {"t", "thunk", 2},        {"foo", "java", 0},
        {"foo", "var", 0},       {"nothing", "", 0},      {"a*", "", 0},            {"x?.m", "file", 0},
        {"*", "dir", 0},         {"notes", "", 2},        {"foo", "", 2},
    };
    for (const Case& c : cases) {
        const double got = c.type.empty() ? code({chars(c.name)}) : code({chars(c.name), chars(c.type)});
        EXPECT_EQ(got, c.code) << c.name << " " << c.type;
    }
    // A name with its extension is a file (2), not MEX or P-code; a MEX file stays 3.
    EXPECT_EQ(code({chars(p("d1/foo.m"))}), 2);
    EXPECT_EQ(code({chars(p("d1/foo.m")), chars("file")}), 2);
    EXPECT_EQ(code({chars(p("d1/x.mexa64"))}), 3);
    EXPECT_EQ(code({chars(p("d1/notes")), chars("file")}), 2);
    EXPECT_EQ(code({chars(p("d1/foo")), chars("file")}), 2);
    // A folder named by a path passes the class test; the dir query says 7.
    EXPECT_EQ(code({chars(p("d1/data"))}), 8);
    EXPECT_EQ(code({chars(p("d1/data")), chars("dir")}), 7);
    // The empty name joined to the current folder names that folder.
    EXPECT_EQ(code({str("")}), 7);
    EXPECT_EQ(code({chars("foo"), str("")}), 2);
}

TEST_F(ExistTest, MethodsHandlesAndErrors) {
    marvex_builtins::register_class(class_def("ExistPoint", std::nullopt, {method("ExistPoint", "norm")}));
    EXPECT_EQ(code({chars("ExistPoint.norm"), chars("method")}), 5);
    for (const char* name : {"norm", ".norm", "ExistPoint.", "ExistPoint.size"})
        EXPECT_EQ(code({chars(name), chars("method")}), 0) << name;
    EXPECT_EQ(code({chars("ExistPoint")}), 8);
    EXPECT_EQ(code({Value(5.0), chars("handle")}), 0);
    EXPECT_EQ(code({Value(HandleRef{"ExistPoint", {}, false}), chars("handle")}), 0);
    EXPECT_EQ(code({Value(Listener{}), chars("handle")}), 1);

    auto fail = [](std::string message) { return Failure{"exist: " + std::move(message), std::nullopt}; };
    EXPECT_EQ(failure_of(call("exist", {})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
    EXPECT_EQ(failure_of(call("exist", {chars("a"), chars("b"), chars("c")})), fail("too many input arguments"));
    EXPECT_EQ(failure_of(call("exist", {Value(5.0)})), fail("name must be a character vector or string scalar"));
    EXPECT_EQ(failure_of(call("exist", {chars("a"), Value(CharArray{})})),
              fail("type must be a character vector or string scalar"));
    EXPECT_EQ(failure_of(call("exist", {chars("a"), chars("funky")})).message.rfind("exist: invalid type. Type must", 0),
              0u);
    // An entry that needs the home folder ends every lookup of a plain name.
    EnvVar none_home("HOME", nullptr), none_profile("USERPROFILE", nullptr), none_drive("HOMEDRIVE", nullptr);
    (void)call("path", {chars("~/lib")});
    EXPECT_EQ(failure_of(call("exist", {chars("zzz")})), fail("unable to resolve home directory"));
}

}  // namespace
}  // namespace marvex_runtime::testing::repl_fs
