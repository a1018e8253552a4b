// Property keys, flag values and the text style options of titles, labels and annotations.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-plot/plots/figure.hpp"

namespace marvex_runtime::builtins::plotting {

using marvex_plot::plots::TextStyle;

enum class FlagWord { On, Off, Invalid };

// The lower-cased name, with the aliases CData, CAxis and SuperTitle mapped.
std::string canonical_property_key(std::string_view name);
qv::Result<std::string, marvex_builtins::RuntimeError> parse_property_name(const marvex_builtins::Value& value,
                                                                           std::string_view builtin);
std::optional<bool> value_to_flag(const marvex_builtins::Value& value);
FlagWord parse_flag_word(std::string_view text);
// A 1-by-N double row.
marvex_builtins::Value row_vector_value(std::vector<double> values);

qv::Result<TextStyle, marvex_builtins::RuntimeError> parse_text_style_options(std::string_view builtin,
                                                                              std::span<const marvex_builtins::Value> args);
qv::Status<marvex_builtins::RuntimeError> apply_text_style_option(std::string_view builtin, std::string_view key,
                                                                  const marvex_builtins::Value& value,
                                                                  TextStyle& style, std::optional<std::string>& text);

}  // namespace marvex_runtime::builtins::plotting
