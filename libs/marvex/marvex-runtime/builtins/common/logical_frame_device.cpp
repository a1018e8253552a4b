// The device side of the logical frame: the provider's logical hooks and the conversion of a device
// array to logical, with its gather fallback.
#include "marvex/marvex-runtime/builtins/common/logical_frame.hpp"

#include <initializer_list>
#include <string>

#include "common/logging/log_level.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::current_accel_provider;

namespace {

// A trace line from its parts, put together only when trace lines are kept.
void trace(std::string_view target, std::initializer_list<std::string_view> parts) {
    // Returning first spares the joining of the parts, but not the work of making the parts, which
    // the caller has done already.
    if (!qv::log::enabled(qv::log::Level::trace)) return;
    std::string line;
    for (std::string_view p : parts) line += p;
    qv::log::write(qv::log::Level::trace, target, line);
}

}  // namespace

Value logical_gpu_value(GpuTensorHandle handle) {
    // The mark is set before the handle is wrapped, so the value is never seen as a numeric device
    // array.
    marvex_builtins::set_handle_logical(handle, true);
    return Value(std::move(handle));
}

std::optional<Value> device_binary(const Value& a, const Value& b, BinaryHook hook) {
    auto* ha = a.get_if<GpuTensorHandle>();
    auto* hb = b.get_if<GpuTensorHandle>();
    // Differing shapes are left to the host path, which expands them. An empty optional means "not
    // served here" and is no error.
    if (!ha || !hb || ha->shape != hb->shape) return std::nullopt;
    auto* provider = current_accel_provider();
    if (!provider) return std::nullopt;
    auto r = (provider->*hook)(*ha, *hb);
    // The hook's error is dropped, since logical_binary then computes the result on the host.
    if (!r) return std::nullopt;
    return logical_gpu_value(std::move(*r));
}

std::optional<Value> device_unary(const Value& a, UnaryHook hook) {
    auto* h = a.get_if<GpuTensorHandle>();
    if (!h) return std::nullopt;
    auto* provider = current_accel_provider();
    if (!provider) return std::nullopt;
    auto r = (provider->*hook)(*h);
    if (!r) return std::nullopt;
    return logical_gpu_value(std::move(*r));
}

BuiltinResult logical_device_convert(const GpuTensorHandle& h, const BuiltinErrors& errors, size_t gather_row,
                                     BuiltinResult (*host)(Tensor)) {
    constexpr std::string_view kTarget = "marvex_runtime::builtins::logical::ops";
    if (marvex_builtins::handle_is_logical(h)) return Value(h);
    auto* provider = current_accel_provider();
    if (provider) {
        auto is_logical = provider->logical_islogical(h);
        // The provider already knows the buffer as logical, so the same handle is marked and no
        // new buffer is made.
        if (is_logical && *is_logical) return logical_gpu_value(h);
        if (!is_logical)
            trace(kTarget, {"logical: provider logical_islogical hook unavailable, falling back (",
                            is_logical.error().message, ")"});
        // Comparing with zeros turns non-zero elements into 1. The zeros buffer is given back
        // whether or not the comparison worked, and r stays empty if either step failed.
        std::optional<GpuTensorHandle> r;
        if (auto z = provider->zeros_like(h)) {
            if (auto ne = provider->elem_ne(h, *z)) r = std::move(*ne);
            (void)provider->free(*z);
        }
        if (r) return logical_gpu_value(std::move(*r));
        // Tested here as well, so that the buffer number is not turned into text when no trace is
        // kept.
        if (qv::log::enabled(qv::log::Level::trace)) {
            trace(kTarget, {"logical: provider elem_ne/zeros_like unavailable for buffer ", std::to_string(h.buffer_id),
                            " \u2013 gathering"});
        }
    }
    // Reached without a provider too, so a failed download is the first point where the conversion
    // itself reports an error.
    auto t = gather_to_host(h);
    if (!t) return qv::fail(errors.message("logical: " + t.error().message, errors.rows()[gather_row].identifier));
    auto result = host(std::move(*t));
    // A host error goes back unchanged, and without a provider there is nowhere to upload to, so
    // the host result stands.
    if (!result || !provider) return result;
    std::vector<double> data;
    Shape shape;
    if (auto* b = result->get_if<bool>()) {
        // The upload takes doubles, so the scalar becomes a 1-by-1 array of 0.0 or 1.0, as the
        // array elements below do.
        data = {*b ? 1.0 : 0.0};
        shape = {1, 1};
    } else if (auto* l = result->get_if<LogicalArray>()) {
        shape = l->shape;
        for (uint8_t x : l->data) data.push_back(x ? 1.0 : 0.0);
    }
    auto up = provider->upload(marvex_builtins::HostTensorView{data, shape});
    if (up) return logical_gpu_value(std::move(*up));
    // A failed upload is no failure of the builtin: the finished host value is returned in place
    // of a device handle.
    trace(kTarget, {"logical: upload failed during fallback path (", up.error().message, ")"});
    return result;
}

}  // namespace marvex_runtime::builtins::common
