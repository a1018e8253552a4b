// warning: emits warnings and manages which of them are shown.
#include "marvex/marvex-runtime/builtins/diagnostics/warning.hpp"

#include <execinfo.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_set>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtins/diagnostics/message.hpp"
#include "marvex/marvex-runtime/console.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/warning_store.hpp"

namespace marvex_runtime::builtins::diagnostics {

std::string_view warning_state_name(WarningState s) {
    switch (s) {
        case WarningState::On: return "on";
        case WarningState::Off: return "off";
        case WarningState::Once: return "once";
        case WarningState::Error: return "error";
    }
    return "on";
}

std::optional<WarningState> parse_warning_state(std::string_view text) {
    const std::string word = ascii_lower(trim_unicode_space(text));
    if (word == "on") return WarningState::On;
    if (word == "off") return WarningState::Off;
    if (word == "once") return WarningState::Once;
    if (word == "error") return WarningState::Error;
    return std::nullopt;
}

std::string normalize_warning_identifier(std::string_view text) {
    return marvex_builtins::normalize_identifier(text, marvex_builtins::kWarningDefaultIdentifier);
}

namespace warning {

using marvex_builtins::kWarningDefaultIdentifier;

namespace {

constexpr std::string_view kName = "warning";

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

constexpr ErrorRow kRows[] = {
    {.code = "MX.WARNING.INVALID_INPUT",
     .condition = "Arguments are invalid for the warning parser branch or command contract.",
     .message = "warning: invalid input arguments",
     .identifier = "Marvex:warning"},
    {.code = "MX.WARNING.PROMOTED_TO_ERROR",
     .condition = "Warning mode is configured to promote warnings to errors.",
     .message = "warning: promoted to error",
     .identifier = "Marvex:warning"},
};
constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError warning_error(std::string message) {
    return kErrors.message(std::move(message), kWarningDefaultIdentifier);
}

// ---------------------------------------------------------------------------------------------
// The manager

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

WarningManager& manager() {
    static WarningManager m;
    return m;
}

// ---------------------------------------------------------------------------------------------
// Values

Value state_struct(std::string identifier, std::string state) {
    StructValue s;
    s.insert("identifier", Value(std::move(identifier)));
    s.insert("state", Value(std::move(state)));
    return Value(std::move(s));
}

std::string_view on_off(bool on) {
    return on ? "on" : "off";
}

BuiltinResult state_cell(const std::vector<StateEntry>& entries, std::string_view failure_prefix) {
    std::vector<Value> structs;
    structs.reserve(entries.size());
    for (const StateEntry& e : entries) structs.push_back(state_struct(e.identifier, e.state));
    const uint64_t n = structs.size();
    auto cell = make_gc_cell_value(std::move(structs), {n, 1});
    if (!cell) return qv::fail(warning_error(std::string(failure_prefix) + cell.error()));
    return std::move(cell).value();
}

std::vector<StateEntry> snapshot_warning_states() {
    WarningManager& m = manager();
    std::lock_guard lock(m.mutex);
    return m.snapshot();
}

// A string as it is; a string array of one element; a char array of one row; anything else
// through the scalar text conversion.
Fallible<std::string> warning_text_arg(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* sa = v.get_if<StringArray>()) {
        if (sa->data.size() != 1) return qv::fail(warning_error("warning: expected scalar string"));
        return sa->data[0];
    }
    if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(warning_error("warning: expected scalar char array"));
        return c->row_text(0);
    }
    auto text = value_to_scalar_string(v);
    if (!text) return qv::fail(warning_error("warning: expected string-like argument, got " + v.fmt_debug()));
    return std::move(text).value();
}

// ---------------------------------------------------------------------------------------------
// Targets

struct Target {
    enum Kind { All, Backtrace, Verbose, Last, Identifier } kind = All;
    std::string identifier;  // Identifier only, normalised

