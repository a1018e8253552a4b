// The column-major array records (Tensor, ComplexTensor, LogicalArray, StringArray) handled alike:
// their element type, and a rebuild of the same kind from new elements and a shape.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

template <class Record>
using element_of = typename decltype(Record::data)::value_type;

// The kind's builder; a rebuilt Tensor has the default class.
inline marvex_builtins::Built<marvex_builtins::Tensor> rebuild(const marvex_builtins::Tensor&, std::vector<double> data,
                                                               marvex_builtins::Shape shape) {
    return marvex_builtins::make_tensor(std::move(data), std::move(shape));
}
inline marvex_builtins::Built<marvex_builtins::ComplexTensor> rebuild(const marvex_builtins::ComplexTensor&,
                                                                      std::vector<std::complex<double>> data,
                                                                      marvex_builtins::Shape shape) {
    return marvex_builtins::make_complex_tensor(std::move(data), std::move(shape));
}
inline marvex_builtins::Built<marvex_builtins::LogicalArray> rebuild(const marvex_builtins::LogicalArray&,
                                                                     std::vector<uint8_t> data,
                                                                     marvex_builtins::Shape shape) {
    return marvex_builtins::make_logical_array(std::move(data), std::move(shape));
}
inline marvex_builtins::Built<marvex_builtins::StringArray> rebuild(const marvex_builtins::StringArray&,
                                                                    std::vector<std::string> data,
                                                                    marvex_builtins::Shape shape) {
    return marvex_builtins::make_string_array(std::move(data), std::move(shape));
}

// The record with a new shape over the same (shared) element buffer, as its builder would set
// rows, cols and the default class; the builder's message when the counts differ.
template <class Record>
marvex_builtins::Built<Record> reshaped(Record r, marvex_builtins::Shape shape) {
    const auto n = marvex_builtins::checked_element_count(shape);
    if (!n || *n != r.data.size()) return rebuild(r, std::move(r.data).take(), std::move(shape));
    if constexpr (requires { r.rows; }) {
        const marvex_builtins::View2d v = marvex_builtins::view_2d(shape);
        r.rows = v.rows;
        r.cols = v.cols;
    }
    if constexpr (requires { r.dtype; }) r.dtype = marvex_builtins::NumericDType::F64;
    r.shape = std::move(shape);
    return r;
}

}  // namespace marvex_runtime::builtins::common
