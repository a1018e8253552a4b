// Duration values: objects of class "duration" whose hidden property __days holds day counts as
// a Tensor and whose Format ("hh:mm:ss", "hh:mm", "mm:ss", "s", "ss") is read when text is made.
// The class entry, the storage readers and builders, and the element texts that char, string and
// disp use.
//
// Every error names the builtin "duration" and carries no identifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"

namespace marvex_runtime::builtins::common::time {

inline constexpr std::string_view kDurationClass = "duration";
inline constexpr std::string_view kDefaultDurationFormat = "hh:mm:ss";

// The documented rows every duration builtin registers (documentation only).
inline constexpr ErrorRow kDurationErrorRows[] = {
    {.code = "MX.DURATION.INVALID_ARGUMENT",
     .condition = "Arguments or option grammar do not match supported duration forms.",
     .message = "duration: invalid argument",
     .identifier = "Marvex:duration:InvalidArgument"},
    {.code = "MX.DURATION.INVALID_INPUT",
     .condition = "Input values cannot be converted/broadcast/formatted to a valid duration result.",
     .message = "duration: invalid input",
     .identifier = "Marvex:duration:InvalidInput"},
    {.code = "MX.DURATION.INTERNAL",
     .condition = "Internal duration state or indexing/evaluation failed unexpectedly.",
     .message = "duration: internal operation failed",
     .identifier = "Marvex:duration:Internal"},
};

// A runtime error with the message and the builtin name "duration".
RuntimeError duration_error(std::string message);

// Registers the class (Format property, ten methods bound to "duration.<method>") once per process.
void ensure_duration_class();

bool is_duration(const Value& v);

Value make_duration_object(Tensor days, std::string format);
// "duration: " + the make_tensor message when data and shape disagree.
BuiltinResult make_duration_value(std::vector<double> data, Shape shape, std::string format);

// The day counts: "duration: expected a duration value", "duration: missing internal day
// storage", "duration: invalid internal day storage <debug>"; a Num reads as 1-by-1.
Checked<Tensor> duration_days(const Value& v);

std::string duration_format_of(const FieldMap& properties);
std::string duration_format_of_value(const Value& v);

// A string scalar, one-element string array or one-row char array; else "duration: <what> must
// be a string scalar or character vector".
Checked<std::string> duration_text_arg(const Value& v, std::string_view what);

// The seconds field of "hh:mm:ss" and "mm:ss": whole seconds as at least two digits, else three
// decimals zero-padded to six characters with trailing zeros removed.
std::string format_time_number(double x);

// The element texts through the Format, a StringArray of shape_for_count of the stored size;
// nothing for a value that is not a duration.
Checked<std::optional<StringArray>> duration_to_strings(const Value& v);
Checked<std::optional<std::string>> format_duration_for_display(const Value& v);
// One element: its text; otherwise "[RxC duration]".
Checked<std::optional<std::string>> duration_display_text(const Value& v);

}  // namespace marvex_runtime::builtins::common::time
