// What the concatenation engines share: their errors and result checks.
#pragma once

#include <cstdint>
#include <string>

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::RuntimeError;

// "cat: dimension {j} mismatch between input 1 (size {a}) and input {k} (size {b})".
std::string mismatch(uint64_t j, uint64_t a, uint64_t k, uint64_t b);
RuntimeError cat_error(std::string message);

// A builder's result, its refusal as cat's error.
template <class T>
inline qv::Result<T, RuntimeError> built(marvex_builtins::Built<T> b) {
    if (!b) return qv::fail(cat_error("cat: " + b.error()));
    return std::move(b).value();
}

}  // namespace marvex_runtime::builtins::array::shape
