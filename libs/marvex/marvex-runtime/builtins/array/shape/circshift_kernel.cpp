// circshift's host and device shifts: a plan per working dimension, then one strided gather.
#include <algorithm>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/circshift.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::circshift {

namespace {

using common::GatherDim;

// Working shapes list named dimensions beyond the input's rank only up to this rank; past it the
// trailing extents of 1 stay implied (they move nothing).
constexpr uint64_t kMaxListedRank = 64;

// All three lists have one entry per working dimension. The host gather reads `normalized`, where
// each entry is below its extent; a device provider gets `requested`, which keeps the sign and
// size the caller gave.
struct ShiftPlan {
    Shape shape;                       // working shape
    std::vector<uint64_t> normalized;  // per working dimension
    std::vector<int64_t> requested;    // per working dimension, as given
};

// The 128-bit arithmetic holds any int64 shift and any uint64 extent, so neither INT64_MIN nor a
// huge extent overflows. C++ gives the remainder the sign of the dividend, hence the added n:
// shift -1 over extent 5 leaves -1, which becomes 4. The caller must rule out n == 0.
uint64_t euclidean_remainder(int64_t shift, uint64_t n) {
    const __int128 r = static_cast<__int128>(shift) % static_cast<__int128>(n);
    return static_cast<uint64_t>(r < 0 ? r + n : r);
}

// Dimensions are 0-based.
qv::Result<ShiftPlan, RuntimeError> build_shift_plan(const Shape& shape, std::span<const uint64_t> dims,
                                                     std::span<const int64_t> shifts) {
    if (dims.size() != shifts.size()) {
        return qv::fail(circshift_error(kDims, "shift vector must match the number of dimensions"));
    }
    // The rank grows until it covers the named dimensions below the limit. A 2-by-3 input with
    // 0-based dimension 4 becomes [2, 3, 1, 1, 1], so the plan has a slot for that shift.
    uint64_t rank = shape.size();
    for (uint64_t d : dims) {
        if (d < kMaxListedRank) rank = std::max(rank, d + 1);
    }
    ShiftPlan plan{shape, std::vector<uint64_t>(rank, 0), std::vector<int64_t>(rank, 0)};
    plan.shape.resize(rank, 1);
    for (size_t k = 0; k < dims.size(); ++k) {
        if (dims[k] >= rank) continue;  // an implied extent of 1
        // Assignment, not addition: a dimension listed twice keeps its last shift, so dims {0, 0}
        // with shifts {1, 2} shift by 2.
        plan.requested[dims[k]] = shifts[k];
        const uint64_t n = plan.shape[dims[k]];
        // Extents of 0 and 1 keep a normalized shift of 0, since nothing can move there; the test
        // also keeps a zero divisor out of the remainder.
        if (n >= 2) plan.normalized[dims[k]] = euclidean_remainder(shifts[k], n);
    }
    return plan;
}

// One dimension of extent n read with a normalized shift k: output s takes input (s - k) mod n.
GatherDim shifted_dim(uint64_t n, uint64_t k, uint64_t stride) {
    // An unshifted dimension is a plain stride walk and needs no index table.
    if (k == 0) return {.extent = n, .stride = stride, .table = {}};
    std::vector<uint64_t> map(n);
    // Adding n before subtracting k keeps the unsigned value from wrapping below zero. With n = 5
    // and k = 2, output 0 reads input 3, output 1 reads 4 and output 2 reads 0.
    for (uint64_t s = 0; s < n; ++s) map[s] = (s + n - k) % n;
    return common::mapped_dim(map, stride);
}

// One gather dimension per working extent, in column-major order, with the shape the result will
// carry.
struct ShiftGather {
    std::vector<GatherDim> dims;
    Shape shape;
};

// The gather that shifts an array of `shape` holding `count` elements; absent when nothing moves.
qv::Result<std::optional<ShiftGather>, RuntimeError> shift_gather(const Shape& shape, uint64_t count,
                                                                  std::span<const uint64_t> dims,
                                                                  std::span<const int64_t> shifts) {
    // The plan comes before the early return, so a mismatch between shifts and dimensions is
    // reported even for an empty array.
    const ShiftPlan plan = QV_TRY(build_shift_plan(shape, dims, shifts));
    if (count == 0 || std::ranges::all_of(plan.normalized, [](uint64_t k) { return k == 0; })) {
        return std::optional<ShiftGather>();
    }
    // The strides below come from the extents alone, so a shape whose product differs from the
    // element count would send the gather to wrong or out-of-range elements.
    if (marvex_builtins::element_count(plan.shape) != count) {
        return qv::fail(circshift_error(kInternal, "shape does not match data length"));
    }
    ShiftGather g{{}, plan.shape};
    // Column-major stride: the product of the extents before this one. Shape [2, 3, 4] gives
    // strides 1, 2 and 6.
    uint64_t stride = 1;
    for (size_t j = 0; j < plan.shape.size(); ++j) {
        g.dims.push_back(shifted_dim(plan.shape[j], plan.normalized[j], stride));
        stride *= plan.shape[j];
    }
    return std::optional<ShiftGather>(std::move(g));
}

}  // namespace

