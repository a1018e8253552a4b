// What warning's files share: its error table, the process-wide warning manager, and the reading
// of state values and targets.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/diagnostics/warning.hpp"

namespace marvex_runtime::builtins::diagnostics::warning {

using marvex_builtins::kWarningDefaultIdentifier;

inline constexpr std::string_view kName = "warning";

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.WARNING.INVALID_INPUT",
     .condition = "Arguments are invalid for the warning parser branch or command contract.",
     .message = "warning: invalid input arguments",
     .identifier = "Marvex:warning"},
    {.code = "MX.WARNING.PROMOTED_TO_ERROR",
     .condition = "Warning mode is configured to promote warnings to errors.",
     .message = "warning: promoted to error",
     .identifier = "Marvex:warning"},
};
inline constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError warning_error(std::string message);

struct Override {
    uint8_t shown = 0;
    WarningState state = WarningState::On;
};

struct LastWarning {
    std::string identifier;
    std::string message;
};

struct StateEntry {
    std::string identifier;
    std::string state;
};

struct WarningManager {
    std::mutex mutex;
    std::optional<LastWarning> last;
    std::map<std::string, Override> overrides;
    std::unordered_set<std::string> once_shown;
    bool backtrace = false;
    bool verbose = false;
    WarningState default_state = WarningState::On;

    WarningState state_of(const std::string& id) const {
        auto it = overrides.find(id);
        return it == overrides.end() ? default_state : it->second.state;
    }

    void set_state(const std::string& id, WarningState s) {
        if (s == WarningState::Once || s != default_state) {
            overrides.insert_or_assign(id, Override{0, s});
            if (s == WarningState::Once) once_shown.erase(id);
        } else {
            overrides.erase(id);
        }
    }

    void reset_to_default(const std::string& id) {
        overrides.erase(id);
        once_shown.erase(id);
    }

    // Everything but the last warning back to its initial value.
    void reset_states() {
        default_state = WarningState::On;
        overrides.clear();
        once_shown.clear();
        backtrace = false;
        verbose = false;
    }

    std::vector<StateEntry> snapshot() const {
        std::vector<StateEntry> out;
        out.push_back({"all", std::string(warning_state_name(default_state))});
        for (const auto& [id, o] : overrides) out.push_back({id, std::string(warning_state_name(o.state))});
        out.push_back({"backtrace", backtrace ? "on" : "off"});
        out.push_back({"verbose", verbose ? "on" : "off"});
        return out;
    }

    bool& mode(bool is_backtrace) { return is_backtrace ? backtrace : verbose; }
};

WarningManager& manager();

Value state_struct(std::string identifier, std::string state);
std::string_view on_off(bool on);
BuiltinResult state_cell(const std::vector<StateEntry>& entries, std::string_view failure_prefix);
std::vector<StateEntry> snapshot_warning_states();
// A string as it is; a string array of one element; a char array of one row; anything else
// through the scalar text conversion.
Fallible<std::string> warning_text_arg(const Value& v);

struct Target {
    enum Kind { All, Backtrace, Verbose, Last, Identifier } kind = All;
    std::string identifier;  // Identifier only, normalised

    bool is_mode() const { return kind == Backtrace || kind == Verbose; }
    std::string_view mode_name() const { return kind == Backtrace ? "backtrace" : "verbose"; }
};

Target classify_target(std::string_view text);
Fallible<Target> target_arg(const Value& v);
// Resolves "last" to the last warning's identifier (the caller holds the lock).
bool resolve_last(WarningManager& m, Target& t);

// The calling thread's stack, one line per frame.
std::vector<std::string> capture_backtrace();
qv::Status<RuntimeError> apply_state_struct(const StructValue& s);

}  // namespace marvex_runtime::builtins::diagnostics::warning
