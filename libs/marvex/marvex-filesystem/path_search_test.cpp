/*
 * Tests the search-path lookup with temporary folders and real environment variables, and in one
 * case with a replaced filesystem provider. The fixture enters a fresh current folder, points HOME
 * below the temporary folder and removes MARVEX_PATH. Afterwards its destructor and its EnvVar
 * members put the old state back. Current folder, environment and search path belong to the whole
 * process, so these tests must not run at the same time in one process.
 */
#include "marvex/marvex-filesystem/path_search.hpp"

#include "marvex/marvex-filesystem/test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace marvex_runtime::builtins::common::path_search {
namespace {

namespace fs = std::filesystem;
using namespace marvex_filesystem::test_support;
using Paths = std::vector<Path>;

// Sets or removes an environment variable for one test and restores it afterwards.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // Copied into a string because a later setenv or unsetenv may invalidate the pointer from
        // getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // A variable that was unset before is removed again rather than left empty.
    ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }
    void set(const char* value) {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Runs each test in a fresh current folder with a known home and search path.
class PathSearch : public ::testing::Test {
protected:
    PathSearch() : old_cwd_(fs::current_path()), old_search_path_(search_path_snapshot()) {
        fs::create_directories(tmp_ / "cwd");
        fs::create_directories(tmp_ / "home");
        fs::current_path(tmp_ / "cwd");
        // Read back from the system, which may report the temporary folder under another spelling,
        // for example with links resolved. path_search_dirs gets its first entry from the same
        // call.
        cwd_ = fs::current_path();
    }
    // The body runs before the members are destroyed: the process leaves the temporary folder
    // while tmp_ still exists, and the MARVEX_PATH value written by set_search_path is then
    // replaced by the one marvex_path_ saved.
    ~PathSearch() override {
        fs::current_path(old_cwd_);
        set_search_path(old_search_path_);
    }

    Path d(std::string_view rel) const { return tmp_ / rel; }

private:
    Path old_cwd_;
    // Members are initialised in declaration order, so the snapshot is taken before marvex_path_
    // removes MARVEX_PATH. If it is the first use of the search path, it still reflects the
    // original environment.
    std::string old_search_path_;

protected:
    // Must stay ahead of home_, whose initialiser uses it.
    TempDir tmp_;
    Path cwd_;
    // The temporary path lasts only until the initialiser ends, which is enough because setenv
    // copies the value.
    EnvVar home_{"HOME", (tmp_ / "home").c_str()};
    EnvVar marvex_path_{"MARVEX_PATH", nullptr};
};

// Path comparison treats "a//b" and "a/b" as equal; comparing texts also shows which spelling was
// kept.
std::vector<std::string> texts(const Paths& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

TEST_F(PathSearch, InitialSearchPathJoinsBothVariables) {
    // Starts out unset, so a value from the outer environment cannot leak in, and is restored when
    // the test ends.
    EnvVar matlab("MATLABPATH", nullptr);
    struct Case {
        const char* marvex;
        const char* matlab;
        const char* want;
    };
    const Case cases[] = {
        {" a ; ; b", nullptr, "a;b"},
        {"a", " c;d ", "a;c;d"},
        {nullptr, "m", "m"},
        {nullptr, nullptr, ""},
        {";;", "  ", ""},
        {"\xC2\xA0x\xE3\x80\x80;\ty\n", nullptr, "x;y"},  // Unicode white space is trimmed
        {"bad\xFF", "ok", "ok"},                          // a value that is not text is skipped
    };
    // initial_search_path reads the environment on each call, so setting the variables per row is
    // enough and the stored text plays no part.
    for (const auto& c : cases) {
        marvex_path_.set(c.marvex);
        matlab.set(c.matlab);
        EXPECT_EQ(initial_search_path(), c.want) << (c.marvex ? c.marvex : "-");
    }
}

TEST_F(PathSearch, SetSearchPathReplacesTextAndEnvironment) {
    set_search_path("/x;/y");
    EXPECT_EQ(search_path_snapshot(), "/x;/y");
    ASSERT_NE(std::getenv("MARVEX_PATH"), nullptr);
    EXPECT_STREQ(std::getenv("MARVEX_PATH"), "/x;/y");
    // An empty text must remove the variable, so getenv has to give null here and not an empty
    // string.
    set_search_path("");
    EXPECT_EQ(search_path_snapshot(), "");
    EXPECT_EQ(std::getenv("MARVEX_PATH"), nullptr);
}

// Needs no fixture, since classification looks only at the characters of the name.
TEST(PathSearchClassify, NamesThatArePaths) {
    // "f.M" and "x.MlappInstall" show that letter case is ignored, and "f.mm" that the whole
    // extension must match, not just its start.
    const std::pair<const char*, bool> table[] = {
        {"+pkg", true},   {"@cls", true},  {"~", true},        {"~x", true},       {"dir/f", true},
        {"/abs", true},   {"f.M", true},   {"f.mat", true},    {"a.b.m", true},    {"x.MlappInstall", true},
        {"f.bat", true},  {"f", false},    {"a.b.f", false},   {"f.xyz", false},   {"", false},
        {"f.", false},    {"f.mm", false},
#ifdef _WIN32
        {"C:f", true},    {"dir\\f", true},
#else
        {"C:f", false},   {"dir\\f", false},  // no drive letters or backslash separators on Linux
#endif
    };
    for (const auto& [name, want] : table) EXPECT_EQ(path_search_classify(name), want) << name;
}

TEST_F(PathSearch, TildeExpansion) {
    const std::string home = d("home").string();
    const std::pair<const char*, std::string> table[] = {
        {"", ""},           {"~", home},      {"~/", home},           {"~/x/y.m", home + "/x/y.m"},
        {"~x", "~x"},       {"a/~", "a/~"},   {"~user/f", "~user/f"}, {"rel/f", "rel/f"},
    };
    for (const auto& [name, want] : table) {
        auto r = path_search_expand(name, "cd");
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->string(), want) << name;
    }

    // Without HOME, home_dir goes on to USERPROFILE and then to HOMEDRIVE with HOMEPATH, so this
    // part relies on those being unset where the tests run.
    home_.set(nullptr);
    EXPECT_EQ(home_dir(), std::nullopt);
    for (const char* name : {"~", "~/x"}) {
        auto r = path_search_expand(name, "which");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, "which: unable to resolve home directory");
    }
    // Not a form that is expanded, so the missing home folder does not matter.
    EXPECT_EQ(path_search_expand("~x", "which")->string(), "~x");

    home_.set("");  // set but empty still counts as the home folder
    EXPECT_EQ(home_dir(), "");
    EXPECT_EQ(path_search_expand("~", "cd")->string(), "");
}

