// Test support: deeply nested parsed values, built and destroyed without recursion.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace qv::json::testing {

// `inner` wrapped in `depth` containers: arrays ([[inner]]), or objects ({"k":{"k":inner}}) when
// `key` is given.
inline nlohmann::json nested(std::size_t depth, nlohmann::json inner = nullptr, const char* key = nullptr) {
    for (std::size_t k = 0; k < depth; ++k) {
        nlohmann::json outer = key ? nlohmann::json::object() : nlohmann::json::array();
        if (key) {
            outer[key] = std::move(inner);
        } else {
            outer.push_back(std::move(inner));
        }
        inner = std::move(outer);
    }
    return inner;
}

// The text of `depth` nested arrays around `inner`, or objects ({"k":{"k":inner}}) when `key` is given.
inline std::string nested_text(std::size_t depth, const std::string& inner = "null", const char* key = nullptr) {
    if (!key) return std::string(depth, '[') + inner + std::string(depth, ']');
    const std::string open = "{\"" + std::string(key) + "\":";
    std::string out;
    out.reserve(depth * (open.size() + 1) + inner.size());
    for (std::size_t k = 0; k < depth; ++k) out += open;
    return out + inner + std::string(depth, '}');
}

}  // namespace qv::json::testing
