/*
 * Builds the list of handles a collection starts from, out of two sources: handles held directly
 * and root objects that are asked for theirs. Each source has its own mutex, and the two are not
 * held together here. The gathering pass copies both under lock, then works on the copies.
 */
#include <algorithm>
#include <chrono>

#include "common/logging/log.hpp"
#include "marvex/marvex-gc/gc.hpp"

namespace marvex_gc {

namespace {
constexpr std::string_view kRootsTarget = "marvex_gc::roots";
}

void GcHeap::add_root(GcPtr root) {
    std::lock_guard lock(roots_mutex_);
    explicit_roots_.push_back(std::move(root));
}

bool GcHeap::remove_root(const GcPtr& root) {
    std::lock_guard lock(roots_mutex_);
    // Drops one match per call, so a handle added twice needs two removals.
    auto it = std::find_if(explicit_roots_.begin(), explicit_roots_.end(),
                           [&](const GcPtr& r) { return r.same_target(root); });
    if (it == explicit_roots_.end()) return false;
    explicit_roots_.erase(it);
    return true;
}

uint64_t GcHeap::register_root(std::shared_ptr<GcRoot> root) {
    std::lock_guard lock(registry_mutex_);
    uint64_t id = next_root_id_++;
    root_registry_.emplace(id, std::move(root));
    return id;
}

bool GcHeap::unregister_root(uint64_t id) {
    // False means the id is unknown or already gone, for instance because a root scan dropped it
    // as inactive.
    std::lock_guard lock(registry_mutex_);
    return root_registry_.erase(id) != 0;
}

// The explicit root set, then the scan of every active registered root (inactive ones are
// removed). Scans run outside the registry lock.
std::vector<GcPtr> GcHeap::gather_roots() {
    const auto start = std::chrono::steady_clock::now();
    std::vector<GcPtr> out;
    {
        std::lock_guard lock(roots_mutex_);
        out = explicit_roots_;
    }
    qv::log::trace(kRootsTarget, "Starting root scan");
    std::vector<std::pair<uint64_t, std::shared_ptr<GcRoot>>> registered;
    {
        std::lock_guard lock(registry_mutex_);
        // The copied shared_ptrs keep a root alive through its scan even if it is unregistered
        // meanwhile, and a scan may itself register or unregister roots without blocking on this
        // mutex.
        registered.assign(root_registry_.begin(), root_registry_.end());
    }
    std::sort(registered.begin(), registered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint64_t> inactive;
    uint64_t found_total = 0;
    for (const auto& [id, root] : registered) {
        if (!root->is_active()) {
            inactive.push_back(id);
            continue;
        }
        qv::log::trace(kRootsTarget, "Scanning root {}: {}", id, root->description());
        std::vector<GcPtr> found = root->scan();
        qv::log::trace(kRootsTarget, "Found {} objects from root {}", found.size(), id);
        found_total += found.size();
        for (auto& p : found) out.push_back(std::move(p));
    }
    {
        std::lock_guard lock(registry_mutex_);
        // Ids count upward, so erasing one that was unregistered since the copy does nothing.
        for (uint64_t id : inactive) {
            qv::log::debug(kRootsTarget, "Removing inactive root {}", id);
            root_registry_.erase(id);
        }
        ++root_scans_;
        // Counts registered roots' handles only: with 2 explicit and 3 scanned, this adds 3 while
        // the log line below reports 5.
        roots_found_ += found_total;
    }
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    qv::log::debug(kRootsTarget, "Root scan completed: {} roots found in {}", out.size(), format_elapsed(took));
    return out;
}

}  // namespace marvex_gc
