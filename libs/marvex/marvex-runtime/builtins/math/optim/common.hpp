// What the optimisation, quadrature and ODE builtins share: calling a callback with one requested
// output, turning its result into finite real numbers, and reading options from a struct whose field
// names are matched without regard to ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::optim {

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

// A fresh clone of the callback, made callable and called with one requested output; its errors
// pass through unchanged.
BuiltinResult call_optim_function(const Value& callback, BuiltinArgs args);
// f(x) as a finite real number.
Fallible<double> evaluate_scalar_function(std::string_view name, const Value& callback, double x);
// The value's elements in storage order as finite real numbers; its shape is dropped.
Fallible<std::vector<double>> value_to_real_vector(std::string_view name, Value value);

Fallible<double> ensure_finite(std::string_view name, double x);
Fallible<std::vector<double>> ensure_all_finite(std::string_view name, std::vector<double> values);

// The first field whose name equals `option` after folding A-Z to lower case on both sides.
const Value* find_option_field(const StructValue& options, std::string_view option);

Fallible<double> read_f64_option(std::string_view name, const StructValue* options, std::string_view option,
                                 double fallback);
Fallible<uint64_t> read_count_option(std::string_view name, const StructValue* options, std::string_view option,
                                     uint64_t fallback);
// The lower-cased Display text, "off" when there is none.
Fallible<std::string> read_display_option(const StructValue* options);
Fallible<double> read_numeric_option(std::string_view name, const StructValue* options, std::string_view option,
                                     double fallback);
Fallible<std::optional<double>> read_optional_numeric_option(std::string_view name, const StructValue* options,
                                                             std::string_view option);

// The text of a string, a one-element string array or a one-row char array; nothing otherwise.
std::optional<std::string> text_scalar(const Value& v);
// TolX, TolFun, MaxIter, Display or MaxFunEvals for those names in any ASCII case; any other name
// unchanged.
std::string canonical_option_name(std::string_view name);

}  // namespace marvex_runtime::builtins::math::optim
