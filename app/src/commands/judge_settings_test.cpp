// The judging service follows the stored LLM settings and the installed tools while the program runs.
#include "commands/judge_settings.hpp"

#include "config/config.hpp"
#include "config/paths.hpp"
#include "testing/temp_home.hpp"

#include "quorvel_core/calivorn-course-execution/code_runner.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace calivorn_self_teaching_lib::commands::judge_settings {
namespace {

namespace fs = std::filesystem;

// No tool anywhere but where the test puts one.
class JudgeSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"PATH", "MARVEX_BIN", "MATLAB_EXE"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("PATH", (home.path() / "empty").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) value ? (void)::setenv(name, value->c_str(), 1) : (void)::unsetenv(name);
    }
    std::shared_ptr<InteractiveValidationService> service(std::shared_ptr<const calivorn_llm_client::client::LlmProvider> llm) {
        return InteractiveValidationService::startup(choose_matlab_runner(), nullptr, nullptr, nullptr, std::move(llm));
    }
    testing::TempHome home;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

config::LlmConfig with_key(std::string key) {
    config::LlmConfig c;
    c.base_url = "http://127.0.0.1:9/v1";
    c.api_key = std::move(key);
    return c;
}

TEST_F(JudgeSettingsTest, SavedLlmSettingsReachTheJudgeFromTheNextSubmission) {
    const config::LlmConfig startup = config::read_config().llm;
    ASSERT_TRUE(startup.api_key.empty());
    auto s = service(judge_llm(startup));
    JudgeSettings settings(startup);
    settings.refresh(*s);
    EXPECT_EQ(s->llm(), nullptr);

    ASSERT_TRUE(config::save_llm_config(with_key("sk-1")));
    settings.refresh(*s);
    const auto first = s->llm();
    ASSERT_NE(first, nullptr);
    settings.refresh(*s);
    EXPECT_EQ(s->llm(), first);  // unchanged settings keep the client

    ASSERT_TRUE(config::save_llm_config(with_key("sk-2")));
    settings.refresh(*s);
    EXPECT_NE(s->llm(), first);
    ASSERT_TRUE(config::save_llm_config(with_key("")));
    settings.refresh(*s);
    EXPECT_EQ(s->llm(), nullptr);
}

TEST_F(JudgeSettingsTest, TheStartUpSettingsStayUntilOthersAreSaved) {
    // A service given its LLM at start-up keeps it while the stored settings are those it started with.
    ASSERT_TRUE(config::save_llm_config(with_key("sk-start")));
    const config::LlmConfig startup = config::read_config().llm;
    auto own = std::make_shared<calivorn_llm_client::client::LlmClient>(startup);
    auto s = service(own);
    JudgeSettings settings(startup);
    settings.refresh(*s);
    EXPECT_EQ(s->llm(), own);
}

TEST_F(JudgeSettingsTest, TheRunnerIsChosenAgainAfterAToolInstall) {
    using calivorn_course_execution::code_runner::EngineRunner;
    using calivorn_course_manager::validation_service::MockRunner;
    auto s = service(nullptr);
    JudgeSettings settings(config::read_config().llm);
    ASSERT_NE(std::dynamic_pointer_cast<MockRunner>(s->matlab_runner()), nullptr);

    // The Marvex tool lands in the tool folder.
    const fs::path tool = home.path() / ".quorvel/calivorn-self-teaching/bin/marvex";
    fs::create_directories(tool.parent_path());
    std::ofstream(tool) << "#!/bin/sh\n";
    fs::permissions(tool, fs::perms::owner_all);
    settings.refresh(*s);
    EXPECT_NE(std::dynamic_pointer_cast<MockRunner>(s->matlab_runner()), nullptr);  // no install was counted

    count_tool_install();
    settings.refresh(*s);
    EXPECT_NE(std::dynamic_pointer_cast<EngineRunner>(s->matlab_runner()), nullptr);
    const auto chosen = s->matlab_runner();
    settings.refresh(*s);
    EXPECT_EQ(s->matlab_runner(), chosen);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::judge_settings
