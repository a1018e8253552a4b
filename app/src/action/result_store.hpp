// What the evaluator recorded for one automation action request, and the bounded store from which
// the driver reads it back by request identifier.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace calivorn_self_teaching_lib::action::result_store {

// JSON values are held as their compact JSON text.
struct ActionDiff {
    std::string path;
    std::string before = "null";
    std::string after = "null";

    bool operator==(const ActionDiff&) const = default;
};

// A diagnostic that recurs (a checkpoint path missing in poll after poll) is recorded once, with the
// number of times it arose.
struct ActionDiagnostic {
    std::string severity;  // "warning" or "error"
    std::string message;
    std::uint64_t count = 1;

    bool operator==(const ActionDiagnostic&) const = default;
};

// A state text held by reference: the state store and every evaluation and result that took the
// same snapshot share one copy.
using SharedText = std::shared_ptr<const std::string>;
SharedText share_text(std::string text);

struct ActionResult {
    std::string request_id;
    std::string action_type;
    std::string params = "null";  // compact JSON text
    std::string status;           // "completed" or "timeout"
    std::uint64_t duration_ms = 0;
    SharedText before_snapshot;  // written as JSON strings, not embedded; null is written ""
    SharedText after_snapshot;
    std::vector<ActionDiff> diffs;
    double utility_score = 0;
    std::vector<ActionDiagnostic> diagnostics;

    // One compact JSON object, members in field order.
    std::string to_json() const;
};

// A random version-4 UUID in lower-case hyphenated text.
std::string new_request_id();

// At most `maximum` results; the oldest inserted go first. Insert takes the results lock before
// the order lock; readers take only the results lock.
class ActionResultStore {
public:
    static constexpr std::size_t default_maximum = 1000;

    explicit ActionResultStore(std::size_t maximum = default_maximum) : maximum_(maximum) {}

    void insert(ActionResult result);
    std::optional<ActionResult> get(std::string_view request_id) const;

private:
    mutable std::mutex results_mutex_;
    std::unordered_map<std::string, ActionResult> results_;
    std::mutex order_mutex_;
    std::deque<std::string> order_;
    const std::size_t maximum_;
};

}  // namespace calivorn_self_teaching_lib::action::result_store
