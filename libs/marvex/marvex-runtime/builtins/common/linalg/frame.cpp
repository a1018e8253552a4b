/*
 * Carries values between host and device for the linear-algebra builtins and puts their results
 * and errors into common form. Gathers send a failure through rewrap_error, so it names the
 * calling builtin. Uploads go two ways: those in OwnedHandles are freed with the list, while
 * upload_result passes its handle on to the caller.
 */
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"

#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"

namespace marvex_runtime::builtins::common::linalg {

using namespace marvex_builtins;

RuntimeError rewrap_error(std::string_view builtin, RuntimeError inner, Pending pending) {
    if (pending == Pending::PassThrough && inner.message == kInteractionPending)
        return error_with_builtin(new_runtime_error(kInteractionPending), builtin);
    // Fields are copied out of the inner error, not moved, because it must still be whole when it
    // becomes the source in the last step.
    RuntimeError outer = error_with_builtin(new_runtime_error(inner.message), builtin);
    if (inner.identifier) outer = error_with_identifier(std::move(outer), *inner.identifier);
    if (inner.context.task_id) outer = error_with_task_id(std::move(outer), *inner.context.task_id);
    if (!inner.context.call_stack.empty()) outer = error_with_context_list(std::move(outer), inner.context.call_stack);
    if (inner.context.phase) outer = error_with_phase(std::move(outer), *inner.context.phase);
    return error_with_source(std::move(outer), std::move(inner));
}

RuntimeError too_few_arguments(size_t least, size_t got) {
    return new_runtime_error("expected at least " + std::to_string(least) + " args, got " + std::to_string(got));
}

BuiltinResult gather_operand(std::string_view builtin, Value v, Pending pending) {
    auto host = common::host_value(std::move(v));
    if (!host) return qv::fail(rewrap_error(builtin, std::move(host).error(), pending));
    return std::move(host).value();
}

qv::Result<Tensor, RuntimeError> gather_handle(std::string_view builtin, const GpuTensorHandle& handle,
                                               Pending pending) {
    auto host = common::gather_to_host(handle);
    if (!host) return qv::fail(rewrap_error(builtin, std::move(host).error(), pending));
    return std::move(host).value();
}

qv::Result<GpuTensorHandle, AccelError> OwnedHandles::upload(const Tensor& t) {
    auto h = provider_.upload({{t.data.data(), t.data.size()}, t.shape});
    // Only a successful upload is listed, so a failed one leaves nothing to free.
    if (h) owned_.push_back(*h);
    return h;
}

void OwnedHandles::release(const GpuTensorHandle& handle) {
    auto it = std::find(owned_.begin(), owned_.end(), handle);
    if (it == owned_.end()) return;
    // Off the list before it is freed, so free_all cannot free it a second time.
    owned_.erase(it);
    (void)provider_.free(handle);
}

void OwnedHandles::free_all() {
    for (const GpuTensorHandle& h : owned_) (void)provider_.free(h);
    // Emptying the list makes a repeated call harmless, such as the destructor's after an explicit
    // one.
    owned_.clear();
}

std::optional<GpuTensorHandle> upload_result(const Tensor& t) {
    AccelProvider* provider = current_accel_provider();
    if (!provider) return std::nullopt;
    // No list keeps this handle, so freeing it falls to whoever receives it.
    auto h = provider->upload({{t.data.data(), t.data.size()}, t.shape});
    if (!h) return std::nullopt;
    return std::move(h).value();
}

Value logical_as_number(Value v) {
    if (v.is<bool>()) return Value(v.as<bool>() ? 1.0 : 0.0);
    if (v.is<LogicalArray>()) return Value(Tensor::from_logical(v.as<LogicalArray>()));
    return v;
}

// Beyond 2^53 the double rounds: 9007199254740993 becomes 9007199254740992.
double int_as_double(const IntValue& i) { return static_cast<double>(i.to_i64()); }

Value real_value(Tensor t) {
    // The test counts elements, not dimensions: a 1-by-1-by-1 array collapses too, while an empty
    // one stays an array.
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

Value complex_value(ComplexTensor t) {
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

}  // namespace marvex_runtime::builtins::common::linalg
