/*
 * Divides one matrix by another in either direction through a single entry point, divide. When a
 * provider is current and neither operand is complex, device_divide tries it first, and an empty
 * answer sends control to the host. There both operands are gathered, turned into real or complex
 * tensors, promoted to one kind if they differ, and handed to solve, which divides elementwise by
 * a one-element divisor or calls the singular value solver. A Call travels through these steps
 * with the error table and the side, so that failures carry the name and identifiers of the
 * builtin that was called.
 */
#include "marvex/marvex-runtime/builtins/math/linalg/ops/division.hpp"

#include <complex>
#include <optional>
#include <variant>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/svd_solve.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::division {

namespace {

namespace la = common::linalg;
namespace dl = common::dense_linalg;
using Complex = std::complex<double>;
using marvex_builtins::AccelProvider;

// Holds the error table by reference, so a Call must not outlive it; divide builds one on its
// stack for the length of one division.
struct Call {
    const BuiltinErrors& errors;
    Side side;

    std::string_view name() const { return errors.builtin(); }
    RuntimeError invalid(std::string message) const {
        return errors.message(std::move(message), errors.rows()[0].identifier);
    }
    // Adds the builtin's name itself, as in "mldivide: upload failed". The method invalid takes
    // finished text instead, because the dimension message carries no name.
    RuntimeError internal(const std::string& detail) const {
        return errors.message(std::string(name()) + ": " + detail, errors.rows()[1].identifier);
    }
};

// An empty shape, {1} and {1, 1} count as scalar, but {1, 1, 1} does not.
bool scalar_shaped(const Shape& s) { return s.empty() || (s.size() == 1 && s[0] == 1) || s == Shape{1, 1}; }
bool is_complex(const Value& v) { return v.is<Complex>() || v.is<ComplexTensor>(); }

// ---- Device path

// A real array operand on the device: a device array as it is, a host array uploaded (kept in `owned`).
qv::Result<std::optional<GpuTensorHandle>, RuntimeError> device_operand(const Call& c, la::OwnedHandles& owned,
                                                                        const Value& v) {
    // A failed upload is returned as an error and ends the division, whereas an empty optional
    // lets the host take over.
    const auto upload = [&](const Tensor& t) -> qv::Result<std::optional<GpuTensorHandle>, RuntimeError> {
        auto h = owned.upload(t);
        if (!h) return qv::fail(c.internal(h.error().message));
        return std::optional<GpuTensorHandle>(*h);
    };
    switch (v.kind()) {
        case Value::Kind::Tensor:
            // A one-element array leaves the switch and yields none, so division by a scalar is
            // done elementwise on the host and not by the provider's solver.
            if (v.as<Tensor>().data.size() == 1) break;
            return upload(v.as<Tensor>());
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() == 1) break;
            return upload(Tensor::from_logical(v.as<LogicalArray>()));
        case Value::Kind::GpuTensor:
            if (scalar_shaped(v.as<GpuTensorHandle>().shape)) break;
            return std::optional<GpuTensorHandle>(v.as<GpuTensorHandle>());
        // Kinds without a case, such as plain numbers, also yield none and are served on the host.
        default: break;
    }
    return std::optional<GpuTensorHandle>();
}

// The provider's answer; none when the operands do not suit it or the hook fails (its error dropped).
qv::Result<std::optional<Value>, RuntimeError> device_divide(const Call& c, AccelProvider& p, const Value& a,
                                                             const Value& b) {
    la::OwnedHandles owned(p);
    const std::optional<GpuTensorHandle> ha = QV_TRY(device_operand(c, owned, a));
    if (!ha) return std::optional<Value>();
    const std::optional<GpuTensorHandle> hb = QV_TRY(device_operand(c, owned, b));
    if (!hb) return std::optional<Value>();
    if (scalar_shaped(ha->shape) || scalar_shaped(hb->shape)) return std::optional<Value>();
    auto r = c.side == Side::Left ? p.mldivide(*ha, *hb) : p.mrdivide(*ha, *hb);
    // The uploads are released before the answer is examined, so a failing hook gives them back
    // too. Operands that were already on the device are not in `owned` and stay with the caller.
    owned.free_all();
    if (!r) return std::optional<Value>();
    return std::optional<Value>(Value(std::move(r).value()));
}

