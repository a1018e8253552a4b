// Plot data conversions and the device-data gate.
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"

#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#ifdef MARVEX_GPU_EXPORT
#include "marvex/marvex-runtime/builtins/plotting/core/device_context.hpp"
#endif

namespace marvex_runtime::builtins::plotting {

namespace core::gpu_helpers {
namespace {

RuntimeError conversion_error(std::string_view builtin, const std::string& message) {
    return plot_message_error(builtin, message);
}

// Takes host values; the callers in this file that accept device handles gather them or pass them
// on before coming here. A refused conversion keeps its text behind the builtin's name.
qv::Result<Tensor, RuntimeError> host_tensor(const Value& value, std::string_view builtin) {
    auto t = Tensor::try_from_value(value);
    if (!t) return qv::fail(conversion_error(builtin, t.error()));
    return std::move(t).value();
}

// A gather failure keeps its own error and has the builtin's defaults applied, instead of being
// rebuilt as a plot message.
qv::Result<Value, RuntimeError> gathered(const Value& value, std::string_view builtin) {
    auto g = marvex_runtime::gather_if_needed(value);
    if (!g) return qv::fail(marvex_builtins::error_with_builtin_defaults(std::move(g).error(), builtin));
    return std::move(g).value();
}

// One element of a provider's reduction result, freed after reading.
std::optional<double> reduced(marvex_builtins::AccelProvider& provider,
                              qv::Result<GpuTensorHandle, marvex_builtins::AccelError> handle) {
    if (!handle) return std::nullopt;
    // The reduction result is freed right after the download, whether that worked or not, so the
    // return for a failed or empty download does not skip it.
    auto host = provider.download(*handle);
    (void)provider.free(*handle);
    if (!host || host->data.empty()) return std::nullopt;
    return host->data[0];
}

}  // namespace
}  // namespace core::gpu_helpers

RuntimeError plot_message_error(std::string_view builtin, std::string_view text) {
    return marvex_builtins::build_runtime_error(std::string(builtin) + ": " + std::string(text), builtin);
}

Tensor tensor_from_scalar(double x) {
    Tensor t;
    t.data = std::vector<double>{x};
    t.shape = {1};
    t.rows = 1;
    t.cols = 1;
    return t;
}

// Scalars become one-element tensors (true gives 1), and a device handle passes through without
// its data being read, so the caller chooses between a device path and a gather. Whatever is left
// goes through the tensor conversion, which may refuse it.
qv::Result<PlotInput, RuntimeError> value_to_plot_vector(const Value& value, std::string_view builtin) {
    if (auto* i = value.get_if<marvex_builtins::IntValue>())
        return PlotInput(tensor_from_scalar(static_cast<double>(i->to_i64())));
    if (auto* d = value.get_if<double>()) return PlotInput(tensor_from_scalar(*d));
    if (auto* b = value.get_if<bool>()) return PlotInput(tensor_from_scalar(*b ? 1.0 : 0.0));
    if (auto* g = value.get_if<GpuTensorHandle>()) return PlotInput(*g);
    return PlotInput(QV_TRY(core::gpu_helpers::host_tensor(value, builtin)));
}

// Device arrays are not gathered here and logical scalars are not read as numbers; both give none,
// as does an empty tensor.
std::optional<double> value_as_f64(const Value& value) {
    if (auto* i = value.get_if<marvex_builtins::IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = value.get_if<double>()) return *d;
    if (auto* t = value.get_if<Tensor>(); t && !t->data.empty()) return t->data[0];
    return std::nullopt;
}

// Unlike value_to_plot_vector, a success here means host values: a device array is gathered before
// the conversion.
qv::Result<Tensor, RuntimeError> tensor_from_value_blocking(const Value& value, std::string_view builtin) {
    if (value.get_if<GpuTensorHandle>()) {
        const Value host = QV_TRY(core::gpu_helpers::gathered(value, builtin));
        return core::gpu_helpers::host_tensor(host, builtin);
    }
    return core::gpu_helpers::host_tensor(value, builtin);
}

qv::Result<std::pair<std::vector<double>, std::vector<double>>, RuntimeError> xy_input_tensors(
    Tensor x, Tensor y, std::string_view builtin) {
    // Only the element counts are compared, so a 1 by 5 X goes with a 5 by 1 Y.
    if (x.data.size() != y.data.size())
        return qv::fail(plot_message_error(builtin, "X and Y inputs must have the same number of elements"));
    return std::pair{std::move(x.data).take(), std::move(y.data).take()};
}

qv::Result<std::vector<std::vector<double>>, RuntimeError> check_grid_dimensions(Tensor z, std::uint64_t a,
                                                                                std::uint64_t b,
                                                                                std::string_view builtin) {
    std::uint64_t count = 0;
    // The product is checked before it serves as the expected count, since a wrapped one could
    // equal a small element count.
    if (__builtin_mul_overflow(a, b, &count)) return qv::fail(plot_message_error(builtin, "grid dimensions overflowed"));
    // Rows follow Y and columns follow X: with a = 2 and b = 3, Z has to be 2 by 3 with 6 values.
    // The count check also keeps the column copies below inside the data.
    if (z.rows != a || z.cols != b || z.data.size() != count) {
        const std::string as = std::to_string(a), bs = std::to_string(b);
        return qv::fail(plot_message_error(
            builtin, "Z must have shape " + as + "x" + bs + " to match X(" + bs + ") and Y(" + as + ")"));
    }
    std::vector<std::vector<double>> columns(b);
    const double* data = z.data.data();
    // Z is stored column after column, so column j starts at j * a; with a = 2, column 1 takes
    // elements 2 and 3.
    for (std::uint64_t j = 0; j < b; ++j) columns[j].assign(data + j * a, data + j * a + a);
    return columns;
}

qv::Result<Tensor, RuntimeError> plot_input_tensor(const GpuTensorHandle& handle, std::string_view builtin) {
    const Value host = QV_TRY(core::gpu_helpers::gathered(Value(handle), builtin));
    return core::gpu_helpers::host_tensor(host, builtin);
}

qv::Result<double, RuntimeError> gpu_scalar_value(const Value& value, std::string_view builtin) {
    Value v = value;
    // Only a value that holds device data is gathered; a host value is read as it is.
    if (marvex_runtime::value_contains_gpu(v)) v = QV_TRY(core::gpu_helpers::gathered(v, builtin));
    if (auto* i = v.get_if<marvex_builtins::IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* t = v.get_if<Tensor>()) {
        if (t->data.empty()) return qv::fail(plot_message_error(builtin, "expected scalar result"));
        // A tensor with more than one element is accepted and gives its first.
        return t->data[0];
    }
    return qv::fail(plot_message_error(builtin, "expected numeric scalar result"));
}

// The provider serving the array reduces it on the device and two single values are read back. When
// there is no provider, a reduction fails or a bound is not finite (NaN or Inf among the values), the
// values are gathered and the finite ones scanned ((0, 0) when none is finite).
qv::Result<std::pair<float, float>, RuntimeError> gpu_data_range(const GpuTensorHandle& handle,
                                                                 std::string_view builtin) {
    auto* provider = marvex_builtins::accel_provider_for_device(handle.device_id);
    // The provider of the array's own device is preferred; the current one stands in when none is
    // found for that device.
    if (!provider) provider = marvex_builtins::current_accel_provider();
    if (provider) {
        const std::optional<double> lo = core::gpu_helpers::reduced(*provider, provider->reduce_min(handle));
        // The maximum is not asked for once the minimum has failed, because both are needed and
        // the gather below takes over.
        const std::optional<double> hi =
            lo ? core::gpu_helpers::reduced(*provider, provider->reduce_max(handle)) : std::nullopt;
        if (lo && hi) {
            const float a = static_cast<float>(*lo), b = static_cast<float>(*hi);
            if (std::isfinite(a) && std::isfinite(b)) return std::pair{a, b};
        }
    }
    const Tensor t = QV_TRY(gather_plot_input(handle, builtin));
    // The bounds start inverted and stay so when no element is finite, which the lo > hi test
    // below turns into (0, 0). For NaN, 3 and -1 the scan ends with lo = -1 and hi = 3.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : t.data) {
        // An infinity let through here would become a bound itself.
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo > hi) return std::pair{0.0f, 0.0f};
    return std::pair{static_cast<float>(lo), static_cast<float>(hi)};
}