TEST_F(PathSearch, SearchFoldersStartWithTheCurrentFolderWithoutDuplicates) {
    const std::string d1 = d("D1").string(), d2 = d("D2").string();
    // The padded first entry equals the current folder and is dropped. Of the three D1 spellings
    // the first, with its trailing "/", survives. "rel" and "./rel" have different keys, so both
    // stay.
    set_search_path(fmt::format(" {} ;{}/;{};{}//;~/lib;rel;./rel;{}", cwd_.string(), d1, d1, d1, d2));
    auto dirs = path_search_dirs("which");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(texts(*dirs), (std::vector<std::string>{cwd_.string(), d1 + "/", d("home/lib").string(), "rel",
                                                      "./rel", d2}));

    // The first entry is fine, yet the call must fail as a whole because the second needs a home
    // folder.
    set_search_path(d1 + ";~/x");
    home_.set(nullptr);
    auto failed = path_search_dirs("addpath");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "addpath: unable to resolve home directory");
}

TEST_F(PathSearch, MissingCurrentFolderIsAnError) {
    fs::create_directories(d("doomed"));
    fs::current_path(d("doomed"));
    // On Linux a process may remove its own current folder; asking for the current path then
    // fails, which is the error wanted here.
    fs::remove(d("doomed"));
    for (auto result : {path_search_dirs("exist"), search_path_candidates("f", "exist")}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "exist: unable to determine current directory");
    }
    // A name taken as a path needs no folders.
    EXPECT_TRUE(search_path_candidates("dir/f", "exist"));
}

