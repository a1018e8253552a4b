// Test support: values nested to a given depth.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins::testing {

// Wraps `leaf` in `depth` containers; `kinds` picks the container of each level in turn, from the
// innermost out (c cell, s struct with field "a", o object of class "P" with property "p",
// l output list, f closure).
inline Value nested(size_t depth, std::string_view kinds, Value leaf) {
    Value v = std::move(leaf);
    for (size_t k = 0; k < depth; ++k) {
        std::vector<Value> one;
        one.push_back(std::move(v));
        switch (kinds[k % kinds.size()]) {
            case 'c': v = Value(*make_cell_array_handles_2d(std::move(one), 1, 1)); break;
            case 's': {
                StructValue s;
                s.insert("a", std::move(one[0]));
                v = Value(std::move(s));
                break;
            }
            case 'o': {
                ObjectInstance o = make_object_instance("P");
                o.properties.insert("p", std::move(one[0]));
                v = Value(std::move(o));
                break;
            }
            case 'l': v = Value(OutputList{std::move(one)}); break;
            default: v = Value(Closure{"f", std::nullopt, std::move(one)}); break;
        }
    }
    return v;
}

// The value at the bottom of a nesting made by `nested`: a reference into it, so a temporary nesting
// is refused.
inline const Value& innermost(const Value& v) {
    const Value* at = &v;
    for (;;) {
        switch (at->kind()) {
            case Value::Kind::Cell: at = at->as<CellArray>().data[0].get(); break;
            case Value::Kind::Struct: at = at->as<StructValue>().fields.find("a"); break;
            case Value::Kind::Object: at = at->as<ObjectInstance>().properties.find("p"); break;
            case Value::Kind::OutputList: at = &at->as<OutputList>().values[0]; break;
            case Value::Kind::Closure: at = &at->as<Closure>().captures[0]; break;
            default: return *at;
        }
    }
}
const Value& innermost(const Value&& v) = delete;

}  // namespace marvex_builtins::testing
