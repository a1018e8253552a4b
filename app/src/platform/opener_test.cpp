#include "platform/opener.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <string>

namespace calivorn_self_teaching_lib::platform {
namespace {

namespace fs = std::filesystem;

TEST(ContainingFolder, ReadsThePathLexicallyAndAnswersTheFolderThatHoldsTheItem) {
    testing::TempDir home;
    const fs::path dir = home.path() / "d";
    fs::create_directories(dir / "a/b");
    testing::write_test_file(dir / "a/tool.sh", "#!/bin/sh\n");
    const std::string d = dir.string();
    struct Row {
        std::string path;
        std::string folder;  // empty: refused
    };
    const Row rows[] = {
        {d + "/a/tool.sh", d + "/a"},
        {d + "/a/b", d + "/a"},
        // The item of these is "a" (and "b"), whose folder is shown, never the item itself.
        {d + "/a/b/..", d},
        {d + "/a/b/", d + "/a"},
        {d + "/a/./b//", d + "/a"},
        {d + "/a/b/../tool.sh", d + "/a"},
        {d + "/missing", ""},
        {"relative/path", ""},
        // The text before the NUL names an existing file; the whole path names none.
        {d + "/a/tool.sh" + std::string(1, '\0') + "/../../x", ""},
    };
    for (const Row& row : rows) {
        auto folder = containing_folder(row.path);
        if (row.folder.empty()) {
            EXPECT_FALSE(folder) << row.path;
        } else {
            ASSERT_TRUE(folder) << row.path << ": " << folder.error();
            EXPECT_EQ(folder->string(), row.folder) << row.path;
        }
    }
    EXPECT_EQ(containing_folder("relative/path").error(), "path does not exist: relative/path");
    EXPECT_EQ(containing_folder(d + std::string(1, '\0')).error(), "path holds a NUL character");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::platform
