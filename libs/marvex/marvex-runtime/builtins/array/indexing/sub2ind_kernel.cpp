// sub2ind's folding of subscripts into linear indices.
#include <cmath>

#include "marvex/marvex-runtime/builtins/array/indexing/sub2ind.hpp"

namespace marvex_runtime::builtins::array::indexing::sub2ind {

RuntimeError error(Row row, std::string text) {
    return kErrors.message(std::move(text), kRows[row].identifier);
}

namespace {

// A subscript's whole value r in [1, extent]; the failure for dimension k (0-based) otherwise.
qv::Result<uint64_t, RuntimeError> subscript(double x, uint64_t extent, size_t k) {
    const double r = std::round(x);
    if (!std::isfinite(x) || std::fabs(r - x) > 2.220446049250313e-16 || r < 1) {
        return qv::fail(error(kInvalid, "Subscript indices must either be real positive integers or logicals."));
    }
    if (r > static_cast<double>(extent)) {
        static constexpr std::string_view kWhat[] = {"rows", "columns", "pages"};
        if (k >= 3) return qv::fail(error(kBounds, "Index exceeds array dimensions."));
        return qv::fail(error(kBounds, "Index exceeds the number of " + std::string(kWhat[k]) + " in dimension " +
                                           std::to_string(k + 1) + "."));
    }
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Position by position, the first failing subscript decides: the exact rule.
qv::Status<RuntimeError> linear_indices_exact(const std::vector<Tensor>& subs, const common::SizeVector& sizes,
                                              const std::vector<uint64_t>& strides, std::span<double> out) {
    for (uint64_t p = 0; p < out.size(); ++p) {
        uint64_t offset = 0;
        for (size_t k = 0; k < subs.size(); ++k) {
            const Tensor& s = subs[k];
            const uint64_t r = QV_TRY(subscript(s.data[s.data.size() == 1 ? 0 : p], sizes[k], k));
            uint64_t step = 0;
            if (__builtin_mul_overflow(r - 1, strides[k], &step) || __builtin_add_overflow(offset, step, &offset)) {
                return qv::fail(error(kBounds, "Index exceeds array dimensions."));
            }
        }
        out[p] = static_cast<double>(offset + 1);
    }
    return qv::Ok{};
}

// One subscript column folded into the indices: o[p] (1 for the first) + (x[p] - 1) * stride. Its
// bit is set when a subscript is not a whole number within [1, extent].
template <bool kFirst, bool kScalar>
uint64_t fold_subscripts(const double* x, double* o, size_t n, double extent, double stride) {
    // Adding and taking away 2^52 rounds a number below 2^52 to a whole one.
    constexpr double kRound = 4503599627370496.0;
    uint64_t bad = 0;
    for (size_t p = 0; p < n; ++p) {
        const double v = x[kScalar ? 0 : p];
        double c = v >= 1.0 ? v : 1.0;  // NaN becomes 1 and then differs from v
        c = c <= extent ? c : extent;
        bad |= static_cast<uint64_t>((c != v) | (((c + kRound) - kRound) != c));
        o[p] = (kFirst ? 1.0 : o[p]) + (c - 1.0) * stride;
    }
    return bad;
}

// Dimension by dimension over whole columns, without branches; false when a subscript needs the
// exact rule's verdict.
bool linear_indices_fast(const std::vector<Tensor>& subs, const common::SizeVector& sizes,
                         const std::vector<uint64_t>& strides, std::span<double> out) {
    for (size_t k = 0; k < subs.size(); ++k) {
        const double extent = static_cast<double>(sizes[k]), stride = static_cast<double>(strides[k]);
        const double* x = subs[k].data.data();
        const bool scalar = subs[k].data.size() == 1;
        const uint64_t bad = k == 0
                                 ? (scalar ? fold_subscripts<true, true>(x, out.data(), out.size(), extent, stride)
                                           : fold_subscripts<true, false>(x, out.data(), out.size(), extent, stride))
                                 : (scalar ? fold_subscripts<false, true>(x, out.data(), out.size(), extent, stride)
                                           : fold_subscripts<false, false>(x, out.data(), out.size(), extent, stride));
        if (bad) return false;
    }
    return true;
}

}  // namespace

qv::Status<RuntimeError> linear_indices(const std::vector<Tensor>& subs, const common::SizeVector& sizes,
                                        const std::vector<uint64_t>& strides, std::span<double> out) {
    const bool exact_in_doubles = marvex_builtins::element_count(sizes) <= (uint64_t{1} << 53);
    if (!exact_in_doubles || !linear_indices_fast(subs, sizes, strides, out)) {
        QV_CHECK(linear_indices_exact(subs, sizes, strides, out));
    }
    return qv::Ok{};
}

}  // namespace marvex_runtime::builtins::array::indexing::sub2ind
