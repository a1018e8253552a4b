// The parameter documents that the signature forms of ones, eye, zeros, true and false share:
// sizes as a scalar, a vector or a list, a prototype, and 'like'.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::creation {

inline constexpr ParamDoc kSquareSize[] = {{.name = "n", .description = "Square size.", .kind = ParamKind::Number}};
inline constexpr ParamDoc kSizeVector[] = {
    {.name = "size_vector", .description = "Size vector defining output dimensions.", .kind = ParamKind::Dims}};
inline constexpr ParamDoc kDimensionSizes[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims}};
inline constexpr ParamDoc kPrototypeArgument[] = {
    {.name = "prototype",
     .description = "Prototype value when no numeric dimension arguments are provided.",
     .kind = ParamKind::Prototype}};
inline constexpr ParamDoc kLikePrototype[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Prototype array used for class/device.", .kind = ParamKind::Prototype},
};

}  // namespace marvex_runtime::builtins::array::creation
