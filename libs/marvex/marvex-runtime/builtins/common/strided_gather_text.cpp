// The strided gather over logical, character and string elements.
#include "marvex/marvex-runtime/builtins/common/strided_gather_walk.hpp"

namespace marvex_runtime::builtins::common {

// Explicit instantiation emits the template body in this object file, so code that sees just the
// declaration can link for the element types listed; another type needs a line of its own.
template void gather_elements<uint8_t>(const uint8_t*, uint8_t*, std::vector<GatherDim>);
template void gather_elements<char32_t>(const char32_t*, char32_t*, std::vector<GatherDim>);
template void gather_elements<std::string>(const std::string*, std::string*, std::vector<GatherDim>);
// Here uint8_t and std::string get gather_vector, while char32_t gets transpose_storage below
// instead.
template marvex_builtins::CowVec<uint8_t> gather_vector<uint8_t>(const uint8_t*, uint64_t, std::vector<GatherDim>);
template marvex_builtins::CowVec<std::string> gather_vector<std::string>(const std::string*, uint64_t,
                                                                         std::vector<GatherDim>);
template std::vector<char32_t> transpose_storage<char32_t>(std::span<const char32_t>, uint64_t, uint64_t);

}  // namespace marvex_runtime::builtins::common
