// The concatenation engines behind cat (and through it horzcat and vertcat): one N-D block copy
// over the column-major kinds, and the two-dimensional joins of the row-major char and cell kinds.
//
// Every engine takes a 0-based dimension and its inputs in order; its errors name the builtin
// "cat" and begin with "cat: ".
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Value;

// One input of concat_nd: its extents and its column-major elements.
template <class T>
struct ConcatPart {
    std::span<const uint64_t> shape;
    std::span<const T> data;
};

template <class T>
struct Concatenated {
    marvex_builtins::CowVec<T> data;
    Shape shape;
};

// Joins the parts along the 0-based `dim`: extents padded with 1s to the output rank, skippable
// empties dropped (unless every part is one), the other extents checked, one contiguous run per
// part and slab; trailing 1s dropped while more than max(2, dim + 1) extents remain.
// Instantiated for double, uint8_t, std::complex<double> and std::string.
template <class T>
qv::Result<Concatenated<T>, RuntimeError> concat_nd(uint64_t dim, std::span<const ConcatPart<T>> parts);

extern template qv::Result<Concatenated<double>, RuntimeError> concat_nd(uint64_t, std::span<const ConcatPart<double>>);
extern template qv::Result<Concatenated<uint8_t>, RuntimeError> concat_nd(uint64_t,
                                                                          std::span<const ConcatPart<uint8_t>>);
extern template qv::Result<Concatenated<std::complex<double>>, RuntimeError> concat_nd(
    uint64_t, std::span<const ConcatPart<std::complex<double>>>);
extern template qv::Result<Concatenated<std::string>, RuntimeError> concat_nd(uint64_t,
                                                                              std::span<const ConcatPart<std::string>>);

// Padded extents with a 0 and none above 1 (0-by-0, 1-by-0, 0-by-1, ...).
bool is_skippable_empty_shape(std::span<const uint64_t> padded);

// Int, Num, Bool, LogicalArray and Tensor inputs joined as doubles: a Num for one element, else a
// double Tensor; with `device` the result is uploaded to the current provider instead.
BuiltinResult cat_numeric(uint64_t dim, std::vector<Value> inputs, bool device);
// Bool and LogicalArray inputs; always a LogicalArray.
BuiltinResult cat_logical(uint64_t dim, std::vector<Value> inputs);
// Complex inputs with real ones given zero imaginary parts; a Complex for one element.
BuiltinResult cat_complex(uint64_t dim, std::vector<Value> inputs);
// String, StringArray and CharArray (one string per row) inputs; always a StringArray.
BuiltinResult cat_string(uint64_t dim, std::vector<Value> inputs);
// Char matrices and scalar code points along dimension 1 or 2; no empty input is skipped.
BuiltinResult cat_char(uint64_t dim, std::vector<Value> inputs);
// Cell arrays along dimension 1 or 2, elements copied; no empty input is skipped.
BuiltinResult cat_cell(uint64_t dim, std::vector<Value> inputs);

// The 1-by-1 char matrix of a code point, checked: integer, within [0, 2^32 - 1], a Unicode
// scalar value.
qv::Result<marvex_builtins::CharArray, RuntimeError> char_from_code_point(double x);

}  // namespace marvex_runtime::builtins::array::shape
