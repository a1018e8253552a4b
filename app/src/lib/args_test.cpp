#include "lib/args.hpp"

#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include "common/json/testing.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib {
namespace {

using nlohmann::json;
using qv::json::testing::nested;

constexpr std::size_t deep = 1'000'000;

json with(const char* key, json value, json args = json::object()) {
    args[key] = std::move(value);
    return args;
}

// A value nested a million levels deep where a text or a settings record is expected ends in the
// reader's own error, or reads cleanly where the depth lies in a member that is skipped; the call
// is answered either way.
TEST(Args, DeepValuesEndInTheReadersErrorOrACleanRead) {
    testing::TempHome home;
    auto host = TestHost::make();
    const std::string sequence = "invalid type: sequence, expected a string";
    const std::string map = "invalid type: map, expected a string";
    struct Case {
        const char* command;
        json args;
        std::string answer;  // the rejection, or "ok"
    } cases[] = {
        {"get_course", with("courseId", nested(deep)), "invalid args `courseId` for command `get_course`: " + sequence},
        {"write_catalog_base_url", with("url", nested(deep, "u", "k")),
         "invalid args `url` for command `write_catalog_base_url`: " + map},
        {"push_debug_log", with("level", nested(deep)),
         "invalid args `level` for command `push_debug_log`: " + sequence},
        {"push_debug_log",
         with("detail", nested(deep), {{"level", "i"}, {"source", "s"}, {"action", "a"}, {"status", "ok"}}),
         "invalid args `detail` for command `push_debug_log`: " + sequence},
        {"write_llm_config", with("config", nested(deep)),
         "invalid args `config` for command `write_llm_config`: " + sequence},
        {"write_llm_config", with("config", with("model", nested(deep))),
         "invalid args `config` for command `write_llm_config`: " + sequence},
        {"write_llm_config", with("config", with("notes", nested(deep, 1, "k"), {{"model", "m"}})), "ok"},
        {"test_llm_connection", with("config", with("k", nested(deep, nullptr, "k"), {{"base_url", " "}})),
         "连接失败：未填写 Base URL。请在「设置 › AI 服务」的「Base URL」一栏填写服务地址。"},
    };
    for (auto& c : cases) {
        auto answer = host->call(c.command, std::move(c.args));
        EXPECT_EQ(answer.ok ? "ok" : answer.error(), c.answer) << c.command;
    }
    EXPECT_EQ(host->call("read_llm_config").value()["model"], "m");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib
