/*
 * Shared host-side logic for the matrix structure builtins: it reads their arguments, predicts
 * their result types and runs the actual tests on column-major data. A caller converts its value
 * to a real or complex operand, derives rows and columns from the shape, and passes both to a
 * symmetry test, a bandwidth scan or an ordering. The numeric routines rely on those dimensions
 * matching the data and mostly do not check again. Templates let one loop serve real and complex
 * elements. No state is kept between calls.
 */
#include "marvex/marvex-runtime/builtins/math/linalg/structure/structure.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"

namespace marvex_runtime::builtins::math::linalg::structure {

namespace {

using Complex = std::complex<double>;

// Written as a negated equality so that NaN counts as nonzero; negative zero counts as zero.
bool nonzero(double x) { return !(x == 0.0); }
bool nonzero(Complex z) { return nonzero(z.real()) || nonzero(z.imag()); }

bool finite(Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// One element pair (u above the diagonal, l below): u must equal the target exactly, or both be
// finite and within t of it.
bool pair_passes(Complex u, Complex l, Complex target, double t, bool complex) {
    // The exact test must come first: two equal infinities pass here, whereas subtracting them
    // would give NaN. NaN never compares equal, so it falls through and is rejected by the finite
    // check.
    if (u.real() == target.real() && u.imag() == target.imag()) return true;
    if (!finite(u) || !finite(l)) return false;
    // Complex entries are measured by the distance in the plane, so differences of 3 and 4 in the
    // two parts give 5, which passes at t = 5 and fails at t = 4.
    const double d = complex ? std::hypot(u.real() - target.real(), u.imag() - target.imag())
                             : std::abs(u.real() - target.real());
    return d <= t;
}

bool within(double x, double t) { return x == 0 || (std::isfinite(x) && std::abs(x) <= t); }

// The diagonal entry d for one test.
bool diagonal_passes(Complex d, bool complex, Symmetry kind, const StructureTestOptions& o) {
    const double t = o.tolerance;
    // Under a plain transpose a diagonal entry is its own mirror, so there is nothing to test. In
    // skew mode it must equal its own negative, which means zero.
    if (kind == Symmetry::Transpose) {
        if (!o.skew) return true;
        if (d.real() == 0 && d.imag() == 0) return true;
        // The tolerance applies to the size of d itself, not to its distance from -d. With t =
        // 0.5, d = 0.3 passes although the two differ by 0.6.
        return finite(d) && (complex ? std::hypot(d.real(), d.imag()) : std::abs(d.real())) <= t;
    }
    // Needed as a separate step because the next line accepts a real entry without looking at its
    // value.
    if (std::isnan(d.real()) || std::isnan(d.imag())) return false;
    // An entry equal to its own conjugate has no imaginary part, so only that part is limited and
    // the real part is free. Skew mode is the reverse: 5i passes, while a real 5 fails at t = 1.
    if (!o.skew) return !complex || within(d.imag(), t);
    return within(d.real(), t);
}

// Visits each diagonal entry and each mirrored pair once and stops at the first failure; for n = 3
// the pairs are (1,0), (2,0) and (2,1). data must hold at least n*n elements, since the indices
// are not checked.
template <class T>
bool predicate(std::span<const T> data, uint64_t n, bool complex, Symmetry kind, const StructureTestOptions& o) {
    for (uint64_t i = 0; i < n; ++i) {
        if (!diagonal_passes(Complex(data[i + i * n]), complex, kind, o)) return false;
        for (uint64_t j = 0; j < i; ++j) {
            // Column-major indexing: with n = 3, i = 2 and j = 0, l is element 2 and u is element
            // 6.
            const Complex l(data[i + j * n]), u(data[j + i * n]);
            // The lower entry defines what the upper one should be. For real data the conjugate
            // just yields a negative zero imaginary part, which still compares equal to zero.
            Complex target = kind == Symmetry::ConjugateTranspose ? std::conj(l) : l;
            if (o.skew) target = Complex(-target.real(), -target.imag());
            if (!pair_passes(u, l, target, o.tolerance, complex)) return false;
        }
    }
    return true;
}

// Folds ASCII letters only, so other characters must match the flag lists exactly.
std::string lowered_trimmed(std::string_view text) {
    std::string t(trim_unicode_space(text));
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
}

// The text of a String, a one-element StringArray or a one-row CharArray.
std::optional<std::string> option_text(const Value& v) {
    if (v.is<std::string>()) return v.as<std::string>();
    if (v.is<StringArray>() && v.as<StringArray>().data.size() == 1) return v.as<StringArray>().data.vec()[0];
    if (v.is<CharArray>() && v.as<CharArray>().rows == 1) return v.as<CharArray>().row_text(0);
    // No text means the caller tries the value as a tolerance. A string array with several
    // elements therefore ends in the tolerance error, not in an unknown-flag error.
    return std::nullopt;
}

// Accepts real scalars and one-element arrays, with true read as 1 and false as 0. Sign and
// finiteness are left to structure_test_options; complex values and larger arrays give no result.
std::optional<double> tolerance_value(const Value& v) {
    if (v.is<IntValue>()) return common::linalg::int_as_double(v.as<IntValue>());
    if (v.is<double>()) return v.as<double>();
    if (v.is<bool>()) return v.as<bool>() ? 1.0 : 0.0;
    if (v.is<LogicalArray>() && v.as<LogicalArray>().data.size() == 1)
        return v.as<LogicalArray>().data.vec()[0] != 0 ? 1.0 : 0.0;
    if (v.is<Tensor>() && v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data.vec()[0];
    return std::nullopt;
}

// Widens lower and upper in place and never shrinks them, so the caller must start both at zero.
template <class T>
void scan(std::span<const T> data, uint64_t rows, uint64_t cols, uint64_t& lower, uint64_t& upper) {
    for (uint64_t j = 0; j < cols; ++j)
        for (uint64_t i = 0; i < rows; ++i) {
            const uint64_t at = i + j * rows;
            // Stops reading when data is shorter than rows*cols. The break leaves just the inner
            // loop, but later columns begin at even higher indices and stop at once too.
            if (at >= data.size()) break;
            if (!nonzero(data[at])) continue;
            // The distance from the diagonal is always taken as larger minus smaller, since the
            // values are unsigned. An entry at row 0, column 2 gives upper 2, one at row 3, column
            // 1 gives lower 2, and a diagonal entry adds 0.
            if (i < j) {
                upper = std::max(upper, j - i);
            } else {
                lower = std::max(lower, i - j);
            }
        }
}

// Builds an undirected graph from the pattern of nonzeros: an entry at (i,j) links i and j both
// ways, even if (j,i) is zero. The diagonal is left out so no vertex neighbours itself.
template <class T>
std::vector<std::vector<uint64_t>> adjacency(std::span<const T> data, uint64_t n) {
    std::vector<std::vector<uint64_t>> adj(n);
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < n; ++i)
            if (i != j && nonzero(data[i + j * n])) {
                adj[i].push_back(j);
                adj[j].push_back(i);
            }
    // When (i,j) and (j,i) are both nonzero, each neighbour was added twice. Removing duplicates
    // makes the list size the true degree, which rcm_order sorts by.
    for (auto& list : adj) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return adj;
}

}  // namespace

Type structure_test_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool:
        case Type::Kind::Logical:
        case Type::Kind::Tensor: return Type::Bool{};
        default: return Type::Any{};
    }
}

