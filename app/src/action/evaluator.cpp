/*
 * Judges whether a requested action took effect, by polling snapshots of the state until its
 * checkpoints hold or time runs out. evaluate_action puts an Evaluation into a Run, which the
 * caller's scheduler steps: a step reads the store's current text through a process-wide parse
 * cache, polls, and either stores the result or schedules another step. The constructor reads the
 * checkpoints and their earlier values, polls gather score, diffs and warnings in State, and
 * finish moves these into the ActionResult, so it has to come last and once.
 */
#include "action/evaluator.hpp"

#include "action/checkpoint.hpp"

#include "common/json/value_io.hpp"
#include "common/json/writer.hpp"

#include <algorithm>
#include <mutex>

namespace calivorn_self_teaching_lib::action::evaluator {

using Json = nlohmann::json;

// A string `name` takes precedence over `path`: if the definition has no such field the element is
// dropped, even when it also carries a usable path. A `name` of another type is ignored and `path`
// decides.
std::optional<Checkpoint> parse_checkpoint(const Json& element, const ActionDefinition& definition) {
    if (!element.is_object()) return std::nullopt;
    auto eq = element.find("eq");
    if (eq == element.end()) return std::nullopt;
    Checkpoint c;
    c.eq = *eq;
    // A weight that is not a number leaves the default of 1 and does not reject the checkpoint.
    if (auto w = element.find("weight"); w != element.end() && w->is_number()) c.weight = w->get<double>();
    if (auto name = element.find("name"); name != element.end() && name->is_string()) {
        const auto& wanted = name->get_ref<const std::string&>();
        auto field = std::find_if(definition.checkpoint_fields.begin(), definition.checkpoint_fields.end(),
                                  [&](const CheckpointField& f) { return f.name == wanted; });
        if (field == definition.checkpoint_fields.end()) return std::nullopt;
        c.path = field->path;
        return c;
    }
    auto path = element.find("path");
    if (path == element.end() || !path->is_string()) return std::nullopt;
    c.path = path->get<std::string>();
    return c;
}

std::vector<Checkpoint> checkpoints_of(const Json& expect, const ActionDefinition& definition) {
    std::vector<Checkpoint> out;
    if (expect.is_array()) {
        for (const Json& element : expect)
            if (auto c = parse_checkpoint(element, definition)) out.push_back(std::move(*c));
    } else if (expect.is_object()) {
        // Keys are taken as paths as they stand, not looked up among the definition's field names:
        // {"a.b": 2} expects 2 at member b of a.
        for (const auto& [name, value] : expect.items()) out.push_back({name, value, 1.0});
    }
    return out;
}

// For "a.b" the first round finds a and cuts the path to "b"; the second sees no dot and returns
// b. An empty path, or the end of "a.", looks up a member with an empty name, and a key that
// itself contains a dot cannot be reached.
const Json* resolve_path(const Json& root, std::string_view path) {
    const Json* current = &root;
    while (true) {
        const std::size_t dot = path.find('.');
        const std::string_view piece = path.substr(0, dot);
        if (!current->is_object()) return nullptr;
        auto it = current->find(std::string(piece));
        if (it == current->end()) return nullptr;
        current = &*it;
        if (dot == std::string_view::npos) return current;
        path.remove_prefix(dot + 1);
    }
}

bool json_equal(const Json& a, const Json& b) {
    // Kinds are compared before values, so 1 and 1.0 differ. nlohmann's parser stores non-negative
    // integers as unsigned, so two parsed 5s match, while a 5 built in code from an int is
    // number_integer and would not equal them.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::number_unsigned: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        case Json::value_t::number_integer: return a.get<std::int64_t>() == b.get<std::int64_t>();
        case Json::value_t::number_float: return a.get<double>() == b.get<double>();
        case Json::value_t::array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!json_equal(a[i], b[i])) return false;
            return true;
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            // Walking both in step works because nlohmann's default object is sorted by key: equal
            // key sets line up whatever order the text had.
            for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
                if (ia.key() != ib.key() || !json_equal(*ia, *ib)) return false;
            return true;
        }
        default: return a == b;
    }
}

// Negative, fractional, missing (null) or non-numeric values give 5000. Zero is kept and puts the
// deadline at the start, so the first poll already ends the run.
std::uint64_t timeout_from_request(const Json& value) {
    return value.is_number_unsigned() ? value.get<std::uint64_t>() : 5000;
}

