/*
 * Solves dense matrix problems through LAPACK and BLAS, for double and complex elements. The
 * public overloads forward to templates that choose the real or complex routine at compile time. A
 * factorisation checks the dimensions, copies the input into column-major storage the library may
 * overwrite, asks for the workspace length with a first call, then runs. The library's info code
 * turns into a message: negative for a refused argument, positive for a numerical outcome. LU work
 * is split: lu_factor comes first, and its result feeds lu_solve and lu_inverse, which refuse a
 * zero pivot.
 */
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "marvex/marvex-builtins/buffer.hpp"

// Must be defined before lapacke.h is included, so that its prototypes take std::complex pointers
// and the calls below need no casts.
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>
// After LAPACKE, whose complex type it would otherwise set.
#include <cblas.h>

namespace marvex_runtime::builtins::common::dense_linalg {

namespace {

// Lu keeps its pivots as int32_t and hands the list straight to the library; a build with 64-bit
// library integers stops here instead of misreading them.
static_assert(sizeof(lapack_int) == sizeof(int32_t), "the wrapper passes 32-bit pivots");

// The templates are used with double and Complex only, so a false value means the complex routine.
template <class T>
constexpr bool kReal = std::is_same_v<T, double>;

using Message = std::string;

// The library counts in 32-bit integers.
bool fits(uint64_t x) { return x <= static_cast<uint64_t>(std::numeric_limits<lapack_int>::max()); }

qv::Failure<Message> too_large() { return qv::fail(Message("the matrix is too large for the linear-algebra library")); }
qv::Failure<Message> empty_matrix() { return qv::fail(Message("the linear-algebra library accepts no empty matrix")); }
// A negative info is minus the position of the argument: -3 prints "argument 3".
qv::Failure<Message> refused(const char* routine, lapack_int info) {
    return qv::fail(Message(std::string(routine) + ": argument " + std::to_string(-info) + " was refused"));
}
qv::Failure<Message> not_converged() { return qv::fail(Message("the singular value decomposition did not converge")); }

// Working storage that is written before it is read: not initialised.
template <class T>
class Scratch {
public:
    // Counted in doubles (rounded up), so that complex and integer storage share one alignment, with
    // a few to spare: the library's vector kernels may load a whole register past the last element.
    explicit Scratch(uint64_t n)
        : p_(std::make_unique_for_overwrite<double[]>((std::max<uint64_t>(n, 1) * sizeof(T) + sizeof(double) - 1) /
                                                          sizeof(double) +
                                                      kSlack)) {}
    // The memory is allocated as doubles, so T must need no stricter alignment than double; the
    // elements hold no defined value until written.
    T* data() { return reinterpret_cast<T*>(p_.get()); }

private:
    // Example: 3 32-bit integers take 12 bytes, rounded up to 2 doubles, and with the slack 6
    // doubles are allocated.
    static constexpr uint64_t kSlack = 4;
    std::unique_ptr<double[]> p_;
};

// Room for n elements, the pages of a large list asked to be huge before they are first touched.
template <class T>
void reserve_list(std::vector<T>& out, uint64_t n) {
    // Only the capacity grows and the size stays as it was, so the caller appends. The reserve
    // must come first: it decides the block the advice applies to.
    out.reserve(n);
    marvex_builtins::advise_huge_pages(out.data(), n * sizeof(T));
}

// The view's columns appended, each followed by `pad` zeros.
template <class T>
void append_columns(std::vector<T>& out, MatrixView<T> v, uint64_t pad) {
    for (uint64_t j = 0; j < v.cols; ++j) {
        // Both strides count elements, not bytes. A view with row_stride 2 and col_stride 1 over
        // storage with 2 rows therefore reads its transpose.
        const T* col = v.data + j * v.col_stride;
        if (v.row_stride == 1) {
            out.insert(out.end(), col, col + v.rows);
        } else {
            for (uint64_t i = 0; i < v.rows; ++i) out.push_back(col[i * v.row_stride]);
        }
        out.insert(out.end(), pad, T{});
    }
}

// The view as a new column-major list (leading dimension = rows).
template <class T>
std::vector<T> copy_of(MatrixView<T> v) {
    std::vector<T> out;
    reserve_list(out, v.rows * v.cols);
    append_columns(out, v, 0);
    return out;
}

// The same into working storage.
template <class T>
void copy_into(T* out, MatrixView<T> v) {
    // Writes over out from its start, so it can be run again to restore an input the library has
    // destroyed. The caller provides rows * cols elements.
    for (uint64_t j = 0; j < v.cols; ++j) {
        const T* col = v.data + j * v.col_stride;
        if (v.row_stride == 1) {
            std::copy(col, col + v.rows, out);
        } else {
            for (uint64_t i = 0; i < v.rows; ++i) out[i] = col[i * v.row_stride];
        }
        out += v.rows;
    }
}

// The product is formed only after both factors fit in 31 bits, so it cannot overflow 64 bits. A
// 50000-by-50000 matrix is refused: each side fits, but 2.5e9 elements exceed 2147483647.
template <class T>
qv::Status<Message> check_dims(MatrixView<T> v) {
    if (v.rows == 0 || v.cols == 0) return empty_matrix();
    if (!fits(v.rows) || !fits(v.cols) || !fits(v.rows * v.cols)) return too_large();
    return qv::Ok{};
}

// Narrows without a check: the value must already have passed fits, or be bounded by one that has.
lapack_int as_int(uint64_t x) { return static_cast<lapack_int>(x); }

// The optimal length a workspace query answered (at least `least`).
uint64_t queried(double w, uint64_t least) { return std::max<uint64_t>(static_cast<uint64_t>(w), least); }
// The complex routines report the length in the real part of the first work element.
uint64_t queried(Complex w, uint64_t least) { return queried(w.real(), least); }

// ---- Singular value decompositions (divide and conquer; the QR iteration when it does not converge)

// jobz 'N', 'S' or 'A' on a (destroyed); u and vt sized by the caller for the job.
template <class T>
lapack_int gesdd(char jobz, uint64_t m, uint64_t n, T* a, double* s, T* u, uint64_t ldu, T* vt, uint64_t ldvt) {
    const uint64_t mn = std::min(m, n), mx = std::max(m, n);
    // The routine requires 8 * min(m, n) integers whatever the job: 24 for a 5-by-3 matrix.
    Scratch<lapack_int> iwork(8 * mn);
    T query{};
    lapack_int info = 0;
    if constexpr (kReal<T>) {
        // A work length of -1 makes this a query: nothing is decomposed, and query receives the
        // best length.
        info = LAPACKE_dgesdd_work(LAPACK_COL_MAJOR, jobz, as_int(m), as_int(n), a, as_int(m), s, u, as_int(ldu), vt,
                                   as_int(ldvt), &query, -1, iwork.data());
        if (info != 0) return info;
        const uint64_t lwork = queried(query, 1);
        // A length the library cannot count is reported as a negative info, so the caller needs
        // only one failure path.
        if (!fits(lwork)) return -12;
        Scratch<T> work(lwork);
        return LAPACKE_dgesdd_work(LAPACK_COL_MAJOR, jobz, as_int(m), as_int(n), a, as_int(m), s, u, as_int(ldu), vt,
                                   as_int(ldvt), work.data(), as_int(lwork), iwork.data());
    } else {
        // The query does not report the real workspace, so its length comes from the formula. With
        // vectors, a 5-by-3 matrix takes max(60, 51) = 60, and a 100-by-3 one max(60, 621) = 621.
        const uint64_t lrwork = jobz == 'N' ? 7 * mn : std::max(5 * mn * mn + 5 * mn, 2 * mx * mn + 2 * mn * mn + mn);
        Scratch<double> rwork(lrwork);
        info = LAPACKE_zgesdd_work(LAPACK_COL_MAJOR, jobz, as_int(m), as_int(n), a, as_int(m), s, u, as_int(ldu), vt,
                                   as_int(ldvt), &query, -1, rwork.data(), iwork.data());
        if (info != 0) return info;
        const uint64_t lwork = queried(query, 1);
        if (!fits(lwork)) return -12;
        Scratch<T> work(lwork);
        return LAPACKE_zgesdd_work(LAPACK_COL_MAJOR, jobz, as_int(m), as_int(n), a, as_int(m), s, u, as_int(ldu), vt,
                                   as_int(ldvt), work.data(), as_int(lwork), rwork.data(), iwork.data());
    }
}

// Takes the same arguments as gesdd, so decompose can swap one for the other. One job letter
// serves both sides: U and V^H are computed together or not at all.
template <class T>
lapack_int gesvd(char job, uint64_t m, uint64_t n, T* a, double* s, T* u, uint64_t ldu, T* vt, uint64_t ldvt) {
    const uint64_t mn = std::min(m, n);
    T query{};
    lapack_int info = 0;
    if constexpr (kReal<T>) {
        info = LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, job, job, as_int(m), as_int(n), a, as_int(m), s, u, as_int(ldu),
                                   vt, as_int(ldvt), &query, -1);
        if (info != 0) return info;
        const uint64_t lwork = queried(query, 1);
        if (!fits(lwork)) return -14;
        Scratch<T> work(lwork);
        return LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, job, job, as_int(m), as_int(n), a, as_int(m), s, u, as_int(ldu),
                                   vt, as_int(ldvt), work.data(), as_int(lwork));
    } else {
        // The complex QR iteration needs 5 * min(m, n) doubles besides its complex work array.
        Scratch<double> rwork(5 * mn);
        info = LAPACKE_zgesvd_work(LAPACK_COL_MAJOR, job, job, as_int(m), as_int(n), a, as_int(m), s, u, as_int(ldu),
                                   vt, as_int(ldvt), &query, -1, rwork.data());
        if (info != 0) return info;
        const uint64_t lwork = queried(query, 1);
        if (!fits(lwork)) return -14;
        Scratch<T> work(lwork);
        return LAPACKE_zgesvd_work(LAPACK_COL_MAJOR, job, job, as_int(m), as_int(n), a, as_int(m), s, u, as_int(ldu),
                                   vt, as_int(ldvt), work.data(), as_int(lwork), rwork.data());
    }
}

