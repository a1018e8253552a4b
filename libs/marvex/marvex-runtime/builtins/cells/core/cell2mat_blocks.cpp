// cell2mat's blocks: each cell element read as a block, and the blocks copied into the result.
#include <algorithm>

#include "marvex/marvex-runtime/builtins/cells/core/cell2mat.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::cells::core::cell2mat {

// The row serves directly as an index into kRows and its identifier is dereferenced unchecked, so
// only rows that carry an identifier may be passed.
RuntimeError error(Row row, std::string text) { return kErrors.message(std::move(text), *kRows[row].identifier); }

namespace {

// Tests for a shape with no dimensions at all, which is read as 1x1. A shape with a zero extent
// such as {0, 3} has two entries and passes through unchanged.
Shape or_scalar(const Shape& s) { return s.empty() ? Shape{1, 1} : s; }

// Copies each block's column-major data into the result, one run of its first dimension at a time.
template <class T>
std::vector<T> assemble(const std::vector<Block>& blocks, std::vector<T> Block::*data, const std::vector<Shape>& bases,
                        const Shape& dims, uint64_t count) {
    // Positions that no block covers keep T{}, since a block without data in this field is skipped
    // below.
    std::vector<T> out(count, T{});
    std::vector<uint64_t> stride(dims.size(), 1);
    // A zero extent counts as 1 here, so the strides after it do not collapse to zero. For dims
    // {4, 3} the strides are {1, 4}.
    for (size_t d = 1; d < dims.size(); ++d) stride[d] = stride[d - 1] * std::max<uint64_t>(dims[d - 1], 1);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<T>& src = blocks[b].*data;
        if (src.empty()) continue;
        Shape shape = blocks[b].shape;
        // Blocks may have fewer dimensions than the result. Trailing extents of 1 let the
        // subscripts below line up with dims and bases[b], which needs one entry per result
        // dimension.
        shape.resize(dims.size(), 1);
        const uint64_t run = shape[0];
        const Shape rest(shape.begin() + 1, shape.end());
        for (uint64_t q = 0; q * run < src.size(); ++q) {
            const Shape sub = common::linear_index_to_subscripts(q, rest);
            uint64_t at = bases[b][0];
            // With dims {4, 3}, a 2x2 block based at {2, 1} sends its column 0 to 2 + (0 + 1) * 4
            // = 6 and its column 1 to 2 + (1 + 1) * 4 = 10.
            for (size_t d = 1; d < dims.size(); ++d) at += (sub[d - 1] + bases[b][d]) * stride[d];
            std::copy_n(src.begin() + q * run, run, out.begin() + at);
        }
    }
    return out;
}

}  // namespace

// Copies the element's data into the one vector that matches its kind: re, cx, bits or chars, in
// the order of the braces. The empty braces hold the places of the vectors before it, so
// reordering Block's fields would misplace the data.
qv::Result<Block, RuntimeError> block_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return Block{Kind::Real, {1, 1}, {static_cast<double>(v.as<IntValue>().to_i64())}};
        case Value::Kind::Num: return Block{Kind::Real, {1, 1}, {v.as<double>()}};
        case Value::Kind::Complex: return Block{Kind::Complex, {1, 1}, {}, {v.as<std::complex<double>>()}};
        case Value::Kind::Bool: return Block{Kind::Logical, {1, 1}, {}, {}, {uint8_t(v.as<bool>() ? 1 : 0)}};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            return Block{Kind::Logical, or_scalar(l.shape), {}, {}, {l.data.begin(), l.data.end()}};
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            return Block{Kind::Char, {c.rows, c.cols}, {}, {}, {}, {c.data.begin(), c.data.end()}};
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return Block{Kind::Real, or_scalar(t.shape), {t.data.begin(), t.data.end()}};
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return Block{Kind::Complex, or_scalar(t.shape), {}, {t.data.begin(), t.data.end()}};
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
            return qv::fail(error(kInvalidContents, "cell2mat: string inputs are not supported; convert to char arrays first"));
        case Value::Kind::Cell: return qv::fail(error(kInvalidContents, "cell2mat: nested cell arrays are not supported"));
        case Value::Kind::GpuTensor:
            return qv::fail(error(kInvalidContents, "cell2mat: unexpected GPU tensor after gather; please report this issue"));
        default: return qv::fail(error(kInvalidContents, "cell2mat: unsupported cell element type: " + v.fmt_debug()));
    }
}


// The first block decides the class of the result, so blocks must not be empty and should share
// one kind. A block of another kind has nothing in the vector read here and would leave its region
// at the fill value.
BuiltinResult assembled_value(const std::vector<Block>& blocks, const std::vector<Shape>& bases, const Shape& dims,
                              uint64_t count, size_t n) {
    const Kind kind = blocks.front().kind;
    const auto built = [](auto r) -> BuiltinResult {
        if (!r) return qv::fail(kErrors.message("cell2mat: " + r.error()));
        return Value(std::move(r).value());
    };
    switch (kind) {
        case Kind::Real: return built(make_tensor(assemble(blocks, &Block::re, bases, dims, count), dims));
        case Kind::Complex:
            return built(marvex_builtins::make_complex_tensor(assemble(blocks, &Block::cx, bases, dims, count), dims));
        case Kind::Logical:
            return built(marvex_builtins::make_logical_array(assemble(blocks, &Block::bits, bases, dims, count), dims));
        case Kind::Char: break;
    }
    // Characters are stored row by row, unlike the column-major data that assemble handles, so
    // they get their own copy loop and a result of rows by cols only.
    const uint64_t rows = dims[0], cols = dims.size() > 1 ? dims[1] : 1;
    std::vector<char32_t> chars(rows * cols, 0);
    for (size_t p = 0; p < blocks.size(); ++p) {
        const Block& b = blocks[p];
        const uint64_t bcols = b.shape[1];
        const uint64_t r0 = bases[p][0], c0 = n > 1 ? bases[p][1] : 0;
        // The index j splits into row j / bcols and column j % bcols. With cols 5 and a 2x3 block
        // based at {1, 2}, j = 4 is row 1, column 1 and lands at (1 + 1) * 5 + 1 + 2 = 13.
        for (uint64_t j = 0; j < b.chars.size(); ++j) chars[(j / bcols + r0) * cols + j % bcols + c0] = b.chars[j];
    }
    return built(marvex_builtins::make_char_array(std::move(chars), rows, cols));
}

}  // namespace marvex_runtime::builtins::cells::core::cell2mat
