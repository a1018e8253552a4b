// The chat fixture shared by the chat tests: the loopback stub, a temporary home, a headless host.
#pragma once

#include "chat/agent.hpp"
#include "chat/mod.hpp"

#include "common/http/testing/server.hpp"
#include "config/config.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace calivorn_self_teaching_lib::chat {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::http::testing::ChatStub;
using qv::http::testing::Reply;
using testing::TempHome;

std::string delta(const json& d);

// One tool-call fragment line.
std::string call_fragment(const json& element);
// A whole call of `name` with empty arguments under `id`, in one fragment.
std::string whole_call(const std::string& id, const std::string& name);

class Chat : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { stub.stop(); }

    static void configure(std::string provider, std::string base_url, std::string key);
    static json args(std::string messages = R"([{"role":"user","content":"hi"}])", std::string tools = "[]",
                     std::string context = "{}");
    std::vector<json> events() const;
    // Answers every tool_call event as the front end would, until stopped.
    std::thread answer_tools(std::function<std::pair<bool, std::string>(const json&)> respond);

    ChatStub stub;
    TempHome home;
    std::shared_ptr<TestHost> host;
    std::shared_ptr<ChatState> state;
    std::atomic<bool> stop_answering{false};
};


}  // namespace calivorn_self_teaching_lib::chat
