// Commands through the host: settings files, concurrent calls, throwing commands, managed state,
// channels and close requests.
#include "lib/invoke.hpp"

#include "config/config.hpp"
#include "config/paths.hpp"
#include "debug/stores.hpp"
#include "lib/args.hpp"
#include "lib/panic_log.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <barrier>
#include <map>
#include <set>
#include <thread>

namespace calivorn_self_teaching_lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempHome;

class DispatchHost : public ::testing::Test {
protected:
    TempHome home;
    std::shared_ptr<TestHost> host = TestHost::make();
};

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(DispatchHost, SettingsRoundTripThroughTheFile) {
    ASSERT_EQ(host->call("write_llm_config", {{"config", {{"api_key", "sk-1"}, {"model", "m"}, {"extra", 1}}}}).json,
              "null");
    ASSERT_EQ(host->call("write_catalog_base_url", {{"url", " https://c.example/x\n"}}).json, "null");
    ASSERT_EQ(host->call("write_skipped_app_version", {{"version", "0.2.0"}}).json, "null");
    ASSERT_EQ(host->call("write_debug_server_config", {{"enable", true}, {"port", 0}}).json, "null");
    ASSERT_EQ(host->call("write_free_browse_mode", {{"mode", true}, {"unused", 1}}).json, "null");
    EXPECT_EQ(testing::read_test_file(config::config_path()), R"({
  "llm": {
    "provider": "deepseek",
    "base_url": "https://api.deepseek.com/v1",
    "api_key": "sk-1",
    "model": "m"
  },
  "free_browse_mode": true,
  "catalog_base_url": "https://c.example/x",
  "skipped_app_version": "0.2.0",
  "debug_api_server_enable": true,
  "debug_api_server_port": 9870
})");
    EXPECT_EQ(mode_of(config::config_path()), 0600u);
    EXPECT_EQ(host->call("read_llm_config").json,
              R"({"provider":"deepseek","base_url":"https://api.deepseek.com/v1","api_key":"sk-1","model":"m"})");
    EXPECT_EQ(host->call("read_catalog_base_url").json, R"("https://c.example/x")");
    EXPECT_EQ(host->call("read_skipped_app_version").json, R"("0.2.0")");
    EXPECT_EQ(host->call("read_debug_server_config").json, R"({"enable":true,"port":9870})");
    EXPECT_EQ(host->call("read_free_browse_mode").json, "true");
}

TEST_F(DispatchHost, TwoThreadsChangingDifferentSettingsLoseNeither) {
    constexpr int rounds = 100;
    std::barrier start(2);
    std::thread a([&] {
        start.arrive_and_wait();
        for (int i = 0; i < rounds; ++i) host->call("write_debug_server_config", {{"enable", i % 2 == 0}, {"port", 1000 + i}});
    });
    std::thread b([&] {
        start.arrive_and_wait();
        for (int i = 0; i < rounds; ++i) host->call("write_catalog_base_url", {{"url", "https://h/" + std::to_string(i)}});
    });
    a.join();
    b.join();
    EXPECT_EQ(host->call("read_debug_server_config").json, R"({"enable":false,"port":1099})");
    EXPECT_EQ(host->call("read_catalog_base_url").json, R"("https://h/99")");
}

TEST_F(DispatchHost, ConcurrentAsyncCallsEachGetOneAnswer) {
    std::vector<std::shared_ptr<TestHost::Pending>> calls;
    for (int i = 0; i < 200; ++i) {
        calls.push_back(host->start(i % 2 ? "get_course" : "chat_stream",
                                    i % 2 ? json{{"courseId", std::to_string(i)}} : json::object()));
    }
    for (auto& c : calls) {
        EXPECT_FALSE(c->wait().ok);
        EXPECT_EQ(TestHost::answer_count(*c), 1);
    }
}

TEST_F(DispatchHost, ACommandThatThrowsIsAnsweredAndRecorded) {
    auto pending = host->state().get<debug::PendingCommandStore>();
    pending->push({"reload", "{}"});
    host->set_emits(TestHost::Emits::throw_error);
    auto a = host->call("push_debug_state", {{"json", "{}"}});
    EXPECT_EQ(a.error(), "command push_debug_state failed unexpectedly: emit failed inside the host");
    EXPECT_TRUE(testing::read_test_file(panic_log_path()).ends_with("' at <unknown>: emit failed inside the host\n"));

    // A host that is not shared cannot keep an asynchronous task alive: the call is still answered.
    TestHost unshared;
    auto b = unshared.start("list_courses", json::object())->wait();
    EXPECT_EQ(b.error(), "command list_courses could not start: bad_weak_ptr");
}

TEST_F(DispatchHost, StoreCommandsNeedTheirManagedState) {
    auto bare = std::make_shared<TestHost>();
    EXPECT_EQ(bare->call("get_debug_state").error(),
              "state `calivorn_self_teaching_lib::debug::DebugStateStore` is not managed");
    EXPECT_EQ(host->call("get_debug_state").json, R"("{}")");
    ASSERT_EQ(host->call("push_debug_state", {{"json", "not json"}}).json, "null");
    EXPECT_EQ(host->call("get_debug_state").json, R"("not json")");
    ASSERT_EQ(host->call("push_viz_result", {{"questionId", "q1"}, {"json", "{\"a\":1}"}}).json, "null");
    ASSERT_EQ(host->call("push_viz_result", {{"questionId", "q1"}, {"json", "{bad"}}).json, "null");
    EXPECT_EQ(host->state().get<debug::VizResultStore>()->snapshot(), R"({"q1":{"a":1}})");
    ASSERT_EQ(host->call("push_debug_log", {{"level", "info"}, {"source", "ui"}, {"action", "open"}, {"status", "ok"},
                                            {"detail", ""}, {"durationMs", nullptr}})
                  .json,
              "null");
    auto logs = host->call("get_debug_logs", {{"action", "open"}}).value();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0]["duration_ms"].is_null());
    EXPECT_EQ(host->call("get_debug_logs", {{"action", "close"}}).json, "[]");
    ASSERT_EQ(host->call("set_app_ready").json, "null");
    EXPECT_TRUE(host->state().get<debug::AppReadyStore>()->is_ready());
    ASSERT_EQ(host->call("push_chat_state", {{"json", "[1]"}}).json, "null");
    EXPECT_EQ(host->state().get<debug::ChatStore>()->snapshot(), "[1]");

    host->state().get<debug::PendingCommandStore>()->push({"chat", R"({"m":"hi"})"});
    host->state().get<debug::PendingCommandStore>()->push({"course_select", "{}"});
    ASSERT_EQ(host->call("push_debug_state", {{"json", "{}"}}).json, "null");
    EXPECT_EQ(host->events(), (std::vector<TestHost::Event>{{"app:control:chat", R"({"m":"hi"})"}}));
    EXPECT_EQ(host->call("get_pending_commands").json, R"([{"command":"course_select","payload":"{}"}])");
}

