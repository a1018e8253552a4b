/*
 * Changes the two home variables and checks which one the data folder is derived from, then checks
 * the paths built on top of it.
 */
#include "config/paths.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace calivorn_self_teaching_lib::config {
namespace {

TEST(Paths, HomeIsUserprofileThenHomeThenTheWorkingFolder) {
    testing::TempHome home;  // restores both variables afterwards
    // A null pointer stands for an unset variable, which differs from an empty one: unset falls
    // back to ".", giving "./.quorvel", while empty joins to plain ".quorvel".
    struct Case {
        const char* userprofile;
        const char* home;
        const char* data_dir;
    } cases[] = {
        {"/p", "/h", "/p/.quorvel"},
        {nullptr, "/h", "/h/.quorvel"},
        {nullptr, nullptr, "./.quorvel"},
        {"", "/h", ".quorvel"},         // an empty value is used as it is
        {"/bad\xff", "/h", "/h/.quorvel"},  // not valid UTF-8: skipped
    };
    for (const auto& c : cases) {
        // Both variables are set or removed for every row, so no value carries over from the row
        // before.
        c.userprofile ? ::setenv("USERPROFILE", c.userprofile, 1) : ::unsetenv("USERPROFILE");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(user_data_dir().string(), c.data_dir) << (c.userprofile ? c.userprofile : "-");
    }
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", "/h", 1);
    EXPECT_EQ(config_path().string(), "/h/.quorvel/config.json");
    EXPECT_EQ(app_data_dir().string(), "/h/.quorvel/calivorn-self-teaching");
    EXPECT_EQ(courses_dir().string(), "/h/.quorvel/calivorn-self-teaching/courses");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::config
