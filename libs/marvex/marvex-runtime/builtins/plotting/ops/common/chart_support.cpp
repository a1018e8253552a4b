// Row errors, text arguments and the device-road gate of the chart bodies.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"

#include <string>

#include "common/logging/log.hpp"

namespace marvex_runtime::builtins::plotting {

RuntimeError chart_row_error(std::string_view builtin, std::string_view row_message, std::string_view identifier,
                             std::string_view detail) {
    std::string message(row_message);
    message += ": ";
    message += detail;
    return marvex_builtins::error_with_identifier(marvex_builtins::build_runtime_error(std::move(message), builtin),
                                                  identifier);
}

bool is_text_arg(const Value& value) {
    return value.kind() == Value::Kind::String || value.kind() == Value::Kind::CharArray;
}

void log_device_fallback(std::string_view builtin, const RuntimeError& error) {
    const std::string target = "marvex_runtime::builtins::plotting::" + std::string(builtin);
    qv::log::warn(target, "{} GPU path unavailable: {}", builtin, error.message);
}

qv::Status<RuntimeError> device_road(std::string_view builtin) {
    QV_TRY(plotting_gpu_context(builtin));
    return qv::fail(plot_message_error(builtin, "GPU vertex packing is not installed"));
}

qv::Result<Tensor, RuntimeError> host_input(const PlotInput& input, std::string_view builtin) {
    if (const auto* t = std::get_if<Tensor>(&input)) return *t;
    return plot_input_tensor(std::get<GpuTensorHandle>(input), builtin);
}

bool all_on_device(std::initializer_list<const PlotInput*> inputs) {
    for (const PlotInput* p : inputs)
        if (!std::holds_alternative<GpuTensorHandle>(*p)) return false;
    return true;
}

}  // namespace marvex_runtime::builtins::plotting
