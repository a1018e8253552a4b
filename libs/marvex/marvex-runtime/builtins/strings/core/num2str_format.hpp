// Number text of num2str: its precision and format options, the text of one double, and the
// decimal separator of the option "local".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::strings::core::num2str_format {

using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

inline constexpr uint32_t kMaxPrecision = 52;
inline constexpr uint32_t kDefaultPrecision = 15;

enum class Conversion : uint8_t { Fixed, Exponent, General };

struct CustomFormatSpec {
    std::optional<uint64_t> width;
    std::optional<uint32_t> precision;
    bool plus_sign = false;
    bool left_align = false;
    bool zero_pad = false;
    bool uppercase = false;
    Conversion conversion = Conversion::General;
};

struct Precision {
    uint32_t digits = kDefaultPrecision;
};
using Num2strFormat = std::variant<Precision, CustomFormatSpec>;

// A precision (0..52), nothing when the value is no precision, or an InvalidPrecision error.
qv::Result<std::optional<uint32_t>, RuntimeError> parse_num2str_precision(const Value& v);
// '%', flags of '+', '-' and '0', an optional width, an optional '.' and digits, one of fFeEgG.
qv::Result<CustomFormatSpec, RuntimeError> parse_custom_format(std::string_view text);
// The text "local", trimmed, in any ASCII letter case.
bool is_local_option(const Value& v);

std::string format_general_number(double x, uint32_t precision, bool uppercase);
std::string format_num2str_element(double x, const Num2strFormat& format, char32_t separator);
void trim_fraction_zeros(std::string& text);
void collapse_negative_zero(std::string& text);

// The value of an environment variable, nothing when it is not set.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);
// MARVEX_DECIMAL_SEPARATOR when set and not blank; else ',' when the language of the first of
// LC_NUMERIC, MARVEX_LOCALE and LANG that is set writes a decimal comma; else '.'.
char32_t decimal_separator_from_env(const EnvReader& env = process_env);

}  // namespace marvex_runtime::builtins::strings::core::num2str_format
