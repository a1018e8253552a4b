// Action evaluations on the worker pool: they run on the automation lane, so the page's commands
// answer while a burst of automation requests has every automation thread busy and its polls queued.
#include "action/result_store.hpp"
#include "config/paths.hpp"
#include "debug/routes.hpp"
#include "lib/test_host.hpp"
#include "lib/worker_pool.hpp"
#include "testing/gate.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace calivorn_self_teaching_lib::action_waits {
namespace {

TEST(ActionWaits, ThePagesCommandsAnswerWhileTheAutomationLaneIsBlocked) {
    testing::TempHome home;
    auto host = TestHost::make();
    ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db"));
    debug::ServerHandles handles;
    handles.results = std::make_shared<action::result_store::ActionResultStore>();
    handles.schedule = schedule_automation;

    // Every automation thread busy, then a burst of requests whose polls queue behind them.
    testing::Gate gate;
    const unsigned automation_threads = WorkerPool::default_size().automation_threads;
    for (unsigned i = 0; i < automation_threads; ++i) ASSERT_TRUE(runtime().try_spawn(Lane::automation, gate.job()));
    gate.wait_started(automation_threads);
    std::string last;
    for (int i = 0; i < 10'000; ++i) {
        const debug::HttpRequest request{"POST", "/api/action", "",
                                         R"({"type":"activity.check","expect":{"never.met":true},"timeoutMs":1})"};
        const debug::HttpResponse accepted = debug::debug_http_route(request, handles);
        ASSERT_EQ(accepted.status, "202 Accepted") << accepted.body;
        last = nlohmann::json::parse(accepted.body)["requestId"];
    }

    // The page's commands: short jobs, a synchronous one, and a long wait.
    for (const char* command : {"list_courses", "get_mistake_book", "get_course_progress_summary", "cmd_get_app_info"}) {
        const TestHost::Answer answer = host->call(command);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
    }
    EXPECT_EQ(host->call("test_llm_connection", {{"config", {{"base_url", ""}}}}).error().rfind("连接失败", 0), 0u);
    // None of the burst's polls has run meanwhile.
    EXPECT_FALSE(handles.results->get(last));

    gate.release();
    while (!handles.results->get(last)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(handles.results->get(last)->status, "timeout");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::action_waits
