// The warning manager and its states: emitting, querying and restoring warnings.
#include <execinfo.h>

#include <cstdlib>

#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/diagnostics/warning_manager.hpp"
#include "marvex/marvex-runtime/console.hpp"
#include "marvex/marvex-runtime/warning_store.hpp"

namespace marvex_runtime::builtins::diagnostics {

// Gives the words that parse_warning_state reads back, so a state taken from a query can be handed
// to restore again.
std::string_view warning_state_name(WarningState s) {
    switch (s) {
        case WarningState::On: return "on";
        case WarningState::Off: return "off";
        case WarningState::Once: return "once";
        case WarningState::Error: return "error";
    }
    // Reached only when the value is none of the four enumerators, for example after a cast from
    // an integer.
    return "on";
}

// The word "default" is not a state here and gives nullopt; apply_state_struct has to test for it
// before calling this.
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

RuntimeError warning_error(std::string message) {
    return kErrors.message(std::move(message), kWarningDefaultIdentifier);
}

// The local static is built on the first call, and the language makes that safe across threads.
// The lock is not taken here: callers lock the mutex before they touch the other members.
WarningManager& manager() {
    static WarningManager m;
    return m;
}

// Writes the same two fields that apply_state_struct looks up, which lets a queried struct be
// restored unchanged.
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
    // Read before the vector is moved into the cell below; n entries become an n-by-1 column.
    const uint64_t n = structs.size();
    auto cell = make_gc_cell_value(std::move(structs), {n, 1});
    if (!cell) return qv::fail(warning_error(std::string(failure_prefix) + cell.error()));
    return std::move(cell).value();
}

// Returns copies made under the lock, so the caller can use the entries after it is released.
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
        // An empty string array fails here too, which keeps the read of element 0 in range.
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

Target classify_target(std::string_view text) {
    const std::string word = ascii_lower(trim_unicode_space(text));
    if (word == "all") return {Target::All, {}};
    if (word == "backtrace") return {Target::Backtrace, {}};
    if (word == "verbose") return {Target::Verbose, {}};
    if (word == "last") return {Target::Last, {}};
    // Passes on the text as given rather than the lowered word, which served only to match the
    // keywords.
    return {Target::Identifier, normalize_warning_identifier(text)};
}

Fallible<Target> target_arg(const Value& v) {
    return classify_target(QV_TRY(warning_text_arg(v)));
}

// Resolves "last" to the last warning's identifier (the caller holds the lock).
bool resolve_last(WarningManager& m, Target& t) {
    // Other kinds pass through untouched. False means that "last" was asked for before a warning
    // was recorded, and the target is then left as it was.
    if (t.kind != Target::Last) return true;
    if (!m.last) return false;
    t = {Target::Identifier, m.last->identifier};
    return true;
}

// The calling thread's stack, one line per frame.
std::vector<std::string> capture_backtrace() {
    // At most 64 frames are kept; a deeper stack loses its outermost callers.
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    std::vector<std::string> lines;
    char** symbols = ::backtrace_symbols(frames, n);
    for (int i = 0; i < n; ++i) {
        // backtrace_symbols returns null when it cannot allocate; each line then holds the frame's
        // address as a decimal number.
        lines.push_back("    " +
                        (symbols ? std::string(symbols[i]) : std::to_string(reinterpret_cast<uintptr_t>(frames[i]))));
    }
    // The symbol strings live inside this one block, so only the block is freed, after the lines
    // have copied them. Freeing null does nothing.
    std::free(symbols);
    return lines;
}

// Reads and converts both fields before taking the lock, so a struct with a missing or unreadable
// field changes no state. The identifier then decides which states are valid: on, off, once or
// error for "all", on, off or default for the two modes, and all five words for a single
// identifier.
qv::Status<RuntimeError> apply_state_struct(const StructValue& s) {
    const Value* id_field = s.fields.find("identifier");
    if (!id_field) return qv::fail(warning_error("warning: state struct must contain an 'identifier' field"));
    const Value* state_field = s.fields.find("state");
    if (!state_field) return qv::fail(warning_error("warning: state struct must contain a 'state' field"));
    const std::string id_text = QV_TRY(warning_text_arg(*id_field));
    const std::string state_text = QV_TRY(warning_text_arg(*state_field));
    // A view into id_text, which must therefore stay alive and unmodified while id is in use.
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
            // Overrides of single identifiers stay and still take precedence in emit. Clearing
            // once_shown lets identifiers already shown under a "once" default print one more
            // time.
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
            // Both "off" and "default" store false, the mode's initial value.
            m.mode(t.kind == Target::Backtrace) = state_word == "on";
            return qv::Ok{};
        }
        default: break;
    }
    // Needs the lock taken above, because it reads the last warning. From here on the target is an
    // identifier.
    if (!resolve_last(m, t))
        return qv::fail(warning_error("warning: there is no last warning identifier to apply state"));
    // Has to come before parse_warning_state, which would reject the word. The identifier then
    // follows the default state again.
    if (state_word == "default") {
        m.reset_to_default(t.identifier);
        return qv::Ok{};
    }
    auto parsed = parse_warning_state(state_text);
    if (!parsed) return qv::fail(unknown_state());
    // With default "on", setting "on" just removes the override, while "once" stores a fresh one
    // with shown at 0, so the next warning prints again. Because the result depends on the current
    // default, an "all" entry belongs before the identifiers, as snapshot orders them.
    m.set_state(t.identifier, *parsed);
    return qv::Ok{};
}