// ---- Host path

using Operand = std::variant<Tensor, ComplexTensor>;

// Extents past the second must be 1: 2x2x1x1 passes and 2x2x2 does not. Shapes with fewer than two
// extents pass as well.
bool planar(const Shape& s) {
    for (size_t k = 2; k < s.size(); ++k) {
        if (s[k] != 1) return false;
    }
    return true;
}

// Brings a gathered value to one of the two tensor kinds, so solve has no separate case for bare
// numbers. The value is taken by copy so that its storage can be moved out.
qv::Result<Operand, RuntimeError> host_operand(const Call& c, Value v) {
    Operand out;
    if (v.is<Complex>()) {
        out = *marvex_builtins::make_complex_tensor({v.as<Complex>()}, {1, 1});
    } else if (v.is<ComplexTensor>()) {
        out = v.take<ComplexTensor>();
    } else {
        auto t = common::tensor::value_into_tensor(c.name(), std::move(v));
        if (!t) return qv::fail(c.invalid(std::move(t).error()));
        out = std::move(t).value();
    }
    // The explicit return type keeps this a reference into `out` and not a copy, so `out` must not
    // be reassigned while `shape` is in use.
    const Shape& shape = std::visit([](const auto& t) -> const Shape& { return t.shape; }, out);
    if (!planar(shape)) return qv::fail(c.invalid(std::string(c.name()) + ": inputs must be 2-D matrices or vectors"));
    return out;
}

// Rows and columns: a real operand's from its shape, a complex one's recorded.
uint64_t rows_of(const Tensor& t) { return t.shape.empty() ? 1 : t.shape[0]; }
// A missing extent counts as 1, so a shape {n} is an n x 1 column.
uint64_t cols_of(const Tensor& t) { return t.shape.size() < 2 ? 1 : t.shape[1]; }
uint64_t rows_of(const ComplexTensor& t) { return t.rows; }
uint64_t cols_of(const ComplexTensor& t) { return t.cols; }

// Needed when just one operand is complex: solve takes both operands as the same record type.
qv::Result<ComplexTensor, RuntimeError> promote(const Call& c, const Tensor& t) {
    std::vector<Complex> data;
    data.reserve(t.data.size());
    for (double x : t.data) data.emplace_back(x, 0.0);
    auto z = marvex_builtins::make_complex_tensor(std::move(data), t.shape);
    if (!z) return qv::fail(c.internal(std::move(z).error()));
    return std::move(z).value();
}

// The two overloads let solve use one loop for both kinds. Real division follows IEEE rules, so
// dividing [1 0] by 0 gives [Inf NaN] and no error.
double quotient(double n, double d) { return n / d; }
Complex quotient(Complex n, Complex d) { return common::binary::complex_divide(n, d); }

// The overload follows from the element type in solve. A tensor that cannot be built is reported
// under the Internal row, not as invalid input.
BuiltinResult finish(const Call& c, std::vector<double> x, Shape shape) {
    auto t = make_tensor(std::move(x), std::move(shape));
    if (!t) return qv::fail(c.internal(std::move(t).error()));
    return la::real_value(std::move(t).value());
}
BuiltinResult finish(const Call& c, std::vector<Complex> x, Shape shape) {
    auto t = marvex_builtins::make_complex_tensor(std::move(x), std::move(shape));
    if (!t) return qv::fail(c.internal(std::move(t).error()));
    return la::complex_value(std::move(t).value());
}

// The transpose of a column-major rows x cols list.
template <class T>
std::vector<T> transposed_list(const std::vector<T>& y, uint64_t rows, uint64_t cols) {
    // Reads y row by row: the 2 x 3 list 1 2 3 4 5 6 becomes 1 3 5 2 4 6, which is the 3 x 2
    // transpose in column-major order.
    std::vector<T> out;
    out.reserve(y.size());
    for (uint64_t i = 0; i < rows; ++i) {
        for (uint64_t j = 0; j < cols; ++j) out.push_back(y[i + j * rows]);
    }
    return out;
}

