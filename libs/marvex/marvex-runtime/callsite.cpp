/*
 * Keeps one thread-local stack of call sites, so each thread must pair its own pushes and pops,
 * and current_call_site copies the calling thread's innermost entry.
 */
#include "marvex/marvex-runtime/callsite.hpp"

namespace marvex_runtime {

namespace {

std::vector<CallSite>& stack() {
    thread_local std::vector<CallSite> s;
    return s;
}

}  // namespace

void push_call_site(CallSite site) { stack().push_back(std::move(site)); }

void pop_call_site() {
    auto& s = stack();
    if (!s.empty()) s.pop_back();
}

std::optional<CallSite> current_call_site() {
    const auto& s = stack();
    if (s.empty()) return std::nullopt;
    return s.back();
}

}  // namespace marvex_runtime
