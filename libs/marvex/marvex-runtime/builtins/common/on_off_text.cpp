/*
 * Reads a switch word by normalising the text once and comparing it with four fixed spellings, so
 * inner spaces or longer words give nothing.
 */
#include "marvex/marvex-runtime/builtins/common/on_off_text.hpp"

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::common {

std::optional<bool> parse_on_off_text(std::string_view text) {
    const std::string word = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
    if (word == "on" || word == "true") return true;
    if (word == "off" || word == "false") return false;
    return std::nullopt;
}

}  // namespace marvex_runtime::builtins::common