template <class Record>
BuiltinResult solve(const Call& c, const Record& a, const Record& b) {
    using T = typename decltype(a.data)::value_type;
    // The scalar divisor: each element of the other operand divided by it, its shape kept.
    const Record& divisor = c.side == Side::Left ? a : b;
    const Record& dividend = c.side == Side::Left ? b : a;
    if (divisor.data.size() == 1) {
        const T d = divisor.data[0];
        std::vector<T> x;
        x.reserve(dividend.data.size());
        for (const T& n : dividend.data) x.push_back(quotient(n, d));
        return finish(c, std::move(x), dividend.shape);
    }
    const uint64_t ra = rows_of(a), ca = cols_of(a), rb = rows_of(b), cb = cols_of(b);
    // Left division needs equal row counts, right division equal column counts; ones(2, 3) /
    // ones(2, 2) fails because 3 differs from 2.
    if (c.side == Side::Left ? ra != rb : ca != cb) return qv::fail(c.invalid("Matrix dimensions must agree."));
    // A \ B is ca x cb; A / B is ra x rb, solved as B^T \ A^T.
    const bool left = c.side == Side::Left;
    const uint64_t rows = left ? ca : ra, cols = left ? cb : rb;
    if (rows == 0 || cols == 0 || (left ? ra : cb) == 0) return finish(c, std::vector<T>(rows * cols), {rows, cols});
    const auto solved = left ? la::svd_solve(dl::column_major(a.data.data(), ra, ca), dl::column_major(b.data.data(), rb, cb))
                             : la::svd_solve(dl::transposed(b.data.data(), rb, cb), dl::transposed(a.data.data(), ra, ca));
    // The solver reports plain text, which gets the builtin's name in front and the invalid-input
    // identifier.
    if (!solved) return qv::fail(c.invalid(std::string(c.name()) + ": " + solved.error()));
    if (left) return finish(c, std::move(solved->x), {rows, cols});
    // The solver returned X^T, which is rb x ra, so the extents are passed swapped to turn it back
    // into the ra x rb result.
    return finish(c, transposed_list(solved->x, cols, rows), {rows, cols});
}

}  // namespace

BuiltinResult divide(const BuiltinErrors& errors, Side side, BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    const Call c{errors, side};
    if (AccelProvider* provider = marvex_builtins::current_accel_provider()) {
        // A complex value on either side skips the provider altogether.
        if (!is_complex(args[0]) && !is_complex(args[1])) {
            // The arguments are only read here, so they are still whole for the gathering below
            // when the provider gives no answer.
            std::optional<Value> r = QV_TRY(device_divide(c, *provider, args[0], args[1]));
            if (r) return std::move(*r);
        }
    }
    Value a = QV_TRY(la::gather_operand(c.name(), std::move(args[0]), la::Pending::PassThrough));
    Value b = QV_TRY(la::gather_operand(c.name(), std::move(args[1]), la::Pending::PassThrough));
    Operand x = QV_TRY(host_operand(c, std::move(a)));
    Operand y = QV_TRY(host_operand(c, std::move(b)));
    // The index follows the order of alternatives in Operand: 0 is the real Tensor, 1 the
    // ComplexTensor. Reordering the variant would break these tests.
    if (x.index() != y.index()) {
        if (x.index() == 0) {
            x = QV_TRY(promote(c, std::get<Tensor>(x)));
        } else {
            y = QV_TRY(promote(c, std::get<Tensor>(y)));
        }
    }
    // Both operands have the same kind by now, so testing one of them is enough.
    if (x.index() == 0) return solve(c, std::get<Tensor>(x), std::get<Tensor>(y));
    return solve(c, std::get<ComplexTensor>(x), std::get<ComplexTensor>(y));
}

}  // namespace marvex_runtime::builtins::math::linalg::ops::division
