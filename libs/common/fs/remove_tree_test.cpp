#include "common/fs/remove_tree.hpp"
#include "common/process/testing/sandbox.hpp"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace qv::fs {
namespace {

namespace stdfs = std::filesystem;

stdfs::path fresh_dir(const std::string& tag) {
    const stdfs::path dir = stdfs::temp_directory_path() / ("qv-remove-tree-" + std::to_string(::getpid()) + "-" + tag);
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    return dir;
}

void put(const stdfs::path& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

std::string text_of(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(RemoveTree, WhatAProgramLeftGoesAndNothingItLinksTo) {
    const stdfs::path dir = fresh_dir("links");
    stdfs::create_directories(dir / "victim");
    put(dir / "victim/keep.txt", "host");
    put(dir / "victim.txt", "host file");
    ::chmod((dir / "victim").c_str(), 0500);

    const stdfs::path top = dir / "work";
    stdfs::create_directories(top / "a/b/c");
    put(top / "a/b/c/f", "x");
    stdfs::create_symlink(dir / "victim.txt", top / "file-link");
    stdfs::create_symlink(dir / "victim", top / "folder-link");
    stdfs::create_symlink(dir / "victim", top / "a/b/deep-link");
    stdfs::create_symlink("/", top / "root-link");
    stdfs::create_symlink("missing", top / "dangling");
    ASSERT_EQ(::mkfifo((top / "pipe").c_str(), 0600), 0);
    // Folders their owner took rights from: none to read, none to write, none to list.
    for (const auto& [name, mode] : {std::pair{"closed", 0000}, {"read-only", 0555}, {"unlistable", 0300}}) {
        stdfs::create_directories(top / name / "inner");
        put(top / name / "inner/f", "x");
        put(top / name / "f", "x");
        ::chmod((top / name / "inner").c_str(), mode);
        ::chmod((top / name).c_str(), mode);
    }
    ::chmod(top.c_str(), 0);

    const std::size_t before = open_descriptors();
    const auto removed = remove_tree(top);
    EXPECT_TRUE(removed) << removed.error().message();
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(top)));
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(text_of(dir / "victim.txt"), "host file");
    EXPECT_EQ(text_of(dir / "victim/keep.txt"), "host");
    EXPECT_EQ(stdfs::status(dir / "victim").permissions(), stdfs::perms(0500));

    // A link in its place goes, and what it points to stays; what is not there is removed already.
    stdfs::create_symlink(dir / "victim", top);
    EXPECT_TRUE(remove_tree(top));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(top)));
    EXPECT_EQ(text_of(dir / "victim/keep.txt"), "host");
    EXPECT_TRUE(remove_tree(top));
    EXPECT_TRUE(remove_tree(dir / "missing/below"));
    put(top, "a file");
    EXPECT_TRUE(remove_tree(top));
    EXPECT_FALSE(stdfs::exists(top));

    ::chmod((dir / "victim").c_str(), 0700);
    EXPECT_TRUE(remove_tree(dir));
}

