// The solver family's operands, shape check, tolerance argument and device scalars.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve {

// Converts between builtin arguments and what the solver kernels work on: a Value into a host
// matrix, a shape into two extents, trailing arguments into an optional tolerance, and a number
// into a device array. The functions do not depend on each other and keep no state. The shape and
// tolerance helpers fail with a plain string that their caller must wrap, while host_matrix wraps
// its failure through the given error table.
qv::Result<HostMatrix, RuntimeError> host_matrix(const SolveErrors& e, Value v) {
    if (v.is<Complex>()) return HostMatrix(*marvex_builtins::make_complex_tensor({v.as<Complex>()}, {1, 1}));
    if (v.is<ComplexTensor>()) return HostMatrix(v.take<ComplexTensor>());
    auto t = common::tensor::value_into_tensor(e.table.builtin(), std::move(v));
    if (!t) return qv::fail(e.input(std::move(t).error()));
    return HostMatrix(std::move(t).value());
}

qv::Result<std::pair<uint64_t, uint64_t>, std::string> matrix_dims_2d(std::string_view name, const Shape& shape) {
    if (shape.empty()) return std::pair<uint64_t, uint64_t>(1, 1);
    if (shape.size() == 1) return std::pair<uint64_t, uint64_t>(shape[0], 1);
    for (size_t k = 2; k < shape.size(); ++k) {
        // Exactly 1 is required, so a trailing extent of 0 is refused as well: [2, 2, 1] gives
        // 2-by-2, [2, 2, 0] fails.
        if (shape[k] != 1) return qv::fail(std::string(name) + ": inputs must be 2-D matrices or vectors");
    }
    return std::pair<uint64_t, uint64_t>(shape[0], shape[1]);
}

qv::Result<std::optional<double>, std::string> optional_tolerance(std::string_view name, std::span<const Value> rest) {
    if (rest.empty()) return std::optional<double>();
    const std::string prefix = std::string(name) + ": ";
    if (rest.size() > 1) return qv::fail(prefix + "too many input arguments");
    const Value& t = rest[0];
    // Stays empty for a kind or element count that is no real scalar; one-element arrays count as
    // scalars.
    std::optional<double> x;
    switch (t.kind()) {
        case Value::Kind::Int: x = static_cast<double>(t.as<IntValue>().to_i64()); break;
        case Value::Kind::Num: x = t.as<double>(); break;
        case Value::Kind::Bool: x = t.as<bool>() ? 1.0 : 0.0; break;
        case Value::Kind::LogicalArray:
            if (t.as<LogicalArray>().data.size() == 1) x = t.as<LogicalArray>().data[0] ? 1.0 : 0.0;
            break;
        case Value::Kind::Tensor:
            if (t.as<Tensor>().data.size() == 1) x = t.as<Tensor>().data[0];
            break;
        default: break;
    }
    if (!x) return qv::fail(prefix + "tolerance must be a real scalar, got " + t.fmt_debug());
    // Must come before the sign test, since NaN < 0 is false and NaN would pass it.
    if (!std::isfinite(*x)) return qv::fail(prefix + "tolerance must be finite");
    if (*x < 0) return qv::fail(prefix + "tolerance must be >= 0");
    return x;
}

double default_svd_tolerance(std::span<const double> s, uint64_t rows, uint64_t cols) {
    double largest = 0;
    for (double x : s) {
        if (std::fabs(x) > largest) largest = std::fabs(x);
    }
    // Inf minus Inf would be NaN, hence the separate case. For a 2-by-2 matrix with largest value
    // 5.46 the spacing is 2^-50, giving about 1.78e-15.
    const double spacing = std::isinf(largest) ? largest
                                               : std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
    return static_cast<double>(std::max(rows, cols)) * spacing;
}

Value device_scalar(marvex_builtins::AccelProvider* provider, double x) {
    if (provider) {
        const double data[] = {x};
        const uint64_t shape[] = {1, 1};
        if (auto h = provider->upload({data, shape})) return Value(std::move(h).value());
    }
    return Value(x);
}

}  // namespace marvex_runtime::builtins::math::linalg::solve
