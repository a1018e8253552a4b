// repmat's tilings: each dimension walks its extent and repeats it, as one strided gather.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/repmat.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::repmat {

// Tiling is expressed as a list of gather dimensions in pairs: one walks the input with its
// storage stride, the next has stride 0 and so reads the same elements again once per copy.
// Column-major records of any rank go through column_major_tiling, and row-major char and cell
// storage through tile_rows; both check the output size before a buffer is allocated. Device
// arrays try the provider and otherwise come back to the host tiling. Errors take their identifier
// by using Row as an index into kRows, so the enum and the table must keep the same order.
RuntimeError error(Row row, std::string message) {
    return kErrors.message(std::move(message), kRows[row].identifier);
}
// Adds the "repmat: " prefix itself, unlike error(), whose callers must supply it in the message.
RuntimeError invalid(std::string text) {
    return error(kInvalid, "repmat: " + std::move(text));
}
RuntimeError too_large() {
    return invalid("requested output exceeds maximum size");
}

namespace {

using common::GatherDim;

// Holds two gather dimensions for each output dimension, fastest first, and the shape of the
// result.
struct Tiling {
    std::vector<GatherDim> dims;
    Shape shape;
};

// Column-major tiling of an array of `shape` holding `count` elements: each dimension walks its
// input extent, then repeats it F times.
qv::Result<Tiling, RuntimeError> column_major_tiling(const Shape& shape, uint64_t count, const Factors& factors,
                                                     size_t element_size) {
    const size_t k = shape.size(), n = factors.size();
    // One factor covers every dimension, and at least two; otherwise the longer list sets the rank
    // and the shorter is padded with ones. Shape {4} with factor 2 becomes input {4, 1} and output
    // {8, 2}.
    const size_t rank = std::max<size_t>(n == 1 ? std::max<size_t>(k, 2) : std::max(n, k), 1);
    Shape in(rank, 1), out(rank);
    for (size_t i = 0; i < k; ++i) in[i] = shape[i];
    for (size_t i = 0; i < rank; ++i) {
        const uint64_t f = n == 1 ? factors[0] : (i < n ? factors[i] : 1);
        // Overflow saturates here instead of failing at once; the decision is left to the checked
        // element count of the whole output below.
        if (__builtin_mul_overflow(in[i], f, &out[i])) out[i] = UINT64_MAX;
    }
    const uint64_t expected = marvex_builtins::element_count(in);
    // The strides are derived from the shape alone, so a shape that disagrees with the buffer
    // would make the gather read the wrong elements or run past the end.
    if (expected != count) {
        return qv::fail(error(kInternal, "repmat: internal shape mismatch (expected " + std::to_string(expected) +
                                             " elements, found " + std::to_string(count) + ")"));
    }
    const auto total = marvex_builtins::checked_element_count(out);
    if (!total || !common::output_fits(*total, element_size)) return qv::fail(too_large());
    // The output shape moves into the tiling here, so the loop below reads t.shape and not out.
    Tiling t{{}, std::move(out)};
    uint64_t stride = 1;
    // For a 2x2 input holding 1 2 3 4 and factors {2, 1}, the dimensions are (2, stride 1), (2,
    // stride 0), (2, stride 2), (1, stride 0), which yields 1 2 1 2 3 4 3 4.
    for (size_t i = 0; i < rank; ++i) {
        t.dims.push_back({.extent = in[i], .stride = stride, .table = {}});
        // The factor is recovered by dividing the output extent by the input extent; the maximum
        // with 1 avoids dividing by zero for an empty dimension.
        t.dims.push_back({.extent = t.shape[i] / std::max<uint64_t>(in[i], 1), .stride = 0, .table = {}});
        stride *= std::max<uint64_t>(in[i], 1);
    }
    return t;
}

// One factor serves both rows and columns, and a later factor above 1 is refused. The list must
// not be empty, which the argument readers ensure.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> two_d_factors(const Factors& f) {
    if (f.size() == 1) return std::pair{f[0], f[0]};
    for (size_t k = 2; k < f.size(); ++k) {
        if (f[k] > 1) {
            return qv::fail(invalid("Marvex currently supports at most two dimensions for char and cell arrays"));
        }
    }
    return std::pair{f[0], f[1]};
}

