/*
 * Drives the evaluator with made-up snapshots and time points, so the polls need no real waiting.
 * A request is built against the real action registry, then an Evaluation is polled along a
 * counted clock until it ends and its result is compared whole or field by field. The scheduled
 * path is tested apart, with a queue in place of the timer whose jobs the test runs by hand.
 * Checkpoint parsing, path lookup and JSON comparison, on which each poll's verdict rests, also
 * have direct checks.
 */
#include "action/evaluator.hpp"
#include "action/checkpoint.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::action::evaluator {
namespace {

using Json = nlohmann::json;
using Clock = Evaluation::Clock;
// The clock's epoch serves as the start, so a time point reads directly as the milliseconds
// elapsed in a run.
constexpr Clock::time_point t0{};

// Builds a request whose definition points into the static registry, or is null for an unknown
// type. The type is copied, not moved, into the request because find_action still reads it
// afterwards.
EvaluationRequest request_for(std::string type, std::string expect, std::uint64_t timeout_ms = 5000,
                              std::string before = "{}") {
    EvaluationRequest r;
    r.request_id = "id";
    r.action_type = type;
    r.expect = std::move(expect);
    r.timeout_ms = timeout_ms;
    r.before_snapshot = result_store::share_text(std::move(before));
    r.definition = registry::find_action(type);
    return r;
}

// Polls `snapshots` in turn, 200 ms apart, and finishes after the poll that ends the run.
ActionResult run(EvaluationRequest request, const std::vector<std::string>& snapshots, std::size_t* polls = nullptr) {
    Evaluation e(std::move(request), t0);
    Clock::time_point now = t0;
    std::size_t i = 0;
    // The index stops at the last snapshot, which is then repeated until the run ends, so a single
    // snapshot stands for a state that never changes. The list must not be empty: size() - 1 would
    // wrap round and the access would leave the vector.
    while (!e.poll(snapshots[std::min(i, snapshots.size() - 1)], now)) {
        ++i;
        now += poll_interval;
    }
    // i counts only the polls that did not end the run; the one that did is added here.
    if (polls) *polls = i + 1;
    return e.finish(result_store::share_text(snapshots.back()), now);
}

TEST(ActionEvaluator, WithoutExpectCompletesAfterOneWait) {
    std::size_t polls = 0;
    ActionResult r = run(request_for("ui.click_submit", ""), {"{}"}, &polls);
    // With nothing to check, the poll at 0 ms still answers false, and the one at 200 ms ends the
    // run.
    EXPECT_EQ(polls, 2u);
    EXPECT_EQ(r.status, "completed");
    EXPECT_EQ(r.duration_ms, 200u);
    // The params text is spliced in as JSON, so the default shows as a bare null, while both
    // snapshots are written as quoted strings.
    EXPECT_EQ(r.to_json(), R"({"requestId":"id","actionType":"ui.click_submit","params":null,"status":"completed",)"
                           R"("durationMs":200,"beforeSnapshot":"{}","afterSnapshot":"{}","diffs":[],)"
                           R"("utilityScore":0.0,"diagnostics":[]})");
}

TEST(ActionEvaluator, ZeroTimeoutComparesNothing) {
    // The snapshot would satisfy the checkpoint, but with a time-out of 0 the deadline equals the
    // start. The first poll finds it passed before comparing, which leaves the diffs empty.
    ActionResult r = run(request_for("ui.set_answer", R"({"a":1})", 0), {R"({"a":1})"});
    EXPECT_EQ(r.status, "timeout");
    EXPECT_TRUE(r.diffs.empty());
    EXPECT_EQ(r.diagnostics, (std::vector<ActionDiagnostic>{{"error", "Action ui.set_answer timed out after 0ms"}}));
}

TEST(ActionEvaluator, MatchingObjectExpectCompletesInTheFirstPoll) {
    const std::string state = R"({"course":{"currentCourse":{"id":"c1"}}})";
    std::size_t polls = 0;
    ActionResult r = run(request_for("course.select", R"({"course.currentCourse.id":"c1"})", 5000,
                                     R"({"course":{"currentCourse":{"id":"c0"}}})"),
                         {state}, &polls);
    EXPECT_EQ(polls, 1u);
    EXPECT_EQ(r.status, "completed");
    EXPECT_EQ(r.utility_score, 1.0);
    // Diff values are JSON texts, so the strings keep their quotes: "c0" comes from the before
    // snapshot and "c1" from the one that matched.
    EXPECT_EQ(r.diffs, (std::vector<ActionDiff>{{"course.currentCourse.id", R"("c0")", R"("c1")"}}));
    EXPECT_TRUE(r.diagnostics.empty());
}

TEST(ActionEvaluator, NamedCheckpointsUseTheDefinitionsFields) {
    // lectureSlideIndex is no field of course.submit_answer, so it is dropped from the total.
    const std::string expect = R"([{"name":"isCorrect","eq":true,"path":"ignored"},)"
                               R"({"name":"lectureSlideIndex","eq":0}])";
    const std::string wrong = R"({"course":{"lastAttemptResult":{"attempt":{"isCorrect":false}}}})";
    const std::string right = R"({"course":{"lastAttemptResult":{"attempt":{"isCorrect":true}}}})";
    std::size_t polls = 0;
    ActionResult r = run(request_for("course.submit_answer", expect), {"not json", wrong, right}, &polls);
    // One poll for each snapshot: the first cannot be parsed, the second holds false, the third
    // holds true and ends the run at 400 ms.
    EXPECT_EQ(polls, 3u);
    EXPECT_EQ(r.status, "completed");
    // Had the dropped checkpoint kept its weight of 1, one match out of two would score 0.5 and
    // the run would not complete.
    EXPECT_EQ(r.utility_score, 1.0);
    // The name picks the path from the action's definition, so the element's own path "ignored"
    // has no effect. The before snapshot is {}, hence the "null" on the left.
    EXPECT_EQ(r.diffs, (std::vector<ActionDiff>{{"course.lastAttemptResult.attempt.isCorrect", "null", "true"}}));
    // The unparsable first snapshot counts as null: the path is missing once.
    EXPECT_EQ(r.diagnostics,
              (std::vector<ActionDiagnostic>{{"warning",
                                              "Checkpoint path not found in snapshot: course.lastAttemptResult.attempt."
                                              "isCorrect (checkpoint name: isCorrect)"}}));
}

TEST(ActionEvaluator, UnreachableCheckpointsTimeOut) {
    // An array is never indexed; weights 1 and -1 total 0, so nothing completes early.
    const std::pair<std::string, std::string> cases[] = {
        {R"([{"path":"list.0","eq":1}])", R"({"list":[1]})"},
        {R"([{"path":"a","eq":1,"weight":1},{"path":"b","eq":2,"weight":-1}])", R"({"a":1,"b":2})"},
        {R"([{"path":"a","eq":1.0}])", R"({"a":1})"},
    };
    // The third case fails on number type alone: 1.0 is a float and 1 an integer, and the
    // comparison keeps them apart.
    for (const auto& [expect, state] : cases) {
        SCOPED_TRACE(expect);
        std::size_t polls = 0;
        ActionResult r = run(request_for("ui.set_answer", expect, 1000), {state}, &polls);
        EXPECT_EQ(polls, 6u);  // at 0, 200, ..., 1000 ms: the last finds the deadline passed
        EXPECT_EQ(r.status, "timeout");
        EXPECT_EQ(r.utility_score, 0.0);
        EXPECT_EQ(r.diagnostics.back().message, "Action ui.set_answer timed out after 1000ms");
    }
}

TEST(ActionEvaluator, ARecurringWarningIsRecordedOnceWithItsCount) {
    // Missed in each of the five polls at 0 .. 800 ms; two checkpoints on one path give the same text.
    const std::string expect = R"([{"path":"list.0","eq":1},{"name":"stagePhase","eq":"x"},{"path":"list.0","eq":2}])";
    // The sixth poll, at 1000 ms, meets the deadline and adds the error instead of another miss.
    // So list.0 counts 2 checkpoints x 5 polls = 10 and the stage phase 5.
    ActionResult r = run(request_for("ui.click_submit", expect, 1000), {R"({"list":[1]})"});
    EXPECT_EQ(r.diagnostics,
              (std::vector<ActionDiagnostic>{
                  {"warning", "Checkpoint path not found in snapshot: list.0 (checkpoint name: ?)", 10},
                  {"warning", "Checkpoint path not found in snapshot: components.StagePlayer.phase (checkpoint name: stagePhase)", 5},
                  {"error", "Action ui.click_submit timed out after 1000ms", 1}}));
    // A path that turns up later keeps the count of the polls that missed it.
    const std::string later = R"({"components":{"StagePlayer":{"phase":"x"}}})";
    r = run(request_for("ui.click_submit", R"([{"name":"stagePhase","eq":"x"}])"), {"{}", "{}", later});
    EXPECT_EQ(r.status, "completed");
    EXPECT_EQ(r.diagnostics, (std::vector<ActionDiagnostic>{{"warning",
                                                             "Checkpoint path not found in snapshot: components.StagePlayer."
                                                             "phase (checkpoint name: stagePhase)",
                                                             2}}));
}

TEST(ActionEvaluator, HugeTimeoutsAreClampedWithoutOverflow) {
    // The time-out is cut to 24 hours: one millisecond before that the run still waits, and at
    // exactly 24 hours it is over.
    Evaluation e(request_for("ui.set_answer", R"({"a":1})", UINT64_MAX), t0);
    EXPECT_FALSE(e.poll("{}", t0 + std::chrono::hours(24) - std::chrono::milliseconds(1)));
    EXPECT_TRUE(e.poll("{}", t0 + std::chrono::hours(24)));
    // Only one hour is left before the clock's largest value, so adding even the cut time-out to
    // the start would overflow. A minute before that end the run must still be waiting.
    Evaluation late(request_for("ui.set_answer", R"({"a":1})", UINT64_MAX),
                    Clock::time_point::max() - std::chrono::hours(1));
    EXPECT_FALSE(late.poll("{}", Clock::time_point::max() - std::chrono::minutes(1)));
    // The message gives the time-out as requested, not the shortened one. Here finish is called
    // although no poll ended the run, and it still reports a time-out.
    EXPECT_EQ(late.finish(nullptr, Clock::time_point::max()).diagnostics.back().message,
              "Action ui.set_answer timed out after 18446744073709551615ms");
}

TEST(ActionEvaluator, CheckpointReading) {
    const ActionDefinition& submit = *registry::find_action("ui.click_submit");
    struct Case {
        const char* element;
        const char* path;  // null: no checkpoint
        double weight;
    };
    // An eq of null is a real expectation, while a missing eq gives no checkpoint. A weight that
    // is not a number falls back to 1, and an unknown name is rejected even when a usable path
    // stands beside it.
    const Case cases[] = {
        {R"({"path":"a.b","eq":null})", "a.b", 1.0},
        {R"({"path":"a","eq":1,"weight":2.5})", "a", 2.5},
        {R"({"path":"a","eq":1,"weight":-3})", "a", -3.0},
        {R"({"path":"a","eq":1,"weight":"2"})", "a", 1.0},
        {R"({"name":"stagePhase","eq":"x"})", "components.StagePlayer.phase", 1.0},
        {R"({"name":"nope","path":"a","eq":1})", nullptr, 0},
        {R"({"path":"a"})", nullptr, 0},
        {R"({"path":1,"eq":1})", nullptr, 0},
        {R"([1])", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        auto cp = parse_checkpoint(Json::parse(c.element), submit);
        ASSERT_EQ(cp.has_value(), c.path != nullptr);
        // A rejected element has no path or weight to read.
        if (!cp) continue;
        EXPECT_EQ(cp->path, c.path);
        EXPECT_EQ(cp->weight, c.weight);
    }
    // A path is split at its dots and empty parts count as keys: "" looks up the member named "",
    // and "a.c." goes through a and c to the member "" with value 2.
    const Json doc = Json::parse(R"({"":{"x":1},"a":{"b":[1],"c":{"":2}}})");
    EXPECT_EQ(*resolve_path(doc, ""), Json::parse(R"({"x":1})"));
    EXPECT_EQ(*resolve_path(doc, "a.c."), Json(2));
    EXPECT_EQ(resolve_path(doc, "a.b.0"), nullptr);
    EXPECT_EQ(resolve_path(doc, "a.x"), nullptr);
    EXPECT_EQ(resolve_path(Json(), "a"), nullptr);
    EXPECT_TRUE(json_equal(Json::parse(R"({"a":[1,-2,0.5,"s",null]})"), Json::parse(R"({"a":[1,-2,0.5,"s",null]})")));
    EXPECT_FALSE(json_equal(Json::parse("1"), Json::parse("1.0")));
    EXPECT_FALSE(json_equal(Json::parse("[1]"), Json::parse("[1,2]")));
    EXPECT_FALSE(json_equal(Json::parse(R"({"a":1})"), Json::parse(R"({"b":1})")));
    EXPECT_EQ(timeout_from_request(Json::parse("0")), 0u);
    // None of these is held as an unsigned integer; 1e30 has no fraction, but it parses as a
    // float.
    for (const char* t : {"-1", "2.5", "\"10\"", "null", "1e30"})
        EXPECT_EQ(timeout_from_request(Json::parse(t)), 5000u) << t;
}

// A scheduler that keeps the polls for the test to run.
struct Polls {
    // Oldest first, each with the delay it was scheduled with. The scheduler captures this
    // object's address, so the object must stay in place as long as an evaluation may schedule
    // through it.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> queued;
    bool refuse = false;
    Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> job) {
            // The job is dropped unrun, and false tells the evaluation that no further poll will
            // come.
            if (refuse) return false;
            queued.emplace_back(delay, std::move(job));
            return true;
        };
    }
    // Runs the oldest queued poll; answers its delay.
    std::chrono::milliseconds run_one() {
        // The job is moved out and its entry erased before it runs, because it may queue the next
        // poll on this same vector, which can move the elements.
        auto [delay, job] = std::move(queued.front());
        queued.erase(queued.begin());
        job();
        return delay;
    }
};

