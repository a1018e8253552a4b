// Scores an accepted action request: polls the front end's state snapshot until the request's
// checkpoints hold or its time-out passes, then stores the request's ActionResult. Between polls an
// evaluation is only a pending timer: any number of them hold no thread. A waiting evaluation holds
// no copy of a snapshot and grows with its polls by no more than a count: a diagnostic that recurs
// is recorded once.
#pragma once

#include "action/registry.hpp"
#include "action/result_store.hpp"
#include "debug/stores.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace calivorn_self_teaching_lib::action::evaluator {

using registry::ActionDefinition;
using registry::CheckpointField;
using result_store::ActionDiagnostic;
using result_store::ActionDiff;
using result_store::ActionResult;
using result_store::ActionResultStore;
using result_store::SharedText;

struct EvaluationRequest {
    std::string request_id;
    std::string action_type;
    std::string params = "null";  // compact JSON text
    std::string expect;           // JSON text; empty when the request had none
    std::uint64_t timeout_ms = 5000;
    SharedText before_snapshot;   // the state store's text when the command was queued
    const ActionDefinition* definition = nullptr;
};

// The request's `timeoutMs` member when it is a non-negative integer, else 5000.
std::uint64_t timeout_from_request(const nlohmann::json& value);

// The longest time an evaluation polls, whatever the request's time-out.
inline constexpr std::chrono::hours longest_evaluation{24};
inline constexpr std::chrono::milliseconds poll_interval{200};

// One evaluation's run state, advanced by the caller's clock.
class Evaluation {
public:
    using Clock = std::chrono::steady_clock;

    Evaluation(EvaluationRequest request, Clock::time_point start);
    ~Evaluation();
    Evaluation(Evaluation&&) noexcept;

    // One poll against `snapshot` at `now`: true when the run is over (checkpoints hold, none to
    // check, or the deadline has passed); else the caller waits until next_poll().
    bool poll(std::string_view snapshot, Clock::time_point now);
    // The same with the snapshot already parsed (null when it did not parse).
    bool poll_parsed(const nlohmann::json& snapshot, Clock::time_point now);
    // When the next poll is due after a poll at `now` that did not end the run: one poll interval
    // later, or at the deadline when that comes first.
    Clock::time_point next_poll(Clock::time_point now) const;
    // The result, with `after_snapshot` taken at `now`.
    ActionResult finish(SharedText after_snapshot, Clock::time_point now);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs `job` once `delay` has passed without holding a thread meanwhile (a timer on the
// application's worker pool); false when it cannot be scheduled.
using Scheduler = std::function<bool(std::chrono::milliseconds delay, std::function<void()> job)>;

// Starts the evaluation and returns at once: each poll is a job that `schedule` runs, the first one
// at once, so no thread waits between polls. The result is inserted into `results` when the run is
// over, or at once when a poll cannot be scheduled.
void evaluate_action(EvaluationRequest request, std::shared_ptr<const debug::DebugStateStore> state,
                     std::shared_ptr<ActionResultStore> results, Scheduler schedule);

}  // namespace calivorn_self_teaching_lib::action::evaluator