// The decomposition of a copy of the view into s, u and vt; job 'N', 'S' or 'A'.
template <class T>
qv::Status<Message> decompose(MatrixView<T> v, char job, T* a, double* s, T* u, uint64_t ldu, T* vt, uint64_t ldvt) {
    const uint64_t m = v.rows, n = v.cols;
    // The routines destroy their input, so they work on this copy and the view stays intact.
    copy_into(a, v);
    lapack_int info = gesdd(job, m, n, a, s, u, ldu, vt, ldvt);
    // A positive info means that divide and conquer did not converge; only then is the slower QR
    // iteration tried.
    if (info > 0) {
        // The failed attempt has overwritten a, so the matrix must be copied in again. Whatever it
        // left in s, u and vt is overwritten by the second run.
        copy_into(a, v);
        info = gesvd(job == 'N' ? 'N' : job, m, n, a, s, u, ldu, vt, ldvt);
        if (info > 0) return not_converged();
    }
    if (info < 0) return refused("gesdd", info);
    return qv::Ok{};
}

template <class T>
qv::Result<std::vector<double>, Message> singular_values_of(MatrixView<T> v) {
    QV_CHECK(check_dims(v));
    Scratch<T> a(v.rows * v.cols);
    std::vector<double> s(std::min(v.rows, v.cols));
    // Job 'N' refers to neither U nor V^H, but the leading dimensions must still be at least 1;
    // one dummy element serves both.
    T unused{};
    QV_CHECK(decompose(v, 'N', a.data(), s.data(), &unused, 1, &unused, 1));
    return s;
}

