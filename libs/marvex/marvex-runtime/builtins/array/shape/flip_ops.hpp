// The reordering operations behind flip, fliplr, flipud and rot90: one per array kind and one for
// device arrays. Dimensions are 1-based; a dimension listed an even number of times cancels, one
// beyond the array's rank changes nothing. Errors carry the calling builtin's name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::RuntimeError;

template <class T>
using FlipResult = qv::Result<T, RuntimeError>;

// An empty list or an empty array comes back as it came; otherwise the reordered elements in a
// record of the same shape (a real result has the class double). A listed 0 is
// "{name}: dimension indices must be >= 1"; extents that do not multiply to the element count
// "{name}: shape does not match data length".
FlipResult<marvex_builtins::Tensor> flip_tensor(std::string_view name, marvex_builtins::Tensor t,
                                                std::span<const uint64_t> dims);
FlipResult<marvex_builtins::ComplexTensor> flip_complex_tensor(std::string_view name, marvex_builtins::ComplexTensor t,
                                                               std::span<const uint64_t> dims);
FlipResult<marvex_builtins::LogicalArray> flip_logical_array(std::string_view name, marvex_builtins::LogicalArray t,
                                                             std::span<const uint64_t> dims);
FlipResult<marvex_builtins::StringArray> flip_string_array(std::string_view name, marvex_builtins::StringArray t,
                                                           std::span<const uint64_t> dims);
// Dimension 1 reverses the rows, 2 each row's characters, higher ones nothing; a listed 0 is
// "{name}: dimension must be >= 1".
FlipResult<marvex_builtins::CharArray> flip_char_array(std::string_view name, marvex_builtins::CharArray c,
                                                       std::span<const uint64_t> dims);
// The provider's flip hook with 0-based axes; when it fails, the host flip uploaded again; without
// a provider the host result (a Num for one element, else a Tensor).
BuiltinResult flip_gpu_tensor(std::string_view name, marvex_builtins::GpuTensorHandle h,
                              std::span<const uint64_t> dims);

// Result type of flip (and circshift) from the first argument's type.
marvex_builtins::Type flip_type(std::span<const marvex_builtins::Type> args,
                                const marvex_builtins::ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::array::shape