namespace {

// The latest snapshot parsed once for every evaluation that polls it or starts from it: the store
// hands out the same shared text until the front end pushes a new one.
class ParsedSnapshot {
public:
    std::shared_ptr<const Json> of(const SharedText& text) {
        {
            std::lock_guard lock(mutex_);
            // A new cache has an empty text_, which a null text would match; testing parsed_ too
            // keeps a null pointer from callers, who dereference the result.
            if (text == text_ && parsed_) return parsed_;
        }
        // Parsed outside the lock, so a large snapshot does not hold up other evaluations. Two
        // threads may parse the same text at once; the later one to finish stays in the cache.
        // Null or unparsable text becomes JSON null, in which no path is found.
        auto parsed = std::make_shared<Json>(text ? qv::json::parse_or_discarded(*text) : Json());
        if (parsed->is_discarded()) *parsed = nullptr;
        std::lock_guard lock(mutex_);
        text_ = text;
        parsed_ = parsed;
        return parsed;
    }

private:
    std::mutex mutex_;
    SharedText text_;
    std::shared_ptr<const Json> parsed_;
};

ParsedSnapshot& parsed_snapshots() {
    static ParsedSnapshot* cache = new ParsedSnapshot;  // kept to the end of the process
    return *cache;
}

constexpr std::size_t no_warning = static_cast<std::size_t>(-1);

// start + timeout, clamped to the longest evaluation, without overflow.
Evaluation::Clock::time_point deadline_after(Evaluation::Clock::time_point start, std::uint64_t timeout_ms) {
    using namespace std::chrono;
    const auto longest = duration_cast<milliseconds>(longest_evaluation).count();
    // Clamped while still unsigned, so a huge request cannot turn negative in the cast.
    const auto ms = milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(timeout_ms, longest)));
    const auto room = Evaluation::Clock::time_point::max() - start;
    // Compares against the room left instead of adding first, since the sum itself could overflow.
    if (room <= duration_cast<Evaluation::Clock::duration>(ms)) return Evaluation::Clock::time_point::max();
    return start + duration_cast<Evaluation::Clock::duration>(ms);
}

}  // namespace

struct Evaluation::State {
    // A checkpoint with what the run keeps about it: its value in the before snapshot (resolved once,
    // so the snapshot itself need not be kept parsed) and its warning once its path has been missed.
    struct Watched {
        Checkpoint checkpoint;
        // JSON text, not a value: it stays "null" when the path was missing before the action.
        std::string before = "null";
        std::size_t warning = no_warning;  // index into diagnostics
    };

    EvaluationRequest request;
    Clock::time_point start;
    Clock::time_point deadline;
    std::vector<Watched> watched;
    double total_weight = 0;
    double achieved_weight = 0;
    // The starting value is the outcome of a run that nothing completes; polls change it only to
    // "completed".
    std::string status = "timeout";
    std::vector<ActionDiff> diffs;
    std::vector<ActionDiagnostic> diagnostics;
    bool waited_without_checkpoints = false;

    std::string_view field_name(const std::string& path) const {
        if (request.definition)
            for (const CheckpointField& f : request.definition->checkpoint_fields)
                if (f.path == path) return f.name;
        return "?";
    }

    // The path is missing in this poll: its warning once, counted at every poll after.
    void warn_missing(Watched& w) {
        if (w.warning != no_warning) {
            ++diagnostics[w.warning].count;
            return;
        }
        std::string message = "Checkpoint path not found in snapshot: " + w.checkpoint.path +
                              " (checkpoint name: " + std::string(field_name(w.checkpoint.path)) + ")";
        auto same = std::find_if(diagnostics.begin(), diagnostics.end(), [&](const ActionDiagnostic& d) {
            return d.severity == "warning" && d.message == message;
        });
        // Taken before the push: without a match it equals the size, which is the new entry's
        // index. Two checkpoints on one path share an entry, so three polls missing both make one
        // push and five increments. An index also survives the vector's growth, as a pointer would
        // not.
        w.warning = static_cast<std::size_t>(same - diagnostics.begin());
        if (same != diagnostics.end())
            ++same->count;
        else
            diagnostics.push_back({"warning", std::move(message)});
    }
};

Evaluation::Evaluation(EvaluationRequest request, Clock::time_point start) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.request = std::move(request);
    s.start = start;
    s.deadline = deadline_after(start, s.request.timeout_ms);
    // Without a definition, or with an `expect` that does not parse or yields no checkpoint,
    // watched stays empty and the run completes on its second poll.
    if (!s.request.expect.empty() && s.request.definition) {
        const Json expect = qv::json::parse_or_discarded(s.request.expect);
        for (Checkpoint& c : checkpoints_of(expect, *s.request.definition)) s.watched.push_back({std::move(c)});
    }
    std::string().swap(s.request.expect);  // read once
    for (const State::Watched& w : s.watched) s.total_weight += w.checkpoint.weight;
    if (s.watched.empty()) return;
    const auto before = parsed_snapshots().of(s.request.before_snapshot);
    for (State::Watched& w : s.watched)
        if (const Json* was = resolve_path(*before, w.checkpoint.path)) w.before = qv::json::to_text(*was);
}

Evaluation::~Evaluation() = default;
Evaluation::Evaluation(Evaluation&&) noexcept = default;

bool Evaluation::poll(std::string_view snapshot, Clock::time_point now) {
    Json current = qv::json::parse_or_discarded(snapshot);
    if (current.is_discarded()) current = nullptr;
    return poll_parsed(current, now);
}