// For a 5-by-3 matrix, the full form gives U 5-by-5 and V^H 3-by-3; the other form gives U 5-by-3
// and V^H 3-by-3.
template <class T>
qv::Result<Svd<T>, Message> svd_of(MatrixView<T> v, SvdVectors vectors) {
    QV_CHECK(check_dims(v));
    const uint64_t m = v.rows, n = v.cols, k = std::min(m, n);
    const bool full = vectors == SvdVectors::Full;
    Svd<T> r;
    r.u_cols = full ? m : k;
    r.vt_rows = full ? n : k;
    // The factors can be far larger than the matrix: 100000-by-1 passes check_dims, but its full U
    // would have 1e10 elements.
    if (!fits(m * r.u_cols) || !fits(r.vt_rows * n)) return too_large();
    Scratch<T> a(m * n);
    r.s.resize(k);
    r.u.resize(m * r.u_cols);
    r.vt.resize(r.vt_rows * n);
    QV_CHECK(decompose(v, full ? 'A' : 'S', a.data(), r.s.data(), r.u.data(), m, r.vt.data(), r.vt_rows));
    return r;
}

// ---- Least squares

template <class T>
lapack_int gelsd(uint64_t m, uint64_t n, uint64_t k, T* a, T* b, uint64_t ldb, double* s, double rcond) {
    // The library insists on returning a rank, but it is not used: least_squares_of judges the
    // cut-off from the singular values in s.
    lapack_int rank = 0;
    T query{};
    // One query call answers all the workspace lengths, the integer one through iquery.
    lapack_int iquery = 0;
    lapack_int info = 0;
    if constexpr (kReal<T>) {
        info = LAPACKE_dgelsd_work(LAPACK_COL_MAJOR, as_int(m), as_int(n), as_int(k), a, as_int(m), b, as_int(ldb), s,
                                   rcond, &rank, &query, -1, &iquery);
        if (info != 0) return info;
        const uint64_t lwork = queried(query, 1);
        if (!fits(lwork)) return -12;
        Scratch<T> work(lwork);
        Scratch<lapack_int> iwork(std::max<uint64_t>(static_cast<uint64_t>(iquery), 1));
        return LAPACKE_dgelsd_work(LAPACK_COL_MAJOR, as_int(m), as_int(n), as_int(k), a, as_int(m), b, as_int(ldb), s,
                                   rcond, &rank, work.data(), as_int(lwork), iwork.data());
    } else {
        // The complex routine also needs a real workspace, whose length comes back here.
        double rquery = 0;
        info = LAPACKE_zgelsd_work(LAPACK_COL_MAJOR, as_int(m), as_int(n), as_int(k), a, as_int(m), b, as_int(ldb), s,
                                   rcond, &rank, &query, -1, &rquery, &iquery);
        if (info != 0) return info;
        const uint64_t lwork = queried(query, 1);
        if (!fits(lwork)) return -12;
        Scratch<T> work(lwork);
        Scratch<double> rwork(queried(rquery, 1));
        Scratch<lapack_int> iwork(std::max<uint64_t>(static_cast<uint64_t>(iquery), 1));
        return LAPACKE_zgelsd_work(LAPACK_COL_MAJOR, as_int(m), as_int(n), as_int(k), a, as_int(m), b, as_int(ldb), s,
                                   rcond, &rank, work.data(), as_int(lwork), rwork.data(), iwork.data());
    }
}

