/*
 * Builds new array records from old ones through the builder of each kind. rebuild picks that
 * builder, gathered_record copies elements and ends in rebuild, and reshaped changes the record in
 * place, using rebuild only to get the builder's refusal.
 */
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"

#include "marvex/marvex-builtins/buffer.hpp"

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

template <class Record>
Built<Record> rebuild(const Record&, CowVec<element_of<Record>> data, Shape shape) {
    // The record argument only selects the kind and is never read, so callers may move its data
    // into the same call.
    if constexpr (std::is_same_v<Record, Tensor>) return make_tensor(std::move(data), std::move(shape));
    if constexpr (std::is_same_v<Record, ComplexTensor>) return make_complex_tensor(std::move(data), std::move(shape));
    if constexpr (std::is_same_v<Record, LogicalArray>) return make_logical_array(std::move(data), std::move(shape));
    if constexpr (std::is_same_v<Record, StringArray>) return make_string_array(std::move(data), std::move(shape));
}

template <class Record>
Built<Record> reshaped(Record r, Shape shape) {
    const auto n = checked_element_count(shape);
    // An overflowing shape or a differing count goes to the builder for its message.
    if (!n || *n != r.data.size()) return rebuild(r, std::move(r.data), std::move(shape));
    // Kinds without these fields skip the step; shape is moved last because view_2d reads it.
    if constexpr (requires { r.rows; }) {
        const View2d v = view_2d(shape);
        r.rows = v.rows;
        r.cols = v.cols;
    }
    if constexpr (requires { r.dtype; }) r.dtype = NumericDType::F64;
    r.shape = std::move(shape);
    return r;
}

template <class Record>
Built<Record> gathered_record(const Record& in, std::vector<GatherDim> dims, Shape shape) {
    auto out = gather_vector(in.data.data(), element_count(shape), std::move(dims));
    return rebuild(in, std::move(out), std::move(shape));
}

#define MARVEX_ARRAY_RECORD(Record)                                                                \
    template Built<Record> rebuild<Record>(const Record&, CowVec<element_of<Record>>, Shape);      \
    template Built<Record> reshaped<Record>(Record, Shape);                                        \
    template Built<Record> gathered_record<Record>(const Record&, std::vector<GatherDim>, Shape);
// A further kind needs a branch in rebuild, a line here and an extern line in the header.
MARVEX_ARRAY_RECORD(Tensor)
MARVEX_ARRAY_RECORD(ComplexTensor)
MARVEX_ARRAY_RECORD(LogicalArray)
MARVEX_ARRAY_RECORD(StringArray)
#undef MARVEX_ARRAY_RECORD

}  // namespace marvex_runtime::builtins::common
