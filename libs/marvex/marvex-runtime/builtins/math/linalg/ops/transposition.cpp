/*
 * Exchanges the first two dimensions of host values for whichever builtin passes in its
 * BuiltinErrors, so that failures carry that builtin's name and identifiers. transpose_value
 * chooses by kind: scalars return unchanged, matrices are copied by transposed_or_kept and rebuilt
 * by a make_ function, and arrays with three or more dimensions go to the common permute functions
 * with the order from transpose_dim_order. Nothing is conjugated here. Error rows are picked by
 * index, so the table of each caller must follow the same row order.
 */
#include "marvex/marvex-runtime/builtins/math/linalg/ops/transposition.hpp"

#include <complex>
#include <type_traits>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/permutation.hpp"

namespace marvex_runtime::builtins::math::linalg::ops {

namespace {

using marvex_builtins::GcPtr;

RuntimeError internal(const BuiltinErrors& e, const std::string& message) {
    return e.message(std::string(e.builtin()) + ": " + message, e.rows()[kTransposeInternal].identifier);
}

template <class T>
qv::Result<T, RuntimeError> built(const BuiltinErrors& e, Built<T> b) {
    if (!b) return qv::fail(internal(e, b.error()));
    return std::move(b).value();
}

// Column-major R x C elements into column-major C x R, appended one strip of output columns
// (input rows) at a time: each strip is sized just before it is written, while it is in cache.
// A row-major R x C array is a column-major C x R one, so the same loop serves char and cell data.
template <class T>
std::vector<T> transposed(const T* in, uint64_t rows, uint64_t cols) {
    std::vector<T> out;
    // The full size is reserved up front, so the resizes below never reallocate and the memory
    // advice applies to the block that is really filled.
    out.reserve(rows * cols);
    if constexpr (std::is_trivially_copyable_v<T>) marvex_builtins::advise_huge_pages(out.data(), rows * cols * sizeof(T));
    constexpr uint64_t kStrip = 8;
    for (uint64_t r0 = 0; r0 < rows; r0 += kStrip) {
        // The last strip takes what is left: 9 rows give strips of 8 and 1.
        const uint64_t s = std::min(kStrip, rows - r0);
        const size_t at = out.size();
        out.resize(at + s * cols);
        T* o = out.data() + at;
        for (uint64_t c = 0; c < cols; ++c) {
            // src points at row r0 of input column c, and its s neighbours go to row c of s
            // successive output columns. For a 2-by-3 input and c = 1, in[2] lands in o[1] and
            // in[3] in o[4].
            const T* src = in + r0 + c * rows;
            for (uint64_t q = 0; q < s; ++q) o[c + q * cols] = src[q];
        }
    }
    return out;
}

// The elements of an R x C array transposed; an array that does not hold R * C elements keeps
// its elements where they are, so that the builder reports the mismatch.
template <class T>
std::vector<T> transposed_or_kept(const marvex_builtins::CowVec<T>& data, uint64_t rows, uint64_t cols) {
    if (data.size() != rows * cols) return data.vec();
    return transposed(data.data(), rows, cols);
}

// Dimensions beyond the shape list count as 1.
uint64_t entry(const Shape& s, size_t k) { return k < s.size() ? s[k] : 1; }

template <class Record, class Permute>
qv::Result<Record, RuntimeError> permuted(const BuiltinErrors& e, Record a, Permute permute) {
    // The rank must be read before a is moved into the permute call.
    const std::vector<uint64_t> order = transpose_dim_order(a.shape.size());
    return permute(e.builtin(), std::move(a), order);
}

}  // namespace

// The order is one-based: rank 3 gives 2, 1, 3, while ranks 0 and 1 have nothing to swap.
std::vector<uint64_t> transpose_dim_order(size_t rank) {
    std::vector<uint64_t> order(rank);
    for (size_t k = 0; k < rank; ++k) order[k] = k + 1;
    if (rank >= 2) std::swap(order[0], order[1]);
    return order;
}

// Entries must be at least 1, as a 0 would wrap around in the unsigned subtraction. The order 2,
// 1, 3 becomes 1, 0, 2.
std::vector<size_t> to_zero_based_order(const std::vector<uint64_t>& order) {
    std::vector<size_t> out;
    out.reserve(order.size());
    for (uint64_t d : order) out.push_back(d - 1);
    return out;
}

// An empty result means exactly one argument was given. Both failures share one identifier and
// differ only in the message.
std::optional<RuntimeError> transpose_argument_error(const BuiltinErrors& e, size_t count) {
    const auto id = e.rows()[kTransposeInvalidArgument].identifier;
    if (count == 0) return e.message(std::string(e.builtin()) + ": invalid argument", id);
    if (count > 1) return e.message(std::string(e.builtin()) + ": too many input arguments", id);
    return std::nullopt;
}

qv::Result<Tensor, RuntimeError> transpose_tensor(const BuiltinErrors& e, Tensor t) {
    if (t.shape.size() >= 3) return permuted(e, std::move(t), common::permute_tensor);
    // At most two dimensions are left here. Shape {5} gives 5 rows and 1 column, hence a 1-by-5
    // result, and an empty shape gives 1-by-1.
    const uint64_t rows = entry(t.shape, 0), cols = t.shape.size() == 2 ? t.shape[1] : 1;
    return built(e, marvex_builtins::make_tensor(transposed_or_kept(t.data, rows, cols), {cols, rows}));
}

qv::Result<ComplexTensor, RuntimeError> transpose_complex_tensor(const BuiltinErrors& e, ComplexTensor t) {
    // Unlike a real tensor, a complex one without a shape list is returned as it is, not made
    // 1-by-1.
    if (t.shape.empty()) return t;
    if (t.shape.size() >= 3) return permuted(e, std::move(t), common::permute_complex_tensor);
    return built(e, marvex_builtins::make_complex_tensor(transposed_or_kept(t.data, t.rows, t.cols), {t.cols, t.rows}));
}

BuiltinResult transpose_value(const BuiltinErrors& e, Value v) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool:
        case Value::Kind::String: return v;
        case Value::Kind::Tensor: {
            Tensor t = QV_TRY(transpose_tensor(e, v.take<Tensor>()));
            // Only real tensors are unwrapped to a number. One-element logical, complex, string,
            // character and cell arrays remain arrays.
            if (t.data.size() == 1) return Value(t.data[0]);
            return Value(std::move(t));
        }
        case Value::Kind::ComplexTensor: return Value(QV_TRY(transpose_complex_tensor(e, v.take<ComplexTensor>())));
        case Value::Kind::LogicalArray: {
            // a refers into v, so v may be returned only before a is moved from, as the next line
            // does.
            LogicalArray& a = v.as<LogicalArray>();
            if (a.shape.empty()) return v;
            if (a.shape.size() >= 3) return Value(QV_TRY(permuted(e, std::move(a), common::permute_logical_array)));
            const uint64_t rows = a.shape[0], cols = entry(a.shape, 1);
            return Value(QV_TRY(built(e, marvex_builtins::make_logical_array(transposed_or_kept(a.data, rows, cols),
                                                                              {cols, rows}))));
        }
        case Value::Kind::StringArray: {
            StringArray& a = v.as<StringArray>();
            if (a.shape.empty()) return v;
            if (a.shape.size() >= 3) return Value(QV_TRY(permuted(e, std::move(a), common::permute_string_array)));
            return Value(QV_TRY(built(
                e, marvex_builtins::make_string_array(transposed_or_kept(a.data, a.rows, a.cols), {a.cols, a.rows}))));
        }
        case Value::Kind::CharArray: {
            const CharArray& a = v.as<CharArray>();
            // Characters are stored by rows, so columns and rows are passed in exchanged order.
            // The 2-by-3 ['abc'; 'def'] is read as a column-major 3-by-2 array and comes out as
            // adbecf, the rows 'ad', 'be' and 'cf'.
            return Value(QV_TRY(built(
                e, marvex_builtins::make_char_array(transposed_or_kept(a.data, a.cols, a.rows), a.cols, a.rows))));
        }
        case Value::Kind::Cell: {
            const CellArray& a = v.as<CellArray>();
            // Cells are stored by rows too, hence the same exchanged arguments.
            return Value(QV_TRY(built(
                e, marvex_builtins::make_cell_array_2d(transposed_or_kept(a.data, a.cols, a.rows), a.cols, a.rows))));
        }
        // Structs, function handles and device handles end here; callers must deal with device
        // handles beforehand.
        default:
            return qv::fail(e.message(std::string(e.builtin()) + ": unsupported input type " + v.fmt_debug(),
                                      e.rows()[kTransposeInvalidInput].identifier));
    }
}

}  // namespace marvex_runtime::builtins::math::linalg::ops