// Whether the library's rule (s_i <= rcond * s_0 dropped) dropped what the threshold drops.
bool same_cut(std::span<const double> s, double rcond, double tol) {
    if (s.empty()) return true;
    const double library = rcond * s[0];
    for (double x : s) {
        // Compares the decisions, not the two limits. For s = {10, 1, 1e-9} and rcond = 1e-8 the
        // library's limit is 1e-7: a tol of 1e-6 drops the same value, while a tol of 1e-10 would
        // keep 1e-9 and gives false.
        if ((x <= library) != (x <= tol)) return false;
    }
    return true;
}

// The threshold is a function of the singular values, which are known only after a solve. So the
// system is solved with the hint first, and once more only if the hint dropped other values than
// the threshold would. There are never more than two solves.
template <class T>
qv::Result<LeastSquares<T>, Message> least_squares_of(MatrixView<T> av, MatrixView<T> bv, const Threshold& threshold,
                                                      double hint) {
    QV_CHECK(check_dims(av));
    // The library returns the solution in the right-hand side's storage, so each column needs room
    // for max(m, n) elements.
    const uint64_t m = av.rows, n = av.cols, k = bv.cols, ldb = std::max(m, n);
    if (bv.rows != m) return qv::fail(Message("the right-hand side has another number of rows"));
    // Without right-hand sides nothing is solved, and the list of singular values is empty too.
    if (k == 0) return LeastSquares<T>{{}, {}};
    if (!fits(k) || !fits(ldb * k)) return too_large();
    Scratch<T> a(m * n);
    LeastSquares<T> r;
    r.s.resize(std::min(m, n));
    double rcond = hint;
    for (int attempt = 0;; ++attempt) {
        // The previous attempt overwrote both the matrix and the right-hand side, so each attempt
        // rebuilds them.
        copy_into(a.data(), av);
        r.x.clear();
        reserve_list(r.x, ldb * k);
        // Zeros fill each column up to ldb: for a 2-by-5 system, 3 of them follow the 2 given
        // values.
        append_columns(r.x, bv, ldb - m);
        const lapack_int info = gelsd(m, n, k, a.data(), r.x.data(), ldb, r.s.data(), rcond);
        if (info > 0) return not_converged();
        if (info < 0) return refused("gelsd", info);
        const double tol = threshold(r.s);
        // A second attempt is accepted as it is, because its rcond was derived from tol; this also
        // bounds the loop.
        if (attempt > 0 || same_cut(r.s, rcond, tol)) break;
        // Written as a negation so that a NaN on either side ends here too. With a tol of 0 or
        // more, it also keeps s[0] = 0 away from the division below.
        if (!(tol < r.s[0])) {
            // Every singular value is cut off (the library reads a relative cut-off of 1 or more as
            // its default): the minimum-norm solution is zero.
            std::fill(r.x.begin(), r.x.end(), T{});
            break;
        }
        // The library's cut-off is relative to the largest singular value: tol = 1e-6 with s[0] =
        // 10 gives 1e-7.
        rcond = tol / r.s[0];
    }
    // With more rows than columns, only the first n elements of each column are the solution. For
    // m = 5, n = 3, k = 2, column 1 moves from offset 5 to offset 3 and the list shrinks from 10
    // to 6. Source and target can overlap, hence memmove, and going upwards never overwrites a
    // column not yet moved.
    if (ldb != n) {
        // The first n rows of each column, moved up in place.
        for (uint64_t j = 1; j < k; ++j) std::memmove(r.x.data() + j * n, r.x.data() + j * ldb, n * sizeof(T));
        r.x.resize(n * k);
    }
    return r;
}

// ---- Pseudo-inverse