// True means the run is over, by completion or by deadline. The order of the checks matters: the
// second poll of a run without checkpoints completes even past the deadline.
bool Evaluation::poll_parsed(const Json& current, Clock::time_point now) {
    State& s = *state_;
    if (s.waited_without_checkpoints) {
        s.status = "completed";
        return true;
    }
    // Leaves before the reset below, so a timed-out run reports the score and diffs of its last
    // full poll; a snapshot first seen at the deadline is not judged.
    if (now >= s.deadline) return true;
    // Starts afresh at each poll: checkpoints have to hold in the same snapshot, and one that
    // matched earlier but no longer does stops counting.
    s.achieved_weight = 0;
    s.diffs.clear();
    if (s.watched.empty()) {
        s.waited_without_checkpoints = true;
        return false;
    }
    for (State::Watched& w : s.watched) {
        const Json* actual = resolve_path(current, w.checkpoint.path);
        if (!actual) {
            s.warn_missing(w);
            continue;
        }
        if (!json_equal(*actual, w.checkpoint.eq)) continue;
        s.achieved_weight += w.checkpoint.weight;
        s.diffs.push_back({w.checkpoint.path, w.before, qv::json::to_text(*actual)});
    }
    // With weights 1 and 3 and only the second matched, 3 / 4 = 0.75 keeps the run going. A total
    // of zero is kept out of the division and never completes.
    if (s.total_weight > 0 && s.achieved_weight / s.total_weight >= 1.0) {
        s.status = "completed";
        return true;
    }
    return false;
}

Evaluation::Clock::time_point Evaluation::next_poll(Clock::time_point now) const {
    const State& s = *state_;
    const auto interval = std::chrono::duration_cast<Clock::duration>(poll_interval);
    // Guards the addition against overflow near the clock's maximum. Below, a deadline nearer than
    // the interval wins, and one already past gives `now`, a wait of zero.
    const Clock::time_point next = Clock::time_point::max() - now <= interval ? Clock::time_point::max() : now + interval;
    // Without checkpoints the deadline is not looked at again.
    return s.waited_without_checkpoints ? next : std::min(next, std::max(now, s.deadline));
}

ActionResult Evaluation::finish(SharedText after_snapshot, Clock::time_point now) {
    State& s = *state_;
    if (s.status == "timeout")
        s.diagnostics.push_back({"error", "Action " + s.request.action_type + " timed out after " +
                                              std::to_string(s.request.timeout_ms) + "ms"});
    ActionResult r;
    r.request_id = std::move(s.request.request_id);
    r.action_type = std::move(s.request.action_type);
    r.params = std::move(s.request.params);
    r.status = s.status;
    r.duration_ms = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now - s.start).count()));
    r.before_snapshot = std::move(s.request.before_snapshot);
    r.after_snapshot = std::move(after_snapshot);
    r.diffs = std::move(s.diffs);
    // Without checkpoints the score is 0 even though the status is "completed".
    r.utility_score = s.total_weight > 0 ? s.achieved_weight / s.total_weight : 0.0;
    r.diagnostics = std::move(s.diagnostics);
    return r;
}

namespace {

// Has to be owned by a shared_ptr, as shared_from_this requires. The scheduled task holds the
// reference that keeps the run alive between steps; once no task is left, the run goes.
struct Run : std::enable_shared_from_this<Run> {
    Evaluation evaluation;
    std::shared_ptr<const debug::DebugStateStore> state;
    std::shared_ptr<ActionResultStore> results;
    Scheduler schedule;

    Run(EvaluationRequest request, std::shared_ptr<const debug::DebugStateStore> s, std::shared_ptr<ActionResultStore> r,
        Scheduler sched)
        : evaluation(std::move(request), Evaluation::Clock::now()),
          state(std::move(s)),
          results(std::move(r)),
          schedule(std::move(sched)) {}

    void finish() { results->insert(evaluation.finish(state->shared(), Evaluation::Clock::now())); }

    void after(std::chrono::milliseconds delay) {
        // When the scheduler answers false the run is finished at once, so its result is still
        // stored. A scheduler that answers false must not run the task as well, or finish would
        // read moved-out state.
        if (!schedule(delay, [self = shared_from_this()] { self->step(); })) finish();
    }

    void step() {
        const auto now = Evaluation::Clock::now();
        // The temporary shared_ptr lives to the end of this condition, so the parsed snapshot
        // stays valid during the poll even if another thread replaces the cached one.
        if (evaluation.poll_parsed(*parsed_snapshots().of(state->shared()), now)) return finish();
        const auto wait = evaluation.next_poll(now) - now;
        // Rounded up, so that a poll meant for the deadline never comes before it.
        after(std::chrono::ceil<std::chrono::milliseconds>(wait));
    }
};

}  // namespace

void evaluate_action(EvaluationRequest request, std::shared_ptr<const debug::DebugStateStore> state,
                     std::shared_ptr<ActionResultStore> results, Scheduler schedule) {
    auto run = std::make_shared<Run>(std::move(request), std::move(state), std::move(results), std::move(schedule));
    // The first poll goes through the scheduler too, but building the Run has already parsed the
    // checkpoints on the caller's thread and started the clock, so time spent queued counts
    // towards the timeout.
    run->after(std::chrono::milliseconds(0));
}

}  // namespace calivorn_self_teaching_lib::action::evaluator
