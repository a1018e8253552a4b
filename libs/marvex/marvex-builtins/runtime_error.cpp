/*
 * Builds runtime errors step by step and renders them as debug text. A builder takes an error or
 * its context by value, changes part of it and returns it, so calls nest. Causes of several kinds
 * are wrapped in small ErrorSource classes and held through a shared pointer, and fmt_debug
 * follows them, so a chain of errors prints nested. The defaults builder fills only what earlier
 * calls left unset, so call order matters there.
 */
#include "marvex/marvex-builtins/runtime_error.hpp"

#include <fmt/format.h>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

namespace {

std::string debug_opt(const std::optional<std::string>& s) {
    return s ? "Some(" + debug_str(*s) + ")" : "None";
}

// Wraps a whole RuntimeError as a cause. It owns that error, so the pointer cause() passes on
// stays valid while this object lives, and repeated cause() calls walk down the chain.
class RuntimeErrorSource final : public ErrorSource {
public:
    explicit RuntimeErrorSource(RuntimeError e) : e_(std::move(e)) {}
    std::string display() const override { return e_.message; }
    std::string debug() const override { return e_.fmt_debug(); }
    const ErrorSource* cause() const override { return e_.cause(); }

private:
    RuntimeError e_;
};

class IoErrorSource final : public ErrorSource {
public:
    explicit IoErrorSource(std::error_code ec) : ec_(ec) {}
    std::string display() const override { return ec_.message(); }
    std::string debug() const override {
        // The doubled braces are fmt escapes and print as single ones.
        return fmt::format("Os {{ code: {}, message: {} }}", ec_.value(), debug_str(ec_.message()));
    }

private:
    std::error_code ec_;
};

class TextErrorSource final : public ErrorSource {
public:
    // The kind is kept as a view, so its characters must outlive the object; the callers below
    // pass string literals. The text is owned.
    TextErrorSource(std::string_view kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    std::string display() const override { return text_; }
    std::string debug() const override { return fmt::format("{}({})", kind_, debug_str(text_)); }

private:
    std::string_view kind_;
    std::string text_;
};

}  // namespace

RuntimeError::RuntimeError() = default;
RuntimeError::RuntimeError(std::string message_) : message(std::move(message_)) {}
RuntimeError::RuntimeError(const RuntimeError& other) = default;
RuntimeError::RuntimeError(RuntimeError&& other) noexcept = default;
RuntimeError& RuntimeError::operator=(const RuntimeError& other) = default;
RuntimeError& RuntimeError::operator=(RuntimeError&& other) noexcept = default;
RuntimeError::~RuntimeError() = default;

// Prints an absent optional as None and a present one as Some(...). A wrapped RuntimeError cause
// comes back through this method, which is what nests the chain. A frame "f" with source id 3 and
// span 4, 9 gives CallFrame { function: "f", source_id: Some(3), span: Some((4, 9)) }.
std::string RuntimeError::fmt_debug() const {
    std::string span_text = "None";
    if (span) span_text = fmt::format("Some(SourceSpan {{ offset: SourceOffset({}), length: {} }})", span->offset.value,
                                      span->length);
    std::string frames = "[";
    for (size_t i = 0; i < context.call_frames.size(); ++i) {
        const CallFrame& f = context.call_frames[i];
        if (i) frames += ", ";
        frames += fmt::format("CallFrame {{ function: {}, source_id: {}, span: {} }}", debug_str(f.function),
                              f.source_id ? fmt::format("Some({})", *f.source_id) : "None",
                              f.span ? fmt::format("Some(({}, {}))", f.span->first, f.span->second) : "None");
    }
    frames += "]";
    std::string stack = "[";
    for (size_t i = 0; i < context.call_stack.size(); ++i) {
        if (i) stack += ", ";
        stack += debug_str(context.call_stack[i]);
    }
    stack += "]";
    // Arguments fill the placeholders by position, so a new field must go to the same place in the
    // format text and in the argument list.
    return fmt::format(
        "RuntimeError {{ message: {}, span: {}, source: {}, identifier: {}, context: ErrorContext {{ builtin: {}, "
        "task_id: {}, call_frames: {}, call_frames_elided: {}, call_stack: {}, phase: {} }} }}",
        debug_str(message), span_text, source ? "Some(" + source->debug() + ")" : "None", debug_opt(identifier),
        debug_opt(context.builtin), debug_opt(context.task_id), frames, context.call_frames_elided, stack,
        debug_opt(context.phase));
}

RuntimeError new_runtime_error(std::string_view message) {
    RuntimeError e;
    e.message = std::string(message);
    return e;
}

RuntimeError build_runtime_error(std::string message, std::string_view builtin) {
    RuntimeError e;
    e.message = std::move(message);
    e.context.builtin = std::string(builtin);
    return e;
}

RuntimeError error_with_builtin(RuntimeError err, std::string_view builtin) {
    err.context.builtin = std::string(builtin);
    return err;
}

ErrorContext context_with_builtin(ErrorContext ctx, std::string_view builtin) {
    ctx.builtin = std::string(builtin);
    return ctx;
}

RuntimeError error_with_identifier(RuntimeError err, std::string_view identifier) {
    err.identifier = std::string(identifier);
    return err;
}

RuntimeError error_with_source(RuntimeError err, RuntimeError cause) {
    // The second argument is now a shared pointer, so this call goes to the overload that stores
    // it, not back to this one.
    return error_with_source(std::move(err), std::make_shared<RuntimeErrorSource>(std::move(cause)));
}

RuntimeError error_with_source(RuntimeError err, std::error_code io_error) {
    return error_with_source(std::move(err), std::make_shared<IoErrorSource>(io_error));
}

RuntimeError error_with_source(RuntimeError err, std::shared_ptr<const ErrorSource> cause) {
    // Replaces an earlier cause instead of adding to it; a chain grows only through a cause that
    // carries its own.
    err.source = std::move(cause);
    return err;
}

RuntimeError error_with_regex_source(RuntimeError err, std::string compile_error) {
    return error_with_source(std::move(err), std::make_shared<TextErrorSource>("RegexError", std::move(compile_error)));
}

RuntimeError error_with_kind_source(RuntimeError err, std::string parse_error) {
    return error_with_source(std::move(err),
                             std::make_shared<TextErrorSource>("ParseIntError", std::move(parse_error)));
}

RuntimeError error_with_context_list(RuntimeError err, std::vector<std::string> call_stack) {
    err.context.call_stack = std::move(call_stack);
    return err;
}

RuntimeError error_with_task_id(RuntimeError err, std::string_view task_id) {
    err.context.task_id = std::string(task_id);
    return err;
}

RuntimeError error_with_phase(RuntimeError err, std::string_view phase) {
    err.context.phase = std::string(phase);
    return err;
}

// An optional that holds an empty string counts as set and is kept. The identifier comes from the
// builtin argument even when the error already names another builtin.
RuntimeError error_with_builtin_defaults(RuntimeError err, std::string_view builtin) {
    if (!err.context.builtin) err.context.builtin = std::string(builtin);
    if (!err.identifier) {
        std::string id = "Marvex:";
        // Works on characters, not bytes, so a two-byte letter gives one underscore instead of
        // two. "containers.Map" becomes "Marvex:containers_Map:Error", and an empty name leaves
        // "Marvex::Error".
        for (char32_t c : decode_utf8(builtin)) {
            bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
            id += keep ? static_cast<char>(c) : '_';
        }
        id += ":Error";
        err.identifier = std::move(id);
    }
    return err;
}

std::string normalize_identifier(std::string_view text, std::string_view default_identifier) {
    // The trimmed text is a view into the argument, so each return below builds a string of its
    // own.
    std::string_view t = trim_unicode_space(text);
    if (t.empty()) return std::string(default_identifier);
    if (t.find(':') != std::string_view::npos) return std::string(t);
    return "Marvex:" + std::string(t);
}

}  // namespace marvex_builtins