template <class T>
void gemm(Op op_a, Op op_b, uint64_t m, uint64_t n, uint64_t k, const T* a, uint64_t lda, const T* b, uint64_t ldb,
          T* c) {
    // For real elements the adjoint is the plain transpose.
    const auto op = [](Op o) {
        if (o == Op::None) return CblasNoTrans;
        if (o == Op::Transpose || kReal<T>) return CblasTrans;
        return CblasConjTrans;
    };
    if constexpr (kReal<T>) {
        // The factor 0.0 on c means that its old contents are not read, so c may be uninitialised.
        // Its leading dimension is m: the result is packed.
        cblas_dgemm(CblasColMajor, op(op_a), op(op_b), as_int(m), as_int(n), as_int(k), 1.0, a, as_int(lda), b,
                    as_int(ldb), 0.0, c, as_int(m));
    } else {
        // The complex routine takes its scalars by address, unlike the real one.
        const T one(1.0, 0.0), zero(0.0, 0.0);
        cblas_zgemm(CblasColMajor, op(op_a), op(op_b), as_int(m), as_int(n), as_int(k), &one, a, as_int(lda), b,
                    as_int(ldb), &zero, c, as_int(m));
    }
}

template <class T>
qv::Result<PseudoInverse<T>, Message> pseudo_inverse_of(MatrixView<T> v, const Threshold& threshold) {
    QV_CHECK(check_dims(v));
    const uint64_t m = v.rows, n = v.cols, k = std::min(m, n);
    PseudoInverse<T> r;
    // The decomposed copy's buffer (m x n elements) receives X (n x m) afterwards.
    r.x = copy_of(v);
    r.s.resize(k);
    Scratch<T> u(m * k), vt(k * n);
    QV_CHECK(decompose(v, 'S', r.x.data(), r.s.data(), u.data(), m, vt.data(), k));
    const double tol = threshold(r.s);
    // The library returns the singular values in descending order, so the count can stop at the
    // first one not above tol. For s = {4, 2, 1e-17} and tol = 1e-15, kept is 2.
    uint64_t kept = 0;
    while (kept < k && r.s[kept] > tol) ++kept;
    if (kept == 0) {
        // The buffer still holds what the decomposition left of the copy, so it must be cleared.
        std::fill(r.x.begin(), r.x.end(), T{});
        return r;
    }
    // X = V diag(1/s) U^H over the kept values: U's kept columns scaled, then one product.
    for (uint64_t j = 0; j < kept; ++j) {
        // Scaling U's columns is enough, since diag(1/s) stands between the two factors; 1/s is
        // real, so the later conjugation leaves it unchanged.
        const double d = 1.0 / r.s[j];
        T* col = u.data() + j * m;
        for (uint64_t i = 0; i < m; ++i) col[i] *= d;
    }
    // Passing kept as the inner dimension limits the product to the first kept rows of V^H and
    // columns of U. The leading dimension of vt stays k, because its columns are still stored k
    // apart.
    gemm(Op::Adjoint, Op::Adjoint, n, m, kept, vt.data(), k, u.data(), m, r.x.data());
    return r;
}

// ---- LU

template <class T>
qv::Result<Lu<T>, Message> lu_factor_of(MatrixView<T> v) {
    QV_CHECK(check_dims(v));
    Lu<T> r;
    r.rows = v.rows;
    r.cols = v.cols;
    // The library overwrites this copy with both factors: U on and above the diagonal, L below it
    // with its unit diagonal left out.
    r.factors = copy_of(v);
    r.pivots.resize(std::min(v.rows, v.cols));
    lapack_int info = 0;
    if constexpr (kReal<T>) {
        info = LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, as_int(v.rows), as_int(v.cols), r.factors.data(), as_int(v.rows),
                                   r.pivots.data());
    } else {
        info = LAPACKE_zgetrf_work(LAPACK_COL_MAJOR, as_int(v.rows), as_int(v.cols), r.factors.data(), as_int(v.rows),
                                   r.pivots.data());
    }
    if (info < 0) return refused("getrf", info);
    // A positive info is no failure here: it is the 1-based position of the first pivot that is
    // exactly zero. The factors are still returned, and 0 means that there was none.
    r.zero_pivot = static_cast<uint64_t>(info);
    return r;
}

// Tests for an exact zero pivot only; a nearly singular matrix passes, and its solution may be
// inaccurate.
template <class T>
qv::Status<Message> square_and_regular(const Lu<T>& lu) {
    if (lu.rows != lu.cols || lu.rows == 0) return qv::fail(Message("the factors are not of a square matrix"));
    if (lu.zero_pivot != 0) return qv::fail(Message("the matrix is singular"));
    return qv::Ok{};
}

