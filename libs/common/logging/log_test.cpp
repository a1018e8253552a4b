#include "common/logging/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Log, ListenersSeeLinesAtOrAboveTheMinimumLevel) {
    std::vector<std::string> seen;
    int id = qv::log::add_listener([&](qv::log::Level level, std::string_view target, std::string_view msg) {
        seen.push_back(std::string(qv::log::level_name(level)) + " " + std::string(target) + " " + std::string(msg));
    });
    qv::log::set_min_level(qv::log::Level::info);
    qv::log::debug("a::b", "hidden {}", 1);
    qv::log::warn("marvex_runtime::builtins::math::reduction::sum", "fell back to host for {} elements", 3);
    qv::log::remove_listener(id);
    qv::log::info("a::b", "after removal");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "WARN marvex_runtime::builtins::math::reduction::sum fell back to host for 3 elements");
}
