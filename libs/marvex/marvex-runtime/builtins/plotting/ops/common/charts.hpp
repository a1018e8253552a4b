// The bodies of the chart builtins: bar, pie, area, quiver, hist, histogram, scatter, scatter3 and
// scatterplot. Light on purpose: the builtin files include only this.
#pragma once

#include <cstddef>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

// Each draws into the current axes (or the axes of a leading handle) and answers the handle of its
// first plot object. Records are built and checked before the axes are touched.
qv::Result<double, marvex_builtins::RuntimeError> bar_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> pie_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> area_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> quiver_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> histogram_body(marvex_builtins::BuiltinArgs args);

// The 2-D scatter operation behind scatter and scatterplot: X, Y and the arguments after them (a
// leading axes handle may stand before X).
qv::Result<double, marvex_builtins::RuntimeError> run_scatter(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> scatter3_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> scatterplot_body(marvex_builtins::BuiltinArgs args);

// hist: the counts (outputs 0 or 1; with 0 the chart is drawn too) or the counts and the centres.
qv::Result<marvex_builtins::Value, marvex_builtins::RuntimeError> hist_body(std::vector<marvex_builtins::Value> args,
                                                                            std::size_t outputs);

}  // namespace marvex_runtime::builtins::plotting
