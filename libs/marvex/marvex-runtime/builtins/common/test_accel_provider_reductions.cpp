// The fake provider's shape, reduction, sorting, set, comparison and scan hooks.
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marvex_runtime::testing {

// Runs tensor operations on host arrays kept in buffers, where the first subscript varies fastest,
// and hands each new result back as a handle from store. Hooks that compute their result here
// first pass their name and a text of their arguments to begin, and a failure there ends the call
// before any buffer is read. The sort and set hooks do no work on the data: they return an answer
// placed beforehand in sorted, set_answer or member_answer, or decline when it is unset. Most
// reductions, scans and elementwise hooks only pick an operation and a label for a shared helper.
DeviceResult ThreadFakeProvider::permute(const GpuTensorHandle& h, std::span<const size_t> order) {
    QV_CHECK(begin("permute", operands_text({h}, join(order))));
    const HostTensor& in = buffers.at(h.buffer_id);
    Shape shape(order.size());
    for (size_t i = 0; i < order.size(); ++i) shape[i] = in.shape[order[i]];
    HostTensor out{std::vector<double>(in.data.size()), shape};
    // Strides come from the input shape because src indexes the input, while k is split up by the
    // output shape.
    const std::vector<uint64_t> in_strides = shape_strides(in.shape);
    for (uint64_t k = 0; k < out.data.size(); ++k) {
        // Peels k into output subscripts, first axis first, and weights each by the stride of the
        // input axis it came from. For a 2-by-3 input and order {1, 0} the output is 3-by-2; k = 1
        // is output (1, 0), so src = 1 * 2 = 2, which is input (0, 1).
        uint64_t rest = k, src = 0;
        for (size_t i = 0; i < shape.size(); ++i) {
            src += (rest % shape[i]) * in_strides[order[i]];
            rest /= shape[i];
        }
        out.data[k] = in.data[src];
    }
    return store(std::move(out));
}

// Copies the buffer and replaces only its shape, so values keep their linear order. The element
// count is not compared with the new shape; the caller must pass one that matches.
DeviceResult ThreadFakeProvider::reshape(const GpuTensorHandle& h, std::span<const uint64_t> shape) {
    QV_CHECK(begin("reshape", operands_text({h}, shape_text(shape))));
    HostTensor out = buffers.at(h.buffer_id);
    out.shape.assign(shape.begin(), shape.end());
    return store(std::move(out));
}

// Moves each input element to its shifted place, so the loop runs over source positions and
// computes the destination.
DeviceResult ThreadFakeProvider::circshift(const GpuTensorHandle& h, std::span<const int64_t> shifts) {
    QV_CHECK(begin("circshift", operands_text({h}, join(shifts))));
    const HostTensor& in = buffers.at(h.buffer_id);
    HostTensor out{std::vector<double>(in.data.size()), in.shape};
    const std::vector<uint64_t> strides = shape_strides(in.shape);
    for (uint64_t k = 0; k < in.data.size(); ++k) {
        uint64_t rest = k, dst = 0;
        for (size_t i = 0; i < in.shape.size(); ++i) {
            const int64_t n = static_cast<int64_t>(in.shape[i]);
            const int64_t s = static_cast<int64_t>(rest % in.shape[i]);
            // Axes beyond the end of shifts stay where they are. No remainder by zero can occur
            // here, since a zero-length axis means there are no elements to loop over.
            const int64_t shift = i < shifts.size() ? shifts[i] % n : 0;
            // The remainder keeps the sign of its left side in C++, so n is added and the
            // remainder taken again to land in 0..n-1. With n = 4, s = 1 and a shift of -6, the
            // shift reduces to -2, the sum is -1, and the element lands at 3.
            dst += static_cast<uint64_t>(((s + shift) % n + n) % n) * strides[i];
            rest /= in.shape[i];
        }
        out.data[dst] = in.data[k];
    }
    return store(std::move(out));
}

// Collects nonzero elements as one-based linear indices, rows and columns, each stored as an
// m-by-1 column. NaN compares unequal to zero, so it counts as found.
qv::Result<DeviceFindResult, AccelError> ThreadFakeProvider::find(const GpuTensorHandle& h, std::optional<uint64_t> limit, bool last) {
    QV_CHECK(begin("find", operands_text({h}, (limit ? std::to_string(*limit) : "-") + (last ? " last" : " first"))));
    const HostTensor& in = buffers.at(h.buffer_id);
    // A tensor with no dimensions is treated as having one row, which puts a scalar at row 1,
    // column 1.
    const uint64_t rows = in.shape.empty() || in.shape[0] == 0 ? 1 : in.shape[0];
    std::vector<double> idx, r, c, v;
    // The limit counts matches, not elements visited, so a limit of 0 gives empty columns and no
    // limit scans to the end.
    for (uint64_t n = 0; n < in.data.size() && (!limit || idx.size() < *limit); ++n) {
        // With last set the scan starts at the end, so the results come out in descending index
        // order and are not turned round afterwards.
        const uint64_t k = last ? in.data.size() - 1 - n : n;
        if (in.data[k] == 0.0) continue;
        idx.push_back(double(k + 1));
        r.push_back(double(k % rows + 1));
        // Dimensions past the second are folded into the column number. In a tensor with 2 rows, k
        // = 3 gives index 4, row 3 % 2 + 1 = 2 and column 3 / 2 + 1 = 2.
        c.push_back(double(k / rows + 1));
        v.push_back(in.data[k]);
    }
    const uint64_t m = idx.size();
    auto index_handle = QV_TRY(store({idx, {m, 1}}));
    auto row_handle = QV_TRY(store({r, {m, 1}}));
    auto col_handle = QV_TRY(store({c, {m, 1}}));
    DeviceFindResult out{std::move(index_handle), std::move(row_handle), std::move(col_handle), {}};
    // The values handle is filled only when find_values is set, so a caller can be given a result
    // both with and without it.
    if (find_values) out.values = QV_TRY(store({v, {m, 1}}));
    return out;
}

// Answers straight from the flag and does not go through begin, so asking about support is not
// passed on as a hook call.
bool ThreadFakeProvider::supports_ind2sub() { return ind2sub_supported; }

// Builds one output tensor for each entry of sizes, in that order. The two unnamed arguments are
// neither used nor put in the text given to begin.
qv::Result<std::vector<GpuTensorHandle>, AccelError> ThreadFakeProvider::ind2sub(std::span<const uint64_t> sizes, std::span<const uint64_t> strides, const GpuTensorHandle& h, uint64_t, uint64_t, std::span<const uint64_t> index_shape) {
    QV_CHECK(begin("ind2sub", shape_text(sizes) + " " + handle_text(h)));
    const HostTensor& in = buffers.at(h.buffer_id);
    std::vector<GpuTensorHandle> out;
    for (size_t k = 0; k < sizes.size(); ++k) {
        HostTensor t{{}, Shape(index_shape.begin(), index_shape.end())};
        // Indices must be whole numbers from 1 up, because the subtraction is done in unsigned
        // arithmetic. With sizes {3, 4} and strides {1, 3}, index 8 becomes 7 / 1 % 3 + 1 = 2 and
        // 7 / 3 % 4 + 1 = 3.
        for (double x : in.data) t.data.push_back(double((uint64_t(x) - 1) / strides[k] % sizes[k] + 1));
        out.push_back(QV_TRY(store(std::move(t))));
    }
    return out;
}

// The inverse of ind2sub: adds up stride-weighted, zero-based subscripts on top of 1. Subscripts
// are not checked against sizes, which only appears in the text for begin.
DeviceResult ThreadFakeProvider::sub2ind(std::span<const uint64_t> sizes, std::span<const uint64_t> strides, std::span<const GpuTensorHandle> subs, std::span<const uint8_t> scalar, uint64_t count, std::span<const uint64_t> out_shape) {
    std::string line = shape_text(sizes);
    for (const GpuTensorHandle& s : subs) line += " " + handle_text(s);
    QV_CHECK(begin("sub2ind", line + " " + join(scalar) + " " + std::to_string(count)));
    // Starting at 1 makes the result one-based. Subscripts 2 and 3 with strides {1, 3} give 1 + 1
    // * 1 + 2 * 3 = 8.
    std::vector<double> out(count, 1.0);
    for (size_t k = 0; k < subs.size(); ++k) {
        const HostTensor& in = buffers.at(subs[k].buffer_id);
        // A nonzero scalar flag reuses element 0 for every position; otherwise that subscript
        // tensor must hold at least count elements.
        for (uint64_t p = 0; p < count; ++p) out[p] += (in.data[scalar[k] ? 0 : p] - 1) * double(strides[k]);
    }
    return store({std::move(out), Shape(out_shape.begin(), out_shape.end())});
}

// The sum, product, mean and nonzero-count hooks come in pairs: the plain form goes to whole, and
// the form with an axis goes to along with a list of axes. The Op value alone selects the
// arithmetic.
DeviceResult ThreadFakeProvider::reduce_sum(const GpuTensorHandle& h) { return whole("reduce_sum", h, Op::Sum); }

DeviceResult ThreadFakeProvider::reduce_sum_dim(const GpuTensorHandle& h, size_t axis) {
    return along("reduce_sum_dim", h, {axis}, Op::Sum);
}

DeviceResult ThreadFakeProvider::reduce_prod(const GpuTensorHandle& h) { return whole("reduce_prod", h, Op::Prod); }

DeviceResult ThreadFakeProvider::reduce_prod_dim(const GpuTensorHandle& h, size_t axis) {
    return along("reduce_prod_dim", h, {axis}, Op::Prod);
}

DeviceResult ThreadFakeProvider::reduce_mean(const GpuTensorHandle& h) { return whole("reduce_mean", h, Op::Mean); }

// Passes a whole list of axes to along, where reduce_mean_dim passes a list of one.
DeviceResult ThreadFakeProvider::reduce_mean_nd(const GpuTensorHandle& h, std::span<const size_t> axes) {
    return along("reduce_mean_nd", h, {axes.begin(), axes.end()}, Op::Mean);
}

DeviceResult ThreadFakeProvider::reduce_mean_dim(const GpuTensorHandle& h, size_t axis) {
    return along("reduce_mean_dim", h, {axis}, Op::Mean);
}

DeviceResult ThreadFakeProvider::map_nan_to_zero(const GpuTensorHandle& h) {
    QV_CHECK(begin("map_nan_to_zero", operands_text({h}, "")));
    HostTensor out = buffers.at(h.buffer_id);
    // Only NaN is replaced; infinities pass through unchanged.
    for (double& x : out.data) x = std::isnan(x) ? 0.0 : x;
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::not_nan_mask(const GpuTensorHandle& h) {
    QV_CHECK(begin("not_nan_mask", operands_text({h}, "")));
    HostTensor out = buffers.at(h.buffer_id);
    // Gives 1 for every element that is not NaN, infinities and zeros included. Summing this mask
    // counts the values that map_nan_to_zero leaves in place.
    for (double& x : out.data) x = std::isnan(x) ? 0.0 : 1.0;
    return store(std::move(out));
}

// The request reaches begin before the check on sorted, so it is passed on even when the hook then
// declines. The buffer itself is not read: the answer is whatever sorted holds, whichever handle,
// dim or direction is asked for.
SortResult ThreadFakeProvider::sort_dim(const GpuTensorHandle& h, size_t dim, bool descending, uint8_t method) {
    QV_CHECK(begin("sort_dim", operands_text({h}, std::to_string(dim) + " " + (descending ? "descend" : "ascend") +
                                                      " " + std::to_string(method))));
    if (!sorted) return AccelProvider::decline("sort_dim");
    return *sorted;
}

// Shares the sorted answer with sort_dim, so setting it affects both hooks.
SortResult ThreadFakeProvider::sortrows(const GpuTensorHandle& h, std::span<const SortRowsColumn> columns, uint8_t method) {
    std::string list;
    // Writes the sort keys in priority order, with a minus sign for descending ones: column 0
    // ascending then column 2 descending reads "0,-2". The sign is added as text, so a descending
    // column 0 still shows as "-0".
    for (const SortRowsColumn& c : columns) list += (list.empty() ? "" : ",") + std::string(c.descending ? "-" : "") + std::to_string(c.index);
    QV_CHECK(begin("sortrows", operands_text({h}, list + " " + std::to_string(method))));
    if (!sorted) return AccelProvider::decline("sortrows");
    return *sorted;
}

// Returns set_answer, which union_ and setdiff also return, so a value set for one of them answers
// the others too.
SetHostResult ThreadFakeProvider::unique(const GpuTensorHandle& h, const UniqueOptions& o) {
    QV_CHECK(begin("unique", operands_text({h}, set_options_text(o.rows, o.order, o.occurrence))));
    if (!set_answer) return AccelProvider::decline("unique");
    return *set_answer;
}

SetHostResult ThreadFakeProvider::union_(const GpuTensorHandle& a, const GpuTensorHandle& b, const UnionOptions& o) {
    // There is no occurrence option to pass here, and 0 adds no word to the text.
    QV_CHECK(begin("union", operands_text({a, b}, set_options_text(o.rows, o.order, 0))));
    if (!set_answer) return AccelProvider::decline("union");
    return *set_answer;
}

SetHostResult ThreadFakeProvider::setdiff(const GpuTensorHandle& a, const GpuTensorHandle& b, const SetdiffOptions& o) {
    QV_CHECK(begin("setdiff", operands_text({a, b}, set_options_text(o.rows, o.order, 0))));
    if (!set_answer) return AccelProvider::decline("setdiff");
    return *set_answer;
}

// Uses its own member_answer because its result type differs from that of the other set hooks.
IsMemberResult ThreadFakeProvider::ismember(const GpuTensorHandle& a, const GpuTensorHandle& b, const IsMemberOptions& o) {
    QV_CHECK(begin("ismember", operands_text({a, b}, set_options_text(o.rows, 0, 0))));
    if (!member_answer) return AccelProvider::decline("ismember");
    return *member_answer;
}

// Names only the options that are switched on, so rows with order 1 and occurrence 1 reads "rows
// stable last" and all defaults give an empty string. Codes other than 1 leave no trace in the
// text.
std::string ThreadFakeProvider::set_options_text(bool rows, uint8_t order, uint8_t occurrence) {
    std::string s = rows ? "rows" : "";
    if (order == 1) s += s.empty() ? "stable" : " stable";
    if (occurrence == 1) s += s.empty() ? "last" : " last";
    return s;
}

// The comparison hooks return 1 or 0 as doubles and follow the floating-point rules for NaN: with
// a NaN on either side each of them gives 0, except elem_ne, which gives 1.
DeviceResult ThreadFakeProvider::elem_eq(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_eq", a, b, [](double x, double y) { return double(x == y); });
}

DeviceResult ThreadFakeProvider::elem_ne(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_ne", a, b, [](double x, double y) { return double(x != y); });
}

DeviceResult ThreadFakeProvider::elem_lt(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_lt", a, b, [](double x, double y) { return double(x < y); });
}

DeviceResult ThreadFakeProvider::elem_le(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_le", a, b, [](double x, double y) { return double(x <= y); });
}

DeviceResult ThreadFakeProvider::elem_gt(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_gt", a, b, [](double x, double y) { return double(x > y); });
}

DeviceResult ThreadFakeProvider::elem_ge(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_ge", a, b, [](double x, double y) { return double(x >= y); });
}

// For the logical hooks any value that is not zero is true, and that includes NaN, since NaN != 0
// holds.
DeviceResult ThreadFakeProvider::logical_and(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("logical_and", a, b, [](double x, double y) { return double(x != 0 && y != 0); });
}

DeviceResult ThreadFakeProvider::logical_or(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("logical_or", a, b, [](double x, double y) { return double(x != 0 || y != 0); });
}

DeviceResult ThreadFakeProvider::logical_xor(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    // Each side is turned into a truth value before comparing, so 2 xor 3 is 0 although the
    // numbers differ.
    return elem_op("logical_xor", a, b, [](double x, double y) { return double((x != 0) != (y != 0)); });
}

DeviceResult ThreadFakeProvider::logical_not(const GpuTensorHandle& h) {
    // NaN == 0 is false, so NaN maps to 0, in line with its counting as true in logical_and and
    // logical_or.
    return unary_op("logical_not", h, [](double x) { return double(x == 0); });
}

DeviceResult ThreadFakeProvider::logical_isinf(const GpuTensorHandle& h) {
    return unary_op("logical_isinf", h, [](double x) { return double(std::isinf(x)); });
}

DeviceResult ThreadFakeProvider::logical_isfinite(const GpuTensorHandle& h) {
    return unary_op("logical_isfinite", h, [](double x) { return double(std::isfinite(x)); });
}

// Looks the handle up in logical_buffers and does not examine values, so a buffer of plain zeros
// and ones is logical only if its id was entered there.
qv::Result<bool, AccelError> ThreadFakeProvider::logical_islogical(const GpuTensorHandle& h) {
    QV_CHECK(begin("logical_islogical", handle_text(h)));
    return logical_buffers.contains(h.buffer_id);
}

// Answers false only for a known buffer marked complex. A handle without a buffer gives true
// rather than an error, hence find instead of at.
qv::Result<bool, AccelError> ThreadFakeProvider::logical_isreal(const GpuTensorHandle& h) {
    QV_CHECK(begin("logical_isreal", handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    return it == buffers.end() || !it->second.complex;
}

// Applies a first difference order times, feeding each pass the result of the one before. [1, 4,
// 9, 16] becomes [3, 5, 7] after one pass and [2, 2] after two; order 0 returns a copy.
DeviceResult ThreadFakeProvider::diff_dim(const GpuTensorHandle& h, uint64_t order, size_t axis) {
    QV_CHECK(begin("diff_dim", operands_text({h}, std::to_string(order) + " " + std::to_string(axis))));
    HostTensor cur = buffers.at(h.buffer_id);
    // Must come before the loop, which indexes shape and strides by axis without further checks.
    if (axis >= cur.shape.size()) return qv::fail(AccelError{"diff_dim: axis out of range"});
    // Stops early once the axis is empty. Without that test a large order would take 1 from an
    // unsigned 0 and wrap to a huge length.
    for (uint64_t step = 0; step < order && cur.shape[axis] > 0; ++step) {
        Shape shape = cur.shape;
        shape[axis] -= 1;
        // Strides are taken from the longer input of this pass, because src points into cur while
        // k is split up by the shortened shape.
        const std::vector<uint64_t> in_strides = shape_strides(cur.shape);
        std::vector<double> out(element_count(shape));
        for (uint64_t k = 0; k < out.size(); ++k) {
            uint64_t rest = k, src = 0;
            for (size_t i = 0; i < shape.size(); ++i) {
                src += (rest % shape[i]) * in_strides[i];
                rest /= shape[i];
            }
            // The axis is one shorter in the output, so the neighbour one stride further on is
            // still inside cur.
            out[k] = cur.data[src + in_strides[axis]] - cur.data[src];
        }
        cur = {std::move(out), std::move(shape)};
    }
    return store(std::move(cur));
}

// Both the sum and the product scan hand their direction and NaN flags to scan unchanged and
// differ only in label and Op.
DeviceResult ThreadFakeProvider::cumsum_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) {
    return scan("cumsum_scan", h, axis, reverse, omit_nan, Op::Sum);
}

DeviceResult ThreadFakeProvider::cumprod_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) {
    return scan("cumprod_scan", h, axis, reverse, omit_nan, Op::Prod);
}

// The final true asks extremum_scan for the maximum; cummin_scan passes false. These scans return
// a pair of results, unlike cumsum_scan and cumprod_scan.
DevicePairResult ThreadFakeProvider::cummax_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) {
    return extremum_scan("cummax_scan", h, axis, reverse, omit_nan, true);
}

DevicePairResult ThreadFakeProvider::cummin_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) {
    return extremum_scan("cummin_scan", h, axis, reverse, omit_nan, false);
}

