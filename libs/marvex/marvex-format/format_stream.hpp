// The cycling caller's side of the format engine: the data arguments handed to the engine a
// window at a time, and the passes of one format run until they are used up.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-format/format.hpp"

namespace marvex_runtime::builtins::common::format {

// Real and logical arrays are read element by element as they are reached; every other argument
// is flattened (and checked) as it is added, so failures come in argument order.
class FormatArgumentStream {
public:
    // The next argument, already on the host; a flattening failure as flatten_format_arguments gives it.
    qv::Status<RuntimeError> add(std::string_view builtin, Value arg);

    // Refills the window so that it holds at least `want` arguments not yet taken, or all of them.
    void refill(size_t want);
    std::span<const Value> window() const { return window_; }
    size_t& taken() { return taken_; }
    bool exhausted() const { return taken_ >= window_.size() && done(); }

private:
    struct Source {
        Value array;              // a real or logical array read in place
        std::vector<Value> flat;  // any other argument, flattened
        size_t size() const;
        Value at(size_t i) const;
    };

    bool done() const { return source_ >= sources_.size(); }

    std::vector<Source> sources_;
    size_t source_ = 0;
    size_t position_ = 0;
    std::vector<Value> window_;
    size_t taken_ = 0;
};

struct CycledText {
    std::string text;
    // A pass took no argument while arguments remained; `text` holds the passes run.
    bool stalled = false;
};

// Passes of the format (escapes already decoded) over the stream until its arguments are used up;
// the first pass runs also without arguments. The engine's failure is returned as it is.
qv::Result<CycledText, RuntimeError> format_cycling(std::string_view format, FormatArgumentStream& stream);

}  // namespace marvex_runtime::builtins::common::format
