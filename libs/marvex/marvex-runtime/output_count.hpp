// The output-count context: how many results the running call's caller asked for (nargout).
//
// One stack per thread; the innermost entry belongs to the running call. Every push is matched by
// one pop on every way out of the call it brackets: use OutputCountScope.
#pragma once

#include <cstddef>
#include <optional>

namespace marvex_runtime {

// Absent: the caller did not say how many results it wants.
using OutputCount = std::optional<size_t>;

void push_output_count(OutputCount count);
// Removes the innermost entry; does nothing on an empty stack.
void pop_output_count();
// The innermost entry's count; absent when the stack is empty or that entry is absent.
OutputCount requested_output_count();

// Pushes on construction, pops on destruction.
class OutputCountScope {
public:
    explicit OutputCountScope(OutputCount count) { push_output_count(count); }
    ~OutputCountScope() { pop_output_count(); }
    OutputCountScope(const OutputCountScope&) = delete;
    OutputCountScope& operator=(const OutputCountScope&) = delete;
};

}  // namespace marvex_runtime
