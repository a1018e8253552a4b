// The workspace of a host: the callbacks through which an interpreter that embeds the library shows
// its current variables to who, whos, which, clear, clearvars, exist and save. One process-wide,
// optional record behind a read-write lock; without one, nothing is found and nothing is cleared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

using WorkspaceVariables = std::vector<std::pair<std::string, marvex_builtins::Value>>;
// Success, or a failure message that the calling builtin raises unchanged.
using WorkspaceChange = qv::Result<void, std::string>;

// Plain functions: a host keeps their state on its own side. The callbacks run under the read lock
// and must not install or remove a record.
struct WorkspaceHooks {
    std::optional<marvex_builtins::Value> (*lookup_variable)(std::string_view name) = nullptr;
    std::optional<WorkspaceVariables> (*list_variables)() = nullptr;
    std::optional<std::vector<std::string>> (*list_global_names)() = nullptr;
    WorkspaceChange (*clear_variables)() = nullptr;                    // optional
    WorkspaceChange (*remove_variable)(std::string_view name) = nullptr;  // optional
};

// Host side: installs, replaces (a record) or removes (nothing) the record, under the write lock.
void set_workspace_hooks(std::optional<WorkspaceHooks> hooks);

// Absent without a record.
std::optional<marvex_builtins::Value> workspace_lookup(std::string_view name);
// Absent without a record, or when the host has no workspace to show.
std::optional<WorkspaceVariables> workspace_snapshot();
// Empty without a record or a list.
std::vector<std::string> workspace_global_names();
// "workspace state unavailable" without a record; "workspace clearing unavailable" /
// "workspace removal unavailable" without the callback.
WorkspaceChange workspace_clear();
WorkspaceChange workspace_remove(std::string_view name);

}  // namespace marvex_runtime::builtins::common
