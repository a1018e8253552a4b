// A property read where it is stored, for the reads that need none of the class's property rules.
#pragma once

#include <string_view>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

// The stored value of a property that reads as it is stored: one the class does not declare, or
// declares non-static, not private to get and not dependent. Null for the others (whose read the
// full rules answer) and for a property the object does not hold.
const Value* plain_property(const ObjectInstance& obj, std::string_view name);

}  // namespace marvex_builtins
