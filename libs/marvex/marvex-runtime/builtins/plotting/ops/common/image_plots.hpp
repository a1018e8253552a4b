// The bodies of image, imagesc, heatmap and imshow. Light on purpose: the builtin files include only this.
#pragma once

#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

// Each places one image-mode surface in the current axes and gives its handle.
qv::Result<double, marvex_builtins::RuntimeError> image_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> imagesc_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> heatmap_body(marvex_builtins::BuiltinArgs args);
qv::Result<double, marvex_builtins::RuntimeError> imshow_body(marvex_builtins::BuiltinArgs args);

}  // namespace marvex_runtime::builtins::plotting