// Looks only at the argument count: with a selector the result is a scalar, without one a 1x2 row.
Type bandwidth_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() >= 2) return Type::Num{};
    return Type::tensor_with_shape({1, 2});
}

Type symrcm_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& t = args[0];
    if (t.kind() == Type::Kind::Int || t.kind() == Type::Kind::Num || t.kind() == Type::Kind::Bool)
        return Type::tensor_with_shape({1, 1});
    // Three cases are kept apart: a null pointer means the type is not a matrix type, an empty
    // optional means the shape is unknown, and an empty dimension list is treated as a scalar.
    const std::optional<marvex_builtins::Dims>* shape = nullptr;
    if (const auto* x = t.get_if<Type::Tensor>()) shape = &x->shape;
    if (const auto* x = t.get_if<Type::Logical>()) shape = &x->shape;
    if (!shape) return Type::Any{};
    if (!*shape) return Type::Tensor{std::nullopt};
    if ((*shape)->empty()) return Type::tensor_with_shape({1, 1});
    // The result is a row with one entry per matrix row, so a 4x4 input gives 1x4.
    return Type::tensor_with_shape({1, (**shape)[0]});
}

// Brings each supported value to one of two forms, real or complex tensor, with scalars as 1x1.
// The caller chooses the error row and the end of the message for other types.
qv::Result<StructureOperand, RuntimeError> structure_operand(const BuiltinErrors& e, const Value& v,
                                                             std::string_view tail, size_t row) {
    auto tensor = [&](double x) -> qv::Result<StructureOperand, RuntimeError> {
        return StructureOperand(*make_tensor({x}, {1, 1}));
    };
    switch (v.kind()) {
        case Value::Kind::Int: return tensor(common::linalg::int_as_double(v.as<IntValue>()));
        case Value::Kind::Num: return tensor(v.as<double>());
        case Value::Kind::Bool: return tensor(v.as<bool>() ? 1 : 0);
        case Value::Kind::Complex: return StructureOperand(*marvex_builtins::make_complex_tensor({v.as<Complex>()}, {1, 1}));
        case Value::Kind::LogicalArray: return StructureOperand(Tensor::from_logical(v.as<LogicalArray>()));
        case Value::Kind::Tensor: return StructureOperand(v.as<Tensor>());
        case Value::Kind::ComplexTensor: return StructureOperand(v.as<ComplexTensor>());
        default:
            return qv::fail(e.row(row, "unsupported input type " + v.fmt_debug() + "; " + std::string(tail)));
    }
}