DeviceResult ThreadFakeProvider::elem_max(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    // NaN on either side wins: a NaN x is returned by the first test, and with x = 3 and y = NaN
    // the comparison is false, so y is returned. On a tie x is kept.
    return elem_op("elem_max", a, b, [](double x, double y) { return std::isnan(x) || x >= y ? x : y; });
}

DeviceResult ThreadFakeProvider::elem_min(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_min", a, b, [](double x, double y) { return std::isnan(x) || x <= y ? x : y; });
}

DeviceResult ThreadFakeProvider::scalar_max(const GpuTensorHandle& h, double s) {
    // The same rule as elem_max, so a NaN in the tensor or in s gives NaN.
    return scalar_op("scalar_max", h, s, [](double x, double y) { return std::isnan(x) || x >= y ? x : y; });
}

DeviceResult ThreadFakeProvider::scalar_min(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_min", h, s, [](double x, double y) { return std::isnan(x) || x <= y ? x : y; });
}

// Works like the cummax_scan and cummin_scan pair: one shared helper, with the last argument
// choosing maximum or minimum.
DevicePairResult ThreadFakeProvider::reduce_max_dim(const GpuTensorHandle& h, size_t axis) {
    return extremum_along("reduce_max_dim", h, axis, true);
}

DevicePairResult ThreadFakeProvider::reduce_min_dim(const GpuTensorHandle& h, size_t axis) {
    return extremum_along("reduce_min_dim", h, axis, false);
}

