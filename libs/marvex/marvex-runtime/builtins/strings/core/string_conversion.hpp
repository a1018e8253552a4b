// The conversions behind string and compose: one value to a string array, and the format form
// string(formatSpec, A...).
#pragma once

#include <string>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime::builtins::strings::core::string_conversion {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::CharArray;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::StringArray;
using marvex_builtins::Value;

// The error of string: a message that begins with "string:" is kept, any other becomes
// "string: invalid input: " + message; builtin "string", identifier "Marvex:string:InvalidInput".
RuntimeError string_invalid_input(std::string message);

// One value (already on the host) as a StringArray.
BuiltinResult string_conversion(const Value& v);
// One text per row, shape [rows, 1].
StringArray char_rows_to_strings(const CharArray& c);

// True when a text, or any element or row of a text container, holds a printf-style conversion.
bool has_format_conversion(const Value& v);

struct FormatSpecTexts {
    std::vector<std::string> texts;  // column-major
    Shape shape;
};
qv::Result<FormatSpecTexts, RuntimeError> format_spec_texts(const Value& spec);

// string(formatSpec, A...): one engine pass per output element, without escape expansion.
BuiltinResult string_format(const Value& spec, std::vector<Value> data);

}  // namespace marvex_runtime::builtins::strings::core::string_conversion
