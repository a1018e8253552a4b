/*
 * Flips real, complex and device arrays along listed 1-based dimensions. The two host kinds hand
 * their record and its make function to the shared column-major template, which reorders the
 * elements and rebuilds the record. A device array goes to the provider's hook first; if that
 * fails or no provider is registered, it is gathered and takes the real host path.
 */
#include "marvex/marvex-runtime/builtins/array/shape/flip_ops.hpp"

#include <string>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/flip_columns.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::CharArray;
using marvex_builtins::ComplexTensor;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::LogicalArray;
using marvex_builtins::Shape;
using marvex_builtins::StringArray;
using marvex_builtins::Tensor;
using marvex_builtins::Type;
using marvex_builtins::Value;

namespace flip_detail {

RuntimeError named(std::string_view name, std::string_view text) {
    return marvex_builtins::build_runtime_error(std::string(name) + ": " + std::string(text), name);
}

}  // namespace flip_detail

FlipResult<Tensor> flip_tensor(std::string_view name, Tensor t, std::span<const uint64_t> dims) {
    return flip_detail::flip_columns<Tensor, double>(name, std::move(t), dims, marvex_builtins::make_tensor);
}

FlipResult<ComplexTensor> flip_complex_tensor(std::string_view name, ComplexTensor t, std::span<const uint64_t> dims) {
    return flip_detail::flip_columns<ComplexTensor, std::complex<double>>(name, std::move(t), dims,
                                                                          marvex_builtins::make_complex_tensor);
}

BuiltinResult flip_gpu_tensor(std::string_view name, GpuTensorHandle h, std::span<const uint64_t> dims) {
    if (dims.empty()) return Value(std::move(h));
    std::vector<size_t> axes;
    axes.reserve(dims.size());
    for (uint64_t d : dims) {
        // Rejected before the subtraction, since 0 - 1 would wrap to a huge unsigned axis.
        if (d == 0) return qv::fail(flip_detail::named(name, "dimension indices must be >= 1"));
        axes.push_back(static_cast<size_t>(d - 1));
    }
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (provider) {
        // The hook gets the list unreduced, so a dimension named twice arrives as two equal axes.
        // Its error is dropped, because the host path below can still answer.
        if (auto flipped = provider->flip(h, axes)) return Value(std::move(flipped).value());
    }
    Tensor host = QV_TRY(common::gather_to_host(h));
    Tensor out = QV_TRY(flip_tensor(name, std::move(host), dims));
    if (!provider) return common::tensor::tensor_result_into_value(std::move(out));
    // The host result goes back to the same provider, so the caller still receives a device
    // handle.
    auto uploaded = provider->upload({{out.data.data(), out.data.size()}, out.shape});
    if (!uploaded) return qv::fail(flip_detail::named(name, uploaded.error().message));
    return Value(std::move(uploaded).value());
}

Type flip_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& t = args[0];
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Type::Tensor{};
        // Flipping moves elements but keeps the extents, so known dimensions stay valid.
        case Type::Kind::Logical:
        case Type::Kind::Tensor: return t;
        // The element type survives; the length is given up as unknown.
        case Type::Kind::Cell: {
            const auto& c = *t.get_if<Type::Cell>();
            return Type::Cell{.length = std::nullopt, .element = c.element};
        }
        default: return Type::Any{};
    }
}

}  // namespace marvex_runtime::builtins::array::shape