TEST_F(DispatchHost, ChannelArgumentsReachTheHost) {
    const host::Payload payload = json{{"onProgress", "__CHANNEL__:12"}};
    ArgReader args("download_course", payload);
    auto channel = args.channel("onProgress", *host);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->id(), 12u);
    ASSERT_TRUE(channel->send(R"({"event":"progress"})"));
    EXPECT_EQ(host->channel_messages(), (std::vector<TestHost::ChannelMessage>{{12, R"({"event":"progress"})"}}));
}

TEST_F(DispatchHost, CloseRequestsKeepTheWindowOpenAndTellTheFrontEnd) {
    for (int i = 0; i < 2; ++i) {
        WindowEvent close{WindowEvent::Kind::close_requested};
        handle_window_event(*host, close);
        EXPECT_TRUE(close.close_prevented);
    }
    WindowEvent other{WindowEvent::Kind::other};
    handle_window_event(*host, other);
    EXPECT_FALSE(other.close_prevented);
    EXPECT_EQ(host->events(), (std::vector<TestHost::Event>{{"close-requested", "null"}, {"close-requested", "null"}}));

    for (auto mode : {TestHost::Emits::fail, TestHost::Emits::throw_error}) {
        host->set_emits(mode);
        WindowEvent close{WindowEvent::Kind::close_requested};
        handle_window_event(*host, close);
        EXPECT_TRUE(close.close_prevented);
    }
}

}  // namespace
}  // namespace calivorn_self_teaching_lib
