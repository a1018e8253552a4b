// What the style parsers share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting::core::style {

std::string trimmed_lower(std::string_view text);
std::string quoted(std::string_view text);
std::string char_text(char32_t c);
std::uint64_t shape_product(std::span<const std::uint64_t> dims);
// A positive number option: "<Name> must be numeric" / "<Name> must be positive" (NaN passes).
qv::Result<float, RuntimeError> positive_option(std::string_view builtin, const Value& v, std::string_view name);

}  // namespace marvex_runtime::builtins::plotting::core::style
