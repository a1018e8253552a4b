// What jsonencode's files share: its error table and options, and the JSON tree of a value.
#pragma once

#include <complex>
#include <cstddef>
#include <string_view>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/io/json/json_writer.hpp"

namespace marvex_runtime::builtins::io::jsonencode {

using json::JsonArray;
using json::JsonNode;
using json::JsonObject;

inline constexpr std::string_view kName = "jsonencode";

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.JSONENCODE.OPTIONS_CONFIG",
     .condition = "Single options argument is provided but is not a struct.",
     .message = "jsonencode: expected name/value pairs or options struct"},
    {.code = "MX.JSONENCODE.NAME_VALUE_PAIRS",
     .condition = "Name-value options do not come in pairs.",
     .message = "jsonencode: name/value pairs must come in pairs"},
    {.code = "MX.JSONENCODE.OPTION_NAME",
     .condition = "Option name is not a character vector or string scalar.",
     .message = "jsonencode: option names must be character vectors or strings"},
    {.code = "MX.JSONENCODE.OPTION_VALUE",
     .condition = "Option value is not a scalar logical/numeric or boolean-like text.",
     .message = "jsonencode: option value must be scalar logical or numeric"},
    {.code = "MX.JSONENCODE.UNKNOWN_OPTION",
     .condition = "Option name is not recognized.",
     .message = "jsonencode: unknown option name"},
    {.code = "MX.JSONENCODE.INF_NAN",
     .condition = "Input contains NaN/Inf while ConvertInfAndNaN is false.",
     .message = "jsonencode: ConvertInfAndNaN must be true to encode NaN or Inf values"},
    {.code = "MX.JSONENCODE.UNSUPPORTED_TYPE",
     .condition = "Input value type is not supported for JSON encoding.",
     .message = "jsonencode: unsupported input type; expected numeric, logical, string, struct, cell, or object data"},
    {.code = "MX.JSONENCODE.UNEXPECTED_GPU",
     .condition = "A GPU tensor handle reaches encoding after gather pass.",
     .message = "jsonencode: unexpected gpuArray handle after gather pass"},
    {.code = "MX.JSONENCODE.INTERNAL",
     .condition = "Internal JSON conversion or container materialization fails.",
     .message = "jsonencode: internal conversion failed"},
};

enum Row {
    kOptionsConfig,
    kNameValuePairs,
    kOptionName,
    kOptionValue,
    kUnknownOption,
    kInfNan,
    kUnsupportedType,
    kUnexpectedGpu,
    kInternal,
};

inline constexpr BuiltinErrors kErrors{kName, kRows};

// Values nested deeper than this (cells in cells, structs in structs) are refused rather than
// walked on the call stack.
constexpr size_t kMaxDepth = 1000;

using NodeResult = qv::Result<JsonNode, RuntimeError>;

struct Options {
    bool pretty_print = false;
    bool convert_inf_and_nan = true;
};

// A number: NaN and infinities as null when ConvertInfAndNaN, else refused; a complex number as
// an object of its real and imaginary parts (jsonencode_arrays.cpp).
NodeResult real_node(double x, const Options& o);
NodeResult complex_node(std::complex<double> z, const Options& o);
// The tree of a logical, string, real or complex array.
NodeResult array_tree(const Value& v, const Options& o);

// The JSON tree of a host value at nesting `depth` (jsonencode_nodes.cpp).
NodeResult to_node(const Value& v, const Options& o, size_t depth);

}  // namespace marvex_runtime::builtins::io::jsonencode
