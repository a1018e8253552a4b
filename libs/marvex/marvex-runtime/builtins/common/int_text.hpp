// Decimal text of integer scalars.
#pragma once

#include <string>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

// The decimal text of an integer of any of the eight classes, "-" before negative values.
std::string format_int_value(const marvex_builtins::IntValue& v);

}  // namespace marvex_runtime::builtins::common
