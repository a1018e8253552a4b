// Output lists: several results of one call travel as one OutputList value sized by the caller's
// requested output count.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

// Exactly n values: surplus results dropped, missing ones filled with the Num 0. A count too large
// for memory is refused with a message.
marvex_builtins::Built<marvex_builtins::Value> make_output_list(uint64_t n, std::vector<marvex_builtins::Value> values);

}  // namespace marvex_runtime::builtins::common