// Formats first, then picks the outcome under the lock, then prints or raises without it. A bad
// format therefore fails even when the warning would have been suppressed.
BuiltinResult emit(std::string_view identifier_text, std::string_view format, std::span<const Value> args) {
    const std::string identifier = normalize_warning_identifier(identifier_text);
    auto formatted = common::format::format_to_string(format, args);
    if (!formatted) return qv::fail(kErrors.wrap(std::move(formatted).error(), {}, kWarningDefaultIdentifier));
    std::string message = std::move(formatted).value();

    enum class Outcome { Show, Suppress, Raise };
    WarningManager& m = manager();
    Outcome outcome = Outcome::Show;
    {
        // The decision and the update of the last warning share one critical section; two threads
        // emitting the same "once" warning cannot both see it as not yet shown.
        std::lock_guard lock(m.mutex);
        if (auto it = m.overrides.find(identifier); it != m.overrides.end()) {
            switch (it->second.state) {
                case WarningState::On: break;
                case WarningState::Off: outcome = Outcome::Suppress; break;
                case WarningState::Once:
                    // The flag is tested before it is set: the first warning finds 0 and prints,
                    // the second finds 1 and is suppressed.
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
                    // insert reports false in second when the identifier was already in the set,
                    // so the test and the marking are one step.
                    if (!m.once_shown.insert(identifier).second) outcome = Outcome::Suppress;
                    break;
                case WarningState::Error: outcome = Outcome::Raise; break;
            }
        }
        // Leaves before the last warning and the warning store are touched, so a suppressed
        // warning leaves neither trace.
        if (outcome == Outcome::Suppress) return Value(0.0);
        m.last = LastWarning{identifier, message};
    }
    // A raised warning is recorded but not printed, and the backtrace and verbose modes play no
    // part.
    if (outcome == Outcome::Raise) {
        push_warning_record(identifier, message);
        return qv::fail(kErrors.message(std::move(message), identifier));
    }
    bool backtrace = false;
    bool verbose = false;
    {
        // Copies the modes so that the console writes and the stack capture below run without
        // holding the lock.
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
    // A null target yields a default Target, whose kind is All. Text conversion can fail, so it is
    // done before locking.
    Target t = target_value ? QV_TRY(target_arg(*target_value)) : Target{};
    WarningManager& m = manager();
    std::unique_lock lock(m.mutex);
    switch (t.kind) {
        case Target::All: {
            std::vector<StateEntry> entries = m.snapshot();
            // The entries are a copy, so the cell can be assembled without blocking other threads.
            lock.unlock();
            return state_cell(entries, "warning: failed to assemble query cell: ");
        }
        case Target::Last: {
            StructValue s;
            // Before the first recorded warning both texts are empty and the state is "none".
            s.insert("identifier", Value(m.last ? m.last->identifier : std::string()));
            s.insert("message", Value(m.last ? m.last->message : std::string()));
            s.insert("state", Value(std::string(m.last ? "last" : "none")));
            return Value(std::move(s));
        }
        case Target::Backtrace:
        case Target::Verbose:
            return state_struct(std::string(t.mode_name()), std::string(on_off(m.mode(t.kind == Target::Backtrace))));
        // An identifier without an override reports the default state rather than failing.
        default: return state_struct(t.identifier, std::string(warning_state_name(m.state_of(t.identifier))));
    }
}

// Structs in turn, cells opened in column-major order with cells inside cells walked on a work list
// rather than the native stack.
qv::Status<RuntimeError> restore(const Value& state) {
    // Static because pending keeps pointers to it beyond a single pass; it stands in for null cell
    // slots.
    static const Value kEmpty = empty_matrix_value();
    std::vector<const Value*> pending{&state};
    std::vector<const Value*> elements;
    while (!pending.empty()) {
        // Refers to the value itself, not to the slot in pending, so it stays valid after
        // pop_back.
        const Value& at = *pending.back();
        pending.pop_back();
        if (auto* s = at.get_if<StructValue>()) {
            // Each struct takes the lock separately, so other threads can observe a partly applied
            // cell.
            QV_CHECK(apply_state_struct(*s));
            continue;
        }
        auto* cell = at.get_if<CellArray>();
        if (!cell)
            return qv::fail(warning_error("warning: expected a struct or cell array of structs, got " + at.fmt_debug()));
        const View2d v = cell->view();
        elements.clear();
        for (uint64_t page = 0; page < v.pages; ++page)
            for (uint64_t c = 0; c < v.cols; ++c)
                for (uint64_t r = 0; r < v.rows; ++r) {
                    const uint64_t i = row_major_index(v, r, c, page);
                    if (i < cell->data.size()) elements.push_back(cell->data[i] ? cell->data[i].get() : &kEmpty);
                }
        // Pushed in reverse because the list is popped from the back: A, B, C go in as C, B, A,
        // and A is handled first. A nested cell is finished before its next sibling, which keeps
        // the order that set_state depends on.
        pending.insert(pending.end(), elements.rbegin(), elements.rend());
    }
    return qv::Ok{};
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
