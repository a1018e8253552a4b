/*
 * Writes an IntValue's held integer as decimal text through a stack buffer.
 */
#include "marvex/marvex-runtime/builtins/common/int_text.hpp"

#include <charconv>
#include <variant>

namespace marvex_runtime::builtins::common {

std::string format_int_value(const marvex_builtins::IntValue& v) {
    // A 64-bit integer takes at most 20 characters, sign included.
    char buf[24];
    char* end = std::visit([&](auto x) { return std::to_chars(buf, buf + sizeof buf, x).ptr; }, v.variant());
    return std::string(buf, end);
}

}  // namespace marvex_runtime::builtins::common
