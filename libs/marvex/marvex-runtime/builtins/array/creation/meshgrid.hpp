// What meshgrid's files share: its error table, the axes and grids, and the grid construction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::creation::meshgrid {

using marvex_builtins::AccelProvider;

inline constexpr std::string_view kName = "meshgrid";

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.MESHGRID.MISSING_AXIS",
     .condition = "No axis vectors are provided.",
     .message = "meshgrid: at least one input vector is required"},
    {.code = "MX.MESHGRID.TOO_MANY_AXES",
     .condition = "More than three axis vectors are provided.",
     .message = "meshgrid: expected at most three input vectors"},
    {.code = "MX.MESHGRID.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "meshgrid: expected prototype after 'like'"},
    {.code = "MX.MESHGRID.MULTIPLE_LIKE",
     .condition = "The 'like' keyword is provided multiple times.",
     .message = "meshgrid: multiple 'like' specifications are not supported"},
    {.code = "MX.MESHGRID.LIKE_POSITION",
     .condition = "The 'like' keyword is in an invalid position or not final.",
     .message = "meshgrid: 'like' must be the final argument"},
    {.code = "MX.MESHGRID.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not recognized.",
     .message = "meshgrid: unrecognised option"},
    {.code = "MX.MESHGRID.INVALID_AXIS_INPUT",
     .condition = "Axis inputs are non-numeric or non-vector shapes.",
     .message = "meshgrid: input argument must be numeric vector data"},
    {.code = "MX.MESHGRID.INVALID_PROTOTYPE",
     .condition = "The 'like' prototype is unsupported.",
     .message = "meshgrid: prototypes must be numeric arrays"},
    {.code = "MX.MESHGRID.OUTPUT_COUNT_EXCEEDED",
     .condition = "Requested outputs exceed available outputs for provided axes.",
     .message = "meshgrid: supports at most two outputs for 2-axis inputs and three for 3-axis inputs"},
    {.code = "MX.MESHGRID.THIRD_OUTPUT_UNAVAILABLE",
     .condition = "A third output is requested without supplying a Z-axis vector.",
     .message = "meshgrid: third output requested but no Z vector was supplied"},
    {.code = "MX.MESHGRID.COMPLEX_REAL_CONVERSION",
     .condition = "Complex axis values cannot be represented in requested real output class.",
     .message = "meshgrid: cannot represent complex values in a real output"},
};

enum Row {
    kMissingAxis,
    kTooManyAxes,
    kExpectedPrototype,
    kMultipleLike,
    kLikePosition,
    kUnrecognized,
    kInvalidAxis,
    kInvalidPrototype,
    kOutputCount,
    kThirdOutput,
    kComplexReal,
};

inline constexpr BuiltinErrors kErrors{kName, kRows};

qv::Failure<RuntimeError> fail_text(std::string text);

// One axis: real parts, imaginary parts (kept only for complex sources), or a device vector.
struct Axis {
    std::vector<double> re;
    std::vector<double> im;
    std::optional<GpuTensorHandle> device;
    uint64_t len = 0;
    bool is_complex = false;
};

// A grid: a device handle, or host data (imaginary parts only for complex output).
struct Grid {
    std::optional<GpuTensorHandle> device;
    Shape shape;
    std::vector<double> re;
    std::vector<double> im;
    bool has_nonreal = false;  // a real output met an imaginary part that is not 0
};

enum class Which : uint8_t { X, Y, Z };

// Axis argument k (1-based) as an axis: a vector, or a matrix whose rows or columns repeat the first
// (meshgrid_axes.cpp).
qv::Result<Axis, RuntimeError> normalise(const Value& v, size_t k);
// A device axis downloaded; host axes as they are.
qv::Result<Axis, RuntimeError> axis_to_host(const Axis& a);

// The grids X, Y (and Z) by reshapes and tilings on the provider of the axes' device.
qv::Result<std::vector<Grid>, RuntimeError> device_grids(AccelProvider& p, const Axis& x, const Axis& y, const Axis* z);
// One grid built on the host: element (l, i, j) of X is x[i], of Y y[l], of Z z[j].
qv::Result<Grid, RuntimeError> host_grid(Which which, const Axis& x, const Axis& y, const Axis* z, bool complex);
// A grid as the builtin's value: host grids as real or complex arrays, uploaded for device output.
BuiltinResult grid_output_value(Grid g, bool complex_out, bool gpu_out);

}  // namespace marvex_runtime::builtins::array::creation::meshgrid
