// The call-arity frames of running functions and the bound check that narginchk and nargoutchk
// share. A host's function calls push the frames; nothing in the library does.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection {

struct CallArityFrame {
    size_t nargin = 0;
    size_t nargout = 0;
};

// The frame of the running function on this thread, if any.
std::optional<CallArityFrame> current_call_arity();

// Pushes a frame on this thread's stack for its lifetime.
class CallArityScope {
public:
    explicit CallArityScope(CallArityFrame arity);
    ~CallArityScope();
    CallArityScope(const CallArityScope&) = delete;
    CallArityScope& operator=(const CallArityScope&) = delete;
};

// The rows of both tables, in this order.
enum ArityRow { kNotEnough, kTooMany, kArgumentInvalid, kBoundsInvalid, kContextUnavailable };

// narginchk(minArgs, maxArgs) against the frame's field: 0, or the row's error (message exactly
// as listed).
BuiltinResult check_call_arity(const BuiltinErrors& errors, std::span<const Value> args, size_t CallArityFrame::*field);

}  // namespace marvex_runtime::builtins::introspection
