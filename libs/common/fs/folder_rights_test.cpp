#include "common/fs/folder_rights.hpp"

#include "common/fs/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace qv::fs {
namespace {

namespace stdfs = std::filesystem;

// A folder of its own for one test, open at `at`; handed to an ordinary user with `drop`.
struct Scratch {
    stdfs::path path;
    int at = -1;
    explicit Scratch(const std::string& tag) {
        path = stdfs::temp_directory_path() / ("qv-folder-rights-" + std::to_string(::getpid()) + "-" + tag);
        (void)remove_tree(path);
        stdfs::create_directories(path);
        at = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Scratch() {
        ::close(at);
        (void)remove_tree(path);
    }
};

mode_t mode_of(int at, const char* name) {
    struct stat st {};
    return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mode & 07777 : 07777;
}

FileIdentity identity_of(int at, const char* name) {
    struct stat st {};
    ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW);
    return {st.st_dev, st.st_ino};
}

void make_file(int at, const char* name, mode_t mode) {
    ::close(::openat(at, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ::fchmodat(at, name, mode, 0);
}

// Runs `body` here and, when the tests run as the superuser, also in a child that becomes an ordinary
// user (for whom a closed folder is closed). `body` gives "" when all held, else what did not.
void as_both_users(const std::function<std::string(const char* who)>& body) {
    EXPECT_EQ(body("this user"), "");
    if (::geteuid() != 0) return;
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                std::fputs("could not become an ordinary user", stderr);
                std::_Exit(1);
            }
            const std::string failed = body("an ordinary user");
            std::fputs(failed.c_str(), stderr);
            std::_Exit(failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Whatever a run swaps in at the folder's name between the check and the change (a hard link to a
// read-only file, a folder, a link) keeps its rights; the folder checked gets the new ones, wherever it
// is now, and is what is opened to be read.
TEST(CheckedFolder, ARightsChangeReachesOnlyTheFolderCheckedWhateverIsSwappedIn) {
    as_both_users([](const char* who) {
        const Scratch dir(std::string("swap-") + (who[0] == 't' ? "self" : "user"));
        std::string failed;
        make_file(dir.at, "notes", 0400);
        ::mkdirat(dir.at, "other", 0555);
        ::symlinkat("notes", dir.at, "link");
        ::linkat(dir.at, "notes", dir.at, "hard", 0);
        for (const char* swapped : {"hard", "other", "link"}) {
            ::mkdirat(dir.at, "d", 0);
            auto folder = CheckedFolder::open(dir.at, "d");
            if (!folder) return "open: " + folder.error().message();
            const FileIdentity made = folder->identity();
            if (::renameat2(dir.at, "d", dir.at, swapped, RENAME_EXCHANGE) != 0) return std::string("swap");
            if (auto set = folder->set_mode(0700); !set) return "set_mode: " + set.error().message();
            // `swapped` names the folder now, `d` what was swapped in.
            if (mode_of(dir.at, "notes") != 0400) failed += std::string(" the file lost its rights (") + swapped + ");";
            if (std::strcmp(swapped, "other") == 0 && mode_of(dir.at, "d") != 0555)
                failed += " the other folder changed;";
            if (mode_of(dir.at, swapped) != 0700)
                failed += std::string(" the folder did not get its rights (") + swapped + ");";
            auto fd = folder->open_to_read();
            struct stat st {};
            if (!fd || ::fstat(*fd, &st) != 0 || st.st_ino != made.ino) failed += " another folder was opened;";
            if (fd) ::close(*fd);
            ::renameat2(dir.at, "d", dir.at, swapped, RENAME_EXCHANGE);
            ::unlinkat(dir.at, "d", AT_REMOVEDIR);
        }
        return failed;
    });
}

struct Refused {
    const char* what;
    const char* name;
    int error;
};

// Only a folder of this user's, of the identity expected when one is given, is taken; nothing else
// changes, and a FIFO is never opened.
TEST(CheckedFolder, RefusesAllButAFolderOfThisUsersOfTheIdentityExpected) {
    const Scratch dir("refused");
    make_file(dir.at, "file", 0400);
    ::mkdirat(dir.at, "folder", 0500);
    ::mkdirat(dir.at, "expected", 0500);
    ::symlinkat("folder", dir.at, "link");
    ::mkfifoat(dir.at, "fifo", 0400);
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        ::mkdirat(dir.at, "theirs", 0500);
        ::fchownat(dir.at, "theirs", 65534, 65534, 0);
    }
    const FileIdentity expected = identity_of(dir.at, "expected");
    const Refused rows[] = {{"a file", "file", ENOTDIR},          {"a link to a folder", "link", ENOTDIR},
                            {"a FIFO", "fifo", ENOTDIR},          {"nothing", "missing", ENOENT},
                            {"another folder", "folder", ESTALE}, {"another user's folder", "theirs", EPERM}};
    for (const Refused& row : rows) {
        if (!superuser && std::strcmp(row.name, "theirs") == 0) continue;
        SCOPED_TRACE(row.what);
        const FileIdentity* with = row.error == ESTALE || row.error == ENOTDIR ? &expected : nullptr;
        const auto opened = open_folder_with_rights(dir.at, row.name, 0700, Rights::exactly, with);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().value(), row.error);
        const auto checked = CheckedFolder::open(dir.at, row.name, with);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().value(), row.error);
    }
    EXPECT_EQ(mode_of(dir.at, "file"), 0400u);
    EXPECT_EQ(mode_of(dir.at, "folder"), 0500u);
    EXPECT_EQ(mode_of(dir.at, "fifo"), 0400u);
    if (superuser) {
        EXPECT_EQ(mode_of(dir.at, "theirs"), 0500u);
    }
    EXPECT_EQ(mode_of(dir.at, "expected"), 0500u);
    const auto opened = open_folder_with_rights(dir.at, "expected", 0700, Rights::exactly, &expected);
    ASSERT_TRUE(opened) << opened.error().message();
    ::close(*opened);
    EXPECT_EQ(mode_of(dir.at, "expected"), 0700u);
}

struct RightsRow {
    mode_t had;
    mode_t mode;
    Rights rights;
    mode_t gets;
};

// A closed folder becomes one that can be listed; the rights given are set exactly or added; rights it
// has already are not set again (its change time stays).
TEST(OpenFolderWithRights, GivesTheRightsAndOpensTheFolderToBeRead) {
    as_both_users([](const char* who) {
        const Scratch dir(std::string("rights-") + (who[0] == 't' ? "self" : "user"));
        const RightsRow rows[] = {{0000, 0700, Rights::adding, 0700},  {0050, 0700, Rights::adding, 0750},
                                  {0755, 0700, Rights::exactly, 0700}, {02755, 0700, Rights::exactly, 0700},
                                  {0700, 0700, Rights::exactly, 0700}, {0750, 0700, Rights::adding, 0750}};
        std::string failed;
        for (const RightsRow& row : rows) {
            const std::string tag = " (" + std::to_string(row.had) + "):";
            ::mkdirat(dir.at, "d", 0700);
            make_file(dir.at, "d/inside", 0600);
            ::fchmodat(dir.at, "d", row.had, 0);
            struct stat was {};
            ::fstatat(dir.at, "d", &was, 0);
            const auto fd = open_folder_with_rights(dir.at, "d", row.mode, row.rights);
            if (!fd) return tag + " " + fd.error().message();
            bool listed = false;
            if (DIR* list = ::fdopendir(*fd)) {
                for (const dirent* e = ::readdir(list); e != nullptr; e = ::readdir(list))
                    listed = listed || std::strcmp(e->d_name, "inside") == 0;
                ::closedir(list);
            }
            if (!listed) failed += tag + " not listed;";
            if (mode_of(dir.at, "d") != row.gets)
                failed += tag + " rights " + std::to_string(mode_of(dir.at, "d")) + ";";
            struct stat now {};
            ::fstatat(dir.at, "d", &now, 0);
            const bool changed = now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec;
            if ((row.had & 07777) == row.gets && changed) failed += tag + " set again;";
            (void)remove_tree_at(dir.at, "d");
        }
        return failed;
    });
}

}  // namespace
}  // namespace qv::fs
