// A host workspace for tests: variables and global names held by the test, installed as the
// process's workspace hooks for the fixture's lifetime; clears and removals are logged.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"

namespace marvex_runtime::testing {

// Stands in for the host behind the workspace hooks: the constructor fills one process-wide state
// and installs static functions that work on it, and the destructor withdraws them. Those
// functions receive no object, so variables, globals, options and log live in a function-local
// static instead of in the fixture. Changes made through the hooks land there, and a test reads
// them back with log() and names(). Fixtures must not overlap: a second one would replace the
// first one's data, and whichever is destroyed first would take the hooks from both.
struct FakeWorkspaceOptions {
    bool can_clear = true;
    bool can_remove = true;
    bool has_workspace = true;                     // list_variables answers at all
    std::optional<std::string> remove_failure_at;  // the name whose removal fails
};

class FakeWorkspace {
public:
    using Options = FakeWorkspaceOptions;

    explicit FakeWorkspace(builtins::common::WorkspaceVariables variables = {}, std::vector<std::string> globals = {},
                           Options options = {}) {
        // Replaces the whole state, log included, so a fixture starts without leftovers from the
        // one before it.
        state() = {std::move(variables), std::move(globals), options, {}};
        // A switched-off option leaves its hook null, so the caller meets a host without that
        // operation. With remove_failure_at the hook exists and returns an error instead.
        builtins::common::WorkspaceHooks hooks{
            .lookup_variable = lookup,
            .list_variables = list,
            .list_global_names = global_names,
            .clear_variables = options.can_clear ? clear : nullptr,
            .remove_variable = options.can_remove ? remove : nullptr,
        };
        builtins::common::set_workspace_hooks(hooks);
    }
    ~FakeWorkspace() { builtins::common::set_workspace_hooks(std::nullopt); }
    FakeWorkspace(const FakeWorkspace&) = delete;
    FakeWorkspace& operator=(const FakeWorkspace&) = delete;

    // "clear" and "remove <name>" in call order.
    static const std::vector<std::string>& log() { return state().log; }
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& [n, v] : state().variables) out.push_back(n);
        return out;
    }

private:
    struct State {
        builtins::common::WorkspaceVariables variables;
        std::vector<std::string> globals;
        Options options;
        std::vector<std::string> log;
    };
    static State& state() {
        static State s;
        return s;
    }
    static std::optional<marvex_builtins::Value> lookup(std::string_view name) {
        for (const auto& [n, v] : state().variables) {
            if (n == name) return v;
        }
        return std::nullopt;
    }
    static std::optional<builtins::common::WorkspaceVariables> list() {
        if (!state().options.has_workspace) return std::nullopt;
        return state().variables;
    }
    static std::optional<std::vector<std::string>> global_names() {
        if (!state().options.has_workspace) return std::nullopt;
        return state().globals;
    }
    static builtins::common::WorkspaceChange clear() {
        state().log.push_back("clear");
        state().variables.clear();
        return qv::Ok{};
    }
    static builtins::common::WorkspaceChange remove(std::string_view name) {
        // Tested before the log and the erase, so a refused removal leaves no trace in either. An
        // unset remove_failure_at equals no name, not even an empty one.
        if (state().options.remove_failure_at == name) return qv::fail("host: cannot remove " + std::string(name));
        state().log.push_back("remove " + std::string(name));
        auto& vars = state().variables;
        vars.erase(std::remove_if(vars.begin(), vars.end(), [&](const auto& p) { return p.first == name; }), vars.end());
        return qv::Ok{};
    }
};

}  // namespace marvex_runtime::testing