// Solves in place: b holds k columns of n elements and is replaced by the solution.
template <class T>
qv::Status<Message> lu_solve_with(const Lu<T>& lu, std::span<T> b, uint64_t k, bool transpose) {
    QV_CHECK(square_and_regular(lu));
    const uint64_t n = lu.rows;
    if (b.size() != n * k) return qv::fail(Message("the right-hand side has another number of rows"));
    if (k == 0) return qv::Ok{};
    if (!fits(k)) return too_large();
    lapack_int info = 0;
    // 'T' is the plain transpose for complex elements too, without conjugation.
    const char trans = transpose ? 'T' : 'N';
    if constexpr (kReal<T>) {
        info = LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, trans, as_int(n), as_int(k), lu.factors.data(), as_int(n),
                                   lu.pivots.data(), b.data(), as_int(n));
    } else {
        info = LAPACKE_zgetrs_work(LAPACK_COL_MAJOR, trans, as_int(n), as_int(k), lu.factors.data(), as_int(n),
                                   lu.pivots.data(), b.data(), as_int(n));
    }
    if (info < 0) return refused("getrs", info);
    return qv::Ok{};
}

// Takes the factors by value because the library builds the inverse over them; the same list is
// then moved out as the result. A caller that still needs the factors passes a copy.
template <class T>
qv::Result<std::vector<T>, Message> lu_inverse_of(Lu<T> lu) {
    QV_CHECK(square_and_regular(lu));
    const lapack_int n = as_int(lu.rows);
    T query{};
    lapack_int info = 0;
    if constexpr (kReal<T>) {
        info = LAPACKE_dgetri_work(LAPACK_COL_MAJOR, n, lu.factors.data(), n, lu.pivots.data(), &query, -1);
    } else {
        info = LAPACKE_zgetri_work(LAPACK_COL_MAJOR, n, lu.factors.data(), n, lu.pivots.data(), &query, -1);
    }
    if (info < 0) return refused("getri", info);
    // The routine needs at least one work element per row, even if the query reports less.
    const uint64_t lwork = queried(query, lu.rows);
    if (!fits(lwork)) return too_large();
    Scratch<T> work(lwork);
    if constexpr (kReal<T>) {
        info = LAPACKE_dgetri_work(LAPACK_COL_MAJOR, n, lu.factors.data(), n, lu.pivots.data(), work.data(), as_int(lwork));
    } else {
        info = LAPACKE_zgetri_work(LAPACK_COL_MAJOR, n, lu.factors.data(), n, lu.pivots.data(), work.data(), as_int(lwork));
    }
    if (info < 0) return refused("getri", info);
    if (info > 0) return qv::fail(Message("the matrix is singular"));
    return std::move(lu.factors);
}

}  // namespace

template <class T>
bool Lu<T>::odd_interchanges() const {
    bool odd = false;
    // Pivots are 1-based: row i was swapped with row pivots[i], and an entry equal to i + 1 means
    // no swap. {3, 2, 3} holds one real swap, so the result is true and the determinant changes
    // sign.
    for (size_t i = 0; i < pivots.size(); ++i) odd ^= pivots[i] != static_cast<int32_t>(i + 1);
    return odd;
}
// The member is defined in this source file, so both element types are instantiated here for
// callers elsewhere to link against.
template struct Lu<double>;
template struct Lu<Complex>;

qv::Result<std::vector<double>, std::string> singular_values(MatrixView<double> a) { return singular_values_of(a); }
qv::Result<std::vector<double>, std::string> singular_values(MatrixView<Complex> a) { return singular_values_of(a); }

qv::Result<Svd<double>, std::string> svd(MatrixView<double> a, SvdVectors vectors) { return svd_of(a, vectors); }
qv::Result<Svd<Complex>, std::string> svd(MatrixView<Complex> a, SvdVectors vectors) { return svd_of(a, vectors); }

qv::Result<LeastSquares<double>, std::string> least_squares(MatrixView<double> a, MatrixView<double> b,
                                                            const Threshold& threshold, double hint) {
    return least_squares_of(a, b, threshold, hint);
}
qv::Result<LeastSquares<Complex>, std::string> least_squares(MatrixView<Complex> a, MatrixView<Complex> b,
                                                             const Threshold& threshold, double hint) {
    return least_squares_of(a, b, threshold, hint);
}

qv::Result<PseudoInverse<double>, std::string> pseudo_inverse(MatrixView<double> a, const Threshold& threshold) {
    return pseudo_inverse_of(a, threshold);
}
qv::Result<PseudoInverse<Complex>, std::string> pseudo_inverse(MatrixView<Complex> a, const Threshold& threshold) {
    return pseudo_inverse_of(a, threshold);
}

qv::Result<Lu<double>, std::string> lu_factor(MatrixView<double> a) { return lu_factor_of(a); }
qv::Result<Lu<Complex>, std::string> lu_factor(MatrixView<Complex> a) { return lu_factor_of(a); }

qv::Status<std::string> lu_solve(const Lu<double>& lu, std::span<double> b, uint64_t k, bool transpose) {
    return lu_solve_with(lu, b, k, transpose);
}
qv::Status<std::string> lu_solve(const Lu<Complex>& lu, std::span<Complex> b, uint64_t k, bool transpose) {
    return lu_solve_with(lu, b, k, transpose);
}

