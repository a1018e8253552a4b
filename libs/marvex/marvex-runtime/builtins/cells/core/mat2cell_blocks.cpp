// mat2cell's blocks: the elements of one block taken from the input into an array of its kind.
#include <complex>

#include "marvex/marvex-runtime/builtins/cells/core/mat2cell.hpp"

namespace marvex_runtime::builtins::cells::core::mat2cell {

// Copies one block out of the input array and builds a value of the same kind from it; the error
// helper here also serves the file that validates the arguments. block_value picks the element
// type from the input's kind and lets take gather the elements, returning a plain scalar when
// there is just one. Character arrays are stored by row, so they bypass take and are copied by a
// loop of their own. Neither path checks bounds: starts and extents must already fit the input.
RuntimeError error(Row row, std::string text) { return kErrors.message(std::move(text), *kRows[row].identifier); }

namespace {

// The block's elements, column-major, from a column-major source with these strides.
template <class T, class Data>
std::vector<T> take(const Data& src, const Shape& start, const Shape& extent, const std::vector<uint64_t>& stride) {
    // A zero extent makes n 0, so an empty block reads nothing from the source.
    uint64_t n = 1;
    for (uint64_t e : extent) n *= e;
    std::vector<T> out;
    out.reserve(n);
    Shape off(extent.size(), 0);
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t at = 0;
        // With strides {1, 4}, start {1, 2} and extent {3, 4}, the first indices are 1 + 2*4 = 9,
        // then 10 and 11, and the next column begins at 1 + 3*4 = 13.
        for (size_t d = 0; d < extent.size(); ++d) at += (start[d] + off[d]) * stride[d];
        out.push_back(src[at]);
        // The increment sits in the loop condition: a dimension that reaches its extent resets to
        // 0 and carries into the next, and the first that does not ends the loop.
        for (size_t d = 0; d < extent.size() && ++off[d] == extent[d]; ++d) off[d] = 0;
    }
    return out;
}

}  // namespace

qv::Result<Value, RuntimeError> block_value(const SplitInput& in, const Shape& start, const Shape& extent,
                                            const std::vector<uint64_t>& stride) {
    // Wraps what the array factories return, turning their failure text into an error without an
    // identifier.
    const auto built = [](auto r) -> qv::Result<Value, RuntimeError> {
        if (!r) return qv::fail(kErrors.message("mat2cell: " + r.error()));
        return Value(std::move(r).value());
    };
    switch (in.kind) {
        case Kind::Real: {
            auto data = take<double>(in.value.as<Tensor>().data, start, extent, stride);
            if (data.size() == 1) return Value(data[0]);
            return built(make_tensor(std::move(data), shape_or_scalar(extent)));
        }
        case Kind::Complex: {
            auto data = take<std::complex<double>>(in.value.as<ComplexTensor>().data, start, extent, stride);
            if (data.size() == 1) return Value(data[0]);
            return built(marvex_builtins::make_complex_tensor(std::move(data), shape_or_scalar(extent)));
        }
        case Kind::Logical: {
            auto data = take<uint8_t>(in.value.as<LogicalArray>().data, start, extent, stride);
            if (data.size() == 1) return Value(data[0] != 0);
            return built(marvex_builtins::make_logical_array(std::move(data), shape_or_scalar(extent)));
        }
        case Kind::Text: {
            auto data = take<std::string>(in.value.as<StringArray>().data, start, extent, stride);
            if (data.size() == 1) return Value(std::move(data[0]));
            return built(marvex_builtins::make_string_array(std::move(data), shape_or_scalar(extent)));
        }
        case Kind::Char: break;
    }
    // Char arrays have no third dimension, so a further partition is accepted only as a single
    // slice of size 1. A third vector [1 0] fails at its second block, whose extent is 0.
    for (size_t d = 2; d < extent.size(); ++d) {
        if (extent[d] != 1 || start[d] != 0)
            return qv::fail(error(kInvalidPartition, "mat2cell: character arrays cannot be partitioned along higher dimensions"));
    }
    const CharArray& c = in.value.as<CharArray>();
    std::vector<char32_t> chars;
    chars.reserve(extent[0] * extent[1]);
    // Rows form the outer loop because both source and result store characters row by row. A block
    // of one character stays a 1x1 char array, unlike the scalars above.
    for (uint64_t r = start[0]; r < start[0] + extent[0]; ++r)
        for (uint64_t col = start[1]; col < start[1] + extent[1]; ++col) chars.push_back(c.data[r * c.cols + col]);
    return built(marvex_builtins::make_char_array(std::move(chars), extent[0], extent[1]));
}


}  // namespace marvex_runtime::builtins::cells::core::mat2cell
