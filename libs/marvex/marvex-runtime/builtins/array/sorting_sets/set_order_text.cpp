// The order of distinct char and string entries (entry_order), instantiated here once for every
// set path.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_scheme.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::set_scheme {

template std::vector<uint64_t> entry_order<CharDomain>(const TwoSources<CharDomain>&, const std::vector<uint64_t>&,
                                                       bool);
template std::vector<uint64_t> entry_order<StringDomain>(const TwoSources<StringDomain>&, const std::vector<uint64_t>&,
                                                         bool);

}  // namespace marvex_runtime::builtins::array::sorting_sets::set_scheme
