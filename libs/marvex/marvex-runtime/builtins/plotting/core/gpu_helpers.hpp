// Plot data inputs: host tensors or device handles, the conversions and checks the plotting
// builtins share, and the gate of the device paths (the shared plotting GPU context).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

using marvex_builtins::GpuTensorHandle;
using marvex_builtins::RuntimeError;
using marvex_builtins::Tensor;
using marvex_builtins::Value;

// A data argument: host values, or a device array left on the device.
using PlotInput = std::variant<Tensor, GpuTensorHandle>;

// The device context that direct device plotting needs; set once per process.
struct SharedGpuContext {
    std::string adapter_name;
    std::string driver;
    std::string backend;
};

// "<builtin>: <text>" with the builtin name set and no identifier.
RuntimeError plot_message_error(std::string_view builtin, std::string_view text);

Tensor tensor_from_scalar(double x);
qv::Result<PlotInput, RuntimeError> value_to_plot_vector(const Value& value, std::string_view builtin);
// An integer, a double, or the first element of a non-empty real tensor.
std::optional<double> value_as_f64(const Value& value);
qv::Result<Tensor, RuntimeError> tensor_from_value_blocking(const Value& value, std::string_view builtin);
qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> xy_input_tensors(
    Tensor x, Tensor y, std::string_view builtin);
// b columns of a values each: column j is Z(:, j).
qv::Result<std::vector<std::vector<double>>, RuntimeError> check_grid_dimensions(Tensor z, std::uint64_t a,
                                                                                std::uint64_t b,
                                                                                std::string_view builtin);

// Device data read on the host (run to completion on the calling thread).
qv::Result<Tensor, RuntimeError> plot_input_tensor(const GpuTensorHandle& handle, std::string_view builtin);
inline qv::Result<Tensor, RuntimeError> gather_plot_input(const GpuTensorHandle& handle, std::string_view builtin) {
    return plot_input_tensor(handle, builtin);
}
qv::Result<double, RuntimeError> gpu_scalar_value(const Value& value, std::string_view builtin);
// The smallest and largest finite values of device data, from the provider's minimum and maximum
// reductions so that the data stay on the device; the values gathered and scanned when there is no
// provider, a reduction fails or an extreme is not finite (a NaN or an infinity among the data);
// (0, 0) when none is finite.
qv::Result<std::pair<float, float>, RuntimeError> gpu_data_range(const GpuTensorHandle& handle,
                                                                 std::string_view builtin);
qv::Result<SharedGpuContext, RuntimeError> plotting_gpu_context(std::string_view builtin);

// The box of device X/Y data by `gpu_data_range`: (x min, y min, 0) to (x max, y max, 0) over the
// finite elements; the first error (X's before Y is read) otherwise.
struct XyBounds {
    std::array<float, 3> min{}, max{};
};
qv::Result<XyBounds, RuntimeError> gpu_xy_bounds(const GpuTensorHandle& x, const GpuTensorHandle& y,
                                                 std::string_view builtin);

}  // namespace marvex_runtime::builtins::plotting
