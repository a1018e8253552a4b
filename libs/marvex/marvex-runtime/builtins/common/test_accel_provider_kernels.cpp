// The fake provider's shared machinery (call log, buffers, element and lane kernels) and its
// product and signal hooks.
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marvex_runtime::testing {

namespace {
// An empty shape reads as one row and a shape with fewer than two dimensions as one column, so
// scalars and vectors go through the matrix kernels unchanged. Dimensions past the second are
// ignored.
uint64_t rows_of(const Shape& s) { return s.empty() ? 1 : s[0]; }
uint64_t cols_of(const Shape& s) { return s.size() < 2 ? 1 : s[1]; }
// A dash stands for an absent dimension, so the call log tells a defaulted dimension apart from an
// explicit one.
std::string dim_text(std::optional<uint64_t> dim) { return dim ? std::to_string(*dim) : "-"; }
}  // namespace

// Plain triple-loop product over column-major data. The row count of b must equal the column count
// of a; the check comes after begin, so a mismatched call is still logged.
DeviceResult ThreadFakeProvider::matmul(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    QV_CHECK(begin("matmul", operands_text({a, b}, "")));
    const HostTensor& x = buffers.at(a.buffer_id);
    const HostTensor& y = buffers.at(b.buffer_id);
    const uint64_t m = rows_of(x.shape), k = cols_of(x.shape), n = cols_of(y.shape);
    if (rows_of(y.shape) != k) return qv::fail(AccelError{"matmul: inner dimensions differ"});
    HostTensor r{std::vector<double>(m * n), {m, n}};
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < m; ++i) {
            double s = 0.0;
            // Element (i, p) of the m-row left operand sits at i + p * m, and (p, j) of the k-row
            // right operand at p + j * k. With m = 2, left element (1, 2) is read from index 5.
            for (uint64_t p = 0; p < k; ++p) s += x.data[i + p * m] * y.data[p + j * k];
            r.data[i + j * m] = s;
        }
    }
    return store(std::move(r));
}

// Multiplies matrices page by page, repeating an input's page along page dimensions where that
// input has extent 1. The request needs two inputs, a page-extent list for both, and an output
// shape whose first two extents are the page's rows and columns.
DeviceResult ThreadFakeProvider::pagefun(const PagefunRequest& request) {
    QV_CHECK(begin("pagefun", operands_text({request.inputs.at(0), request.inputs.at(1)}, shape_text(request.output_shape))));
    const HostTensor& x = buffers.at(request.inputs[0].buffer_id);
    const HostTensor& y = buffers.at(request.inputs[1].buffer_id);
    const uint64_t m = request.output_shape.at(0), n = request.output_shape.at(1);
    // The inner dimension disappears from the product, so it can't be read from the output shape
    // and is taken from the first input's handle instead.
    const uint64_t k = cols_of(request.inputs[0].shape);
    const uint64_t pages = element_count(request.page_dims);
    HostTensor r{std::vector<double>(m * n * pages), request.output_shape};
    for (uint64_t p = 0; p < pages; ++p) {
        // Splits output page p into one coordinate per page dimension, first dimension fastest,
        // and rebuilds a page index for each input. With page_dims {2, 3} and input extents {2, 1}
        // and {1, 3}, page 5 has coordinates 1 and 2, so pa = 1 and pb = 2.
        uint64_t rest = p, pa = 0, pb = 0, sa = 1, sb = 1;
        for (size_t d = 0; d < request.page_dims.size(); ++d) {
            const uint64_t c = rest % request.page_dims[d], da = request.input_page_dims[0][d],
                           db = request.input_page_dims[1][d];
            rest /= request.page_dims[d];
            // An input of extent 1 has only coordinate 0 along this dimension, which is what
            // repeats its page across the output.
            pa += (da == 1 ? 0 : c) * sa;
            pb += (db == 1 ? 0 : c) * sb;
            // The strides grow by the input's own extents, not by those of the output, because the
            // two inputs may hold different numbers of pages.
            sa *= std::max<uint64_t>(da, 1);
            sb *= std::max<uint64_t>(db, 1);
        }
        for (uint64_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < m; ++i) {
                double s = 0.0;
                // Input pages are stored back to back, m * k elements each on the left and k * n
                // on the right, so the page index is scaled by the page size before the
                // column-major offset is added.
                for (uint64_t q = 0; q < k; ++q) s += x.data[pa * m * k + i + q * m] * y.data[pb * k * n + q + j * k];
                r.data[p * m * n + i + j * m] = s;
            }
    }
    return store(std::move(r));
}

// The result has n rows, so the element at i + j * m moves to j + i * n. In a 2 by 3 input,
// element (0, 1) goes from index 2 to index 1.
DeviceResult ThreadFakeProvider::transpose(const GpuTensorHandle& h) {
    QV_CHECK(begin("transpose", handle_text(h)));
    const HostTensor& x = buffers.at(h.buffer_id);
    const uint64_t m = rows_of(x.shape), n = cols_of(x.shape);
    HostTensor r{std::vector<double>(x.data.size()), {n, m}};
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < m; ++i) r.data[j + i * n] = x.data[i + j * m];
    return store(std::move(r));
}