// Reads up to two options in any order, at most one flag and one tolerance. Whatever is not given
// keeps the default from StructureTestOptions.
qv::Result<StructureTestOptions, RuntimeError> structure_test_options(const BuiltinErrors& e, std::span<const Value> options,
                                                                      const ModeWords& words) {
    if (options.size() > 2) return qv::fail(e.row(kInvalidArgument, "too many input arguments"));
    StructureTestOptions o;
    bool mode_seen = false, tolerance_seen = false;
    for (const Value& v : options) {
        if (auto text = option_text(v)) {
            const std::string word = lowered_trimmed(*text);
            const bool skew = std::find(words.skew.begin(), words.skew.end(), word) != words.skew.end();
            const bool plain = std::find(words.plain.begin(), words.plain.end(), word) != words.plain.end();
            if (!skew && !plain) return qv::fail(e.row(kInvalidArgument, "unknown flag '" + word + "'"));
            if (mode_seen) return qv::fail(e.row(kInvalidArgument, "duplicate symmetry flag"));
            mode_seen = true;
            o.skew = skew;
            continue;
        }
        if (tolerance_seen) return qv::fail(e.row(kInvalidArgument, "tolerance specified more than once"));
        tolerance_seen = true;
        const auto t = tolerance_value(v);
        if (!t) return qv::fail(e.row(kInvalidArgument, "tolerance must be a real scalar, got " + v.fmt_debug()));
        // Must be tested apart from the sign, because NaN < 0 is false and would slip past the
        // next check.
        if (!std::isfinite(*t)) return qv::fail(e.row(kInvalidArgument, "tolerance must be finite"));
        if (*t < 0) return qv::fail(e.row(kInvalidArgument, "tolerance must be >= 0"));
        o.tolerance = *t;
    }
    return o;
}

// Reads {n} as n x 1, whereas matrix_dims reads it as 1 x n. It also refuses any extra dimension
// other than 1, including 0, which matrix_dims lets through.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> structure_dims(const BuiltinErrors& e, const Shape& shape) {
    for (size_t k = 2; k < shape.size(); ++k)
        if (shape[k] != 1) return qv::fail(e.row(kInvalidInput, "inputs must be 2-D matrices or vectors"));
    const uint64_t rows = shape.empty() ? 1 : shape[0];
    const uint64_t cols = shape.size() < 2 ? 1 : shape[1];
    return std::pair{rows, cols};
}

