// pagefun's shape rules, shared by its device request and its host pages, and the host path:
// every page product stacked in one buffer (real pages through mtimes' own product kernel, complex
// pages cut out and given to mtimes by name).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::page_batch {

// pagefun's error table, in its documented order.
enum Row : size_t {
    kInvalidCallable,
    kUnsupportedOperation,
    kInvalidArity,
    kInvalidInput,
    kPageDims,
    kMatrixDims,
    kResultShape,
    kResultType,
    kInternal
};
extern const ErrorRow kRows[9];
extern const BuiltinErrors kErrors;

using Dims = std::vector<uint64_t>;

// "double array", "gpuArray", "function handle", ... as pagefun's messages name a value's kind.
std::string_view value_kind_name(Value::Kind k);
// [] as [1, 1], [n] as [1, n]; longer shapes unchanged.
Dims normalize_matrix_shape(const Shape& s);
Dims page_dims_of(const Dims& s);
// The broadcast page dimensions: 1 gives way, 0 wins, otherwise equal extents.
qv::Result<Dims, RuntimeError> broadcast_pages(const Dims& a, const Dims& b);
RuntimeError inner_mismatch(const Dims& a, const Dims& b);
Dims padded(Dims d, size_t rank);

// The host path over the two inputs (moved out); a real result goes back to the device when both
// came from it.
BuiltinResult pagefun_host_path(std::vector<Value>& inputs);

}  // namespace marvex_runtime::builtins::acceleration::gpu::page_batch