// Describes how to walk two equally shaped tensors along one dimension for dot and cross. The
// dimension is 1-based here, unlike the 0-based axis of the scans and reductions. The returned
// shape is the shape of the result: the walked dimension becomes 1 for dot and stays as it is for
// cross.
qv::Result<ThreadFakeProvider::Lanes, AccelError> ThreadFakeProvider::lanes(const std::string& hook,
                                                                          const HostTensor& a, const HostTensor& b,
                                                                          std::optional<uint64_t> dim,
                                                                          bool extent_three) {
    if (a.shape != b.shape) return qv::fail(AccelError{hook + ": operands differ in size"});
    Lanes l{a.shape};
    uint64_t d = dim.value_or(0);
    // Without an explicit dimension, cross takes the first one of extent 3 and dot the first one
    // whose extent isn't 1. Because d is 1-based, 0 is free to mean that none was found.
    for (size_t i = 0; !dim && i < l.shape.size(); ++i) {
        if (extent_three ? l.shape[i] == 3 : l.shape[i] != 1) d = i + 1;
        if (d) break;
    }
    if (d == 0 && extent_three) return qv::fail(AccelError{hook + ": no dimension of extent 3"});
    // Dot falls back to the first dimension when all extents are 1, so a pair of scalars still
    // gives a result.
    d = std::max<uint64_t>(d, 1);
    // Extents ahead of the chosen dimension go into before and those behind it into after. For
    // shape {2, 3, 4} and dimension 2, before takes in the 2, n is 3 and after takes in the 4.
    for (size_t i = 0; i < l.shape.size(); ++i) {
        if (i + 1 < d) l.before *= l.shape[i];
        if (i + 1 == d) l.n = l.shape[i];
        if (i + 1 > d) l.after *= l.shape[i];
    }
    // An explicit dimension skips the search above, so its extent still has to be checked before
    // cross steps through three components.
    if (extent_three && l.n != 3) return qv::fail(AccelError{hook + ": dimension of extent other than 3"});
    // A dimension past the rank has no entry to collapse, so the shape is then left alone.
    if (!extent_three && d <= l.shape.size()) l.shape[d - 1] = 1;
    return l;
}

// Sums the products along one dimension, with lanes choosing the dimension and the result shape.
// The hook name passed to lanes also prefixes its error messages.
DeviceResult ThreadFakeProvider::dot(const GpuTensorHandle& a, const GpuTensorHandle& b,
                                     std::optional<uint64_t> dim) {
    QV_CHECK(begin("dot", operands_text({a, b}, dim_text(dim))));
    const HostTensor& x = buffers.at(a.buffer_id);
    const HostTensor& y = buffers.at(b.buffer_id);
    const Lanes l = QV_TRY(lanes("dot", x, y, dim, false));
    HostTensor r{std::vector<double>(l.before * l.after), l.shape};
    for (uint64_t j = 0; j < l.after; ++j) {
        for (uint64_t k = 0; k < l.before; ++k) {
            double s = 0.0;
            for (uint64_t t = 0; t < l.n; ++t) {
                // Neighbours along the dimension lie before elements apart, and one whole block
                // spans before * n elements. For shape {2, 3} and dimension 2, k = 1 and t = 2
                // reach index 1 + 2 * 2 = 5.
                const uint64_t at = j * l.before * l.n + k + t * l.before;
                s += x.data[at] * y.data[at];
            }
            r.data[j * l.before + k] = s;
        }
    }
    return store(std::move(r));
}

// Computes 3-component vector products along one dimension and keeps the operand shape. lanes has
// already made sure that the dimension has extent 3, which the fixed offsets in the loop rely on.
DeviceResult ThreadFakeProvider::cross(const GpuTensorHandle& a, const GpuTensorHandle& b,
                                       std::optional<uint64_t> dim) {
    QV_CHECK(begin("cross", operands_text({a, b}, dim_text(dim))));
    const HostTensor& x = buffers.at(a.buffer_id);
    const HostTensor& y = buffers.at(b.buffer_id);
    const Lanes l = QV_TRY(lanes("cross", x, y, dim, true));
    HostTensor r{std::vector<double>(x.data.size()), x.shape};
    for (uint64_t j = 0; j < l.after; ++j) {
        for (uint64_t k = 0; k < l.before; ++k) {
            // i is the first component of a vector and s the distance to the next one. For shape
            // {3, 2} along dimension 1, s is 1 and the second vector occupies indices 3, 4 and 5.
            const uint64_t i = j * 3 * l.before + k, s = l.before;
            r.data[i] = x.data[i + s] * y.data[i + 2 * s] - x.data[i + 2 * s] * y.data[i + s];
            r.data[i + s] = x.data[i + 2 * s] * y.data[i] - x.data[i] * y.data[i + 2 * s];
            r.data[i + 2 * s] = x.data[i] * y.data[i + s] - x.data[i + s] * y.data[i];
        }
    }
    return store(std::move(r));
}

// Collects one diagonal into a column: a positive offset lies right of the main diagonal, a
// negative one below it. A diagonal wholly outside the matrix gives shape {0, 1}.
DeviceResult ThreadFakeProvider::diag_extract(const GpuTensorHandle& h, int64_t offset) {
    QV_CHECK(begin("diag_extract", handle_text(h) + " " + std::to_string(offset)));
    const HostTensor& x = buffers.at(h.buffer_id);
    const int64_t m = static_cast<int64_t>(rows_of(x.shape)), n = static_cast<int64_t>(cols_of(x.shape));
    std::vector<double> d;
    // Signed arithmetic is needed because the offset may be negative. Starting at row -offset
    // keeps the column i + offset at 0 or above. In a 3 by 3 matrix, offset 1 reads indices 3 and
    // 7, and offset -1 reads 1 and 5.
    for (int64_t i = std::max<int64_t>(0, -offset); i < m && i + offset < n; ++i) d.push_back(x.data[i + (i + offset) * m]);
    // The length must be taken before d is moved into the tensor, since the shape is evaluated
    // after the data.
    const uint64_t count = d.size();
    return store({std::move(d), {count, 1}});
}

