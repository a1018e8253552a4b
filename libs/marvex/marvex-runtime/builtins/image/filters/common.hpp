// The filtering builtins' shared frame: the N-D correlation core, the routing of an image and a
// kernel to the acceleration provider or the host, and the result type of a filtered array.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::image::filters {

using marvex_builtins::FilterMode;
using marvex_builtins::FilterShape;
using marvex_builtins::ImfilterOptions;
using marvex_builtins::PaddingMode;

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

// The image filtered by the kernel: a double tensor, or an error whose message starts with the
// builtin's name (builtin name set, no identifier).
Fallible<Tensor> apply_imfilter(const Tensor& image, const Tensor& kernel, const ImfilterOptions& options,
                                std::string_view builtin);
// The list extended with 1s to n entries.
Shape pad_dims_with_ones(std::span<const uint64_t> dims, size_t n);

// The result type of filtering an array of type t; Any when the type says nothing of it.
std::optional<Type> filter_result_type(const Type& t);

// The rows every filtering builtin's error table starts with.
enum FilterRow { kInvalidInput = 0, kInvalidOption = 1, kInternal = 2 };

// An error with an identifier unchanged; otherwise the row's message with the error's as detail.
RuntimeError with_filter_identifier(RuntimeError error, const BuiltinErrors& errors, FilterRow row);

// The image filtered by the kernel after option reading: a device image goes to the provider's
// imfilter hook first, and to the host when there is no provider or it fails.
BuiltinResult run_filter(const Value& image, const Value& kernel, const ImfilterOptions& options,
                         const BuiltinErrors& errors);

}  // namespace marvex_runtime::builtins::image::filters
