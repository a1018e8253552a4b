// Shorthands of the object builtins' tests: numbers, object values and calls that must succeed.
#pragma once

#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::objects {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value of a call that must succeed.
inline Value call_ok(std::string_view name, std::vector<Value> args, OutputCount count = std::nullopt) {
    BuiltinResult r = call(name, std::move(args), count);
    if (!r) {
        // ADD_FAILURE is non-fatal, so the test runs on, and the "<failed>" text gives the caller
        // an ordinary value to compare instead of a dereferenced error result.
        ADD_FAILURE() << name << ": " << failure_of(r);
        return Value::from_str("<failed>");
    }
    return std::move(*r);
}
// A braced argument list, even an empty one, binds here without a user-defined conversion and so
// beats the vector overload. Lists built at run time go to that one.
inline Value call_ok(std::string_view name, std::initializer_list<Value> args, OutputCount count = std::nullopt) {
    BuiltinResult r = call(name, args, count);
    if (!r) {
        ADD_FAILURE() << name << ": " << failure_of(r);
        return Value::from_str("<failed>");
    }
    return std::move(*r);
}

inline Value object(std::string class_name, std::initializer_list<std::pair<std::string, Value>> props = {}) {
    ObjectInstance o = make_object_instance(std::move(class_name));
    // The elements of an initializer_list are const, so the names and values are copied into the
    // new object and not moved.
    for (const auto& [k, v] : props) o.properties.insert(k, v);
    return Value(std::move(o));
}

}  // namespace marvex_runtime::testing::objects