// Row-major tiling of rows x cols elements: the storage read as column-major [cols, rows].
template <class T>
qv::Result<std::vector<T>, RuntimeError> tile_rows(std::span<const T> data, uint64_t rows, uint64_t cols, uint64_t rf,
                                                   uint64_t cf, uint64_t& out_rows, uint64_t& out_cols) {
    uint64_t stored = 0;
    // A rows x cols that overflows is counted as 0, which cannot match a buffer that holds
    // elements.
    if (__builtin_mul_overflow(rows, cols, &stored)) stored = 0;
    if ((rows && cols && stored != data.size()) || data.size() < stored) {
        return qv::fail(error(kInternal, "repmat: internal shape mismatch for row-major array"));
    }
    // Saturating keeps a zero in the other dimension decisive: a huge row count times 0 columns is
    // still 0 elements, while times 2 columns it overflows and is refused.
    if (__builtin_mul_overflow(rows, rf, &out_rows)) out_rows = UINT64_MAX;
    if (__builtin_mul_overflow(cols, cf, &out_cols)) out_cols = UINT64_MAX;
    uint64_t count = 0;
    if (__builtin_mul_overflow(out_rows, out_cols, &count) || !common::output_fits(count, sizeof(T))) {
        return qv::fail(too_large());
    }
    std::vector<T> out(count);
    // Columns come first because they are adjacent in row-major storage. For rows "ab" and "cd"
    // with cf 2 and rf 1 the result is a b a b c d c d. An empty result skips the gather
    // altogether.
    if (count != 0) {
        common::gather_elements(data.data(), out.data(),
                                {{.extent = cols, .stride = 1, .table = {}},
                                 {.extent = cf, .stride = 0, .table = {}},
                                 {.extent = rows, .stride = cols, .table = {}},
                                 {.extent = rf, .stride = 0, .table = {}}});
    }
    return out;
}

}  // namespace

template <class Record>
qv::Result<Record, RuntimeError> repmat_array(const Record& a, const Factors& factors) {
    Tiling t = QV_TRY(column_major_tiling(a.shape, a.data.size(), factors, sizeof(common::element_of<Record>)));
    auto built = common::gathered_record(a, std::move(t.dims), std::move(t.shape));
    if (!built) return qv::fail(error(kInternal, "repmat: " + built.error()));
    return std::move(*built);
}

// The template body lives in this file and the header only declares it, so a further record type
// needs its own instantiation here or its callers will not link.
template qv::Result<Tensor, RuntimeError> repmat_array(const Tensor&, const Factors&);
template qv::Result<ComplexTensor, RuntimeError> repmat_array(const ComplexTensor&, const Factors&);
template qv::Result<LogicalArray, RuntimeError> repmat_array(const LogicalArray&, const Factors&);
template qv::Result<StringArray, RuntimeError> repmat_array(const StringArray&, const Factors&);

BuiltinResult repmat_char(const CharArray& c, const Factors& f) {
    const auto [rf, cf] = QV_TRY(two_d_factors(f));
    uint64_t rows = 0, cols = 0;
    // tile_rows fills rows and cols with the tiled size, which make_char_array needs, so it has to
    // run first.
    std::vector<char32_t> out = QV_TRY(tile_rows<char32_t>(c.data.vec(), c.rows, c.cols, rf, cf, rows, cols));
    auto built = marvex_builtins::make_char_array(std::move(out), rows, cols);
    if (!built) return qv::fail(error(kInternal, "repmat: " + built.error()));
    return Value(std::move(*built));
}

BuiltinResult repmat_cell(const CellArray& c, const Factors& f) {
    const auto [rf, cf] = QV_TRY(two_d_factors(f));
    uint64_t rows = 0, cols = 0;
    std::vector<GcPtr> handles = QV_TRY(tile_rows<GcPtr>(c.data.vec(), c.rows, c.cols, rf, cf, rows, cols));
    std::vector<Value> values;
    values.reserve(handles.size());
    // Tiling repeats only the handles; each output cell then gets its own clone of the value
    // instead of sharing it among the copies. A null handle becomes an empty matrix.
    for (const GcPtr& h : handles) values.push_back(h ? h->clone() : empty_matrix_value());
    auto built = marvex_builtins::make_cell_array_handles_2d(std::move(values), rows, cols);
    if (!built) return qv::fail(error(kInternal, "repmat: " + built.error()));
    return Value(std::move(*built));
}

BuiltinResult repmat_device(const GpuTensorHandle& h, const Factors& f) {
    auto* p = marvex_builtins::current_accel_provider();
    if (!p) return qv::fail(error(kInternal, "repmat: no acceleration provider is registered"));
    // A hook that yields no result is not an error: its reason is dropped and the work is done on
    // the host.
    if (auto tiled = p->repmat(h, f)) return Value(std::move(*tiled));
    Tensor host = QV_TRY(common::gather_to_host(h));
    Tensor out = QV_TRY(repmat_array(host, f));
    // The upload only views the buffer, so if it fails the tiled tensor is still intact and is
    // returned as a host value.
    if (auto up = p->upload({out.data.vec(), out.shape})) return Value(std::move(*up));
    return common::tensor::tensor_result_into_value(std::move(out));
}

}  // namespace marvex_runtime::builtins::array::shape::repmat
