// Datetime values: objects of class "datetime" whose hidden property __serial holds serial date
// numbers as a Tensor and whose Format holds the display pattern. The class entry, the storage
// readers and builders, operand conversion, and the element texts that char, string and disp use.
//
// Every error names the builtin "datetime" and carries no identifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/common/calendar.hpp"

namespace marvex_runtime::builtins::common::time {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::ErrorRow;
using marvex_builtins::FieldMap;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::StringArray;
using marvex_builtins::Tensor;
using marvex_builtins::Value;

template <class T>
using Checked = qv::Result<T, RuntimeError>;

inline constexpr std::string_view kDatetimeClass = "datetime";
inline constexpr std::string_view kDefaultDatetimeFormat = "dd-MMM-yyyy HH:mm:ss";
inline constexpr std::string_view kDateOnlyFormat = "dd-MMM-yyyy";

// The documented rows every datetime builtin registers (documentation only).
inline constexpr ErrorRow kDatetimeErrorRows[] = {
    {.code = "MX.DATETIME.INVALID_ARGUMENT",
     .condition = "Arguments or option grammar do not match supported datetime forms.",
     .message = "datetime: invalid argument",
     .identifier = "Marvex:datetime:InvalidArgument"},
    {.code = "MX.DATETIME.INVALID_INPUT",
     .condition = "Input values cannot be parsed/converted/broadcast to a valid datetime result.",
     .message = "datetime: invalid input",
     .identifier = "Marvex:datetime:InvalidInput"},
    {.code = "MX.DATETIME.INTERNAL",
     .condition = "Internal datetime state or indexing/evaluation failed unexpectedly.",
     .message = "datetime: internal operation failed",
     .identifier = "Marvex:datetime:Internal"},
};

// A runtime error with the message and the builtin name "datetime".
RuntimeError datetime_error(std::string message);

// Registers the class (Format property, ten methods bound to "datetime.<method>") once per process.
void ensure_datetime_class();

// Whether the value is an Object of class exactly "datetime".
bool is_datetime(const Value& v);

Value make_datetime_object(Tensor serials, std::string format);
// "datetime: " + the make_tensor message when data and shape disagree.
BuiltinResult make_datetime_value(std::vector<double> data, Shape shape, std::string format);

// __serial of a property map: a Tensor copy, a Num as 1-by-1; "datetime: missing internal serial
// storage" or "datetime: invalid internal serial storage <debug>".
Checked<Tensor> datetime_serials(const FieldMap& properties);
// "datetime: expected a datetime value" for anything but a datetime object.
Checked<Tensor> require_datetime_serials(const Value& v);

Checked<calendar::CivilTime> serial_to_datetime(double serial);
inline double datetime_to_serial(const calendar::CivilTime& t) {
    return calendar::civil_to_serial(t);
}

// value_into_tensor with the label, its failure wrapped as "datetime: <text>".
Checked<Tensor> datetime_value_into_tensor(Value v, std::string_view label);
// datetime_value_into_tensor, reshaped to shape_for_count of its size.
Checked<Tensor> numeric_operand_tensor(Value v, std::string_view label);

// A string scalar, one-element string array or one-row char array; else "datetime: <what> must
// be a string scalar or character vector".
Checked<std::string> datetime_text_arg(const Value& v, std::string_view what);

// The Format of a property map (String, one-element StringArray, one-row CharArray), else the default.
std::string datetime_format_of(const FieldMap& properties);
std::string datetime_format_of_value(const Value& v);

// The element texts through the Format, a StringArray of shape_for_count of the stored size;
// nothing for a value that is not a datetime.
Checked<std::optional<StringArray>> datetime_to_strings(const Value& v);
// The only element's text, else the rows of the first page in columns two blanks apart.
Checked<std::optional<std::string>> format_datetime_for_display(const Value& v);
// One element: its text; otherwise "[RxC datetime]".
Checked<std::optional<std::string>> datetime_display_text(const Value& v);

// What the two classes share: the class entry (a Format property with its default and the ten
// methods bound to "<class>.<method>"), objects holding a storage tensor and a Format, the storage
// reader (a Num reads as 1-by-1) and the Format reader (a text, else the default).
void register_time_class(std::string_view class_name, std::string_view default_format);
Value make_time_object(std::string_view class_name, std::string_view storage, Tensor t, std::string format);
// "<class>: missing internal <what> storage" / "<class>: invalid internal <what> storage <debug>".
Checked<Tensor> storage_tensor(const FieldMap& properties, std::string_view storage, std::string_view class_name,
                               std::string_view what);
std::string text_property_or(const FieldMap& properties, std::string_view name, std::string_view fallback);

// Texts laid out in rows and columns, each column as wide as its widest text (in Unicode scalar
// values), cells two blanks apart and padded; lines joined by "\n". Also the duration display.
std::string text_grid(const StringArray& texts);
// "[2x3 <noun>]" of shape_for_count of the shape and count.
std::string size_summary(const Shape& shape, uint64_t count, std::string_view noun);

}  // namespace marvex_runtime::builtins::common::time