qv::Result<XyBounds, RuntimeError> gpu_xy_bounds(const GpuTensorHandle& x, const GpuTensorHandle& y,
                                                 std::string_view builtin) {
    const auto [x_lo, x_hi] = QV_TRY(gpu_data_range(x, builtin));
    const auto [y_lo, y_hi] = QV_TRY(gpu_data_range(y, builtin));
    // The data have no third coordinate, so z is 0 in both corners.
    return XyBounds{{x_lo, y_lo, 0.0f}, {x_hi, y_hi, 0.0f}};
}

// The device the acceleration provider shares with the plot renderer, asked for on every call: no
// provider is registered in this program, so device paths fall back to the host unless a test
// provider exports one. Without the GPU renderer no device path can run.
qv::Result<SharedGpuContext, RuntimeError> plotting_gpu_context(std::string_view builtin) {
#ifdef MARVEX_GPU_EXPORT
    // Asking for the context has a side effect: plotting_device installs the shared one when none
    // is there yet. The result describes the adapter and does not carry the device.
    const PlotDevice ctx = QV_TRY(plotting_device(builtin));
    const auto& info = ctx.device.adapter_info();
    return SharedGpuContext{info.name, info.driver, info.backend};
#else
    return qv::fail(plot_message_error(builtin, "plotting context unavailable (GPU provider did not export a shared device)"));
#endif
}

}  // namespace marvex_runtime::builtins::plotting
