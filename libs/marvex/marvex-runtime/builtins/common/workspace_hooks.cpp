/*
 * Keeps one process-wide record of host callbacks and forwards each workspace query or change to
 * the matching one. The shared lock is held until the callback returns, so queries can overlap,
 * but a record is not replaced while one of its functions runs. Queries without a record or
 * callback come back empty, whereas clearing and removal fail with a message.
 */
#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"

#include <mutex>
#include <shared_mutex>

namespace marvex_runtime::builtins::common {

namespace {

struct Slot {
    std::shared_mutex lock;
    std::optional<WorkspaceHooks> hooks;
};

Slot& slot() {
    static Slot s;  // created once, on first use
    return s;
}

constexpr std::string_view kStateUnavailable = "workspace state unavailable";

}  // namespace

void set_workspace_hooks(std::optional<WorkspaceHooks> hooks) {
    Slot& s = slot();
    // Waits until running callbacks have returned; called from inside one, it would wait for a
    // lock its own thread holds.
    std::unique_lock guard(s.lock);
    s.hooks = hooks;
}

std::optional<marvex_builtins::Value> workspace_lookup(std::string_view name) {
    Slot& s = slot();
    std::shared_lock guard(s.lock);
    if (!s.hooks || !s.hooks->lookup_variable) return std::nullopt;
    return s.hooks->lookup_variable(name);
}

std::optional<WorkspaceVariables> workspace_snapshot() {
    Slot& s = slot();
    std::shared_lock guard(s.lock);
    if (!s.hooks || !s.hooks->list_variables) return std::nullopt;
    return s.hooks->list_variables();
}

std::vector<std::string> workspace_global_names() {
    Slot& s = slot();
    std::shared_lock guard(s.lock);
    if (!s.hooks || !s.hooks->list_global_names) return {};
    // A list the host declines to give reads the same as an empty one.
    return s.hooks->list_global_names().value_or(std::vector<std::string>{});
}

WorkspaceChange workspace_clear() {
    Slot& s = slot();
    std::shared_lock guard(s.lock);
    if (!s.hooks) return qv::fail(std::string(kStateUnavailable));
    if (!s.hooks->clear_variables) return qv::fail(std::string("workspace clearing unavailable"));
    return s.hooks->clear_variables();
}

WorkspaceChange workspace_remove(std::string_view name) {
    Slot& s = slot();
    std::shared_lock guard(s.lock);
    if (!s.hooks) return qv::fail(std::string(kStateUnavailable));
    if (!s.hooks->remove_variable) return qv::fail(std::string("workspace removal unavailable"));
    return s.hooks->remove_variable(name);
}

}  // namespace marvex_runtime::builtins::common
