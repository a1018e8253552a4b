// The body that plot, loglog, semilogx and semilogy share, and plot's error mappings. Light on
// purpose: the builtin files include only this.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

// Draws the line series of a plot argument list; the handle of the first line.
qv::Result<double, marvex_builtins::RuntimeError> plot_body(marvex_builtins::BuiltinArgs args);

// loglog, semilogx and semilogy: the plot body, then both log-scale flags of the axes that got
// the lines. A plot failure becomes "<builtin>: plot operation failed: <plot's message>" with the
// plot error as source; a failed flag update "<builtin>: failed to apply logarithmic axis mode: ..."
// (the lines stay).
qv::Result<double, marvex_builtins::RuntimeError> log_plot_body(std::vector<marvex_builtins::Value> args,
                                                                std::string_view builtin, bool x_log, bool y_log);

// stairs and stem: one series each, its record built and checked before the axes are touched.
qv::Result<double, marvex_builtins::RuntimeError> stairs_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> stem_body(marvex_builtins::BuiltinArgs args);

// plot3: X, Y, Z triplets with their style tokens, one 3-D line each.
qv::Result<double, marvex_builtins::RuntimeError> plot3_body(marvex_builtins::BuiltinArgs args);

// xline (axis 0, vertical lines) and yline (axis 1): one reference line per coordinate in the
// current axes, which keep what they hold; one handle, or a row of handles.
qv::Result<marvex_builtins::Value, marvex_builtins::RuntimeError> reference_line_builtin(
    std::string_view builtin, std::uint8_t axis, marvex_builtins::BuiltinArgs args);

// errorbar: one series with vertical (and optionally horizontal) error bars.
qv::Result<double, marvex_builtins::RuntimeError> errorbar_body(marvex_builtins::BuiltinArgs args);

// "plot: invalid argument: <inner>" (Marvex:plot:InvalidArgument) unless the error has an identifier.
marvex_builtins::RuntimeError plot_map_error(marvex_builtins::RuntimeError error);
// "plot: internal operation failed: <inner>" (Marvex:plot:Internal) likewise.
marvex_builtins::RuntimeError plot_map_internal_error(marvex_builtins::RuntimeError error);

// A row error of a line builtin: "<row message>: <inner message>", the builtin name and the row's
// identifier; the inner error's context and source are dropped.
marvex_builtins::RuntimeError line_error_from_row(marvex_builtins::RuntimeError inner, std::string_view builtin,
                                                  std::string_view row_message, std::string_view row_identifier);

}  // namespace marvex_runtime::builtins::plotting
