// The plot registry: its lock, figures and plot-object handles.
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace marvex_runtime::builtins::plotting {

namespace core::state {
namespace {

// Keeps the one plot registry of the process and lends it out through a guard that holds its mutex
// for as long as the guard lives. plot_registry locks first and then tests the poison flag, which
// a guard's destructor sets when an exception unwinds its holder; once set, the next lock aborts
// the process. The table and registry methods here take no lock themselves, so for the shared
// registry the caller must hold a guard.
std::atomic<bool> g_poisoned{false};

struct Holder {
    std::mutex mutex;
    PlotRegistry registry;
};

Holder& holder() {
    static Holder* h = new Holder();  // lives until the process ends
    return *h;
}

}  // namespace
}  // namespace core::state

// ---------------------------------------------------------------------------------------------

void PlotHandleTable::remove_figure(FigureHandle figure) {
    std::erase_if(entries, [&](const auto& kv) { return kv.second.figure == figure; });
}

void PlotHandleTable::remove_axes(FigureHandle figure, std::uint64_t axes) {
    std::erase_if(entries, [&](const auto& kv) { return kv.second.figure == figure && kv.second.axes_index == axes; });
}

void PlotHandleTable::renumber_elements(FigureHandle figure, std::span<const std::optional<std::uint64_t>> moved) {
    // erase returns the following iterator, so only the branches that keep an entry advance. With
    // moved = {nullopt, 0, 1}, the entry at 0 goes and the one at 2 becomes 1.
    for (auto it = entries.begin(); it != entries.end();) {
        PlotObjectEntry& e = it->second;
        if (e.figure != figure || e.kind == PlotObjectKind::Text) {
            ++it;
        } else if (e.element_index >= moved.size() || !moved[e.element_index]) {
            it = entries.erase(it);
        } else {
            e.element_index = *moved[e.element_index];
            ++it;
        }
    }
}

FigureState& PlotRegistry::figure_mut(FigureHandle handle) {
    auto it = figures.find(handle);
    if (it == figures.end()) it = figures.emplace(handle, FigureState::create(handle)).first;
    return it->second;
}

std::uint64_t PlotRegistry::register_plot_handle(PlotObjectEntry entry) {
    // Removing entries never lowers the counter, so a stale number cannot come to name a newer
    // object.
    const std::uint64_t n = next_plot_handle++;
    handles.entries.insert_or_assign(n, std::move(entry));
    return n;
}

PlotRegistryGuard::PlotRegistryGuard(std::unique_lock<std::mutex> lock, PlotRegistry* registry)
    : lock_(std::move(lock)), registry_(registry), uncaught_(std::uncaught_exceptions()) {}

PlotRegistryGuard::~PlotRegistryGuard() {
    // Compared with the count at construction, so a guard made while another exception is already
    // unwinding does not poison. lock_ is released after this body, so the next holder sees the
    // flag.
    if (std::uncaught_exceptions() > uncaught_) core::state::g_poisoned.store(true);
}

PlotRegistryGuard plot_registry() {
    auto& h = core::state::holder();
    std::unique_lock lock(h.mutex);
    if (core::state::g_poisoned.load()) {
        std::fputs("plot registry poisoned\n", stderr);
        std::abort();
    }
    return PlotRegistryGuard(std::move(lock), &h.registry);
}

}  // namespace marvex_runtime::builtins::plotting
