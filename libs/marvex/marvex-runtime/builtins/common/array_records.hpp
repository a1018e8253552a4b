// The column-major array records (Tensor, ComplexTensor, LogicalArray, StringArray) handled alike:
// their element type, a rebuild of the same kind from new elements and a shape, a new shape over
// the same buffer, and a gather into a new record. Instantiated once, here, for the four kinds.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

namespace marvex_runtime::builtins::common {

template <class Record>
using element_of = typename decltype(Record::data)::value_type;

// The kind's builder; a rebuilt Tensor has the default class.
template <class Record>
marvex_builtins::Built<Record> rebuild(const Record& like, marvex_builtins::CowVec<element_of<Record>> data,
                                       marvex_builtins::Shape shape);

// The record with a new shape over the same (shared) element buffer, as its builder would set
// rows, cols and the default class; the builder's message when the counts differ.
template <class Record>
marvex_builtins::Built<Record> reshaped(Record r, marvex_builtins::Shape shape);

// A new record of `shape` whose elements are gathered from `in` by `dims` (see gather_elements);
// the builder's message when it refuses.
template <class Record>
marvex_builtins::Built<Record> gathered_record(const Record& in, std::vector<GatherDim> dims,
                                               marvex_builtins::Shape shape);

#define MARVEX_ARRAY_RECORD_EXTERN(Record)                                                                         \
    extern template marvex_builtins::Built<Record> rebuild<Record>(                                                \
        const Record&, marvex_builtins::CowVec<element_of<Record>>, marvex_builtins::Shape);                       \
    extern template marvex_builtins::Built<Record> reshaped<Record>(Record, marvex_builtins::Shape);               \
    extern template marvex_builtins::Built<Record> gathered_record<Record>(const Record&, std::vector<GatherDim>,  \
                                                                           marvex_builtins::Shape);
MARVEX_ARRAY_RECORD_EXTERN(marvex_builtins::Tensor)
MARVEX_ARRAY_RECORD_EXTERN(marvex_builtins::ComplexTensor)
MARVEX_ARRAY_RECORD_EXTERN(marvex_builtins::LogicalArray)
MARVEX_ARRAY_RECORD_EXTERN(marvex_builtins::StringArray)
#undef MARVEX_ARRAY_RECORD_EXTERN

}  // namespace marvex_runtime::builtins::common
