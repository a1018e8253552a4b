// The patch engine that patch and fill3 share: the argument grammar (coordinates or Faces and
// Vertices, colours, properties), the geometry, its validation, and patch's error builders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_plot::plots {
struct PatchPlot;
}

namespace marvex_runtime::builtins::plotting {

// Other names the patch builtins' descriptions use for these:
//   PatchProperties            PatchOptions (patch_inputs.cpp)
//   patch_invalid_argument     patch_error_from_message
//   patch_error                patch_error_from_row
//   register_patch_handle      PlotRegistry::register_plot_handle (under place_plot's hold)

inline constexpr std::string_view kPatchInvalidRow = "patch: invalid argument";
inline constexpr std::string_view kPatchInvalidId = "Marvex:patch:InvalidArgument";
inline constexpr std::string_view kPatchInternalRow = "patch: internal operation failed";
inline constexpr std::string_view kPatchInternalId = "Marvex:patch:Internal";

// "<row>: <message without a leading 'patch:'>" (the row alone when nothing is left), builtin
// patch, the row's identifier.
marvex_builtins::RuntimeError patch_error_from_row(std::string_view row_message, std::string_view row_identifier,
                                                   std::string_view message);
marvex_builtins::RuntimeError patch_error_from_message(std::string_view message);

// The validated record of one patch argument list (an axes handle already taken off). Argument
// errors read "patch: invalid argument: <text>"; the validation texts of the geometry keep their
// own "patch: " after that prefix when `validation_prefix` is set (the patch builtin), and lose it
// otherwise (fill3). Colour errors come unchanged, without identifier.
qv::Result<marvex_plot::plots::PatchPlot, marvex_builtins::RuntimeError> parse_patch_arguments(
    std::vector<marvex_builtins::Value> args, bool validation_prefix = false);

}  // namespace marvex_runtime::builtins::plotting
