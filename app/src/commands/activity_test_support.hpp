// The activity tests' fixture: a fresh home whose repositories an in-memory host manages, and helpers
// that write the activity log and add stored courses and attempts. Defined in activity_test_support.cpp.
#pragma once

#include "commands/activity.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::commands::activity::test_support {

std::string today();
std::string days_ago(int n);

// One log line of the given kind and time; `extra` is spliced into the object.
std::string line(std::string_view kind, std::string_view timestamp, std::string_view extra = "");
std::string without_lf(std::string s);
std::vector<std::string> lines_of(const std::string& text);

class Activity : public ::testing::Test {
protected:
    Activity();
    ~Activity() override;
    void SetUp() override;

    std::filesystem::path dir() const;
    std::filesystem::path log() const;
    void write_log(std::string_view text);

    // A stored course with one module m1 and one stage s1.
    void add_course(std::string id, std::string title);
    void add_attempt(std::string id, std::string course, std::string module, std::string stage, bool correct,
                     std::string timestamp, std::optional<std::uint32_t> seconds = std::nullopt);
    TestHost::Answer call(const char* name, nlohmann::json args = nlohmann::json::object());

    calivorn_self_teaching_lib::testing::TempHome home;
    std::shared_ptr<TestHost> host;
};

}  // namespace calivorn_self_teaching_lib::commands::activity::test_support
