// The tree jsonencode builds and its JSON text: compact, or pretty with four-space indentation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace marvex_runtime::builtins::io::json {

struct JsonNode;
using JsonArray = std::vector<JsonNode>;
using JsonObject = std::vector<std::pair<std::string, JsonNode>>;  // written in list order

struct JsonNode {
    std::variant<std::monostate, bool, double, int64_t, uint64_t, std::string, JsonArray, JsonObject> v;
};

// Appends the node's text. Integral doubles are written with all their digits, other finite
// doubles in the shortest positional form that reads back the same, NaN and infinities as null.
void write_json_node(std::string& out, const JsonNode& node, bool pretty);

// The text of a string without its quotes: \b \t \n \f \r \" \\ and \uXXXX (upper-case hex) for
// the other control characters; everything else as it is.
void escape_json_text(std::string& out, std::string_view text);

// The decimal text of a finite double by the writer's rules.
void append_json_double(std::string& out, double x);

}  // namespace marvex_runtime::builtins::io::json