// Turns a linear index into subscripts, first dimension fastest; offset is the inverse. For shape
// {2, 3}, index 5 becomes {1, 2}.
Shape ThreadFakeProvider::subscripts(uint64_t k, const Shape& shape) {
    Shape sub(shape.size());
    for (size_t d = 0; d < shape.size(); ++d) {
        // A zero extent yields subscript 0 and leaves k untouched, which avoids dividing by zero.
        sub[d] = shape[d] ? k % shape[d] : 0;
        k = shape[d] ? k / shape[d] : k;
    }
    return sub;
}

// Expects at least one subscript per dimension and doesn't check ranges. For shape {2, 3}, {1, 2}
// maps to 1 + 2 * 2 = 5.
uint64_t ThreadFakeProvider::offset(const Shape& sub, const Shape& shape) {
    uint64_t at = 0, stride = 1;
    for (size_t d = 0; d < shape.size(); ++d) {
        at += sub[d] * stride;
        stride *= shape[d];
    }
    return at;
}

// Zeroes the elements on one side of diagonal k in a copy, leaving the source buffer intact. The
// lower form keeps col - row <= k, the upper form col - row >= k, so diagonal k itself survives in
// both.
DeviceResult ThreadFakeProvider::triangle(const std::string& hook, const GpuTensorHandle& h, int64_t k, bool lower) {
    QV_CHECK(begin(hook, handle_text(h) + " " + std::to_string(k)));
    HostTensor r = buffers.at(h.buffer_id);
    const uint64_t rows = r.shape.empty() ? 1 : r.shape[0];
    const uint64_t cols = r.shape.size() < 2 ? 1 : r.shape[1];
    for (uint64_t i = 0; i < r.data.size(); ++i) {
        // The final modulo restarts the columns on each page, so higher-dimensional input is
        // handled page by page. With 2 rows and 3 columns, index 8 is row 0, column 1 of the
        // second page.
        const int64_t row = static_cast<int64_t>(i % rows), col = static_cast<int64_t>(i / rows % cols);
        if (lower ? col - row > k : col - row < k) r.data[i] = 0.0;
    }
    return store(std::move(r));
}

std::string ThreadFakeProvider::scan_text(size_t axis, bool reverse, bool omit_nan) {
    std::string arg = std::to_string(axis);
    if (reverse) arg += " reverse";
    if (omit_nan) arg += " omitnan";
    return arg;
}

