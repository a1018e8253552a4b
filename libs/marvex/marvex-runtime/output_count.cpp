#include "marvex/marvex-runtime/output_count.hpp"

#include <vector>

namespace marvex_runtime {

namespace {

std::vector<OutputCount>& stack() {
    thread_local std::vector<OutputCount> s;
    return s;
}

}  // namespace

void push_output_count(OutputCount count) { stack().push_back(count); }

void pop_output_count() {
    auto& s = stack();
    if (!s.empty()) s.pop_back();
}

OutputCount requested_output_count() {
    const auto& s = stack();
    return s.empty() ? std::nullopt : s.back();
}

}  // namespace marvex_runtime