TEST_F(PathSearch, CandidatesForPackagesAndClassFolders) {
    const Path d1 = d("D1"), d2 = d("D2");
    // D1 is listed twice to show that its candidates appear once, at the first position.
    set_search_path(d1.string() + ";" + d2.string() + ";" + d1.string());
    struct Case {
        const char* name;
        Paths plain;
        Paths class_folders;
    };
    // "f.xyz" is the subtle row: "xyz" is not a known file extension, so the dot is read as a
    // package separator and gives "+f/xyz".
    const Case cases[] = {
        {"a.b.f",
         {cwd_ / "+a/+b/f", d1 / "+a/+b/f", d2 / "+a/+b/f"},
         {cwd_ / "+a/+b/@f", d1 / "+a/+b/@f", d2 / "+a/+b/@f"}},
        {"f", {cwd_ / "f", d1 / "f", d2 / "f"}, {cwd_ / "@f", d1 / "@f", d2 / "@f"}},
        {"f.xyz", {cwd_ / "+f/xyz", d1 / "+f/xyz", d2 / "+f/xyz"}, {cwd_ / "+f/@xyz", d1 / "+f/@xyz", d2 / "+f/@xyz"}},
        // Names taken as paths are the single candidate, "~" expanded.
        {"dir/f", {"dir/f"}, {"dir/f"}},
        {"@cls", {"@cls"}, {"@cls"}},
        {"~/f", {d("home/f")}, {d("home/f")}},
    };
    for (const auto& c : cases) {
        auto plain = search_path_candidates(c.name, "which");
        auto classes = class_folder_candidates(c.name, "which");
        ASSERT_TRUE(plain && classes) << c.name;
        EXPECT_EQ(*plain, c.plain) << c.name;
        EXPECT_EQ(*classes, c.class_folders) << c.name;
    }
}

TEST_F(PathSearch, CandidatesWithExtensions) {
    const Path d1 = d("D1");
    set_search_path(d1.string());
    // The empty entry and the second ".m" must leave no trace in the results.
    const std::vector<std::string> m_mlx = {".m", "", ".mlx", ".m"};
    struct Case {
        const char* name;
        Paths want;
    };
    // "dir/f.txt" already has an extension and stays alone. For names looked up in folders, all
    // variants of one folder come before those of the next.
    const Case cases[] = {
        {"dir/f", {"dir/f", "dir/f.m", "dir/f.mlx"}},
        {"dir/f.txt", {"dir/f.txt"}},
        {"dir.v2/f", {"dir.v2/f", "dir.v2/f.m", "dir.v2/f.mlx"}},  // a dot in a folder is no extension
        {"dir/.hidden", {"dir/.hidden", "dir/.hidden.m", "dir/.hidden.mlx"}},
        {"f", {cwd_ / "f", cwd_ / "f.m", cwd_ / "f.mlx", d1 / "f", d1 / "f.m", d1 / "f.mlx"}},
        {"p.f", {cwd_ / "+p/f", cwd_ / "+p/f.m", cwd_ / "+p/f.mlx", d1 / "+p/f", d1 / "+p/f.m", d1 / "+p/f.mlx"}},
    };
    for (const auto& c : cases) {
        auto r = path_candidates_with_extensions(c.name, m_mlx, "which");
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(*r, c.want) << c.name;
    }
}

