// Helpers of the containers.Map tests: values, a map made through its constructor, keyed reads and
// writes by name, and the failures the builtins report.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/map_registry.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::map_tests {

using builtins::common::map_key_count;

inline Value num(double x) { return Value(x); }
// Makes a 1-by-n cell row, the payload shape that get and put hand to the builtins; an empty list
// gives 1-by-0.
inline Value row(std::vector<Value> values) {
    // Read before the vector is moved from, since a moved-from vector need not keep its size.
    const uint64_t n = values.size();
    return Value(*make_cell_array_handles(std::move(values), {1, n}));
}
inline Value row(std::initializer_list<Value> values) {
    return row(std::vector<Value>(values));
}
inline Value tensor(std::vector<double> data, Shape shape) { return Value(*make_tensor(std::move(data), std::move(shape))); }
inline Value tensor(std::initializer_list<double> data, std::initializer_list<uint64_t> shape) {
    return tensor(std::vector<double>(data), Shape(shape));
}

// A failed constructor call is recorded as a test failure with its text, but the test goes on with
// a default Value in place of a map.
inline Value make_map(std::initializer_list<Value> args) {
    auto m = call("containers.Map", args);
    EXPECT_TRUE(m) << failure_of(m);
    return m ? *m : Value();
}
// The key travels as the only element of a cell row. The result is returned unchecked, so a test
// can compare its failure with kMissing or invalid(...).
inline BuiltinResult get(const Value& m, Value key) { return call("containers.Map.subsref", {m, str("()"), row({std::move(key)})}); }
inline BuiltinResult put(const Value& m, Value key, Value v) {
    return call("containers.Map.subsasgn", {m, str("()"), row({std::move(key)}), std::move(v)});
}
inline BuiltinResult prop(const Value& m, std::string_view name) { return call("containers.Map.subsref", {m, str("."), chars(name)}); }
// Needs a map whose Count can be read as a double: the result is dereferenced without a check.
inline double count(const Value& m) { return prop(m, "Count")->as<double>(); }

// For maps whose keys come back as char arrays: the first row of each is taken, in the order the
// keys builtin gives. A failed call is recorded and yields an empty list.
inline std::vector<std::string> key_texts(const Value& m) {
    std::vector<std::string> out;
    auto keys = call("containers.Map.keys", {m});
    EXPECT_TRUE(keys) << failure_of(keys);
    if (!keys) return out;
    for (const GcPtr& p : keys->as<CellArray>().data) out.push_back(p->as<CharArray>().row_text(0));
    return out;
}

inline Failure invalid(std::string_view detail) {
    return {"containers.Map: invalid argument: " + std::string(detail), "Marvex:containers.Map:InvalidArgument"};
}
inline const Failure kMissing{"containers.Map: The specified key is not present in this container.",
                       "Marvex:containers.Map:MissingKey"};

}  // namespace marvex_runtime::testing::map_tests
