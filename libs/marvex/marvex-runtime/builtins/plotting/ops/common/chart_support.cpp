// Row errors, text arguments and the device fallback line of the plotting bodies.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"

#include <string>

#include "common/logging/log.hpp"

namespace marvex_runtime::builtins::plotting {

// The row "bar: invalid argument" with the detail "input cannot be empty" reads "bar: invalid
// argument: input cannot be empty".
RuntimeError chart_row_error(std::string_view builtin, std::string_view row_message, std::string_view identifier,
                             std::string_view detail) {
    std::string message(row_message);
    message += ": ";
    message += detail;
    return marvex_builtins::error_with_identifier(marvex_builtins::build_runtime_error(std::move(message), builtin),
                                                  identifier);
}

// bar uses this to tell a style after a lone Y from the Y that follows an X.
bool is_text_arg(const Value& value) {
    return value.kind() == Value::Kind::String || value.kind() == Value::Kind::CharArray;
}

void log_device_fallback(std::string_view builtin, const RuntimeError& error, qv::log::Level level,
                         std::string_view suffix) {
    // Tested first so that a disabled level costs no formatting.
    if (!qv::log::enabled(level)) return;
    const std::string target = "marvex_runtime::builtins::plotting::" + std::string(builtin);
    qv::log::write(level, target, fmt::format("{} GPU path unavailable: {}{}", builtin, error.message, suffix));
}

qv::Result<Tensor, RuntimeError> host_input(const PlotInput& input, std::string_view builtin) {
    // Host values come back without touching the device; only the other branch can fail.
    if (const auto* t = std::get_if<Tensor>(&input)) return *t;
    return plot_input_tensor(std::get<GpuTensorHandle>(input), builtin);
}

// The pointers are dereferenced unchecked, so none may be null. An empty list answers true, and
// the first host input ends the search.
bool all_on_device(std::initializer_list<const PlotInput*> inputs) {
    for (const PlotInput* p : inputs)
        if (!std::holds_alternative<GpuTensorHandle>(*p)) return false;
    return true;
}

}  // namespace marvex_runtime::builtins::plotting
