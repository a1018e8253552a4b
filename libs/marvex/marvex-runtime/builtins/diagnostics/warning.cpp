// warning: emits warnings and manages which of them are shown; its commands and registration.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/diagnostics/message.hpp"
#include "marvex/marvex-runtime/builtins/diagnostics/warning_manager.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::builtins::diagnostics {

namespace warning {

namespace {

// ---------------------------------------------------------------------------------------------
// Commands

BuiltinResult set_state_command(WarningState s, std::span<const Value> args) {
    // args still includes the command word, so 2 means the word and one target.
    if (args.size() > 2) return qv::fail(warning_error("warning: too many input arguments for state change"));
    Target t = args.size() == 2 ? QV_TRY(target_arg(args[1])) : Target{};
    // The modes are stored as a bool, which has no room for Once or Error. Rejecting them here
    // also lets the mode case below treat everything but On as off.
    if (t.is_mode() && (s == WarningState::Once || s == WarningState::Error)) {
        return qv::fail(
            warning_error("warning: only 'on' or 'off' are valid states for '" + std::string(t.mode_name()) + "'"));
    }
    WarningManager& m = manager();
    // Taken after the target has been parsed, and held to the end, so that reading the old state
    // and writing the new one is a single step for other threads.
    std::lock_guard lock(m.mutex);
    // Needs the lock, as it consults the manager, and must precede the switch, which relies on a
    // resolved t.
    if (!resolve_last(m, t)) return qv::fail(warning_error("warning: there is no last warning identifier to target"));
    switch (t.kind) {
        case Target::All: {
            // The old state is returned as a struct, and warning accepts a struct to restore
            // states, so a caller can save the result and pass it back later.
            const WarningState previous = std::exchange(m.default_state, s);
            // Forgets which warnings have had their one showing, so a new state for all starts
            // from a clean record.
            m.once_shown.clear();
            return state_struct("all", std::string(warning_state_name(previous)));
        }
        case Target::Backtrace:
        case Target::Verbose: {
            // mode() takes true for backtrace and false for verbose, which lets both cases share
            // this code.
            const bool previous = std::exchange(m.mode(t.kind == Target::Backtrace), s == WarningState::On);
            return state_struct(std::string(t.mode_name()), std::string(on_off(previous)));
        }
        default: {
            // Must be read before set_state overwrites it.
            const WarningState previous = m.state_of(t.identifier);
            m.set_state(t.identifier, s);
            return state_struct(t.identifier, std::string(warning_state_name(previous)));
        }
    }
}

BuiltinResult reset_command(std::span<const Value> args) {
    if (args.size() > 1) return qv::fail(warning_error("warning: 'reset' does not accept additional arguments"));
    WarningManager& m = manager();
    std::lock_guard lock(m.mutex);
    m.reset_states();
    // With no last warning recorded, a later command that targets the last identifier fails until
    // another warning sets it. Unlike 'default', this command returns 0.0 and not the earlier
    // states.
    m.last.reset();
    return Value(0.0);
}

BuiltinResult status_command(std::span<const Value> args) {
    if (args.size() > 1) return qv::fail(warning_error("warning: 'status' does not accept additional arguments"));
    // Works on a copy, so this function holds no lock while it writes to the console.
    const std::vector<StateEntry> entries = snapshot_warning_states();
    // Built before anything is printed, so a failure here returns an error without leaving a
    // partial listing on stderr.
    Value cell = QV_TRY(state_cell(entries, "warning: failed to assemble query cell: "));
    console_write(ConsoleStream::Stderr, "Warning status:");
    for (const StateEntry& e : entries) console_write(ConsoleStream::Stderr, "  " + e.identifier + ": " + e.state);
    return cell;
}

BuiltinResult default_command(std::span<const Value> args) {
    if (args.size() > 2) return qv::fail(warning_error("warning: 'default' accepts zero or one identifier argument"));
    Target t = args.size() == 2 ? QV_TRY(target_arg(args[1])) : Target{};
    WarningManager& m = manager();
    // A unique_lock and not a lock_guard, because the case for all targets releases it early.
    std::unique_lock lock(m.mutex);
    if (!resolve_last(m, t)) {
        return qv::fail(warning_error("warning: there is no last warning identifier to reset to default"));
    }
    switch (t.kind) {
        case Target::All: {
            // Copied before the reset, so the caller receives the states that were in force until
            // now.
            std::vector<StateEntry> before = m.snapshot();
            m.reset_states();
            // The cell is built from the local copy alone, so other threads need not wait for it.
            lock.unlock();
            return state_cell(before, "warning: failed to assemble state cell: ");
        }
        case Target::Backtrace:
        case Target::Verbose: {
            // Off is the default of both modes, whatever was set before.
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

BuiltinResult backtrace_command(std::span<const Value> args) {
    if (args.size() > 2) return qv::fail(warning_error("warning: 'backtrace' accepts zero or one argument"));
    WarningManager& m = manager();
    // Without an argument this is a query and returns "on" or "off" as text; setting the mode
    // returns 0.0.
    if (args.size() == 1) {
        std::lock_guard lock(m.mutex);
        return Value(std::string(on_off(m.backtrace)));
    }
    // Case and outer spaces do not matter: " ON " becomes "on". The error text below quotes this
    // normalised word, not the user's spelling.
    const std::string word = ascii_lower(trim_unicode_space(QV_TRY(warning_text_arg(args[1]))));
    if (word != "on" && word != "off") {
        return qv::fail(warning_error("warning: backtrace mode must be 'on' or 'off', got '" + word + "'"));
    }
    // Locked only once the word is known to be valid, so a bad argument changes nothing.
    std::lock_guard lock(m.mutex);
    m.backtrace = word == "on";
    return Value(0.0);
}

// Tries the argument kinds from most to least specific: saved states, then an exception, then
// command words, and last a message. Text reading must come after the first two, which are not
// text.
BuiltinResult warning_builtin(BuiltinArgs args) {
    if (args.empty()) return query_warning_state(nullptr);
    const Value& first = args[0];
    if (first.is<StructValue>() || first.is<CellArray>()) {
        if (args.size() > 1) return qv::fail(warning_error("warning: state restoration accepts a single argument"));
        // Accepts what the state commands return: a struct for one state, or a cell such as
        // 'default' gives for all of them.
        QV_CHECK(restore_warning_state(first));
        return Value(0.0);
    }
    if (auto* e = first.get_if<MException>()) {
        if (args.size() > 1) {
            return qv::fail(warning_error("warning: additional arguments are not allowed when passing an MException"));
        }
        // The exception's message takes the place of the format, with an empty list of values
        // after it.
        return emit_warning(e->identifier, e->message, {});
    }
    const std::string text = QV_TRY(warning_text_arg(first));
    const std::string word = ascii_lower(trim_unicode_space(text));
    // Command words are matched against the whole trimmed, lower-cased text, before any message
    // handling. So warning("Reset") resets the states, while warning("reset done") is a message. A
    // new command word takes that word away from messages.
    if (auto state = parse_warning_state(word)) return set_state_command(*state, args);
    if (word == "reset") return reset_command(args);
    if (word == "query") {
        if (args.size() > 2) return qv::fail(warning_error("warning: 'query' accepts at most one identifier argument"));
        // A null pointer asks for the states without a target, as the call with no arguments does
        // above.
        return query_warning_state(args.size() == 2 ? &args[1] : nullptr);
    }
    if (word == "status") return status_command(args);
    if (word == "default") return default_command(args);
    if (word == "backtrace") return backtrace_command(args);

    // Unlike error and assert, a ':' is required here: warning("word", 2) keeps "word" as the
    // format and 2 as its value, while warning("pkg:id", "m") takes "pkg:id" as the identifier.
    const MessageArguments m = QV_TRY(parse_message_arguments(args, warning_text_arg, IdentifierRule::WithColon));
    // m.args views args, which stays alive until this call returns.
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

// The result type is Any because it depends on the command: a number, a string, a struct or a
// cell.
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

}  // namespace warning

}  // namespace marvex_runtime::builtins::diagnostics
