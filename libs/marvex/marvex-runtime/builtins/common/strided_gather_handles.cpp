// The strided gather over element handles (cells, structs and objects).
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather_walk.hpp"

namespace marvex_runtime::builtins::common {

template void gather_elements<marvex_builtins::GcPtr>(const marvex_builtins::GcPtr*, marvex_builtins::GcPtr*,
                                                      std::vector<GatherDim>);
template std::vector<marvex_builtins::GcPtr> transpose_storage<marvex_builtins::GcPtr>(
    std::span<const marvex_builtins::GcPtr>, uint64_t, uint64_t);

}  // namespace marvex_runtime::builtins::common