qv::Result<std::vector<double>, std::string> lu_inverse(Lu<double> lu) { return lu_inverse_of(std::move(lu)); }
qv::Result<std::vector<Complex>, std::string> lu_inverse(Lu<Complex> lu) { return lu_inverse_of(std::move(lu)); }

// Gives A = Q T Q^H with T upper triangular; T starts as the copy of A and is overwritten in
// place.
qv::Result<ComplexSchur, std::string> complex_schur(MatrixView<Complex> a) {
    QV_CHECK(check_dims(a));
    if (a.rows != a.cols) return qv::fail(Message("the Schur form needs a square matrix"));
    const uint64_t n = a.rows;
    ComplexSchur r;
    r.n = n;
    r.t = copy_of(a);
    r.q.resize(n * n);
    Scratch<double> rwork(n);
    // The eigenvalues are a required output, but they are not returned: they also stand on T's
    // diagonal.
    Scratch<Complex> w(n);
    lapack_int sdim = 0;
    Complex query{};
    // 'V' asks for the Schur vectors and 'N' for no ordering, so the selection function and its
    // logical workspace may be null.
    lapack_int info = LAPACKE_zgees_work(LAPACK_COL_MAJOR, 'V', 'N', nullptr, as_int(n), r.t.data(), as_int(n), &sdim,
                                         w.data(), r.q.data(), as_int(n), &query, -1, rwork.data(), nullptr);
    if (info < 0) return refused("gees", info);
    const uint64_t lwork = queried(query, 2 * n);
    Scratch<Complex> work(lwork);
    info = LAPACKE_zgees_work(LAPACK_COL_MAJOR, 'V', 'N', nullptr, as_int(n), r.t.data(), as_int(n), &sdim, w.data(),
                              r.q.data(), as_int(n), work.data(), as_int(lwork), rwork.data(), nullptr);
    if (info < 0) return refused("gees", info);
    if (info > 0) return qv::fail(Message("the Schur decomposition did not converge"));
    return r;
}

// Computes the real Schur form first, in real arithmetic. There a complex pair of eigenvalues
// remains as a 2-by-2 diagonal block, and the loop below rotates each such block into triangular
// form, updating Q to match.
qv::Result<ComplexSchur, std::string> complex_schur(MatrixView<double> a) {
    QV_CHECK(check_dims(a));
    if (a.rows != a.cols) return qv::fail(Message("the Schur form needs a square matrix"));
    const uint64_t n = a.rows;
    std::vector<double> t = copy_of(a);
    std::vector<double> q(n * n);
    Scratch<double> wr(n), wi(n);
    lapack_int sdim = 0;
    double query = 0;
    lapack_int info = LAPACKE_dgees_work(LAPACK_COL_MAJOR, 'V', 'N', nullptr, as_int(n), t.data(), as_int(n), &sdim,
                                         wr.data(), wi.data(), q.data(), as_int(n), &query, -1, nullptr);
    if (info < 0) return refused("gees", info);
    const uint64_t lwork = queried(query, 3 * n);
    Scratch<double> work(lwork);
    info = LAPACKE_dgees_work(LAPACK_COL_MAJOR, 'V', 'N', nullptr, as_int(n), t.data(), as_int(n), &sdim, wr.data(),
                              wi.data(), q.data(), as_int(n), work.data(), as_int(lwork), nullptr);
    if (info < 0) return refused("gees", info);
    if (info > 0) return qv::fail(Message("the Schur decomposition did not converge"));
    ComplexSchur r;
    r.n = n;
    // The complex copies start with zero imaginary parts; t itself stays unchanged for the tests
    // and block entries read below.
    r.t.assign(t.begin(), t.end());
    r.q.assign(q.begin(), q.end());
    Complex* tc = r.t.data();
    Complex* qc = r.q.data();
    for (uint64_t k = 0; k + 1 < n; ++k) {
        // A zero below the diagonal marks a real eigenvalue, which needs no rotation. Reading the
        // real t is valid because the rotation of one block leaves the other diagonal blocks
        // unchanged.
        if (t[k + 1 + k * n] == 0) continue;
        // The block [a b; c d] has the eigenvalue lambda with eigenvector x = (b, lambda - a); the
        // rotation G = [x y] with y orthogonal to x makes G^H B G upper triangular.
        const Complex lambda(wr.data()[k], wi.data()[k]);
        // Example: the block [0 1; -1 0] has lambda = i and x = (1, i), so the norm is √2 and G =
        // [1 i; i 1] / √2.
        const Complex x0(t[k + (k + 1) * n], 0), x1 = lambda - t[k + k * n];
        // Not zero: in a block with a complex pair the off-diagonal entries have opposite signs,
        // so b is nonzero.
        const double norm = std::sqrt(std::norm(x0) + std::norm(x1));
        const Complex g00 = x0 / norm, g10 = x1 / norm;
        const Complex g01 = -std::conj(g10), g11 = std::conj(g00);
        // Columns k, k+1 of T (rows 0..k+1) and of Q: times G.
        for (uint64_t i = 0; i < k + 2; ++i) {
            // Both old values are saved first, since the second formula needs the one that the
            // first assignment overwrites.
            const Complex u = tc[i + k * n], v = tc[i + (k + 1) * n];
            tc[i + k * n] = u * g00 + v * g10;
            tc[i + (k + 1) * n] = u * g01 + v * g11;
        }
        for (uint64_t i = 0; i < n; ++i) {
            const Complex u = qc[i + k * n], v = qc[i + (k + 1) * n];
            qc[i + k * n] = u * g00 + v * g10;
            qc[i + (k + 1) * n] = u * g01 + v * g11;
        }
        // Rows k, k+1 of T (columns k..n-1): G^H times them.
        for (uint64_t j = k; j < n; ++j) {
            const Complex u = tc[k + j * n], v = tc[k + 1 + j * n];
            tc[k + j * n] = std::conj(g00) * u + std::conj(g10) * v;
            tc[k + 1 + j * n] = std::conj(g01) * u + std::conj(g11) * v;
        }
        // The rotation gives these values up to rounding. Storing them exactly makes T truly
        // triangular and keeps the pair exactly conjugate on the diagonal.
        tc[k + 1 + k * n] = 0;
        tc[k + k * n] = lambda;
        tc[k + 1 + (k + 1) * n] = std::conj(lambda);
        // The block covers two columns; with the loop's own increment, k moves on by 2.
        ++k;
    }
    return r;
}

