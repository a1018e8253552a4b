// Figure-handle arguments and the list of open figures.
#include "marvex/marvex-runtime/builtins/plotting/core/figure_handles.hpp"

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::figure_handles {
namespace {

RuntimeError handle_error(std::string_view builtin, std::string_view text) {
    return marvex_builtins::build_runtime_error(std::string(builtin) + ": " + std::string(text), builtin);
}

// The value of "+?[0-9]+" up to 4294967295, or the parse failure's text.
qv::Result<std::uint32_t, std::string> parse_u32(std::string_view digits) {
    // Just one plus is dropped: "+7" gives 7, "++7" stops at the second plus as an invalid digit,
    // and a lone "+" leaves nothing to read.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return qv::fail(std::string("invalid digit found in string"));
    std::uint64_t value = 0;
    bool too_large = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return qv::fail(std::string("invalid digit found in string"));
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Past the limit the value is held at 4294967295 and the scan goes on, so a long run of
        // digits cannot wrap the 64-bit sum and a later bad character is still found:
        // "99999999999x" is reported as an invalid digit, not as too large.
        if (value > 4294967295u) {
            too_large = true;
            value = 4294967295u;
        }
    }
    if (too_large) return qv::fail(std::string("number too large to fit in target type"));
    return static_cast<std::uint32_t>(value);
}

}  // namespace
}  // namespace core::figure_handles

// None means that the value is not text, while an empty result means text with nothing but white
// space; parse_figure_handles needs the difference to either go on to arrays or fail.
std::optional<std::string> trimmed_text_arg(const Value& value) {
    auto text = char_or_string_to_string(value);
    if (!text) return std::nullopt;
    return std::string(marvex_builtins::trim_unicode_space(*text));
}

qv::Result<FigureHandle, RuntimeError> parse_figure_handle_text(std::string_view text, std::string_view builtin) {
    using core::figure_handles::handle_error;
    const std::string_view trimmed = marvex_builtins::trim_unicode_space(text);
    if (trimmed.empty()) return qv::fail(handle_error(builtin, "handle text cannot be empty"));
    auto value = core::figure_handles::parse_u32(trimmed);
    if (!value) {
        // The message quotes the text as it was passed, before trimming, and the digit or range
        // failure is attached as the cause.
        RuntimeError e = handle_error(builtin, "expected numeric figure handle text, got `" + std::string(text) + "`");
        return qv::fail(marvex_builtins::error_with_kind_source(std::move(e), value.error()));
    }
    // Zero parses as a number and is refused here, so "0" and "+000" get this message.
    if (*value == 0) return qv::fail(handle_error(builtin, "figure handle must be positive"));
    return *value;
}

qv::Result<std::vector<FigureHandle>, RuntimeError> parse_figure_handles(const Value& value, std::string_view builtin) {
    using core::figure_handles::handle_error;
    if (auto* i = value.get_if<marvex_builtins::IntValue>())
        return std::vector{QV_TRY(figure_handle_from_f64(static_cast<double>(i->to_i64()), builtin))};
    if (auto* d = value.get_if<double>()) return std::vector{QV_TRY(figure_handle_from_f64(*d, builtin))};
    if (auto text = trimmed_text_arg(value)) {
        // The text is trimmed already, so blank input ends here with its own wording, before the
        // empty check in parse_figure_handle_text.
        if (text->empty()) return qv::fail(handle_error(builtin, "handle string cannot be empty"));
        return std::vector{QV_TRY(parse_figure_handle_text(*text, builtin))};
    }
    if (auto* t = value.get_if<marvex_builtins::Tensor>()) {
        if (t->data.empty()) return qv::fail(handle_error(builtin, "handle array cannot be empty"));
        std::vector<FigureHandle> handles;
        handles.reserve(t->data.size());
        // The first element that is refused ends the call with its error, so callers do not get
        // part of a list.
        for (double x : t->data) handles.push_back(QV_TRY(figure_handle_from_f64(x, builtin)));
        return handles;
    }
    return qv::fail(handle_error(builtin, "unsupported argument type"));
}

// The result is a copy taken at the time of the call; later changes to the registry do not show in
// it.
std::vector<FigureHandle> all_figure_handles() {
    auto reg = plot_registry();
    std::vector<FigureHandle> handles;
    handles.reserve(reg->figures.size());
    for (const auto& [handle, state] : reg->figures) handles.push_back(handle);
    return handles;
}

}  // namespace marvex_runtime::builtins::plotting