// A matrix that is not square is simply not symmetric, so it yields false, while a 0x0 matrix
// passes with nothing to compare. The square check also protects predicate, which uses a single n
// for both directions.
bool structure_predicate(const StructureOperand& m, uint64_t rows, uint64_t cols, Symmetry kind,
                         const StructureTestOptions& o) {
    if (rows != cols) return false;
    if (cols == 0) return true;
    if (const Tensor* t = std::get_if<Tensor>(&m)) return predicate(t->data.vec(), cols, false, kind, o);
    return predicate(std::get<ComplexTensor>(m).data.vec(), cols, true, kind, o);
}

std::optional<std::pair<uint64_t, uint64_t>> matrix_dims(const Shape& shape) {
    if (shape.empty()) return std::pair<uint64_t, uint64_t>{1, 1};
    if (shape.size() == 1) return std::pair<uint64_t, uint64_t>{1, shape[0]};
    for (size_t k = 2; k < shape.size(); ++k)
        if (shape[k] > 1) return std::nullopt;
    return std::pair{shape[0], shape[1]};
}

// Returns the pair as lower, then upper. Diagonal and all-zero matrices both give {0, 0}, the same
// as an empty one.
std::pair<uint64_t, uint64_t> host_bandwidth(const StructureOperand& m, uint64_t rows, uint64_t cols) {
    uint64_t lower = 0, upper = 0;
    if (rows == 0 || cols == 0) return {0, 0};
    if (const Tensor* t = std::get_if<Tensor>(&m)) {
        scan(t->data.vec(), rows, cols, lower, upper);
    } else {
        scan(std::get<ComplexTensor>(m).data.vec(), rows, cols, lower, upper);
    }
    return {lower, upper};
}

// Orders the vertices of each connected component breadth first, starting from a vertex of low
// degree, and appends that component reversed. The result holds each index from 0 to n-1 once.
// With links 0-2 and 2-1, the walk is 0, 2, 1 and the output 1, 2, 0.
std::vector<uint64_t> rcm_order(const StructureOperand& m, uint64_t n) {
    const std::vector<std::vector<uint64_t>> adj =
        std::holds_alternative<Tensor>(m) ? adjacency(std::get<Tensor>(m).data.vec(), n)
                                          : adjacency(std::get<ComplexTensor>(m).data.vec(), n);
    std::vector<uint64_t> order;
    order.reserve(n);
    std::vector<bool> visited(n, false);
    std::vector<uint64_t> queue, next;
    // Equal degrees are settled by the lower index, which makes the order repeatable.
    const auto by_degree = [&](uint64_t a, uint64_t b) {
        return adj[a].size() != adj[b].size() ? adj[a].size() < adj[b].size() : a < b;
    };
    while (order.size() < n) {
        // n stands for "none found yet". One is always found, because all visited vertices are
        // already in order and order is still shorter than n. The strict comparison keeps the
        // lowest index among equal degrees.
        uint64_t start = n;
        for (uint64_t v = 0; v < n; ++v)
            if (!visited[v] && (start == n || adj[v].size() < adj[start].size())) start = v;
        visited[start] = true;
        queue.assign(1, start);
        // Walks by index because the body appends to queue, which could invalidate iterators.
        for (size_t head = 0; head < queue.size(); ++head) {
            next.clear();
            for (uint64_t w : adj[queue[head]])
                if (!visited[w]) next.push_back(w);
            std::sort(next.begin(), next.end(), by_degree);
            for (uint64_t w : next) {
                // Marked when queued, not when processed; otherwise a vertex with two queued
                // neighbours would be added twice.
                visited[w] = true;
                queue.push_back(w);
            }
        }
        order.insert(order.end(), queue.rbegin(), queue.rend());
    }
    return order;
}

}  // namespace marvex_runtime::builtins::math::linalg::structure