// Expects an n-by-n upper Hessenberg matrix stored by columns. The form itself is not checked.
qv::Result<std::vector<Complex>, std::string> hessenberg_eigenvalues(std::span<const Complex> a, uint64_t n) {
    if (n == 0) return empty_matrix();
    // n is tested first, so n * n cannot overflow in the comparison.
    if (!fits(n) || a.size() != n * n) return too_large();
    for (const Complex& v : a)
        if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
            return qv::fail(Message("the matrix has a NaN or infinite entry"));
    // Balancing and the iteration both overwrite the matrix, so they run on a copy.
    std::vector<Complex> work(a.begin(), a.end());
    std::vector<Complex> w(n);
    const auto ln = static_cast<lapack_int>(n);
    // Diagonal scaling keeps the Hessenberg form and speeds the iteration on badly scaled rows.
    lapack_int ilo = 1, ihi = ln;
    std::vector<double> scale(n);
    // 'S' scales without permuting. The scaling is a similarity, so the eigenvalues stay the same
    // and the factors in scale need not be undone.
    const lapack_int balanced = LAPACKE_zgebal(LAPACK_COL_MAJOR, 'S', ln, work.data(), ln, &ilo, &ihi, scale.data());
    if (balanced < 0) return refused("zgebal", balanced);
    const lapack_int info =
        LAPACKE_zhseqr(LAPACK_COL_MAJOR, 'E', 'N', ln, ilo, ihi, work.data(), ln, w.data(), nullptr, 1);
    if (info < 0) return refused("zhseqr", info);
    // A positive info means that some eigenvalues were not found; the ones that were are
    // discarded.
    if (info > 0) return qv::fail(Message("the Schur factorisation did not converge"));
    return w;
}

// Writes op(a) * op(b) into c, m-by-n and packed, without reading it first. The sizes are narrowed
// unchecked, so each must fit the library's 32-bit integer, and c must not overlap a or b.
void multiply(Op op_a, Op op_b, uint64_t m, uint64_t n, uint64_t k, const double* a, uint64_t lda, const double* b,
              uint64_t ldb, double* c) {
    gemm(op_a, op_b, m, n, k, a, lda, b, ldb, c);
}
void multiply(Op op_a, Op op_b, uint64_t m, uint64_t n, uint64_t k, const Complex* a, uint64_t lda, const Complex* b,
              uint64_t ldb, Complex* c) {
    gemm(op_a, op_b, m, n, k, a, lda, b, ldb, c);
}

// Replaces b by b * u in place, both n-by-n with leading dimension n. Only the upper triangle of u
// is read, its diagonal included, so anything may stand below it.
void multiply_upper_right(uint64_t n, const Complex* u, Complex* b) {
    const Complex one(1, 0);
    cblas_ztrmm(CblasColMajor, CblasRight, CblasUpper, CblasNoTrans, CblasNonUnit, as_int(n), as_int(n), &one, u,
                as_int(n), b, as_int(n));
}

}  // namespace marvex_runtime::builtins::common::dense_linalg
