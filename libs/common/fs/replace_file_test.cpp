/*
 * Runs replace_file against real files in a fresh temporary folder and checks content, mode bits
 * and the number of folder entries, which would reveal a leftover temporary file. The umask and
 * the current folder belong to the whole process, so they are put back before the first ASSERT,
 * which returns from the test on failure. The failure cases check the error code and that what
 * stood there before remains.
 */
#include "common/fs/replace_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace qv::fs {
namespace {

namespace stdfs = std::filesystem;

struct TempDir {
    stdfs::path path;
    TempDir() {
        std::string tmpl = (stdfs::temp_directory_path() / "qv-fs-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        stdfs::remove_all(path, ec);
    }
    std::size_t entries() const { return std::distance(stdfs::directory_iterator(path), stdfs::directory_iterator()); }
};

std::string read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const stdfs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ReplaceFile, CreatesAndReplacesWholeOwnerOnlyWhateverTheMask) {
    TempDir dir;
    const stdfs::path file = dir.path / "config.json";
    // 0277 is the telling mask: it cuts a requested 0600 down to 0400, so the 0600 expected below
    // needs an explicit mode change.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        mode_t old = ::umask(mask);
        auto first = replace_file(file, "an older, longer content");
        // Shorter than the first content, so a leftover tail would show; the length 9 keeps the
        // bytes after the NUL.
        auto second = replace_file(file, std::string("new\0bytes", 9));
        ::umask(old);
        ASSERT_TRUE(first) << first.error().message();
        ASSERT_TRUE(second) << second.error().message();
        EXPECT_EQ(read(file), std::string("new\0bytes", 9));
        EXPECT_EQ(mode_of(file), 0600u) << mask;
        EXPECT_EQ(dir.entries(), 1u) << "no temporary file is left";
        // The next mask starts without a file again, so its first call creates one.
        stdfs::remove(file);
    }
    // An existing file with wider permissions is replaced by an owner-only one.
    std::ofstream(file) << "old";
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(replace_file(file, ""));
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(ReplaceFile, APathWithoutAFolderIsInTheCurrentOne) {
    TempDir dir;
    const stdfs::path old = stdfs::current_path();
    stdfs::current_path(dir.path);
    auto r = replace_file("plain.txt", "x");
    stdfs::current_path(old);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(read(dir.path / "plain.txt"), "x");
}

TEST(ReplaceFile, FailuresLeaveTheOldStateAndNoTemporaryFile) {
    TempDir dir;
    struct Case {
        const char* what;
        stdfs::path target;
        int error;
    } cases[] = {
        {"a non-empty folder stands at the path", dir.path / "occupied", EISDIR},
        {"the folder is missing", dir.path / "missing" / "f", ENOENT},
        {"the folder is a file", dir.path / "file" / "f", ENOTDIR},
    };
    stdfs::create_directories(dir.path / "occupied" / "inside");
    std::ofstream(dir.path / "file") << "kept";
    // The occupied folder fails at the rename, after the temporary file was written; the other two
    // fail when the parent folder is opened.
    for (const auto& c : cases) {
        auto r = replace_file(c.target, "x");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().value(), c.error) << c.what << ": " << r.error().message();
    }
    EXPECT_EQ(dir.entries(), 2u);
    EXPECT_TRUE(stdfs::is_directory(dir.path / "occupied" / "inside"));
    EXPECT_EQ(read(dir.path / "file"), "kept");
    // Root is not held back by mode bits. For others, 0500 lets the folder be opened but no file
    // be created in it, so making the temporary file fails.
    if (::geteuid() != 0) {
        stdfs::create_directories(dir.path / "locked");
        ::chmod((dir.path / "locked").c_str(), 0500);
        auto r = replace_file(dir.path / "locked" / "f", "x");
        ::chmod((dir.path / "locked").c_str(), 0700);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().value(), EACCES);
        EXPECT_TRUE(stdfs::is_empty(dir.path / "locked"));
    }
}

}  // namespace
}  // namespace qv::fs