TEST(ActionEvaluator, EvaluationsWaitOnTheSchedulerNotOnAThread) {
    auto state = std::make_shared<debug::DebugStateStore>();
    auto results = std::make_shared<ActionResultStore>();
    Polls polls;
    // No checkpoints: the first poll at once, the result one poll interval later.
    auto request = request_for("ui.click_submit", "");
    evaluate_action(request, state, results, polls.scheduler());
    EXPECT_FALSE(results->get("id"));  // nothing ran on the caller's thread
    ASSERT_EQ(polls.queued.size(), 1u);
    EXPECT_EQ(polls.run_one(), std::chrono::milliseconds(0));
    ASSERT_EQ(polls.queued.size(), 1u);
    EXPECT_EQ(polls.run_one(), poll_interval);
    ASSERT_TRUE(results->get("id"));
    EXPECT_EQ(results->get("id")->status, "completed");
    EXPECT_TRUE(polls.queued.empty());

    // A checkpoint that a later snapshot meets: polled every interval until then.
    request = request_for("ui.set_answer", R"({"a":1})", 3'600'000);
    request.request_id = "later";
    evaluate_action(request, state, results, polls.scheduler());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(polls.queued.size(), 1u);
        EXPECT_EQ(polls.run_one(), i == 0 ? std::chrono::milliseconds(0) : poll_interval);
    }
    EXPECT_FALSE(results->get("later"));
    state->replace(R"({"a":1})");
    // The fourth poll, already queued before the state changed, sees the new text. A poll reads
    // the store when it runs, not when it is scheduled.
    polls.run_one();
    ASSERT_TRUE(results->get("later"));
    EXPECT_EQ(results->get("later")->status, "completed");
    EXPECT_EQ(*results->get("later")->after_snapshot, R"({"a":1})");

    // A poll that cannot be scheduled ends the run with its result stored, not lost.
    polls.refuse = true;
    request.request_id = "refused";
    // The very first poll is refused, so the result is stored before the call returns. The state
    // already holds {"a":1}, yet the status is a time-out, since no poll compared it.
    evaluate_action(request, state, results, polls.scheduler());
    ASSERT_TRUE(results->get("refused"));
    EXPECT_EQ(results->get("refused")->status, "timeout");
}

TEST(ActionEvaluator, TheLastPollFallsOnTheDeadline) {
    Evaluation e(request_for("ui.set_answer", R"({"a":1})", 500), t0);
    EXPECT_FALSE(e.poll("{}", t0));
    EXPECT_EQ(e.next_poll(t0), t0 + poll_interval);
    EXPECT_FALSE(e.poll("{}", t0 + std::chrono::milliseconds(400)));
    // The regular step from 400 ms would land on 600 ms; the deadline at 500 ms comes first.
    EXPECT_EQ(e.next_poll(t0 + std::chrono::milliseconds(400)), t0 + std::chrono::milliseconds(500));
    EXPECT_TRUE(e.poll("{}", t0 + std::chrono::milliseconds(500)));
    // Without checkpoints the wait is the interval whatever the deadline.
    Evaluation none(request_for("ui.click_submit", "", 50), t0);
    EXPECT_FALSE(none.poll("{}", t0));
    EXPECT_EQ(none.next_poll(t0), t0 + poll_interval);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::action::evaluator
