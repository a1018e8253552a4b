/*
 * Keeps a heap's running counts of allocations and collections and copies them into a snapshot on
 * request. The totals are relaxed atomics, while the allocation times and the collection log sit
 * behind stats_mutex_, so a snapshot taken during an update can show a total that its log does not
 * yet reflect. format_elapsed stands apart from the counters and turns a duration into short text.
 */
#include <fmt/format.h>

#include "marvex/marvex-gc/gc.hpp"

namespace marvex_gc {

namespace {
constexpr size_t kCollectionLogSize = 1000;
constexpr auto kAllocationWindow = std::chrono::seconds(60);
}  // namespace

void GcHeap::record_allocation(uint64_t bytes) {
    allocations_.fetch_add(1, std::memory_order_relaxed);
    bytes_allocated_.fetch_add(bytes, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(stats_mutex_);
    allocation_times_.push_back(now);
    // Trimming runs only when an allocation is recorded, so after an idle spell old entries stay
    // queued; stats() therefore tests each entry's age instead of using the queue's length.
    while (!allocation_times_.empty() && now - allocation_times_.front() > kAllocationWindow) {
        allocation_times_.pop_front();
    }
}

void GcHeap::record_collection(bool full, std::chrono::system_clock::time_point start, std::chrono::nanoseconds took,
                               uint64_t collected) {
    (full ? full_collections_ : young_collections_).fetch_add(1, std::memory_order_relaxed);
    objects_collected_.fetch_add(collected, std::memory_order_relaxed);
    total_collection_ns_.fetch_add(static_cast<uint64_t>(took.count()), std::memory_order_relaxed);
    std::lock_guard lock(stats_mutex_);
    collection_log_.push_back(CollectionRecord{start, took, collected});
    if (collection_log_.size() > kCollectionLogSize) collection_log_.pop_front();
}

GcStats GcHeap::stats() const {
    GcStats s;
    s.allocations = allocations_.load(std::memory_order_relaxed);
    s.bytes_allocated = bytes_allocated_.load(std::memory_order_relaxed);
    s.young_collections = young_collections_.load(std::memory_order_relaxed);
    s.full_collections = full_collections_.load(std::memory_order_relaxed);
    s.objects_collected = objects_collected_.load(std::memory_order_relaxed);
    s.total_collection_ns = total_collection_ns_.load(std::memory_order_relaxed);
    std::lock_guard lock(stats_mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (auto t : allocation_times_) {
        if (now - t <= kAllocationWindow) ++s.allocations_last_minute;
    }
    s.recent_collections.assign(collection_log_.begin(), collection_log_.end());
    return s;
}

std::string format_elapsed(std::chrono::nanoseconds d) {
    // A negative duration is clamped to zero and gives "0ns".
    const uint64_t n = static_cast<uint64_t>(std::max<int64_t>(d.count(), 0));
    uint64_t unit = 1;
    int digits = 0;
    std::string_view suffix = "ns";
    if (n >= 1'000'000'000) {
        unit = 1'000'000'000, digits = 9, suffix = "s";
    } else if (n >= 1'000'000) {
        unit = 1'000'000, digits = 6, suffix = "ms";
    } else if (n >= 1'000) {
        unit = 1'000, digits = 3, suffix = "\u00b5s";
    }
    std::string out = std::to_string(n / unit);
    if (uint64_t frac = n % unit; frac != 0) {
        // Padding to the unit's width keeps the remainder's leading zeros: 1,050,000 ns leaves
        // 50000, which becomes "050000", then "05", so the result is "1.05ms".
        std::string f = fmt::format("{:0{}}", frac, digits);
        while (f.back() == '0') f.pop_back();
        out += "." + f;
    }
    out += suffix;
    return out;
}

}  // namespace marvex_gc
