/*
 * Reorders the dimensions of column-major arrays by turning the permutation into one extent and
 * one input stride per output dimension, then gathering the elements in a single pass. The four
 * public functions differ only in record type and share one template. That template checks the
 * order length and the element count before it touches the data, and puts the builtin name in its
 * errors.
 */
#include "marvex/marvex-runtime/builtins/common/permutation.hpp"

#include <limits>
#include <string>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

namespace {

RuntimeError named(std::string message, std::string_view builtin) {
    return build_runtime_error(std::move(message), builtin);
}

// For a 2x3 array and order {3,1,2}, the padded shape is 2x3x1 with strides 1, 2, 6. The result is
// 1x2x3, and its dimensions step through the input by 6, 1 and 2.
template <class Record>
qv::Result<Record, RuntimeError> permute_record(std::string_view builtin, Record a, Order order) {
    QV_CHECK(check_order_length(builtin, order.size(), a.shape.size()));
    Shape padded = a.shape;
    padded.resize(order.size(), 1);
    const auto count = checked_element_count(padded);
    // The gather reads by stride without looking at the data length, so a shape that overflows or
    // disagrees with the data has to be refused first.
    if (!count || *count != a.data.size()) {
        return qv::fail(named(std::string(builtin) + ": input data length does not match shape product", builtin));
    }
    const std::vector<uint64_t> strides = column_major_strides(padded);
    Shape out_shape(order.size());
    std::vector<GatherDim> dims(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        // Orders are 1-based, hence the minus one; an entry of 0 or above the order's length would
        // index out of bounds.
        out_shape[k] = padded[order[k] - 1];
        dims[k] = GatherDim{.extent = out_shape[k], .stride = strides[order[k] - 1], .table = {}};
    }
    // The buffer starts uninitialised, so the gather has to write every element; with a zero count
    // there is nothing to fill.
    auto out = CowVec<element_of<Record>>::uninit(*count);
    if (*count != 0) gather_elements(a.data.data(), out.mut_data(), std::move(dims));
    auto built = rebuild(a, std::move(out), std::move(out_shape));
    if (!built) return qv::fail(named(std::string(builtin) + ": " + built.error(), builtin));
    return std::move(*built);
}

}  // namespace

std::vector<uint64_t> column_major_strides(std::span<const uint64_t> extents) {
    std::vector<uint64_t> strides(extents.size());
    uint64_t s = 1;
    for (size_t k = 0; k < extents.size(); ++k) {
        strides[k] = s;
        // On overflow the builtin leaves the wrapped product in s, so it is replaced by the
        // maximum. From there an extent of 1 or more keeps the maximum, while a zero extent brings
        // later strides to 0.
        if (__builtin_mul_overflow(s, extents[k], &s)) s = std::numeric_limits<uint64_t>::max();
    }
    return strides;
}

// Compares lengths only; it does not look at the order's entries.
qv::Status<RuntimeError> check_order_length(std::string_view builtin, uint64_t n, uint64_t d) {
    if (n >= d) return qv::Ok{};
    return qv::fail(named(std::string(builtin) + ": order length (" + std::to_string(n) +
                              ") must be at least ndims(A) (" + std::to_string(d) + ")",
                          builtin));
}

qv::Result<Tensor, RuntimeError> permute_tensor(std::string_view builtin, Tensor t, Order order) {
    return permute_record(builtin, std::move(t), order);
}
qv::Result<LogicalArray, RuntimeError> permute_logical_array(std::string_view builtin, LogicalArray a, Order order) {
    return permute_record(builtin, std::move(a), order);
}
qv::Result<StringArray, RuntimeError> permute_string_array(std::string_view builtin, StringArray a, Order order) {
    return permute_record(builtin, std::move(a), order);
}
qv::Result<ComplexTensor, RuntimeError> permute_complex_tensor(std::string_view builtin, ComplexTensor t, Order order) {
    return permute_record(builtin, std::move(t), order);
}

}  // namespace marvex_runtime::builtins::common
