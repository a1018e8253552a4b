#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime {

using namespace marvex_builtins;

RuntimeError build_builtin_error(std::string_view builtin, std::string_view message,
                                 std::optional<std::string_view> identifier) {
    return builtin_error_with_id(builtin, std::string(message), identifier);
}

RuntimeError builtin_error_with_id(std::string_view builtin, std::string message,
                                   std::optional<std::string_view> identifier) {
    RuntimeError err;
    err.message = std::move(message);
    err = error_with_builtin(std::move(err), builtin);
    if (identifier) err = error_with_identifier(std::move(err), *identifier);
    return err;
}

RuntimeError builtin_error_fmt(std::string_view builtin, const ErrorRow& row, std::string_view detail) {
    return builtin_error_fmt_value(builtin, row, std::string(detail));
}

RuntimeError builtin_error_fmt_value(std::string_view builtin, const ErrorRow& row, std::string detail) {
    std::string message(row.message);
    message += ": ";
    message += detail;
    return builtin_error_with_id(builtin, std::move(message), row.identifier);
}

RuntimeError builtin_error_row(std::string_view builtin, const ErrorRow& row) {
    return builtin_error_with_id(builtin, std::string(row.message), row.identifier);
}

}  // namespace marvex_runtime
