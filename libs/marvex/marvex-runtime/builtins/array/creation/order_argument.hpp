// The order or count argument of magic and peaks: a real scalar accepted within 1e-6 of a whole
// number that is not negative.
#pragma once

#include <cstddef>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::creation {

// The builtin's error rows for each check, in their order.
struct OrderRows {
    size_t non_scalar;
    size_t non_finite;
    size_t non_integer;
    size_t negative;
};

// The whole number nearest to the argument (-0 read as 0). A scalar reader's failure text e
// becomes "{name}: e"; a value the reader does not take is the non-scalar row.
qv::Result<double, RuntimeError> whole_order(const BuiltinErrors& errors, const OrderRows& rows, const Value& v);

}  // namespace marvex_runtime::builtins::array::creation
