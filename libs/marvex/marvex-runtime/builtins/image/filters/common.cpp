// The filtering builtins' routing: the provider's imfilter hook for device images, with the host
// correlation as fallback, and the errors both builtins report the same way.
#include "marvex/marvex-runtime/builtins/image/filters/common.hpp"

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::image::filters {

namespace {

// A host value as a tensor; a value of another kind is the INVALID_INPUT row.
Fallible<Tensor> host_tensor(const Value& v, const BuiltinErrors& errors) {
    auto t = common::tensor::value_into_tensor(errors.builtin(), v);
    if (!t) return qv::fail(errors.row(kInvalidInput, std::move(t).error()));
    return std::move(t).value();
}

Fallible<Tensor> downloaded(const GpuTensorHandle& h, const BuiltinErrors& errors) {
    auto t = common::gather_to_host(h);
    if (!t) return qv::fail(with_filter_identifier(std::move(t).error(), errors, kInvalidInput));
    return std::move(t).value();
}

// A device kernel downloaded, any other value converted.
Fallible<Tensor> kernel_tensor(const Value& kernel, const BuiltinErrors& errors) {
    if (const auto* h = kernel.get_if<GpuTensorHandle>()) return downloaded(*h, errors);
    return host_tensor(kernel, errors);
}

BuiltinResult filtered(const Tensor& image, const Tensor& kernel, const ImfilterOptions& options,
                       const BuiltinErrors& errors) {
    auto out = apply_imfilter(image, kernel, options, errors.builtin());
    if (!out) return qv::fail(with_filter_identifier(std::move(out).error(), errors, kInvalidInput));
    return common::tensor::tensor_result_into_value(std::move(out).value());
}

// The provider's result for a device image, none when there is no provider or it fails; a kernel that
// cannot be converted is the caller's error.
Fallible<std::optional<Value>> on_provider(const GpuTensorHandle& image, const Value& kernel,
                                           const ImfilterOptions& options, const BuiltinErrors& errors) {
    auto* provider = marvex_builtins::current_accel_provider();
    if (!provider) return std::optional<Value>();
    GpuTensorHandle kernel_handle;
    bool uploaded = false;
    if (const auto* h = kernel.get_if<GpuTensorHandle>()) {
        kernel_handle = *h;
    } else {
        const Tensor k = QV_TRY(host_tensor(kernel, errors));
        auto up = provider->upload({k.data.vec(), k.shape});
        if (!up) return std::optional<Value>();
        kernel_handle = std::move(up).value();
        uploaded = true;
    }
    auto result = provider->imfilter(image, kernel_handle, options);
    if (uploaded) (void)provider->free(kernel_handle);
    if (!result) return std::optional<Value>();
    return std::optional<Value>(Value(std::move(result).value()));
}

}  // namespace

RuntimeError with_filter_identifier(RuntimeError error, const BuiltinErrors& errors, FilterRow row) {
    if (error.identifier) return error;
    return errors.row(row, std::move(error.message));
}

std::optional<Type> filter_result_type(const Type& t) {
    if (Type::is_scalar(t)) return Type(Type::Num{});
    marvex_builtins::SymbolicShape shape;
    if (const auto* l = t.get_if<Type::Logical>()) shape = l->shape;
    else if (const auto* x = t.get_if<Type::Tensor>()) shape = x->shape;
    else return std::nullopt;
    if (!shape) return Type(Type::Tensor{});
    return Type::tensor_with_shape(*shape);
}

BuiltinResult run_filter(const Value& image, const Value& kernel, const ImfilterOptions& options,
                         const BuiltinErrors& errors) {
    if (const auto* h = image.get_if<GpuTensorHandle>()) {
        std::optional<Value> device = QV_TRY(on_provider(*h, kernel, options, errors));
        if (device) return std::move(*device);
        const Tensor img = QV_TRY(downloaded(*h, errors));
        const Tensor ker = QV_TRY(kernel_tensor(kernel, errors));
        return filtered(img, ker, options, errors);
    }
    const Tensor ker = QV_TRY(kernel_tensor(kernel, errors));
    const Tensor img = QV_TRY(host_tensor(image, errors));
    return filtered(img, ker, options, errors);
}

}  // namespace marvex_runtime::builtins::image::filters
