// Strict JSON text to a compact tree of nodes: RFC 8259 and nothing more, at most 127 nested
// arrays and objects, integer literals that fit 64 bits kept exact, object members in ascending
// byte order of their keys with the last of a repeated key kept. Errors carry the reader's
// descriptions with a 1-based line and a 1-based column counted in characters.
#pragma once

#include "common/json/source.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::json {

class Tree {
public:
    enum class Kind : std::uint8_t { Null, False, True, U64, I64, F64, String, Array, Object };

    // One value. A container's children are contiguous nodes: an array's elements from `first`
    // on; an object's members as (key string node, value node) pairs from `first` on.
    struct Node {
        std::uint64_t payload = 0;  // number bits, string offset, or first child
        std::uint32_t count = 0;    // string length, element count or member count
        Kind kind = Kind::Null;

        bool is_number() const { return kind == Kind::U64 || kind == Kind::I64 || kind == Kind::F64; }
        bool is_bool() const { return kind == Kind::False || kind == Kind::True; }
        std::uint64_t u64() const { return payload; }
        std::int64_t i64() const { return static_cast<std::int64_t>(payload); }
        double f64() const;
        // The number converted to the nearest double.
        double as_double() const;
    };

    const Node& root() const { return nodes_.back(); }
    const Node& node(std::uint64_t index) const { return nodes_[index]; }
    // An array's elements, or an object's members as key, value, key, value, ...
    std::span<const Node> children(const Node& n) const {
        const std::size_t k = n.kind == Kind::Object ? 2 * std::size_t{n.count} : n.count;
        return {nodes_.data() + n.payload, k};
    }
    std::string_view text(const Node& string_node) const {
        return std::string_view(strings_).substr(string_node.payload, string_node.count);
    }

private:
    friend class TreeBuilder;
    std::vector<Node> nodes_;
    std::string strings_;
};

// Parses the whole text; only whitespace may follow the value.
JResult<Tree> parse_tree(std::string_view text);

// A reader's error on `text` with its column counted in characters instead of bytes, as the
// tree's errors are.
JsonError in_characters(std::string_view text, JsonError e);

}  // namespace qv::json
