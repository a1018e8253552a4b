// Point-style arguments of the scatter builtins: size, colour, "filled" and the line-style tail.
#pragma once

#include <cstdint>
#include <deque>
#include <variant>
#include <vector>

#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting {

// Holds the parsed form of the trailing arguments of a scatter call, which parse_point_style_args
// fills from a list of values. Size and colour are variants whose first alternative is Default, so
// a default-built PointStyleArgs means nothing was given.
struct PointSizeArg {
    struct Default {};
    struct Scalar { float size; };
    // Keeps the argument as an unconverted Value, so its length is not checked against the point
    // count here.
    struct PerPoint { Value value; };
    std::variant<Default, Scalar, PerPoint> size;
};

struct PointColorArg {
    struct Default {};
    struct Fixed { Rgba color; };
    struct Values { Value value; };
    struct RgbMatrix { Value value; };
    std::variant<Default, Fixed, Values, RgbMatrix> color;
};

struct PointStyleArgs {
    PointSizeArg size;
    PointColorArg color;
    bool filled = false;
    ParsedLineStyle line_style;
};

bool value_is_empty(const Value& value);
bool is_filled_keyword(const Value& value);
// Takes the deque by value, so arguments can be consumed without changing the caller's list.
qv::Result<PointStyleArgs, RuntimeError> parse_point_style_args(std::deque<Value> args, const StyleParseContext& ctx);
// Pixel sizes from marker areas: max(sqrt(max(s, 0.1)) * 4/3, 1).
qv::Result<std::vector<float>, RuntimeError> marker_sizes_from_value(const Value& value, std::uint64_t n,
                                                                     std::string_view builtin);

}  // namespace marvex_runtime::builtins::plotting