// Builds, one descriptor at a time, a chain of `depth` folders below `top` whose path is far longer than
// a path may be; some levels hold a wide folder, a closed folder or are read-only. "" or what failed.
std::string build_deep_tree(const stdfs::path& top, int depth) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "open top";
    const std::string step(40, 'd');
    for (int level = 0; level < depth; ++level) {
        if (level % 97 == 40) {
            // Wide: more folders than the walk keeps open, each with files and a folder of its own.
            ::mkdirat(fd, "wide", 0700);
            const int wide = ::openat(fd, "wide", O_RDONLY | O_DIRECTORY);
            for (int i = 0; i < 50; ++i) {
                const std::string name = "w" + std::to_string(i);
                ::mkdirat(wide, name.c_str(), 0700);
                ::mkdirat(wide, (name + "/x").c_str(), 0700);
                ::close(::openat(wide, (name + "/x/f").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
            }
            ::close(wide);
        }
        if (level % 13 == 5) {
            ::mkdirat(fd, "closed", 0700);
            ::close(::openat(fd, "closed/f", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
            ::fchmodat(fd, "closed", 0, 0);
        }
        ::close(::openat(fd, "file", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        if (::mkdirat(fd, step.c_str(), 0700) != 0) return "mkdir at level " + std::to_string(level);
        const int next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return "open at level " + std::to_string(level);
        if (level % 7 == 3) ::fchmod(fd, 0555);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    return "";
}

// A forked child's part: runs `body` as an ordinary user when `drop`, with few descriptors allowed. 0 when
// it gives "", else 1 with what it gave on stderr.
int restricted(bool drop, const std::function<std::string()>& body) {
    const auto failed = [](const std::string& what) {
        std::fputs(what.c_str(), stderr);
        return 1;
    };
    if (drop && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return failed("could not become an ordinary user");
    const rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return failed("setrlimit");
    const std::string outcome = body();
    return outcome.empty() ? 0 : failed(outcome);
}

// "" when the tree went, else what went wrong.
std::string remove_deep_tree(const stdfs::path& top) {
    if (::mkdir(top.c_str(), 0700) != 0) return "mkdir";
    if (const std::string built = build_deep_tree(top, 1500); !built.empty()) return "building: " + built;
    const std::size_t before = open_descriptors();
    if (const auto removed = remove_tree(top); !removed) return "removing: " + removed.error().message();
    if (::access(top.c_str(), F_OK) == 0) return "still there";
    if (open_descriptors() != before) return "descriptors left open";
    return "";
}

// Whether a child working in `dir` drops to an ordinary user (the tests run as the superuser, who may
// enter any folder, so closed folders would prove nothing); `dir` is then given to that user.
bool drop_in(const stdfs::path& dir) {
    if (::geteuid() != 0 || !qv::process::testing::reachable_by_all(dir.parent_path())) return false;
    EXPECT_EQ(::chown(dir.c_str(), 65534, 65534), 0) << "giving the test folder to an ordinary user";
    return true;
}

// In a process of its own: with few descriptors allowed, and as an ordinary user when the tests run as
// the superuser (who may enter any folder, so closed folders would prove nothing).
TEST(RemoveTree, AnyDepthWithFewDescriptorsAndClosedFoldersOfAnOrdinaryUser) {
    const stdfs::path dir = fresh_dir("deep");
    const bool drop = drop_in(dir);
    EXPECT_EXIT(std::_Exit(restricted(drop, [&] { return remove_deep_tree(dir / "work"); })),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(remove_tree(dir));
}

struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int f) : fd(f) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
};

// "" when the file `path` of `at` holds `content`, else what differs.
std::string holds(int at, const std::string& path, std::string_view content) {
    const OwnedFd file(::openat(at, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) return path + " is gone";
    std::string got(content.size() + 1, '\0');
    const ssize_t n = ::read(file.fd, got.data(), got.size());
    return n >= 0 && got.substr(0, static_cast<std::size_t>(n)) == content ? "" : path + " changed";
}

// "" when `path` of `at` is there with the rights `mode`, else what differs.
std::string has_mode(int at, const std::string& path, mode_t mode) {
    struct stat st {};
    if (::fstatat(at, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return path + " is gone";
    return (st.st_mode & 07777) == mode ? "" : path + " lost its rights";
}

// A folder of the user's: files, and a read-only folder with a file.
void plant_user_folder(int at, const std::string& name) {
    ::mkdirat(at, name.c_str(), 0700);
    ::mkdirat(at, (name + "/ro").c_str(), 0700);
    for (const std::string& file : {name + "/keep.txt", name + "/ro/f"}) {
        const OwnedFd out(::openat(at, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        (void)!::write(out.fd, "user's", 6);
    }
    ::fchmodat(at, (name + "/ro").c_str(), 0500, 0);
}

// "" when the folder planted as `name` keeps all it had, with its rights.
std::string user_folder_intact(int at, const std::string& name) {
    for (const std::string& problem : {has_mode(at, name, 0700), holds(at, name + "/keep.txt", "user's"),
                                       has_mode(at, name + "/ro", 0500), holds(at, name + "/ro/f", "user's")}) {
        if (!problem.empty()) return problem;
    }
    return "";
}

// What another process does to a tree while it is being removed: moves one of its levels out (into a
// folder of the user's, or into the work root the tree sits in), or takes that level's rights away.
enum class Meddling : std::uint8_t { into_user_folder, into_work_root, close };
struct MeddlingCase {
    const char* name;
    int level;  // 0: work/d, k: work/d/L1/.../Lk
    Meddling meddling;
};

constexpr int kChain = 40;           // work/d/L1/.../L40, the bottom, 42 levels from the top
constexpr int kBottomFiles = 60000;  // at the bottom: their removal takes a while
constexpr int kOpenLevels = 32;      // the folder streams the removal keeps open
constexpr int kCage = 48;            // more levels than the tree has (see below)

std::string level_path(int level) {
    std::string path = "root/work/d";
    for (int i = 1; i <= level; ++i) path += "/L" + std::to_string(i);
    return path;
}

// The child's part. "" when what must hold did, else what did not.
std::string removal_while_meddled(const stdfs::path& dir, const MeddlingCase& c) {
    // All of it sits below a chain of folders deeper than the tree: a walk that escaped would climb out of
    // where it landed at most as many levels as it believes it has left, and stay inside `dir`.
    OwnedFd base(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    stdfs::path cage = dir;
    for (int i = 0; i < kCage; ++i) {
        ::mkdirat(base.fd, "c", 0700);
        const int next = ::openat(base.fd, "c", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return "building the cage";
        ::close(base.fd);
        base.fd = next;
        cage /= "c";
    }
    plant_user_folder(base.fd, "user");
    ::mkdirat(base.fd, "root", 0700);
    const OwnedFd root(::openat(base.fd, "root", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const OwnedFd user(::openat(base.fd, "user", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    plant_user_folder(root.fd, "other");
    OwnedFd bottom(::openat(root.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));  // taken down to L40
    for (int level = -1; level <= kChain; ++level) {
        const std::string name = level < 0 ? "work" : level == 0 ? "d" : "L" + std::to_string(level);
        ::mkdirat(bottom.fd, name.c_str(), 0700);
        const int next = ::openat(bottom.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return "building the tree";
        ::close(bottom.fd);
        bottom.fd = next;
    }
    for (int i = 0; i < kBottomFiles; ++i) {
        const int file = ::openat(bottom.fd, ("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (file < 0) return "creating the bottom files";
        ::close(file);
    }
    // The removal lists the unchanged bottom as this does: the first name listed is the first it removes
    // (were it not, the meddling would only come later).
    std::string first;
    {
        DIR* listing = ::fdopendir(::openat(bottom.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const dirent* e = ::readdir(listing); e != nullptr && first.empty(); e = ::readdir(listing)) {
            if (e->d_name[0] == 'f') first = e->d_name;
        }
        ::closedir(listing);
    }

    bool began = false;  // the removal was seen removing the bottom files
    bool early = false;  // and the meddling was done while some were left: the walk was at the bottom
    int meddled = 0;
    int meddle_errno = 0;
    const std::size_t before = open_descriptors();
    std::thread meddler([&] {
        struct stat st {};
        for (long i = 0; i < 1'000'000'000 && !began; ++i) {
            began = ::fstatat(bottom.fd, first.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
            if (!began) std::this_thread::yield();
        }
        const std::string path = level_path(c.level);
        switch (c.meddling) {
            case Meddling::into_user_folder: meddled = ::renameat(base.fd, path.c_str(), user.fd, "moved"); break;
            case Meddling::into_work_root: meddled = ::renameat(base.fd, path.c_str(), root.fd, "moved"); break;
            case Meddling::close: meddled = ::fchmodat(base.fd, path.c_str(), 0, 0); break;
        }
        meddle_errno = errno;
        if (DIR* rest = ::fdopendir(::openat(bottom.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
            for (const dirent* e = ::readdir(rest); e != nullptr && !early; e = ::readdir(rest)) {
                early = began && e->d_name[0] == 'f';
            }
            ::closedir(rest);
        }
    });
    const auto removed = remove_tree(cage / "root/work");
    meddler.join();

    if (meddled != 0 && meddle_errno != ENOENT) return "meddling: " + std::string(std::strerror(meddle_errno));
    for (const std::string& problem : {user_folder_intact(base.fd, "user"), user_folder_intact(root.fd, "other")}) {
        if (!problem.empty()) return problem;
    }
    if (open_descriptors() != before) return "descriptors left open";
    const int code = removed ? 0 : removed.error().value();
    const bool moved = c.meddling != Meddling::close;
    if (code != 0 && code != (moved ? ESTALE : EACCES)) return "removing: " + removed.error().message();
    if (meddled != 0 || !early) return "";
    // Done while the walk was at the bottom, with the deepest levels open: all but the deepest of those
    // are left back into an open level; any other is left through "..", and moved, it must stop the walk
    // there. Anything else leaves nothing of the tree.
    const bool left_through_dotdot = c.level + 2 <= kChain + 2 - (kOpenLevels - 1);
    if (moved && left_through_dotdot) return code == ESTALE ? "" : "the walk went on out of the moved level";
    if (code != 0) return "removing: " + removed.error().message();
    struct stat st {};
    return ::fstatat(root.fd, "work", &st, AT_SYMLINK_NOFOLLOW) != 0 ? "" : "the tree is still there";
}

void PrintTo(const MeddlingCase& c, std::ostream* out) { *out << c.name; }

class RemoveTreeMeddled : public ::testing::TestWithParam<MeddlingCase> {};

// In a process of its own, as an ordinary user with few descriptors. Whenever the meddling comes (the
// walk may already have passed there), what lies outside the tree keeps all it had.
TEST_P(RemoveTreeMeddled, NeverLeavesTheTreeItWasGiven) {
    const stdfs::path dir = fresh_dir(std::string("meddled-") + GetParam().name);
    const bool drop = drop_in(dir);
    EXPECT_EXIT(std::_Exit(restricted(drop, [&] { return removal_while_meddled(dir, GetParam()); })),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(remove_tree(dir));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, RemoveTreeMeddled,
    ::testing::Values(MeddlingCase{"TopFolderIntoUserFolder", 0, Meddling::into_user_folder},
                      MeddlingCase{"ClosedLevelIntoUserFolder", 4, Meddling::into_user_folder},
                      MeddlingCase{"LastClosedLevelIntoUserFolder", 8, Meddling::into_user_folder},
                      MeddlingCase{"ShallowestOpenLevelIntoUserFolder", 9, Meddling::into_user_folder},
                      MeddlingCase{"NextOpenLevelIntoUserFolder", 10, Meddling::into_user_folder},
                      MeddlingCase{"OpenLevelIntoUserFolder", 25, Meddling::into_user_folder},
                      MeddlingCase{"TopFolderIntoWorkRoot", 0, Meddling::into_work_root},
                      MeddlingCase{"ClosedLevelIntoWorkRoot", 6, Meddling::into_work_root},
                      MeddlingCase{"OpenLevelIntoWorkRoot", 20, Meddling::into_work_root},
                      MeddlingCase{"ClosedLevelLosesItsRights", 3, Meddling::close},
                      MeddlingCase{"LastClosedLevelLosesItsRights", 8, Meddling::close}),
    [](const ::testing::TestParamInfo<MeddlingCase>& info) { return std::string(info.param.name); });

FileIdentity identity_of(const stdfs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {st.st_dev, st.st_ino};
}

TEST(RemoveTreeAt, RemovesTheNamedEntryOfAnOpenParentAndNothingALinkLeadsTo) {
    const stdfs::path dir = fresh_dir("at");
    stdfs::create_directories(dir / "user");
    put(dir / "user/keep.txt", "user's");
    const stdfs::path parent = dir / "parent";
    stdfs::create_directories(parent / "work/a/b");
    put(parent / "work/a/b/f", "x");
    stdfs::create_symlink(dir / "user", parent / "work/a/link");
    ASSERT_EQ(::mkfifo((parent / "work/pipe").c_str(), 0600), 0);
    put(parent / "sibling.txt", "stays");
    stdfs::create_symlink(dir / "user", parent / "link");

    const std::size_t before = open_descriptors();
    {
        const OwnedFd at(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(remove_tree_at(at.fd, "work"));
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(parent / "work")));
        EXPECT_TRUE(remove_tree_at(at.fd, "link"));
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(parent / "link")));
        const FileIdentity some = identity_of(dir / "user");
        EXPECT_TRUE(remove_tree_at(at.fd, "missing"));
        EXPECT_TRUE(remove_tree_at(at.fd, "missing", &some));
        for (const char* name : {"", ".", "..", "a/b", "../user", "/"}) {
            const auto removed = remove_tree_at(at.fd, name);
            ASSERT_FALSE(removed) << name;
            EXPECT_EQ(removed.error(), std::errc::invalid_argument) << name;
        }
    }
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(text_of(parent / "sibling.txt"), "stays");
    EXPECT_EQ(text_of(dir / "user/keep.txt"), "user's");
    EXPECT_TRUE(remove_tree(dir));
}

// Whatever stands at the name instead of the expected folder stays: another folder, a file, a FIFO or a
// link (to the expected folder itself, which is not followed).
TEST(RemoveTreeAt, AnythingButTheExpectedFolderStays) {
    const stdfs::path dir = fresh_dir("at-expected");
    stdfs::create_directories(dir / "work/inner");
    put(dir / "work/inner/f", "made");
    const FileIdentity made = identity_of(dir / "work");
    stdfs::rename(dir / "work", dir / "made");
    stdfs::create_directories(dir / "work");
    put(dir / "work/f", "someone else's");
    put(dir / "file", "file");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    stdfs::create_symlink(dir / "made", dir / "link");

    const OwnedFd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const char* name : {"work", "file", "pipe", "link"}) {
        const auto removed = remove_tree_at(at.fd, name, &made);
        ASSERT_FALSE(removed) << name;
        EXPECT_EQ(removed.error().value(), ESTALE) << name;
        EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(dir / name))) << name;
    }
    EXPECT_EQ(text_of(dir / "work/f"), "someone else's");
    EXPECT_EQ(text_of(dir / "made/inner/f"), "made");
    EXPECT_TRUE(remove_tree_at(at.fd, "made", &made));
    EXPECT_FALSE(stdfs::exists(dir / "made"));
    EXPECT_TRUE(remove_tree(dir));
}

// The child's part: a closed folder is given its rights back only once it is known to be the expected one.
std::string closed_expected_folders(const stdfs::path& dir) {
    const OwnedFd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const char* name : {"made", "work"}) {
        ::mkdirat(at.fd, name, 0700);
        ::mkdirat(at.fd, (std::string(name) + "/inner").c_str(), 0700);
        ::close(::openat(at.fd, (std::string(name) + "/inner/f").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ::fchmodat(at.fd, (std::string(name) + "/inner").c_str(), 0, 0);
        ::fchmodat(at.fd, name, 0, 0);
    }
    struct stat st {};
    if (::fstatat(at.fd, "made", &st, 0) != 0) return "stat";
    const FileIdentity made{st.st_dev, st.st_ino};
    const std::size_t before = open_descriptors();
    const auto other = remove_tree_at(at.fd, "work", &made);
    if (other || other.error().value() != ESTALE) return "another folder was not refused";
    if (const std::string problem = has_mode(at.fd, "work", 0); !problem.empty()) return problem;
    if (const auto removed = remove_tree_at(at.fd, "made", &made); !removed) {
        return "removing: " + removed.error().message();
    }
    if (::fstatat(at.fd, "made", &st, AT_SYMLINK_NOFOLLOW) == 0) return "still there";
    if (open_descriptors() != before) return "descriptors left open";
    return "";
}

TEST(RemoveTreeAt, AClosedFolderGetsItsRightsBackOnlyWhenExpected) {
    const stdfs::path dir = fresh_dir("at-closed");
    const bool drop = drop_in(dir);
    EXPECT_EXIT(std::_Exit(restricted(drop, [&] { return closed_expected_folders(dir); })),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(remove_tree(dir));
}

}  // namespace
}  // namespace qv::fs
