/*
 * Builds the runtime errors of one builtin, from a row of its table or from free text, and leaves
 * the formatting to shared helpers.
 */
#include "marvex/marvex-runtime/builtin.hpp"

#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime {

// `index` counts within rows_ and must be smaller than its size.
RuntimeError BuiltinErrors::row(size_t index) const {
    return builtin_error_row(builtin_, rows_[index]);
}

RuntimeError BuiltinErrors::row(size_t index, std::string detail) const {
    return builtin_error_fmt_value(builtin_, rows_[index], std::move(detail));
}

RuntimeError BuiltinErrors::message(std::string text, std::optional<std::string_view> identifier) const {
    return builtin_error_with_id(builtin_, std::move(text), identifier);
}

RuntimeError BuiltinErrors::wrap(RuntimeError cause, std::string_view prefix,
                                 std::optional<std::string_view> identifier) const {
    // The cause's text is copied here, before the cause itself is moved into the new error as its
    // source.
    std::string text(prefix);
    text += cause.message;
    return error_with_source(message(std::move(text), identifier), std::move(cause));
}

RuntimeError argument_count_error(size_t expected, size_t got) {
    return new_runtime_error("expected " + std::to_string(expected) + " args, got " + std::to_string(got));
}

}  // namespace marvex_runtime
