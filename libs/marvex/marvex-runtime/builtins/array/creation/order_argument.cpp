/*
 * Turns one argument into a non-negative whole double by reading it as a scalar and testing it in
 * a fixed order, with the caller's row numbers choosing the error text.
 */
#include "marvex/marvex-runtime/builtins/array/creation/order_argument.hpp"

#include <cmath>

#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::creation {

qv::Result<double, RuntimeError> whole_order(const BuiltinErrors& errors, const OrderRows& rows, const Value& v) {
    auto read = common::tensor::scalar_f64_from_value_async(v);
    if (!read) return qv::fail(errors.message(std::string(errors.builtin()) + ": " + read.error()));
    if (!*read) return qv::fail(errors.row(rows.non_scalar));
    const double x = **read;
    if (!std::isfinite(x)) return qv::fail(errors.row(rows.non_finite));
    const double r = std::round(x);
    // 3.0000001 is 1e-7 away from 3 and passes as 3; 2.5 is 0.5 away and fails.
    if (std::fabs(r - x) > 1e-6) return qv::fail(errors.row(rows.non_integer));
    // The rounded value is tested, so -1e-7 counts as zero and is not refused.
    if (r < 0) return qv::fail(errors.row(rows.negative));
    // Such an input rounds to -0, and adding 0.0 makes it +0.
    return r + 0.0;
}

}  // namespace marvex_runtime::builtins::array::creation
