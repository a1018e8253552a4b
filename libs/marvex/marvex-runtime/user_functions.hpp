// Builtin error builders: RuntimeErrors that name the builtin that raised them.
//
// A builtin wraps these in small error functions of its own that fix its name, e.g.
//   RuntimeError mod_error(const ErrorRow& row, std::string_view detail) {
//       return builtin_error_fmt("mod", row, detail);
//   }
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"

namespace marvex_runtime {

using marvex_builtins::ErrorRow;
using marvex_builtins::RuntimeError;

// message = the text; identifier when given; context builtin = the name.
RuntimeError build_builtin_error(std::string_view builtin, std::string_view message,
                                 std::optional<std::string_view> identifier = std::nullopt);
RuntimeError builtin_error_with_id(std::string_view builtin, std::string message,
                                   std::optional<std::string_view> identifier = std::nullopt);
// message = row message + ": " + detail (also for an empty detail); identifier = the row's.
RuntimeError builtin_error_fmt(std::string_view builtin, const ErrorRow& row, std::string_view detail);
RuntimeError builtin_error_fmt_value(std::string_view builtin, const ErrorRow& row, std::string detail);
// message = row message alone; identifier = the row's.
RuntimeError builtin_error_row(std::string_view builtin, const ErrorRow& row);

}  // namespace marvex_runtime
