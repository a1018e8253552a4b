// Visiting a parsed JSON value in document order without recursion, so that any depth is walked
// on the heap rather than the call stack.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace qv::json {

class ValueVisitor {
public:
    virtual ~ValueVisitor() = default;
    // Null, boolean, number, string, and the kinds JSON text has no form for (binary, discarded).
    virtual void scalar(const nlohmann::json& v) = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void begin_object() = 0;
    // Each member's key, before its value; members in ascending key order.
    virtual void key(std::string_view k) = 0;
    virtual void end_object() = 0;
};

void walk(const nlohmann::json& v, ValueVisitor& visitor);

}  // namespace qv::json