TEST_F(PathSearch, FindOnPathReturnsExistingRegularFilesInOrder) {
    put(cwd_ / "f.p", "");
    fs::create_directories(d("D1/f.m"));  // a folder is never found
    put(d("D1/+pk/g.m"), "");
    put(d("D2/f.m"), "");
    put(d("D2/f.p"), "");
    fs::create_directories(d("D3"));
    fs::create_symlink(d("D2/f.m"), d("D3/f.m"));  // a link to a file counts
    set_search_path(fmt::format("{};{};{};{}", d("D1").string(), d("D2").string(), d("D3").string(),
                                d("missing").string()));

    const std::vector<std::string> exts = {".m", ".p"};
    // Folder order outranks extension order: "f.p" in the current folder comes before "f.m" in D2,
    // although ".m" is listed first. D1 adds nothing, as its "f.m" is a folder.
    EXPECT_EQ(*find_on_path("f", exts, "which"), (Paths{cwd_ / "f.p", d("D2/f.m"), d("D2/f.p"), d("D3/f.m")}));
    EXPECT_EQ(*find_on_path("pk.g", exts, "which"), (Paths{d("D1/+pk/g.m")}));
    // The separators make this a path, so the other search folders are not consulted.
    EXPECT_EQ(*find_on_path(d("D2/f").string(), exts, "which"), (Paths{d("D2/f.m"), d("D2/f.p")}));
    // No match is a success with an empty list, and the search folder that does not exist causes
    // no error.
    EXPECT_TRUE(find_on_path("nothing", exts, "which")->empty());

    home_.set(nullptr);
    auto failed = find_on_path("~/f", exts, "which");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "which: unable to resolve home directory");
}

TEST_F(PathSearch, LookupGoesThroughTheFilesystemProvider) {
    struct VirtualFiles : marvex_filesystem::test_support::UnsupportedProvider {
        marvex_filesystem::FsResult<marvex_filesystem::FsMetadata> metadata(const Path& p) override {
            // Just one path exists for this provider, so the candidates "/virtual/f" and
            // "/virtual/f.p" are turned down.
            if (p != "/virtual/f.m") return qv::fail(marvex_filesystem::FsError::from_os(ENOENT));
            // The test relies on default metadata describing a regular file, the only type
            // path_exists_async accepts.
            return marvex_filesystem::FsMetadata{};
        }
        marvex_filesystem::FsResult<marvex_filesystem::Bytes> read(const Path&) override {
            return bytes_of("classdef f");
        }
    };
    auto previous = marvex_filesystem::replace_filesystem_provider_for_tests(std::make_shared<VirtualFiles>());
    auto found = find_on_path("/virtual/f", {".m", ".p"}, "which");
    const bool is_class = path_search_read("/virtual/f.m", "ClassDef");
    // Put back before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would then run on the virtual provider.
    marvex_filesystem::replace_filesystem_provider_for_tests(previous);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, Paths{"/virtual/f.m"});
    EXPECT_TRUE(is_class);
}

TEST_F(PathSearch, ReadLooksAtTheFirst64KiBIgnoringCase) {
    // With this padding "classdef" would end at 65530 + 8 = 65538, two bytes past the 65536 that
    // are searched. Cut to 65528 it ends at 65536 and is still found.
    const std::string pad(65530, 'x');
    const std::pair<std::string, bool> table[] = {
        {"% comment\nClassDef Point < handle", true},
        {"CLASSDEF", true},
        {"function f()\nend", false},
        {"\xFF\xFE broken bytes then classdef", true},
        {pad + "classdef", false},        // crosses the 64 KiB mark
        {pad.substr(0, 65528) + "classdef", true},  // ends exactly at it
    };
    int i = 0;
    for (const auto& [content, want] : table) {
        const Path p = d("r" + std::to_string(i++) + ".m");
        put(p, content);
        EXPECT_EQ(path_search_read(p, "classdef"), want) << content.substr(0, 40);
    }
    // A file that cannot be read gives the same answer as one without the text.
    EXPECT_FALSE(path_search_read(d("missing.m"), "classdef"));
    EXPECT_FALSE(path_exists_async(d("missing.m")));
    // The temporary folder exists, but a folder is not a regular file.
    EXPECT_FALSE(path_exists_async(tmp_.path()));
}

}  // namespace
}  // namespace marvex_runtime::builtins::common::path_search
