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
#include <thread>

namespace calivorn_self_teaching_lib::chat {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::http::testing::ChatStub;
using qv::http::testing::Reply;
using testing::TempHome;

inline std::string delta(const json& d) { return "data: " + json{{"choices", json::array({json{{"delta", d}}})}}.dump() + "\n\n"; }

// One tool-call fragment line.
inline std::string call_fragment(const json& element) { return delta(json{{"tool_calls", json::array({element})}}); }

class Chat : public ::testing::Test {
protected:
    void SetUp() override {
        configure("x", stub.base_url(), "sk-1");
        host = TestHost::make();
        state = host->state().get<ChatState>();
        state->limits.http = {5s, 2s};
        state->limits.tool_wait = 300ms;
    }
    void TearDown() override { stub.stop(); }

    static void configure(std::string provider, std::string base_url, std::string key) {
        config::LlmConfig llm;
        llm.provider = std::move(provider);
        llm.base_url = std::move(base_url);
        llm.api_key = std::move(key);
        llm.model = "m-1";
        ASSERT_TRUE(config::save_llm_config(llm));
    }

    static json args(std::string messages = R"([{"role":"user","content":"hi"}])", std::string tools = "[]",
                     std::string context = "{}") {
        return {{"messagesJson", messages}, {"toolsJson", tools}, {"contextJson", context}, {"onEvent", "__CHANNEL__:7"}};
    }

    std::vector<json> events() const {
        std::vector<json> out;
        for (const auto& m : host->channel_messages()) out.push_back(json::parse(m.message));
        return out;
    }

    // Answers every tool_call event as the front end would, until stopped.
    std::thread answer_tools(std::function<std::pair<bool, std::string>(const json&)> respond) {
        return std::thread([this, respond = std::move(respond)] {
            std::size_t seen = 0;
            while (!stop_answering) {
                auto all = events();
                for (; seen < all.size(); ++seen) {
                    if (all[seen]["type"] != "tool_call") continue;
                    auto [ok, content] = respond(all[seen]);
                    host->call("chat_tool_result", {{"id", all[seen]["id"]}, {"success", ok}, {"content", content}});
                }
                std::this_thread::sleep_for(2ms);
            }
        });
    }

    ChatStub stub;
    TempHome home;
    std::shared_ptr<TestHost> host;
    std::shared_ptr<ChatState> state;
    std::atomic<bool> stop_answering{false};
};


}  // namespace calivorn_self_teaching_lib::chat