    bool is_mode() const { return kind == Backtrace || kind == Verbose; }
    std::string_view mode_name() const { return kind == Backtrace ? "backtrace" : "verbose"; }
};

Target classify_target(std::string_view text) {
    const std::string word = ascii_lower(trim_unicode_space(text));
    if (word == "all") return {Target::All, {}};
    if (word == "backtrace") return {Target::Backtrace, {}};
    if (word == "verbose") return {Target::Verbose, {}};
    if (word == "last") return {Target::Last, {}};
    return {Target::Identifier, normalize_warning_identifier(text)};
}

Fallible<Target> target_arg(const Value& v) {
    return classify_target(QV_TRY(warning_text_arg(v)));
}

// Resolves "last" to the last warning's identifier (the caller holds the lock).
bool resolve_last(WarningManager& m, Target& t) {
    if (t.kind != Target::Last) return true;
    if (!m.last) return false;
    t = {Target::Identifier, m.last->identifier};
    return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

BuiltinResult set_state_command(WarningState s, const std::vector<Value>& args) {
    if (args.size() > 2) return qv::fail(warning_error("warning: too many input arguments for state change"));
    Target t = args.size() == 2 ? QV_TRY(target_arg(args[1])) : Target{};
    if (t.is_mode() && (s == WarningState::Once || s == WarningState::Error)) {
        return qv::fail(
            warning_error("warning: only 'on' or 'off' are valid states for '" + std::string(t.mode_name()) + "'"));
    }
    WarningManager& m = manager();
    std::lock_guard lock(m.mutex);
    if (!resolve_last(m, t)) return qv::fail(warning_error("warning: there is no last warning identifier to target"));
    switch (t.kind) {
        case Target::All: {
            const WarningState previous = std::exchange(m.default_state, s);
            m.once_shown.clear();
            return state_struct("all", std::string(warning_state_name(previous)));
        }
        case Target::Backtrace:
        case Target::Verbose: {
            const bool previous = std::exchange(m.mode(t.kind == Target::Backtrace), s == WarningState::On);
            return state_struct(std::string(t.mode_name()), std::string(on_off(previous)));
        }
        default: {
            const WarningState previous = m.state_of(t.identifier);
            m.set_state(t.identifier, s);
            return state_struct(t.identifier, std::string(warning_state_name(previous)));
        }
    }
}

BuiltinResult reset_command(const std::vector<Value>& args) {
    if (args.size() > 1) return qv::fail(warning_error("warning: 'reset' does not accept additional arguments"));
    WarningManager& m = manager();
    std::lock_guard lock(m.mutex);
    m.reset_states();
    m.last.reset();
    return Value(0.0);
}

BuiltinResult status_command(const std::vector<Value>& args) {
    if (args.size() > 1) return qv::fail(warning_error("warning: 'status' does not accept additional arguments"));
    const std::vector<StateEntry> entries = snapshot_warning_states();
    Value cell = QV_TRY(state_cell(entries, "warning: failed to assemble query cell: "));
    console_write(ConsoleStream::Stderr, "Warning status:");
    for (const StateEntry& e : entries) console_write(ConsoleStream::Stderr, "  " + e.identifier + ": " + e.state);
    return cell;
}

BuiltinResult default_command(const std::vector<Value>& args) {
    if (args.size() > 2) return qv::fail(warning_error("warning: 'default' accepts zero or one identifier argument"));
    Target t = args.size() == 2 ? QV_TRY(target_arg(args[1])) : Target{};
    WarningManager& m = manager();
    std::unique_lock lock(m.mutex);
    if (!resolve_last(m, t)) {
        return qv::fail(warning_error("warning: there is no last warning identifier to reset to default"));
    }
    switch (t.kind) {
        case Target::All: {
            std::vector<StateEntry> before = m.snapshot();
            m.reset_states();
            lock.unlock();
            return state_cell(before, "warning: failed to assemble state cell: ");
        }
        case Target::Backtrace:
        case Target::Verbose: {
            const bool previous = std::exchange(m.mode(t.kind == Target::Backtrace), false);
            return state_struct(std::string(t.mode_name()), std::string(on_off(previous)));
        }
        default: {
            const WarningState previous = m.state_of(t.identifier);
            m.reset_to_default(t.identifier);
            return state_struct(t.identifier, std::string(warning_state_name(previous)));
        }
    }
}

BuiltinResult backtrace_command(const std::vector<Value>& args) {
    if (args.size() > 2) return qv::fail(warning_error("warning: 'backtrace' accepts zero or one argument"));
    WarningManager& m = manager();
    if (args.size() == 1) {
        std::lock_guard lock(m.mutex);
        return Value(std::string(on_off(m.backtrace)));
    }
    const std::string word = ascii_lower(trim_unicode_space(QV_TRY(warning_text_arg(args[1]))));
    if (word != "on" && word != "off") {
        return qv::fail(warning_error("warning: backtrace mode must be 'on' or 'off', got '" + word + "'"));
    }
    std::lock_guard lock(m.mutex);
    m.backtrace = word == "on";
    return Value(0.0);
}

// The calling thread's stack, one line per frame.
std::vector<std::string> capture_backtrace() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    std::vector<std::string> lines;
    char** symbols = ::backtrace_symbols(frames, n);
    for (int i = 0; i < n; ++i) {
        lines.push_back("    " +
                        (symbols ? std::string(symbols[i]) : std::to_string(reinterpret_cast<uintptr_t>(frames[i]))));
    }
    std::free(symbols);
    return lines;
}

qv::Status<RuntimeError> apply_state_struct(const StructValue& s) {
    const Value* id_field = s.fields.find("identifier");
    if (!id_field) return qv::fail(warning_error("warning: state struct must contain an 'identifier' field"));
    const Value* state_field = s.fields.find("state");
    if (!state_field) return qv::fail(warning_error("warning: state struct must contain a 'state' field"));
    const std::string id_text = QV_TRY(warning_text_arg(*id_field));
    const std::string state_text = QV_TRY(warning_text_arg(*state_field));
    const std::string_view id = trim_unicode_space(id_text);
    const std::string state_word = ascii_lower(trim_unicode_space(state_text));
    auto unknown_state = [&] { return warning_error("warning: unknown state '" + state_text + "'"); };

    WarningManager& m = manager();
    std::lock_guard lock(m.mutex);
    Target t = classify_target(id);
    switch (t.kind) {
        case Target::All: {
            auto parsed = parse_warning_state(state_text);
            if (!parsed) return qv::fail(unknown_state());
            m.default_state = *parsed;
            m.once_shown.clear();
            return qv::Ok{};
        }
        case Target::Backtrace:
        case Target::Verbose: {
            if (state_word != "on" && state_word != "off" && state_word != "default") {
                return qv::fail(
                    warning_error("warning: unknown " + std::string(t.mode_name()) + " state '" + state_word + "'"));
            }
            m.mode(t.kind == Target::Backtrace) = state_word == "on";
            return qv::Ok{};
        }
        default: break;
    }
    if (!resolve_last(m, t))
        return qv::fail(warning_error("warning: there is no last warning identifier to apply state"));
    if (state_word == "default") {
        m.reset_to_default(t.identifier);
        return qv::Ok{};
    }
    auto parsed = parse_warning_state(state_text);
    if (!parsed) return qv::fail(unknown_state());
    m.set_state(t.identifier, *parsed);
    return qv::Ok{};
}

BuiltinResult warning_builtin(std::vector<Value> args) {
    if (args.empty()) return query_warning_state(nullptr);
    const Value& first = args[0];
    if (first.is<StructValue>() || first.is<CellArray>()) {
        if (args.size() > 1) return qv::fail(warning_error("warning: state restoration accepts a single argument"));
        QV_CHECK(restore_warning_state(first));
        return Value(0.0);
    }
    if (auto* e = first.get_if<MException>()) {
        if (args.size() > 1) {
            return qv::fail(warning_error("warning: additional arguments are not allowed when passing an MException"));
        }
        return emit_warning(e->identifier, e->message, {});
    }
    const std::string text = QV_TRY(warning_text_arg(first));
    const std::string word = ascii_lower(trim_unicode_space(text));
    if (auto state = parse_warning_state(word)) return set_state_command(*state, args);
    if (word == "reset") return reset_command(args);
    if (word == "query") {
        if (args.size() > 2) return qv::fail(warning_error("warning: 'query' accepts at most one identifier argument"));
        return query_warning_state(args.size() == 2 ? &args[1] : nullptr);
    }
    if (word == "status") return status_command(args);
    if (word == "default") return default_command(args);
    if (word == "backtrace") return backtrace_command(args);

    const MessageArguments m = QV_TRY(parse_message_arguments(args, warning_text_arg, IdentifierRule::WithColon));
    return emit_warning(m.identifier.value_or(std::string(kWarningDefaultIdentifier)), m.format, m.args);
}

// ---------------------------------------------------------------------------------------------
// Registration

constexpr ParamDoc kStateOutput[] = {
    {.name = "state",
     .description = "Numeric success sentinel or state/status struct/cell/string result.",
     .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "state = warning()", .outputs = kStateOutput},
    {.form = "state = warning(message)", .outputs = kStateOutput},
    {.form = "state = warning(message, A...)", .outputs = kStateOutput},
    {.form = "state = warning(message_id, message)", .outputs = kStateOutput},
    {.form = "state = warning(message_id, message, A...)", .outputs = kStateOutput},
    {.form = "state = warning(state)", .outputs = kStateOutput},
    {.form = "state = warning(mode)", .outputs = kStateOutput},
    {.form = "state = warning(mode, target)", .outputs = kStateOutput},
    {.form = "state = warning(mex)", .outputs = kStateOutput},
    {.form = "state = warning('default')", .outputs = kStateOutput},
    {.form = "state = warning('default', target)", .outputs = kStateOutput},
    {.form = "state = warning('reset')", .outputs = kStateOutput},
    {.form = "state = warning('query')", .outputs = kStateOutput},
    {.form = "state = warning('query', target)", .outputs = kStateOutput},
    {.form = "state = warning('status')", .outputs = kStateOutput},
    {.form = "state = warning('backtrace')", .outputs = kStateOutput},
    {.form = "state = warning('backtrace', state)", .outputs = kStateOutput},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "control"},
    .name = kName,
    .notes = "Control-flow builtin; GPU backends are never invoked.",
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Control-flow builtin; excluded from fusion planning."};

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Emit warnings and manage warning states by identifier.",
    .category = "diagnostics",
    .keywords = "warning,diagnostics,state,query,backtrace",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = warning_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

BuiltinResult emit(std::string_view identifier_text, std::string_view format, std::span<const Value> args) {
    const std::string identifier = normalize_warning_identifier(identifier_text);
    auto formatted = common::format::format_to_string(format, args);
    if (!formatted) return qv::fail(kErrors.wrap(std::move(formatted).error(), {}, kWarningDefaultIdentifier));
    std::string message = std::move(formatted).value();

    enum class Outcome { Show, Suppress, Raise };
    WarningManager& m = manager();
    Outcome outcome = Outcome::Show;
    {
        std::lock_guard lock(m.mutex);
        if (auto it = m.overrides.find(identifier); it != m.overrides.end()) {
            switch (it->second.state) {
                case WarningState::On: break;
                case WarningState::Off: outcome = Outcome::Suppress; break;
                case WarningState::Once:
                    if (it->second.shown) outcome = Outcome::Suppress;
                    it->second.shown = 1;
                    break;
                case WarningState::Error: outcome = Outcome::Raise; break;
            }
        } else {
            switch (m.default_state) {
                case WarningState::On: break;
                case WarningState::Off: outcome = Outcome::Suppress; break;
                case WarningState::Once:
                    if (!m.once_shown.insert(identifier).second) outcome = Outcome::Suppress;
                    break;
                case WarningState::Error: outcome = Outcome::Raise; break;
            }
        }
        if (outcome == Outcome::Suppress) return Value(0.0);
        m.last = LastWarning{identifier, message};
    }
    if (outcome == Outcome::Raise) {
        push_warning_record(identifier, message);
        return qv::fail(kErrors.message(std::move(message), identifier));
    }
    bool backtrace = false;
    bool verbose = false;
    {
        std::lock_guard lock(m.mutex);
        backtrace = m.backtrace;
        verbose = m.verbose;
    }
    console_write(ConsoleStream::Stderr, "Warning: " + message);
    if (identifier != kWarningDefaultIdentifier) console_write(ConsoleStream::Stderr, "identifier: " + identifier);
    if (verbose) {
        console_write(ConsoleStream::Stderr,
                      "(Type \"warning('off','" + identifier + "')\" to suppress this warning.)");
    }
    if (backtrace) {
        for (std::string& line : capture_backtrace()) console_write(ConsoleStream::Stderr, std::move(line));
    }
    push_warning_record(identifier, message);
    return Value(0.0);
}

BuiltinResult query(const Value* target_value) {
    Target t = target_value ? QV_TRY(target_arg(*target_value)) : Target{};
    WarningManager& m = manager();
    std::unique_lock lock(m.mutex);
    switch (t.kind) {
        case Target::All: {
            std::vector<StateEntry> entries = m.snapshot();
            lock.unlock();
            return state_cell(entries, "warning: failed to assemble query cell: ");
        }
        case Target::Last: {
            StructValue s;
            s.insert("identifier", Value(m.last ? m.last->identifier : std::string()));
            s.insert("message", Value(m.last ? m.last->message : std::string()));
            s.insert("state", Value(std::string(m.last ? "last" : "none")));
            return Value(std::move(s));
        }
        case Target::Backtrace:
        case Target::Verbose:
            return state_struct(std::string(t.mode_name()), std::string(on_off(m.mode(t.kind == Target::Backtrace))));
        default: return state_struct(t.identifier, std::string(warning_state_name(m.state_of(t.identifier))));
    }
}

qv::Status<RuntimeError> restore(const Value& state) {
    if (auto* s = state.get_if<StructValue>()) return apply_state_struct(*s);
    if (auto* cell = state.get_if<CellArray>()) {
        // Elements in column-major order.
        const View2d v = cell->view();
        for (uint64_t page = 0; page < v.pages; ++page) {
            for (uint64_t c = 0; c < v.cols; ++c) {
                for (uint64_t r = 0; r < v.rows; ++r) {
                    const uint64_t at = row_major_index(v, r, c, page);
                    if (at >= cell->data.size()) continue;
                    const GcPtr& p = cell->data[at];
                    QV_CHECK(restore(p ? *p : empty_matrix_value()));
                }
            }
        }
        return qv::Ok{};
    }
    return qv::fail(warning_error("warning: expected a struct or cell array of structs, got " + state.fmt_debug()));
}

}  // namespace warning

BuiltinResult emit_warning(std::string_view identifier, std::string_view format, std::span<const Value> args) {
    return warning::emit(identifier, format, args);
}

BuiltinResult query_warning_state(const Value* target) {
    return warning::query(target);
}

qv::Status<RuntimeError> restore_warning_state(const Value& state) {
    return warning::restore(state);
}

}  // namespace marvex_runtime::builtins::diagnostics
