// Covariance and correlation kernels. The full matrices accumulate every pair's centred products
// over blocks of rows held row-major, so each row updates all pairs at once while every pair
// still sums its rows in ascending order.
#include "marvex/marvex-runtime/builtins/stats/summary/covariance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marvex_runtime::builtins::stats::summary {

namespace {

using marvex_builtins::Type;

// Computes covariance and correlation matrices from column-major observations, and filters out
// rows with non-finite values. covariance_matrix and correlation_matrix share one route:
// column_means marks unusable columns with NaN, finite_columns lists the others, and
// centred_products sums the products for all listed pairs. The pairwise functions choose the rows
// afresh for each pair through pair_rows. Result matrices start as NaN and entries are filled in
// where they can be computed, so early returns and skipped columns leave NaN behind.
// cov_result_type works on argument types alone and predicts the shape of the result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rows handled per block in centred_products; its scratch buffers hold this many rows however long
// the data is.
constexpr uint64_t kBlock = 256;

double at(const ObservationMatrix& m, uint64_t r, uint64_t c) { return m.data[r + c * m.rows]; }

// Means of the columns, NaN for a column holding NaN or Inf: plain, or weighted by w with total s.
// One pass: a column's sum is finite exactly when its values are and the sum does not overflow; an
// overflowing column gives NaN in every entry it enters either way.
std::vector<double> column_means(const ObservationMatrix& m, const double* w, double s) {
    // Needs at least one row, and a positive s when weighted; the callers return before this point
    // otherwise.
    std::vector<double> mean(m.cols, kNaN);
    for (uint64_t c = 0; c < m.cols; ++c) {
        const double* x = m.data.data() + c * m.rows;
        double sum = 0;
        if (w) {
            bool finite = true;
            for (uint64_t r = 0; r < m.rows; ++r) {
                sum += x[r] * w[r];
                // Tests the value and not the product, so NaN or Inf rules a column out even in a
                // row of weight zero.
                finite = finite && std::isfinite(x[r]);
            }
            if (finite) mean[c] = sum / s;
        } else {
            for (uint64_t r = 0; r < m.rows; ++r) sum += x[r];
            if (std::isfinite(sum)) mean[c] = sum / static_cast<double>(m.rows);
        }
    }
    return mean;
}

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

// S(a, b) = sum over rows of (x_b - mean_b) * (w * (x_a - mean_a)) for the listed columns, rows of
// zero weight skipped; g-by-g row-major, read at a <= b. Each entry is its own sum in row order;
// a block of rows is held row-major and each row updates all entries at once.
std::vector<double> centred_products(const ObservationMatrix& m, std::span<const uint64_t> cols,
                                     std::span<const double> mean, const double* w) {
    // g counts the listed columns, so results are indexed by position in cols while mean is
    // indexed by the original column. Callers map positions back through cols.
    const uint64_t g = cols.size();
    // The second scratch buffer, for weighted deviations, is needed only when there are weights.
    std::vector<double> acc(g * g, 0.0), d(kBlock * g), dw(w ? kBlock * g : 0);
    std::vector<uint64_t> used_rows(kBlock);
    for (uint64_t r0 = 0; r0 < m.rows; r0 += kBlock) {
        const uint64_t r1 = std::min(m.rows, r0 + kBlock);
        uint64_t used = 0;
        for (uint64_t r = r0; r < r1; ++r) {
            // Without weights each row of the block is listed, so used equals r1 - r0. The
            // unweighted loop below relies on that when it reads x[r0 + u] directly.
            if (!w || w[r] != 0) used_rows[used++] = r;
        }
        // Transposes the block: values are read down each column and stored so that the g
        // deviations of one row lie side by side.
        for (uint64_t k = 0; k < g; ++k) {
            const double* x = m.data.data() + cols[k] * m.rows;
            const double mu = mean[cols[k]];
            if (w) {
                for (uint64_t u = 0; u < used; ++u) {
                    const double v = x[used_rows[u]] - mu;
                    d[u * g + k] = v;
                    dw[u * g + k] = w[used_rows[u]] * v;
                }
            } else {
                for (uint64_t u = 0; u < used; ++u) d[u * g + k] = x[r0 + u] - mu;
            }
        }
        // The weight enters through one factor only. If both held it, each product would be
        // weighted twice.
        const double* left = w ? dw.data() : d.data();
        for (uint64_t u = 0; u < used; ++u) {
            const double* row = d.data() + u * g;
            const double* lrow = left + u * g;
            for (uint64_t a = 0; a < g; ++a) {
                const double la = lrow[a];
                double* out = acc.data() + a * g;
                // Fills the whole row of the result, including b < a. With weights the two halves
                // can differ in the last bit, because the weight is multiplied into a different
                // factor, so callers read the upper half and mirror it.
                for (uint64_t b = 0; b < g; ++b) out[b] += row[b] * la;
            }
        }
    }
    return acc;
}

#pragma GCC pop_options

// On the diagonal both writes hit the same cell, so i == j is fine.
void set_symmetric(std::vector<double>& c, uint64_t m, uint64_t i, uint64_t j, double v) {
    c[i + j * m] = v;
    c[j + i * m] = v;
}

// Rounding can push a variance of zero slightly below it: -1e-13 becomes 0. Larger negative
// values, NaN and Inf pass through unchanged.
double clamp_diagonal(double v) { return std::isfinite(v) && v < 0 && v > -1e-12 ? 0.0 : v; }

// Removes rounding noise only: 1.0000000000000002 becomes 1, but 1.1 is returned as it is and
// stays visible. NaN fails both tests and passes through.
double clamp_unit(double r) {
    if (r > 1 && r - 1 < 1e-12) return 1;
    if (r < -1 && -1 - r < 1e-12) return -1;
    return r;
}

// Also drops a column of finite values whose sum overflowed, since its mean is not finite. The
// indexes come out ascending, so a <= b in the compact matrix is the upper half of the full one
// too.
std::vector<uint64_t> finite_columns(std::span<const double> mean) {
    std::vector<uint64_t> cols;
    for (uint64_t c = 0; c < mean.size(); ++c) {
        if (std::isfinite(mean[c])) cols.push_back(c);
    }
    return cols;
}

Built<Tensor> square(std::vector<double> c, uint64_t m) { return marvex_builtins::make_tensor(std::move(c), {m, m}); }

// The rows of columns i and j (and weights) where both are finite.
struct PairRows {
    std::vector<double> xi, xj, w;
};
// Called with i == j it selects the finite rows of a single column, which gives the variance case.
// p.w stays empty when there are no weights.
PairRows pair_rows(const ObservationMatrix& m, uint64_t i, uint64_t j, const double* w) {
    PairRows p;
    for (uint64_t r = 0; r < m.rows; ++r) {
        const double a = at(m, r, i), b = at(m, r, j);
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        p.xi.push_back(a);
        p.xj.push_back(b);
        if (w) p.w.push_back(w[r]);
    }
    return p;
}

double sum_of(std::span<const double> v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

}  // namespace

// No columns give a 0-by-0 result; too little data gives a p-by-p matrix of NaN.
Built<Tensor> covariance_matrix(const ObservationMatrix& m, const CovWeighting& wt) {
    const uint64_t p = m.cols;
    if (p == 0) return marvex_builtins::make_tensor({}, {0, 0});
    std::vector<double> c(p * p, kNaN);
    const double* w = wt.weights ? wt.weights->data() : nullptr;
    double divisor = 0, total = 0;
    if (w) {
        if (m.rows == 0) return square(std::move(c), p);
        total = sum_of(*wt.weights);
        // Weights act as repeat counts, so the divisor is their total minus one, and a total of 1
        // or less leaves nothing to divide by. The biased flag is not read in this branch.
        if (total <= 1) return square(std::move(c), p);
        divisor = total - 1;
    } else {
        divisor = wt.biased ? static_cast<double>(m.rows) : static_cast<double>(m.rows) - 1;
        // One observation gives NaN when unbiased, the divisor being 0, but a variance of 0 when
        // biased, the divisor being 1. No observations give NaN in both cases.
        if (divisor <= 0) return square(std::move(c), p);
    }
    const std::vector<double> mean = column_means(m, w, total);
    const std::vector<uint64_t> cols = finite_columns(mean);
    const std::vector<double> s = centred_products(m, cols, mean, w);
    const uint64_t g = cols.size();
    for (uint64_t a = 0; a < g; ++a) {
        for (uint64_t b = a; b < g; ++b) {
            const double v = s[a * g + b] / divisor;
            // Only variances are clamped, since a covariance may rightly be negative. Columns
            // missing from cols are never written and keep their NaN.
            set_symmetric(c, p, cols[a], cols[b], a == b ? clamp_diagonal(v) : v);
        }
    }
    return square(std::move(c), p);
}

// Drops a row if any of its columns is NaN or Inf. Both arguments are taken by value, so they can
// be handed straight back when nothing is dropped.
std::pair<ObservationMatrix, std::optional<std::vector<double>>> omit_nonfinite_rows(
    ObservationMatrix m, std::optional<std::vector<double>> weights) {
    if (m.rows == 0) return {std::move(m), std::move(weights)};
    std::vector<uint8_t> keep(m.rows, 1);
    uint64_t kept = m.rows;
    // Walks column by column to follow the storage order. The keep test comes first so that a row
    // with several bad values lowers kept only once.
    for (uint64_t c = 0; c < m.cols; ++c) {
        for (uint64_t r = 0; r < m.rows; ++r) {
            if (keep[r] && !std::isfinite(at(m, r, c))) {
                keep[r] = 0;
                --kept;
            }
        }
    }
    if (kept == m.rows) return {std::move(m), std::move(weights)};
    std::vector<double> data;
    data.reserve(kept * m.cols);
    // The same column order again, so the shortened data is column-major with kept rows per
    // column. If no rows remain, the column count is still kept and the result becomes a matrix of
    // NaN.
    for (uint64_t c = 0; c < m.cols; ++c) {
        for (uint64_t r = 0; r < m.rows; ++r) {
            if (keep[r]) data.push_back(at(m, r, c));
        }
    }
    ObservationMatrix out{std::move(data), kept, m.cols};
    std::optional<std::vector<double>> w;
    if (weights) {
        w.emplace();
        for (uint64_t r = 0; r < m.rows; ++r) {
            if (keep[r]) w->push_back((*weights)[r]);
        }
    }
    return {std::move(out), std::move(w)};
}

// Covariance of one pair over the rows where both columns are finite. Means and divisor come from
// those rows alone, so entries of one matrix may rest on different rows.
double pairwise_covariance(const ObservationMatrix& m, uint64_t i, uint64_t j, const CovWeighting& wt) {
    const double* w = wt.weights ? wt.weights->data() : nullptr;
    const PairRows p = pair_rows(m, i, j, w);
    const size_t k = p.xi.size();
    if (k == 0) return kNaN;
    double sum = 0;
    if (w) {
        const double s = sum_of(p.w);
        // Tests the weights of the remaining rows: a total that was large enough for the full data
        // may fall to 1 or less here.
        if (s <= 1) return kNaN;
        double sa = 0, sb = 0;
        for (size_t r = 0; r < k; ++r) sa += p.xi[r] * p.w[r];
        for (size_t r = 0; r < k; ++r) sb += p.w[r] * p.xj[r];
        const double a = sa / s, b = sb / s;
        // Groups the factors as centred_products does, with the weight multiplied into the first
        // column's deviation.
        for (size_t r = 0; r < k; ++r) sum += (p.xj[r] - b) * ((p.xi[r] - a) * p.w[r]);
        return sum / (s - 1);
    }
    // With one shared row the unbiased divisor is 0 and the entry is NaN; the biased divisor is 1
    // and the entry is 0.
    const double e = wt.biased ? static_cast<double>(k) : static_cast<double>(k) - 1;
    if (e <= 0) return kNaN;
    const double a = sum_of(p.xi) / static_cast<double>(k), b = sum_of(p.xj) / static_cast<double>(k);
    for (size_t r = 0; r < k; ++r) sum += (p.xj[r] - b) * (p.xi[r] - a);
    return sum / e;
}

Built<Tensor> pairwise_covariance_matrix(const ObservationMatrix& m, const CovWeighting& w) {
    const uint64_t p = m.cols;
    if (p == 0) return marvex_builtins::make_tensor({}, {0, 0});
    std::vector<double> c(p * p, kNaN);
    for (uint64_t i = 0; i < p; ++i) {
        // The diagonal uses each column's own finite rows, so for [1 1; 2 NaN; 3 2] the first
        // variance takes three rows and the covariance beside it two.
        c[i + i * p] = clamp_diagonal(pairwise_covariance(m, i, i, w));
        for (uint64_t j = i + 1; j < p; ++j) set_symmetric(c, p, i, j, pairwise_covariance(m, i, j, w));
    }
    return square(std::move(c), p);
}

// Builds on the same sums as covariance_matrix, without weights. A constant column has variance 0
// and gives NaN, on the diagonal as well.
Built<Tensor> correlation_matrix(const ObservationMatrix& m, bool biased) {
    const uint64_t p = m.cols;
    if (p == 0) return marvex_builtins::make_tensor({}, {0, 0});
    std::vector<double> r(p * p, kNaN);
    const double c = static_cast<double>(m.rows) - (biased ? 0 : 1);
    if (m.rows == 0 || c <= 0) return square(std::move(r), p);
    const std::vector<double> mean = column_means(m, nullptr, 0);
    const std::vector<uint64_t> cols = finite_columns(mean);
    const std::vector<double> s = centred_products(m, cols, mean, nullptr);
    const uint64_t g = cols.size();
    for (uint64_t a = 0; a < g; ++a) {
        const double va = s[a * g + a] / c;
        r[cols[a] * (p + 1)] = va > 0 ? 1.0 : kNaN;
        for (uint64_t b = a + 1; b < g; ++b) {
            const double vb = s[b * g + b] / c;
            double v = kNaN;
            // Both variances must be finite and positive, or the division would yield Inf or a
            // meaningless number.
            if (std::isfinite(va) && va > 0 && std::isfinite(vb) && vb > 0)
                v = clamp_unit((s[a * g + b] / c) / (std::sqrt(va) * std::sqrt(vb)));
            set_symmetric(r, p, cols[a], cols[b], v);
        }
    }
    return square(std::move(r), p);
}

// Correlation with rows chosen per pair. Unlike pairwise_covariance it also needs both variances
// over the shared rows, so the three sums are gathered in one loop.
Built<Tensor> pairwise_correlation(const ObservationMatrix& m, bool biased) {
    const uint64_t p = m.cols;
    if (p == 0) return marvex_builtins::make_tensor({}, {0, 0});
    std::vector<double> r(p * p, kNaN);
    for (uint64_t i = 0; i < p; ++i) {
        // Set without looking at the data, so even a matrix with no rows has ones on its diagonal,
        // unlike in correlation_matrix.
        r[i * (p + 1)] = 1;
        for (uint64_t j = i + 1; j < p; ++j) {
            const PairRows q = pair_rows(m, i, j, nullptr);
            const size_t k = q.xi.size();
            const double c = static_cast<double>(k) - (biased ? 0 : 1);
            // Leaves the pair at its initial NaN; the same holds for the variance test below.
            if (k == 0 || c <= 0) continue;
            const double a = sum_of(q.xi) / static_cast<double>(k), b = sum_of(q.xj) / static_cast<double>(k);
            double sxy = 0, sxx = 0, syy = 0;
            for (size_t t = 0; t < k; ++t) {
                const double dx = q.xi[t] - a, dy = q.xj[t] - b;
                sxy += dx * dy;
                sxx += dx * dx;
                syy += dy * dy;
            }
            const double vx = sxx / c, vy = syy / c;
            if (!(std::isfinite(vx) && vx > 0 && std::isfinite(vy) && vy > 0)) continue;
            set_symmetric(r, p, i, j, clamp_unit((sxy / c) / (std::sqrt(vx) * std::sqrt(vy))));
        }
    }
    return square(std::move(r), p);
}

// Passes a copy of m, so the caller's matrix is left unchanged.
ObservationMatrix complete_rows(const ObservationMatrix& m) { return omit_nonfinite_rows(m, std::nullopt).first; }

// How many variables an argument of this type adds; an empty result means the count is not known
// from the type.
std::optional<uint64_t> variable_count_of_type(const Type& t) {
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return 1;
        case Type::Kind::Tensor:
        case Type::Kind::Logical: {
            const auto& shape = t.kind() == Type::Kind::Tensor ? t.get_if<Type::Tensor>()->shape
                                                               : t.get_if<Type::Logical>()->shape;
            if (!shape) return std::nullopt;
            if (shape->size() < 2) return 1;
            // A known single row is one variable, matching the way a row vector is read as a
            // column at run time.
            if ((*shape)[0] == std::optional<uint64_t>(1)) return 1;
            return (*shape)[1];
        }
        default: return std::nullopt;
    }
}

// With no array argument the first one has to be a scalar type for a prediction to be made; other
// types give Any.
Type cov_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    std::vector<const Type*> data;
    for (const Type& t : args) {
        if (data.size() < 2 && (t.kind() == Type::Kind::Tensor || t.kind() == Type::Kind::Logical)) data.push_back(&t);
    }
    if (data.empty()) {
        const auto k = args[0].kind();
        if (k != Type::Kind::Int && k != Type::Kind::Num && k != Type::Kind::Bool) return Type::Any{};
        data.push_back(&args[0]);
    }
    uint64_t n = 0;
    for (const Type* t : data) {
        const auto c = variable_count_of_type(*t);
        // One unknown count makes the total unknown, but the result is still known to be
        // two-dimensional.
        if (!c) return Type::Tensor{marvex_builtins::Dims{std::nullopt, std::nullopt}};
        n += *c;
    }
    // A single variable gives a 1-by-1 covariance, which is typed as a plain number. Arrays of 2
    // and 1 columns add up to a 3-by-3 type.
    if (n == 1) return Type::Num{};
    return Type::Tensor{marvex_builtins::Dims{n, n}};
}

}  // namespace marvex_runtime::builtins::stats::summary
