// Ten thousand evaluations waiting on a checkpoint path the front end's state never has: the heap they
// hold while they wait, after ten seconds of polls, and once they have ended.
#include "action/evaluator.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace calivorn_self_teaching_lib::action::evaluator {
namespace {

// Bytes the allocator has handed out and not had back, over every arena.
std::size_t heap_in_use() {
#if defined(__GLIBC__)
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

// A front-end state of about 64 kB.
std::string large_state(bool with_member) {
    nlohmann::json state;
    state["course"]["currentCourse"]["id"] = "c1";
    if (with_member) state["course"]["noSuchMember"] = 1;
    for (int i = 0; i < 500; ++i)
        state["components"]["C" + std::to_string(i)] = {{"text", std::string(100, 'x')}, {"index", i}};
    return state.dump();
}

// Polls waiting for their timer, run a round at a time.
struct Timers {
    std::deque<std::function<void()>> due;
    Scheduler scheduler() {
        return [this](std::chrono::milliseconds, std::function<void()> job) {
            due.push_back(std::move(job));
            return true;
        };
    }
    // Runs every poll now due; each schedules its next one.
    void round() {
        for (std::size_t n = due.size(); n > 0; --n) {
            auto job = std::move(due.front());
            due.pop_front();
            job();
        }
    }
};

TEST(ActionEvaluatorMemory, TenThousandWaitingActionsHoldLittleAndGiveItBack) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "reads glibc's heap statistics";
#endif
    constexpr std::size_t actions = 10'000;
    auto state = std::make_shared<debug::DebugStateStore>();
    state->replace(large_state(false));
    auto results = std::make_shared<ActionResultStore>();
    Timers timers;
    const std::size_t base = heap_in_use();

    std::string last_id;
    for (std::size_t i = 0; i < actions; ++i) {
        EvaluationRequest r;
        r.request_id = "r" + std::to_string(i);
        r.action_type = "course.select";
        r.params = R"({"courseId":"c1"})";
        r.expect = R"([{"name":"currentCourseId","eq":"c1"},{"path":"course.noSuchMember","eq":1}])";
        r.timeout_ms = 3'600'000;
        r.before_snapshot = state->shared();
        r.definition = registry::find_action(r.action_type);
        last_id = r.request_id;
        evaluate_action(std::move(r), state, results, timers.scheduler());
    }
    timers.round();
    ASSERT_EQ(timers.due.size(), actions);
    const std::size_t waiting = heap_in_use() - base;
    // Each holds its own request and checkpoints, never a copy of the 64 kB state.
    EXPECT_LT(waiting, actions * 2048) << waiting / actions << " bytes an action";

    // Ten seconds of polls, each missing the path: nothing grows (a warning a poll had been 7 MB a round).
    for (int i = 0; i < 50; ++i) timers.round();
    EXPECT_LT(heap_in_use() - base, waiting + (std::size_t{1} << 20));
    EXPECT_FALSE(results->get(last_id));

    // The state gains the member: every action completes at its next poll with the warning counted once.
    state->replace(large_state(true));
    timers.round();
    EXPECT_TRUE(timers.due.empty());
    const auto result = results->get(last_id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, "completed");
    EXPECT_EQ(result->diagnostics,
              (std::vector<ActionDiagnostic>{
                  {"warning", "Checkpoint path not found in snapshot: course.noSuchMember (checkpoint name: ?)", 51}}));
    // What is left: the thousand results kept, sharing the two state texts.
    EXPECT_LT(heap_in_use() - base, std::size_t{4} << 20);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::action::evaluator
