// The awkward argument values of the builtin sweep, and the argument lists drawn from them for
// each builtin: a fixed selection that depends only on the builtin's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::sweep {

// The labels of the grid's values, in grid order.
const std::vector<std::string>& grid_labels();

// The grid's values, built once (some through builtins, so after static registration).
const std::vector<marvex_builtins::Value>& grid_values();

// Makes the grid's handle values (the map) again, fresh for the next builtin.
void renew_handle_values();

// One argument list: indexes into the grid.
using ArgumentList = std::vector<uint8_t>;

// No arguments, every value alone, the deeply nested cell in every place of lists of two to four,
// and a fixed sample of lists of two, three and four values;
// the sample is drawn with a seed made from `builtin`, so it stays the same when builtins are added.
std::vector<ArgumentList> argument_lists(std::string_view builtin);

// "(NaN, 1e18)": the list written with the grid's labels.
std::string describe(const ArgumentList& list);

}  // namespace marvex_runtime::sweep
