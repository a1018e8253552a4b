// The argument grammar of contour, contour3 and contourf: Z or X, Y, Z, an optional level count or
// level vector, a leading line specification and the contour options.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_engine.hpp"

namespace marvex_runtime::builtins::plotting {

struct ContourArgs {
    ContourColorSpec color;
    std::string builtin;
    std::vector<double> x;  // one per grid row
    std::vector<double> y;  // one per grid column
    PlotInput z;
    // Meshgrid-style X and Y: Z's rows follow y and its columns follow x, so the engine reads Z
    // transposed.
    bool transposed = false;
    ContourLevelSpec levels;
    float line_width = 1.0f;
};

qv::Result<ContourArgs, RuntimeError> parse_contour_args(std::string_view builtin, Value first,
                                                         std::vector<Value> rest);
qv::Result<ContourLevelSpec, RuntimeError> parse_contour_level_arg(const Value& value, std::string_view builtin);
qv::Status<RuntimeError> apply_contour_options(ContourArgs& args, std::span<const Value> options);
qv::Result<ContourColorSpec, RuntimeError> parse_contour_color_value(const Value& value, std::string_view builtin);
bool is_contour_option_name(std::string_view text);

// The engine's view of a host Z of the parsed shape; "surface data must contain exactly ..." when
// the value count differs.
qv::Result<ContourGrid, RuntimeError> contour_grid_of(const ContourArgs& args, const Tensor& z);
// Z on the host: the tensor, or the device array gathered.
qv::Result<Tensor, RuntimeError> contour_host_z(const ContourArgs& args);

}  // namespace marvex_runtime::builtins::plotting
