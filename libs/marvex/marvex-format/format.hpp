// The printf-style format engine shared by sprintf, fprintf, error, assert and warning.
//
// A cycling caller decodes the escapes of its format text, flattens its arguments, then calls
// format_with_spec on one cursor until the arguments are used up or a pass consumes nothing.
// Messages of a pass begin with "sprintf: " whoever calls it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common::format {

using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

// Bound on padding: a width or precision that would take the text of a pass past it is refused
// with a runtime error.
inline constexpr size_t kMaxFormattedBytes = size_t{1} << 28;

// The arguments of a pass and the next one not yet taken; a pass advances `index`.
struct ArgCursor {
    std::span<const Value> args;
    size_t index = 0;

    bool exhausted() const { return index >= args.size(); }
};

struct FormatPass {
    std::string text;
    size_t consumed = 0;  // one per conversion, plus one per '*'; "%%" counts nothing
};

// One pass of the format text over the cursor's scalar arguments.
qv::Result<FormatPass, RuntimeError> format_with_spec(std::string_view format, ArgCursor& cursor);

// One pass over the arguments without escape decoding or flattening; arguments the pass does
// not take are ignored.
qv::Result<std::string, RuntimeError> format_to_string(std::string_view format, std::span<const Value> args);

// Gathers every argument to the host and flattens it into scalar values (arrays by storage
// order, char arrays by row, cells in column-major order).
qv::Result<std::vector<Value>, RuntimeError> flatten_format_arguments(std::string_view builtin,
                                                                     std::vector<Value> args);

// Backslash escapes of a format text; never fails.
std::string decode_escape_sequences(std::string_view builtin, std::string_view format);

// Shortest text that reads back as the same double, positional: 0.1, 1e21 as 22 digits, NaN, Inf.
std::string format_real_shortest(double x);
// 1+2i, 1-2i, NaN+1i, -2i; the real text alone when im is zero.
std::string format_complex_shortest(double re, double im);

}  // namespace marvex_runtime::builtins::common::format
