#include "marvex/marvex-runtime/builtins/common/map_registry.hpp"

namespace marvex_runtime::builtins::common {

// No map storage exists yet: every value takes the general path.
std::optional<std::size_t> map_key_count(const marvex_builtins::Value&) { return std::nullopt; }

}  // namespace marvex_runtime::builtins::common
