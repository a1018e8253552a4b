// The order of distinct real and complex entries (entry_order), instantiated here once for every
// set path.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_scheme.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::set_scheme {

template std::vector<uint64_t> entry_order<RealDomain>(const TwoSources<RealDomain>&, const std::vector<uint64_t>&,
                                                       bool);
template std::vector<uint64_t> entry_order<ComplexDomain>(const TwoSources<ComplexDomain>&,
                                                          const std::vector<uint64_t>&, bool);

}  // namespace marvex_runtime::builtins::array::sorting_sets::set_scheme
