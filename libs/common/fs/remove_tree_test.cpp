#include "common/fs/remove_tree.hpp"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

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

// Every folder from the temporary one up can be entered by any user.
bool reachable_by_all(stdfs::path path) {
    for (; !path.empty(); path = path.parent_path()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (path == path.root_path()) return true;
    }
    return true;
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

// The child's part: 0 when the tree went, else 1 with what went wrong on stderr.
int remove_deep_tree(const stdfs::path& top, bool drop) {
    const auto failed = [](const std::string& what) {
        std::fputs(what.c_str(), stderr);
        return 1;
    };
    if (drop && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return failed("could not become an ordinary user");
    const rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return failed("setrlimit");
    if (::mkdir(top.c_str(), 0700) != 0) return failed("mkdir");
    if (const std::string built = build_deep_tree(top, 1500); !built.empty()) return failed("building: " + built);
    const std::size_t before = open_descriptors();
    if (const auto removed = remove_tree(top); !removed) return failed("removing: " + removed.error().message());
    if (::access(top.c_str(), F_OK) == 0) return failed("still there");
    if (open_descriptors() != before) return failed("descriptors left open");
    return 0;
}

// In a process of its own: with few descriptors allowed, and as an ordinary user when the tests run as
// the superuser (who may enter any folder, so closed folders would prove nothing).
TEST(RemoveTree, AnyDepthWithFewDescriptorsAndClosedFoldersOfAnOrdinaryUser) {
    const stdfs::path dir = fresh_dir("deep");
    const bool drop = ::geteuid() == 0 && reachable_by_all(dir.parent_path());
    if (drop) {
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    }
    EXPECT_EXIT(std::_Exit(remove_deep_tree(dir / "work", drop)), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(remove_tree(dir));
}

}  // namespace
}  // namespace qv::fs