// Running maximum or minimum along a 0-based axis, returning the values and their 1-based
// positions. For a maximum over {3, NaN, 5}, omitting NaN gives values 3, 3, 5 at positions 1, 1,
// 3; otherwise the values are 3, NaN, NaN at positions 1, 2, 2.
DevicePairResult ThreadFakeProvider::extremum_scan(const std::string& op, const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan, bool is_max) {
    QV_CHECK(begin(op, operands_text({h}, scan_text(axis, reverse, omit_nan))));
    HostTensor m = buffers.at(h.buffer_id);
    if (axis >= m.shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
    HostTensor idx{std::vector<double>(m.data.size()), m.shape};
    const uint64_t len = m.shape[axis], step = shape_strides(m.shape)[axis];
    const double nan = std::nan("");
    for (uint64_t start = 0; start < m.data.size(); ++start) {
        // start / step % len is the coordinate along the axis, so only elements at coordinate 0
        // open a lane. For shape {2, 3} and axis 1 the step is 2, and lanes start at indices 0 and
        // 1.
        if ((start / step) % len != 0) continue;
        // A NaN position means that no number has been accepted yet. Leading NaNs that are being
        // omitted therefore produce NaN in both outputs.
        double best = nan, pos = nan;
        bool stuck = false;
        for (uint64_t n = 0; n < len; ++n) {
            // A reverse scan changes only the visiting order. Positions still count from the start
            // of the axis.
            const uint64_t k = reverse ? len - 1 - n : n;
            const double x = m.data[start + step * k];
            // When NaN isn't omitted, the first one met fixes both the value and the position for
            // the rest of the lane.
            if (!stuck && std::isnan(x) && !omit_nan) {
                stuck = true;
                best = nan;
                pos = static_cast<double>(k + 1);
            } else if (!stuck && !std::isnan(x) && (std::isnan(pos) || (is_max ? x > best : x < best))) {
                best = x;
                pos = static_cast<double>(k + 1);
            }
            m.data[start + step * k] = best;
            idx.data[start + step * k] = pos;
        }
    }
    // Values are stored before indices, so they take the earlier buffer number; swapping the two
    // lines would change the numbers that later log entries show.
    GpuTensorHandle values = QV_TRY(store(std::move(m)));
    GpuTensorHandle indices = QV_TRY(store(std::move(idx)));
    return std::pair{values, indices};
}

// Reduces each lane to its extremum and the 1-based position of it. Ties keep the earliest
// position.
DevicePairResult ThreadFakeProvider::extremum_along(const std::string& op, const GpuTensorHandle& h, size_t axis, bool is_max) {
    QV_CHECK(begin(op, operands_text({h}, std::to_string(axis))));
    const HostTensor& in = buffers.at(h.buffer_id);
    if (axis >= in.shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
    Shape out_shape = in.shape;
    out_shape[axis] = 1;
    const uint64_t len = in.shape[axis], step = shape_strides(in.shape)[axis];
    HostTensor m{{}, out_shape}, idx{{}, out_shape};
    for (uint64_t start = 0; start < in.data.size(); ++start) {
        // Lane starts are met in ascending order, which is also the column-major order of the
        // collapsed result, so the outputs can simply be appended.
        if ((start / step) % len != 0) continue;
        double best = in.data[start], pos = 1;
        // A NaN replaces the current best and then ends the loop, so the first NaN wins: {4, NaN,
        // 9} gives NaN at position 2.
        for (uint64_t k = 1; k < len && !std::isnan(best); ++k) {
            const double x = in.data[start + step * k];
            if (std::isnan(x) || (is_max ? x > best : x < best)) best = x, pos = static_cast<double>(k + 1);
        }
        m.data.push_back(best);
        idx.data.push_back(pos);
    }
    GpuTensorHandle values = QV_TRY(store(std::move(m)));
    GpuTensorHandle indices = QV_TRY(store(std::move(idx)));
    return std::pair{values, indices};
}

// Adds the NaN flag to a log argument without a leading space when there is no other text.
std::string ThreadFakeProvider::flagged(std::string text, bool omit) {
    if (!omit) return text;
    return text.empty() ? "omitnan" : text + " omitnan";
}

// Running sum or product along an axis, written over a copy of the input. Kinds other than Prod
// are summed.
DeviceResult ThreadFakeProvider::scan(const std::string& op, const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan, Op kind) {
    QV_CHECK(begin(op, operands_text({h}, scan_text(axis, reverse, omit_nan))));
    HostTensor out = buffers.at(h.buffer_id);
    if (axis >= out.shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
    const std::vector<uint64_t> strides = shape_strides(out.shape);
    const uint64_t len = out.shape[axis], step = strides[axis];
    for (uint64_t start = 0; start < out.data.size(); ++start) {
        if ((start / step) % len != 0) continue;  // not the first element of a lane
        double acc = kind == Op::Prod ? 1.0 : 0.0;
        for (uint64_t n = 0; n < len; ++n) {
            // x refers to the output element itself, so it is read into acc before being
            // overwritten. A reverse scan accumulates from the far end.
            double& x = out.data[start + step * (reverse ? len - 1 - n : n)];
            if (std::isnan(x) && omit_nan) {
                // An omitted NaN shows the running value so far: a sum over {1, NaN, 2} gives 1,
                // 1, 3. At the front of a lane that is the neutral value, 0 for a sum or 1 for a
                // product.
                x = acc;
                continue;
            }
            acc = kind == Op::Prod ? acc * x : acc + x;
            x = acc;
        }
    }
    return store(std::move(out));
}

// Common entry step of the hooks. The call is logged before answer decides its outcome, so
// declined and failing calls show up in the log as well.
qv::Status<AccelError> ThreadFakeProvider::begin(const std::string& hook, const std::string& operands) {
    calls.push_back(operands.empty() ? hook : hook + " " + operands);
    return answer(hook);
}

// Decides whether a hook declines, fails or goes ahead. Declining is tested first, so a declined
// call doesn't use up a failure countdown.
qv::Status<AccelError> ThreadFakeProvider::answer(const std::string& hook) {
    if (declined.contains(hook)) return AccelProvider::decline(hook);
    auto it = fail_on.find(hook);
    if (it == fail_on.end()) return qv::Ok{};
    // A stored 0 makes every call fail, while a positive n fails only the nth call. With 2, the
    // first call passes, the second fails and removes the entry, and later calls pass.
    if (it->second != 0) {
        if (--it->second != 0) return qv::Ok{};
        fail_on.erase(it);
    }
    return qv::fail(AccelError{hook + " failed"});
}

// Trims the fixed six decimals of std::to_string: 2.5 comes out as "2.5" and 100 as "100". The
// decimal point stops the trimming from eating zeros of the integer part, and is then dropped if
// nothing follows it.
std::string ThreadFakeProvider::number_text(double x) {
    std::string s = std::to_string(x);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string ThreadFakeProvider::shape_text(std::span<const uint64_t> shape) {
    std::string line = "[";
    for (size_t k = 0; k < shape.size(); ++k) line += (k ? ", " : "") + std::to_string(shape[k]);
    return line + "]";
}

std::string ThreadFakeProvider::handle_text(const GpuTensorHandle& h) const {
    return "#" + std::to_string(number_of(h.buffer_id));
}

std::string ThreadFakeProvider::operands_text(std::initializer_list<GpuTensorHandle> operands,
                                              const std::string& arg) const {
    std::string line;
    for (const GpuTensorHandle& h : operands) line += (line.empty() ? "" : " ") + handle_text(h);
    return arg.empty() ? line : line + " " + arg;
}

// Files a result under a new buffer number, so kernels leave their input buffers in place.
DeviceResult ThreadFakeProvider::store(HostTensor t) {
    const uint64_t id = buffer_id(next_buffer++);
    // The shape is copied first because the tensor is moved into the map on the next line, while
    // the handle needs the shape too.
    Shape shape = t.shape;
    buffers[id] = std::move(t);
    return GpuTensorHandle{std::move(shape), 0, id};
}

qv::Failure<AccelError> ThreadFakeProvider::unknown(const GpuTensorHandle& h) const {
    return qv::fail(AccelError{"unknown buffer " + std::to_string(number_of(h.buffer_id))});
}

// Applies f to matching elements, a's value first. Only element counts are compared, not shapes,
// and the result takes the shape on a's handle.
DeviceResult ThreadFakeProvider::elem_op(const std::string& hook, const GpuTensorHandle& a, const GpuTensorHandle& b, const std::function<double(double, double)>& f) {
    QV_CHECK(begin(hook, operands_text({a, b}, "")));
    auto ia = buffers.find(a.buffer_id), ib = buffers.find(b.buffer_id);
    if (ia == buffers.end()) return unknown(a);
    if (ib == buffers.end()) return unknown(b);
    const HostTensor& x = ia->second;
    const HostTensor& y = ib->second;
    if (x.data.size() != y.data.size()) return qv::fail(AccelError{hook + ": operand sizes differ"});
    HostTensor out{std::vector<double>(x.data.size()), a.shape};
    for (size_t i = 0; i < x.data.size(); ++i) out.data[i] = f(x.data[i], y.data[i]);
    return store(std::move(out));
}

// The tensor element is the first argument of f and the scalar the second, so an operation with
// the scalar on the left has to swap them inside f.
DeviceResult ThreadFakeProvider::scalar_op(const std::string& hook, const GpuTensorHandle& h, double s, const std::function<double(double, double)>& f) {
    QV_CHECK(begin(hook, handle_text(h) + " " + number_text(s)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    HostTensor out{it->second.data, h.shape};
    for (double& x : out.data) x = f(x, s);
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::unary_op(const std::string& hook, const GpuTensorHandle& h, const std::function<double(double)>& f) {
    QV_CHECK(begin(hook, handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    HostTensor out{it->second.data, h.shape};
    for (double& x : out.data) x = f(x);
    return store(std::move(out));
}

// Doesn't log anything; hooks that use it call begin themselves. The data is built before the
// shape is moved, as braced initializers run left to right.
DeviceResult ThreadFakeProvider::constant(Shape shape, double value) {
    return store({std::vector<double>(element_count(shape), value), std::move(shape)});
}

DeviceResult ThreadFakeProvider::identity(Shape shape) {
    std::vector<double> data(element_count(shape), 0.0);
    const View2d v = view_2d(shape);
    for (uint64_t p = 0; p < v.pages; ++p) {
        // The smaller of rows and columns bounds the diagonal on each page, so rectangular shapes
        // work too.
        for (uint64_t j = 0; j < std::min(v.rows, v.cols); ++j) data[col_major_index(v, j, j, p)] = 1.0;
    }
    return store({std::move(data), std::move(shape)});
}

// Reduces over all axes by listing them for reduce, which does the logging. The rank is read
// first, so the handle must already name a stored buffer.
DeviceResult ThreadFakeProvider::whole(const std::string& op, const GpuTensorHandle& h, Op kind, const std::string& arg) {
    std::vector<size_t> axes(buffers.at(h.buffer_id).shape.size());
    for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
    return reduce(op, h, axes, kind, arg);
}

DeviceResult ThreadFakeProvider::along(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, Op kind) {
    return reduce(op, h, axes, kind, join(axes));
}

// Maps a linear input index to the slot of the reduced output that it feeds. With input {2, 3}
// reduced to {1, 3}, index 5 has coordinates 1 and 2; the first is dropped, giving slot 2. Input
// extents must be nonzero, which holds for callers looping over existing elements.
uint64_t ThreadFakeProvider::slot_of(const Shape& in, const Shape& out, uint64_t k) {
    const std::vector<uint64_t> out_strides = shape_strides(out);
    uint64_t rest = k, slot = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (out[i] != 1) slot += (rest % in[i]) * out_strides[i];
        rest /= in[i];
    }
    return slot;
}

// Standard deviation in a single pass, with a running mean and sum of squared deviations per
// output slot. For reduce_std the passed axes are replaced by all axes and left out of the log.
DeviceResult ThreadFakeProvider::deviation(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, uint8_t norm, uint8_t nan_mode) {
    std::string arg = op == "reduce_std" ? "" : join(axes) + " ";
    QV_CHECK(begin(op, operands_text({h}, arg + std::to_string(norm) + " " + std::to_string(nan_mode))));
    const HostTensor& in = buffers.at(h.buffer_id);
    if (op == "reduce_std") {
        axes.resize(in.shape.size());
        for (size_t i = 0; i < axes.size(); ++i) axes[i] = i;
    }
    Shape shape = in.shape;
    for (size_t a : axes) shape[a] = 1;
    const uint64_t slots = element_count(shape);
    std::vector<double> count(slots, 0.0), mean(slots, 0.0), m2(slots, 0.0), nan(slots, 0.0);
    for (uint64_t k = 0; k < in.data.size(); ++k) {
        const uint64_t s = slot_of(in.shape, shape, k);
        const double x = in.data[k];
        if (std::isnan(x)) {
            // With nan_mode 0 one NaN marks its whole slot; in other modes it is skipped and not
            // counted.
            nan[s] = nan_mode == 0 ? 1.0 : nan[s];
            continue;
        }
        count[s] += 1.0;
        // delta uses the mean before the update, while the sum of squares combines it with the
        // mean after, so these three lines can't be reordered. For 2 then 4, the mean goes 2, 3
        // and m2 goes 0, 2.
        const double delta = x - mean[s];
        mean[s] = delta / count[s] + mean[s];
        m2[s] = (x - mean[s]) * delta + m2[s];
    }
    std::vector<double> out(slots);
    for (uint64_t s = 0; s < slots; ++s) {
        // norm 1 divides by the count, other values by the count less one. For 2 and 4 that is 2 /
        // 2 = 1 or 2 / 1 = 2 before the root. A single element gives 0 rather than a division by
        // zero.
        const double q = norm == 1 ? m2[s] / count[s] : (count[s] == 1.0 ? 0.0 : m2[s] / (count[s] - 1.0));
        // A slot with no counted elements gives NaN. A negative quotient is clamped to 0 before
        // the root, but a NaN quotient is let through.
        out[s] = (nan[s] != 0.0 || count[s] == 0.0) ? std::nan("") : std::sqrt(q > 0.0 || std::isnan(q) ? q : 0.0);
    }
    return store({std::move(out), std::move(shape)});
}

DeviceResult ThreadFakeProvider::median(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes, const std::string& arg) {
    QV_CHECK(begin(op, operands_text({h}, arg)));
    const HostTensor& in = buffers.at(h.buffer_id);
    Shape shape = in.shape;
    for (size_t a : axes) shape[a] = 1;
    std::vector<std::vector<double>> slices(element_count(shape));
    // Gathers the elements of each output slot into a list of its own, using the same slot mapping
    // as reduce.
    for (uint64_t k = 0; k < in.data.size(); ++k) slices[slot_of(in.shape, shape, k)].push_back(in.data[k]);
    std::vector<double> out;
    for (std::vector<double>& v : slices) {
        std::sort(v.begin(), v.end());
        const bool nan = v.empty() || std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
        const size_t m = v.size() / 2;
        // An even count averages the two middle values, halving each before adding so that large
        // values don't overflow. For {1, 2, 3, 10}, m is 2 and the result is 1 + 1.5 = 2.5.
        out.push_back(nan ? std::nan("") : v.size() % 2 ? v[m] : v[m - 1] * 0.5 + v[m] * 0.5);
    }
    return store({std::move(out), std::move(shape)});
}

// Folds each input element into the output slot it maps to, then scales for a mean. Axes are
// 0-based, and a repeated axis is harmless because its extent is just set to 1 again.
DeviceResult ThreadFakeProvider::reduce(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes, Op kind, const std::string& arg) {
    QV_CHECK(begin(op, operands_text({h}, arg)));
    const HostTensor& in = buffers.at(h.buffer_id);
    Shape shape = in.shape;
    for (size_t a : axes) {
        if (a >= shape.size()) return qv::fail(AccelError{op + ": axis out of range"});
        shape[a] = 1;
    }
    const uint64_t slots = element_count(shape);
    // Product and All start from 1 and the others from 0, which is also what a slot without
    // elements returns, except for a mean.
    std::vector<double> acc(slots, kind == Op::Prod || kind == Op::All ? 1.0 : 0.0);
    for (uint64_t k = 0; k < in.data.size(); ++k) {
        const uint64_t slot = slot_of(in.shape, shape, k);
        const double v = in.data[k];
        switch (kind) {
            case Op::Prod: acc[slot] *= v; break;
            // NaN compares unequal to zero, so it counts as nonzero for Nnz, All and Any; AnyOmit
            // is the one that filters it out.
            case Op::Nnz: acc[slot] += v != 0.0 ? 1.0 : 0.0; break;
            case Op::All: acc[slot] = acc[slot] != 0.0 && v != 0.0 ? 1.0 : 0.0; break;
            case Op::Any: acc[slot] = acc[slot] != 0.0 || v != 0.0 ? 1.0 : 0.0; break;
            case Op::AnyOmit: acc[slot] = acc[slot] != 0.0 || (v != 0.0 && !std::isnan(v)) ? 1.0 : 0.0; break;
            // Covers both plain sums and means; a mean is divided after the loop.
            default: acc[slot] += v;
        }
    }
    if (kind == Op::Mean && slots) {
        // Every slot receives the same number of elements, so one division gives the count: 6
        // elements in 3 slots means 2 each. With slots but no elements this becomes 0 / 0, hence
        // NaN.
        const double n = static_cast<double>(in.data.size() / slots);
        for (double& x : acc) x /= n;
    }
    return store({std::move(acc), std::move(shape)});
}

// --- Fourier and signal hooks.

DeviceResult ThreadFakeProvider::dft_along(const std::string& hook, const GpuTensorHandle& h,
                                           std::optional<uint64_t> length, size_t dim, bool inverse) {
    QV_CHECK(begin(hook, operands_text({h}, (length ? std::to_string(*length) : "-") + " " + std::to_string(dim))));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    const HostTensor& in = it->second;
    Shape shape = in.shape;
    // A dimension past the rank is treated as having extent 1, so the shape is padded with ones up
    // to it.
    if (shape.size() <= dim) shape.resize(dim + 1, 1);
    const uint64_t extent = shape[dim], n = length.value_or(extent);
    uint64_t inner = 1, outer = 1;
    // inner collects the extents before dim and outer those after it, with dim itself skipped. For
    // {2, 3, 4} and dim 1, inner is 2 and outer is 4.
    for (size_t k = 0; k < shape.size(); ++k) (k < dim ? inner : outer) *= k == dim ? 1 : shape[k];
    const auto element = [&](uint64_t i) {
        return in.complex ? std::complex<double>(in.data[2 * i], in.data[2 * i + 1]) : std::complex<double>(in.data[i]);
    };
    // Only now may the extent change, because reading the input still relies on the old one kept
    // in extent.
    shape[dim] = n;
    HostTensor out{std::vector<double>(2 * n * inner * outer), shape, true};
    const double sign = inverse ? 1.0 : -1.0;
    for (uint64_t o = 0; o < outer; ++o)
        for (uint64_t i = 0; i < inner; ++i)
            for (uint64_t k = 0; k < n; ++k) {
                std::complex<double> acc;
                // A length shorter than the input cuts it off; a longer one behaves as zero
                // padding, since the missing terms would add nothing.
                for (uint64_t j = 0; j < std::min(n, extent); ++j)
                    acc += element(o * extent * inner + i + j * inner) *
                           std::polar(1.0, sign * 2 * M_PI * static_cast<double>(j * k % n) / static_cast<double>(n));
                // Only the inverse is scaled by 1 / n, so a forward and an inverse transform of
                // equal length give back the input up to rounding.
                if (inverse) acc /= static_cast<double>(n);
                const uint64_t p = o * n * inner + i + k * inner;
                out.data[2 * p] = acc.real();
                out.data[2 * p + 1] = acc.imag();
            }
    return store(std::move(out));
}

DeviceResult ThreadFakeProvider::fft_dim(const GpuTensorHandle& h, std::optional<uint64_t> length, size_t dim) {
    return dft_along("fft_dim", h, length, dim, false);
}

DeviceResult ThreadFakeProvider::ifft_dim(const GpuTensorHandle& h, std::optional<uint64_t> length, size_t dim) {
    return dft_along("ifft_dim", h, length, dim, true);
}

DeviceResult ThreadFakeProvider::fft_extract_real(const GpuTensorHandle& h) {
    QV_CHECK(begin("fft_extract_real", handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    HostTensor out{{}, it->second.shape};
    // Complex data is interleaved, so every second number is a real part; real data is copied
    // whole.
    const size_t step = it->second.complex ? 2 : 1;
    for (size_t i = 0; i < it->second.data.size(); i += step) out.data.push_back(it->second.data[i]);
    return store(std::move(out));
}

// A declined call goes to the base class implementation instead of through answer. That path
// bypasses begin, so the call has to be logged here.
DeviceResult ThreadFakeProvider::unary_sinc(const GpuTensorHandle& h) {
    if (declined.contains("unary_sinc")) {
        calls.push_back("unary_sinc " + handle_text(h));
        return AccelProvider::unary_sinc(h);
    }
    // Zero gets its limit value 1, because the formula would divide zero by zero.
    return unary_op("unary_sinc", h, [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); });
}

// Computes the full convolution first and then cuts out the requested part. Both operands are read
// as flat vectors; column only sets the orientation of the result.
DeviceResult ThreadFakeProvider::conv1d(const GpuTensorHandle& signal, const GpuTensorHandle& kernel, bool column,
                                        uint8_t shape) {
    QV_CHECK(begin("conv1d", operands_text({signal, kernel}, (column ? "column " : "row ") + std::to_string(shape))));
    auto ia = buffers.find(signal.buffer_id), ib = buffers.find(kernel.buffer_id);
    if (ia == buffers.end()) return unknown(signal);
    if (ib == buffers.end()) return unknown(kernel);
    const std::vector<double>&a = ia->second.data, &b = ib->second.data;
    std::vector<double> full(a.size() + b.size() - 1);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) full[i + j] += a[i] * b[j];
    size_t start = 0, count = full.size();
    // Shape 1 keeps a centred part as long as the signal, and shape 2 only positions where the
    // kernel overlaps it fully. Signal length 5 and kernel length 3 give 7 full values: shape 1
    // keeps 5 from index 1, shape 2 keeps 3 from index 2.
    if (shape == 1) start = (b.size() - 1) / 2, count = a.size();
    if (shape == 2) start = b.size() - 1, count = a.size() + 1 - b.size();
    std::vector<double> kept(full.begin() + static_cast<ptrdiff_t>(start),
                             full.begin() + static_cast<ptrdiff_t>(start + count));
    return store({std::move(kept), column ? Shape{count, 1} : Shape{1, count}});
}

DeviceResult ThreadFakeProvider::conv2d(const GpuTensorHandle& input, const GpuTensorHandle& kernel, uint8_t shape) {
    QV_CHECK(begin("conv2d", operands_text({input, kernel}, std::to_string(shape))));
    auto ix = buffers.find(input.buffer_id), ik = buffers.find(kernel.buffer_id);
    if (ix == buffers.end()) return unknown(input);
    if (ik == buffers.end()) return unknown(kernel);
    const HostTensor &x = ix->second, &k = ik->second;
    // Columns come from the element count, so dimensions past the second are folded into them. The
    // maximum avoids dividing by a zero row count.
    const uint64_t xr = x.shape[0], xc = x.data.size() / std::max<uint64_t>(xr, 1);
    const uint64_t kr = k.shape[0], kc = k.data.size() / std::max<uint64_t>(kr, 1);
    const uint64_t fr = xr + kr - 1, fc = xc + kc - 1;
    std::vector<double> full(fr * fc);
    for (uint64_t l = 0; l < xc; ++l)
        for (uint64_t t = 0; t < xr; ++t)
            for (uint64_t i = 0; i < kc; ++i)
                for (uint64_t q = 0; q < kr; ++q) full[(t + q) + (l + i) * fr] += x.data[t + l * xr] * k.data[q + i * kr];
    uint64_t r0 = 0, c0 = 0, rows = fr, cols = fc;
    // The same cuts as in conv1d, applied to rows and columns separately. A 5 by 5 input with a 3
    // by 3 kernel gives a 7 by 7 full result; shape 1 keeps 5 by 5 from (1, 1), shape 2 keeps 3 by
    // 3 from (2, 2).
    if (shape == 1) r0 = (kr - 1) / 2, c0 = (kc - 1) / 2, rows = xr, cols = xc;
    if (shape == 2) r0 = kr - 1, c0 = kc - 1, rows = xr + 1 - kr, cols = xc + 1 - kc;
    std::vector<double> kept;
    for (uint64_t c = 0; c < cols; ++c)
        for (uint64_t r = 0; r < rows; ++r) kept.push_back(full[(r0 + r) + (c0 + c) * fr]);
    return store({std::move(kept), Shape{rows, cols}});
}

// Returns all ones instead of real filter coefficients. sigma and alpha reach only the log, so a
// test can check what was requested but not the filter values.
DeviceResult ThreadFakeProvider::fspecial(const FspecialRequest& request) {
    QV_CHECK(begin("fspecial", std::to_string(request.kind) + " " + std::to_string(request.rows) + " " +
                                   std::to_string(request.cols) + " sigma=" + number_text(request.sigma) +
                                   " alpha=" + number_text(request.alpha)));
    // Only these two kinds use the requested size; the rest come back as 3 by 3.
    const bool sized = request.kind == 0 || request.kind == 2;
    return constant(sized ? Shape{request.rows, request.cols} : Shape{3, 3}, 1.0);
}

// Does no filtering: the result is a copy of the image in a new buffer. The kernel and the options
// appear only in the log, and the kernel's buffer isn't looked up.
DeviceResult ThreadFakeProvider::imfilter(const GpuTensorHandle& image, const GpuTensorHandle& kernel,
                                          const ImfilterOptions& options) {
    QV_CHECK(begin("imfilter", operands_text({image, kernel}, "fill=" + number_text(options.fill_value) +
                                                                  " pad=" + std::to_string(int(options.padding)) +
                                                                  " shape=" + std::to_string(int(options.output_shape)) +
                                                                  " mode=" + std::to_string(int(options.filter_mode)))));
    auto it = buffers.find(image.buffer_id);
    if (it == buffers.end()) return unknown(image);
    return store(it->second);
}

// Does no filtering either: the output is a copy of x. The coefficients matter only for their
// lengths, and the initial state only for the log, where a dash marks its absence.
qv::Result<IirFilterResult, AccelError> ThreadFakeProvider::iir_filter(const GpuTensorHandle& b,
                                                                      const GpuTensorHandle& a,
                                                                      const GpuTensorHandle& x,
                                                                      const IirFilterOptions& options) {
    const std::string zi = options.zi ? "zi=" + handle_text(*options.zi) : "zi=-";
    QV_CHECK(begin("iir_filter", operands_text({b, a, x}, zi + " dim=" + std::to_string(options.dim))));
    auto ib = buffers.find(b.buffer_id), ia = buffers.find(a.buffer_id), ix = buffers.find(x.buffer_id);
    if (ib == buffers.end()) return unknown(b);
    if (ia == buffers.end()) return unknown(a);
    if (ix == buffers.end()) return unknown(x);
    const uint64_t order = std::max(ib->second.data.size(), ia->second.data.size());
    IirFilterResult r{.output = QV_TRY(store(ix->second)), .final_state = std::nullopt};
    // The final state is produced only when the iir_final_state switch is on, and takes a buffer
    // number after the output's. Coefficient lengths 3 and 2 give order 3 and a state of shape {2,
    // 1}, filled with zeros.
    if (iir_final_state) r.final_state = QV_TRY(constant(Shape{order - 1, 1}, 0.0));
    return r;
}

// Shared body of the three window hooks. It returns a column of n ones for all of them, so the
// hook name and the periodic flag make a difference only in the log and in how answer responds.
DeviceResult ThreadFakeProvider::window(const std::string& hook, uint64_t n, bool periodic) {
    QV_CHECK(begin(hook, std::to_string(n) + (periodic ? " periodic" : " symmetric")));
    return constant(Shape{n, 1}, 1.0);
}

DeviceResult ThreadFakeProvider::hann_window(uint64_t n, bool periodic) { return window("hann_window", n, periodic); }

DeviceResult ThreadFakeProvider::hamming_window(uint64_t n, bool periodic) {
    return window("hamming_window", n, periodic);
}

DeviceResult ThreadFakeProvider::blackman_window(uint64_t n, bool periodic) {
    return window("blackman_window", n, periodic);
}

}  // namespace marvex_runtime::testing
