/*
 * Splits the arguments of the diagnostics builtins into an optional identifier, a format and the
 * values after it. The first text is read, then judged by its characters and by the caller's rule;
 * the second is read only if the first was an identifier.
 */
#include "marvex/marvex-runtime/builtins/diagnostics/message.hpp"

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::diagnostics {

std::string normalize_error_identifier(std::string_view text) {
    return marvex_builtins::normalize_identifier(text, marvex_builtins::kErrorDefaultIdentifier);
}

bool looks_like_identifier(std::string_view text) {
    // Trimming serves the test alone: parse_message_arguments returns the identifier with its
    // surrounding spaces.
    const std::string_view t = trim_unicode_space(text);
    if (t.empty()) return false;
    for (char c : t) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

qv::Result<MessageArguments, RuntimeError> parse_message_arguments(std::span<const Value> values,
                                                                   MessageTextReader read, IdentifierRule rule) {
    std::string first = QV_TRY(read(values[0]));
    // The size test also guards the read of values[1] below.
    const bool is_identifier = values.size() >= 2 && looks_like_identifier(first) &&
                               (rule == IdentifierRule::LooksLikeIdentifier || first.find(':') != std::string::npos);
    if (!is_identifier) return MessageArguments{std::nullopt, std::move(first), values.subspan(1)};
    std::string format = QV_TRY(read(values[1]));
    // The args member is a view into the caller's values, which must outlive the result.
    return MessageArguments{std::move(first), std::move(format), values.subspan(2)};
}

}  // namespace marvex_runtime::builtins::diagnostics