// `row` indexes kRows directly, so the Row enumerators must stay in the same order as the table.
// The message passed in comes without the "circshift: " prefix, which is added here.
RuntimeError circshift_error(Row row, std::string message) {
    return kErrors.message("circshift: " + std::move(message), kRows[row].identifier);
}

// Rebuilt from its own data and shape when nothing moves; the working shape otherwise.
template <class Record>
qv::Result<Record, RuntimeError> circshift_array(Record a, std::span<const uint64_t> dims,
                                                 std::span<const int64_t> shifts) {
    std::optional<ShiftGather> g = QV_TRY(shift_gather(a.shape, a.data.size(), dims, shifts));
    // The shape is copied out first because the branch without a gather moves `a` away as a whole
    // while it still needs the extents.
    Shape own = a.shape;
    auto built = g ? common::gathered_record(a, std::move(g->dims), std::move(g->shape))
                   : common::reshaped(std::move(a), std::move(own));
    if (!built) return qv::fail(circshift_error(kInternal, built.error()));
    return std::move(*built);
}

// The template body lives in this source file, so other sources can link only against the record
// types instantiated here. A new array kind needs its own line.
template qv::Result<Tensor, RuntimeError> circshift_array(Tensor, std::span<const uint64_t>, std::span<const int64_t>);
template qv::Result<ComplexTensor, RuntimeError> circshift_array(ComplexTensor, std::span<const uint64_t>,
                                                                 std::span<const int64_t>);
template qv::Result<LogicalArray, RuntimeError> circshift_array(LogicalArray, std::span<const uint64_t>,
                                                                std::span<const int64_t>);
template qv::Result<StringArray, RuntimeError> circshift_array(StringArray, std::span<const uint64_t>,
                                                               std::span<const int64_t>);

// Char arrays have just rows and columns. A shift along a higher dimension is accepted when it is
// 0 and refused otherwise, even though such a dimension would have extent 1. As in the plan, the
// last shift for a repeated dimension wins.
BuiltinResult circshift_char_array(const CharArray& c, std::span<const uint64_t> dims,
                                   std::span<const int64_t> shifts) {
    int64_t row_shift = 0, col_shift = 0;
    for (size_t k = 0; k < dims.size(); ++k) {
        if (dims[k] == 0)
            row_shift = shifts[k];
        else if (dims[k] == 1)
            col_shift = shifts[k];
        else if (shifts[k] != 0) {
            return qv::fail(circshift_error(kDims, "character arrays only support dimensions 1 and 2"));
        }
    }
    // Fewer than two rows or columns cannot move, and skipping them avoids a remainder by zero.
    const uint64_t e = c.rows >= 2 ? euclidean_remainder(row_shift, c.rows) : 0;
    const uint64_t f = c.cols >= 2 ? euclidean_remainder(col_shift, c.cols) : 0;
    if (c.data.empty() || (e == 0 && f == 0)) return Value(c);
    std::vector<char32_t> out(c.data.size());
    // Row-major storage read as column-major [cols, rows].
    common::gather_elements(c.data.data(), out.data(), {shifted_dim(c.cols, f, 1), shifted_dim(c.rows, e, c.cols)});
    auto built = marvex_builtins::make_char_array(std::move(out), c.rows, c.cols);
    if (!built) return qv::fail(circshift_error(kInternal, built.error()));
    return Value(std::move(*built));
}

// Tries the provider first and falls back to the host: gather, shift with circshift_array, upload
// again. Without a provider the result stays a host value.
BuiltinResult circshift_gpu(const GpuTensorHandle& h, std::span<const uint64_t> dims, std::span<const int64_t> shifts) {
    const ShiftPlan plan = QV_TRY(build_shift_plan(h.shape, dims, shifts));
    // Nothing moves, so the same handle is returned with its own shape, not the padded working
    // shape.
    if (std::ranges::all_of(plan.normalized, [](uint64_t k) { return k == 0; })) return Value(h);
    auto* p = marvex_builtins::current_accel_provider();
    if (p) {
        std::optional<GpuTensorHandle> working = h;
        // `requested` has one entry per working dimension, so the handle must have the working
        // rank before the provider sees both together.
        if (h.shape != plan.shape) {
            auto moved = p->reshape(h, plan.shape);
            working = moved ? std::optional(std::move(*moved)) : std::nullopt;
        }
        if (working) {
            // A failed reshape or circshift is not returned to the caller; control drops to the
            // host path, which starts over from the original handle.
            if (auto shifted = p->circshift(*working, plan.requested)) return Value(std::move(*shifted));
        }
    }
    Tensor host = QV_TRY(common::gather_to_host(h));
    Tensor out = QV_TRY(circshift_array(std::move(host), dims, shifts));
    if (!p) return common::tensor::tensor_result_into_value(std::move(out));
    // Past this point there is no further fallback, so a failed upload becomes an internal error.
    auto up = p->upload({out.data.vec(), out.shape});
    if (!up) return qv::fail(circshift_error(kInternal, up.error().message));
    return Value(std::move(*up));
}

}  // namespace marvex_runtime::builtins::array::shape::circshift