// Estimates the slope along one axis, with central differences inside and one-sided ones at the
// two ends. The output keeps the input shape.
DeviceResult ThreadFakeProvider::gradient_dim(const GpuTensorHandle& h, size_t axis, double spacing) {
    QV_CHECK(begin("gradient_dim", operands_text({h}, std::to_string(axis) + " " + number_text(spacing))));
    const HostTensor& in = buffers.at(h.buffer_id);
    if (axis >= in.shape.size()) return qv::fail(AccelError{"gradient_dim: axis out of range"});
    HostTensor out{std::vector<double>(in.data.size(), 0.0), in.shape};
    const uint64_t len = in.shape[axis], step = shape_strides(in.shape)[axis];
    // An axis of length 1 has no neighbour to compare with, so the loop is skipped and the zeros
    // from the constructor stay.
    for (uint64_t p = 0; p < in.data.size() && len > 1; ++p) {
        // Position along the axis, found by dropping the faster axes and wrapping at its length;
        // it decides which neighbours exist.
        const uint64_t k = (p / step) % len;
        const double* x = in.data.data();
        // For [1, 4, 9] with spacing 1 the results are 4 - 1 = 3, (9 - 1) / 2 = 4 and 9 - 4 = 5.
        // The end cases keep the reads from crossing into the next line of elements or leaving the
        // array.
        out.data[p] = k == 0         ? (x[p + step] - x[p]) / spacing
                      : k == len - 1 ? (x[p] - x[p - step]) / spacing
                                     : (x[p + step] - x[p - step]) / (spacing + spacing);
    }
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::reduce_nnz(const GpuTensorHandle& h) { return whole("reduce_nnz", h, Op::Nnz); }

DeviceResult ThreadFakeProvider::reduce_nnz_dim(const GpuTensorHandle& h, size_t axis) {
    return along("reduce_nnz_dim", h, {axis}, Op::Nnz);
}

// Passes an empty axis list to deviation, where reduce_std_dim passes one axis; norm and nan_mode
// go through untouched.
DeviceResult ThreadFakeProvider::reduce_std(const GpuTensorHandle& h, uint8_t norm, uint8_t nan_mode) {
    return deviation("reduce_std", h, {}, norm, nan_mode);
}

DeviceResult ThreadFakeProvider::reduce_std_dim(const GpuTensorHandle& h, size_t axis, uint8_t norm, uint8_t nan_mode) {
    return deviation("reduce_std_dim", h, {axis}, norm, nan_mode);
}

DeviceResult ThreadFakeProvider::reduce_median(const GpuTensorHandle& h) {
    // The rank is needed to list the axes, so the buffer is looked up before median is called and
    // the handle must already be known. An unknown one makes at throw std::out_of_range.
    std::vector<size_t> axes(buffers.at(h.buffer_id).shape.size());
    for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
    return median("reduce_median", h, axes, "");
}

DeviceResult ThreadFakeProvider::reduce_median_dim(const GpuTensorHandle& h, size_t axis) {
    return median("reduce_median_dim", h, {axis}, std::to_string(axis));
}

DeviceResult ThreadFakeProvider::reduce_all(const GpuTensorHandle& h, bool omit) {
    // omit reaches only the text here, and the operation stays Op::All. A NaN is not zero, so
    // counting it as true cannot make an all-test fail.
    return whole("reduce_all", h, Op::All, flagged("", omit));
}

DeviceResult ThreadFakeProvider::reduce_all_dim(const GpuTensorHandle& h, size_t axis, bool omit) {
    return reduce("reduce_all_dim", h, {axis}, Op::All, flagged(join(std::vector<size_t>{axis}), omit));
}

DeviceResult ThreadFakeProvider::reduce_any(const GpuTensorHandle& h, bool omit) {
    // Here omit does change the operation, because a NaN counted as true could by itself make an
    // any-test succeed.
    return whole("reduce_any", h, omit ? Op::AnyOmit : Op::Any, flagged("", omit));
}

DeviceResult ThreadFakeProvider::reduce_any_dim(const GpuTensorHandle& h, size_t axis, bool omit) {
    return reduce("reduce_any_dim", h, {axis}, omit ? Op::AnyOmit : Op::Any,
                  flagged(join(std::vector<size_t>{axis}), omit));
}

// Joins tensors along the one-based dimension dim. There must be at least one input, and sizes in
// the other dimensions must agree, since the output takes them from the first input.
DeviceResult ThreadFakeProvider::cat(std::span<const GpuTensorHandle> inputs, uint64_t dim) {
    std::string text;
    for (const GpuTensorHandle& h : inputs) text += handle_text(h) + " ";
    QV_CHECK(begin("cat", text + std::to_string(dim)));
    // Starting from dim allows joining along a dimension that no input has yet: two 2-by-2
    // matrices with dim 3 are padded to 2-by-2-by-1 and give 2-by-2-by-2.
    size_t rank = dim;
    for (const GpuTensorHandle& h : inputs) rank = std::max(rank, buffers.at(h.buffer_id).shape.size());
    Shape out(rank, 1);
    std::vector<Shape> shapes;
    for (const GpuTensorHandle& h : inputs) {
        Shape s = buffers.at(h.buffer_id).shape;
        s.resize(rank, 1);
        shapes.push_back(s);
    }
    out = shapes[0];
    out[dim - 1] = 0;
    for (const Shape& s : shapes) out[dim - 1] += s[dim - 1];
    HostTensor r{{}, out};
    for (uint64_t k = 0; k < element_count(out); ++k) {
        Shape sub = subscripts(k, out);
        // Walks past whole inputs until the subscript falls inside one. With widths 2 and 3,
        // output column 4 becomes column 2 of the second input. An input of width 0 is stepped
        // over, and the walk ends in time because the output width is the sum of all widths.
        size_t which = 0;
        while (sub[dim - 1] >= shapes[which][dim - 1]) sub[dim - 1] -= shapes[which++][dim - 1];
        r.data.push_back(buffers.at(inputs[which].buffer_id).data[offset(sub, shapes[which])]);
    }
    return store(std::move(r));
}

// Produces a zero matrix of the right size rather than computing statistics. The weights and
// options show up only in the text for begin.
DeviceResult ThreadFakeProvider::covariance(const GpuTensorHandle& x, const std::optional<GpuTensorHandle>& y,
                                            const std::optional<GpuTensorHandle>& weights,
                                            const CovarianceOptions& options) {
    // An absent operand is written as "-", which keeps the later fields in their places in the
    // text.
    auto opt = [this](const std::optional<GpuTensorHandle>& h) { return h ? handle_text(*h) : std::string("-"); };
    QV_CHECK(begin("covariance", handle_text(x) + " " + opt(y) + " " + opt(weights) + " " +
                                     std::to_string(options.normalization) + " " + std::to_string(options.reserved) +
                                     " " + std::to_string(options.rows)));
    auto columns = [this](const GpuTensorHandle& h) {
        const Shape& s = buffers.at(h.buffer_id).shape;
        return s.size() < 2 ? uint64_t{1} : s[1];
    };
    // Each column is one variable, and those of y are added to those of x: 3 and 2 columns give a
    // 5-by-5 result. A tensor with fewer than two dimensions counts as one column.
    const uint64_t m = columns(x) + (y ? columns(*y) : 0);
    return constant(Shape{m, m}, 0.0);
}

// Returns zeros like covariance, sized by the columns of the single operand.
DeviceResult ThreadFakeProvider::corrcoef(const GpuTensorHandle& x, const CorrcoefOptions& options) {
    QV_CHECK(begin("corrcoef", handle_text(x) + " " + std::to_string(options.normalization) + " " +
                                   std::to_string(options.rows)));
    const Shape& s = buffers.at(x.buffer_id).shape;
    const uint64_t m = s.size() < 2 ? 1 : s[1];
    return constant(Shape{m, m}, 0.0);
}

DeviceResult ThreadFakeProvider::flip(const GpuTensorHandle& h, std::span<const size_t> axes) {
    QV_CHECK(begin("flip", operands_text({h}, join(axes))));
    const HostTensor& in = buffers.at(h.buffer_id);
    HostTensor r{{}, in.shape};
    for (uint64_t k = 0; k < in.data.size(); ++k) {
        Shape sub = subscripts(k, in.shape);
        for (size_t a : axes) {
            // Mirrors the subscript within its axis, so 1 in a length of 4 becomes 2. Axes past
            // the rank are ignored, and an axis listed twice is turned back again.
            if (a < sub.size()) sub[a] = in.shape[a] - 1 - sub[a];
        }
        r.data.push_back(in.data[offset(sub, in.shape)]);
    }
    return store(std::move(r));
}

// Both triangle hooks use one helper; the last argument tells it which side is meant, and k is
// passed on as given.
DeviceResult ThreadFakeProvider::tril(const GpuTensorHandle& h, int64_t k) { return triangle("tril", h, k, true); }

DeviceResult ThreadFakeProvider::triu(const GpuTensorHandle& h, int64_t k) { return triangle("triu", h, k, false); }

DeviceResult ThreadFakeProvider::kron(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    QV_CHECK(begin("kron", operands_text({a, b}, "")));
    // These are copies, so padding the shapes below does not alter the stored operands.
    HostTensor x = buffers.at(a.buffer_id), y = buffers.at(b.buffer_id);
    // Both ranks are raised to the larger one, and to at least 1, by adding dimensions of size 1
    // that do not change the element order.
    const size_t n = std::max<size_t>({x.shape.size(), y.shape.size(), 1});
    x.shape.resize(n, 1);
    y.shape.resize(n, 1);
    Shape out(n);
    for (size_t i = 0; i < n; ++i) out[i] = x.shape[i] * y.shape[i];
    HostTensor r{std::vector<double>(element_count(out)), out};
    for (uint64_t i = 0; i < x.data.size(); ++i) {
        for (uint64_t j = 0; j < y.data.size(); ++j) {
            Shape s = subscripts(i, x.shape), t = subscripts(j, y.shape), o(n);
            // Each element of x expands into a block the size of y. With 3 rows in y, row 1 of x
            // and row 2 of y meet in output row 1 * 3 + 2 = 5. Every pair has its own place, so no
            // output element is written twice.
            for (size_t d = 0; d < n; ++d) o[d] = s[d] * y.shape[d] + t[d];
            r.data[offset(o, out)] = x.data[i] * y.data[j];
        }
    }
    return store(std::move(r));
}

}  // namespace marvex_runtime::testing
