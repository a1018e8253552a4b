#include <chrono>

#include "common/logging/log.hpp"
#include "marvex/marvex-gc/gc.hpp"

namespace marvex_gc {

namespace {
constexpr std::string_view kCollectorTarget = "marvex_gc::collector";
constexpr std::string_view kSummaryTarget = "marvex_gc";
}  // namespace

qv::Result<uint64_t, GcError> GcHeap::collect_young() { return collect(false); }
qv::Result<uint64_t, GcError> GcHeap::collect_full() { return collect(true); }

// Trial deletion: within the collected set, each slot's handle count minus the references from
// other slots of the set is the number of references from outside it. Slots with outside
// references and the registered roots are marked with everything they reach in the set; the
// rest is garbage (cycles nothing outside refers to).
qv::Result<uint64_t, GcError> GcHeap::collect(bool full) {
    if (collecting_.exchange(true, std::memory_order_acq_rel)) return uint64_t{0};
    const auto wall_start = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    qv::log::debug(kCollectorTarget, "{}", full ? "Starting full collection" : "Starting young generation collection");

    std::vector<GcPtr> roots = gather_roots();
    std::vector<GcBox*> garbage;
    uint64_t promoted = 0;
    {
        std::scoped_lock lock(collection_mutex_, alloc_mutex_);
        std::vector<GcBox*> set;
        auto add_list = [&](const List& list) {
            for (GcBox* b = list.head; b; b = links(b).next) {
                // A slot whose count reached 0 is being reclaimed by another thread.
                if (b->refs.load(std::memory_order_acquire) == 0) continue;
                set.push_back(b);
            }
        };
        add_list(young_);
        if (full) add_list(old_);
        for (GcBox* b : set) {
            links(b).gc_refs = static_cast<int64_t>(b->refs.load(std::memory_order_acquire));
            b->flags |= kInSet;
        }
        // Records, element lists and entries shared between copies hold one reference to each of
        // their handles: they count as internal once every copy holding them has been seen inside
        // the set, and otherwise as references from outside it.
        std::unordered_map<const void*, uint64_t> shared_seen;
        auto inside_once = [&](const void* identity, uint64_t holders) { return ++shared_seen[identity] == holders; };
        for (GcBox* b : set) {
            gc_trace(
                b->value,
                [](const GcPtr& p) {
                    if (p && (p.box()->flags & kInSet)) --links(p.box()).gc_refs;
                },
                inside_once);
        }

        std::vector<GcBox*> stack;
        auto mark = [&](GcBox* b) {
            if (b && (b->flags & kInSet) && !(b->flags & kMarked)) {
                b->flags |= kMarked;
                stack.push_back(b);
            }
        };
        size_t root_count = roots.size();
        for (GcBox* b : set) {
            if (links(b).gc_refs > 0) {
                mark(b);
                ++root_count;
            }
        }
        for (const GcPtr& r : roots) mark(r.box());
        qv::log::trace(kCollectorTarget, "Starting mark phase with {} roots", root_count);
        uint64_t marked = 0;
        std::unordered_set<const void*> shared_marked;
        auto marked_once = [&](const void* identity, uint64_t) { return shared_marked.insert(identity).second; };
        while (!stack.empty()) {
            GcBox* b = stack.back();
            stack.pop_back();
            ++marked;
            gc_trace(b->value, [&](const GcPtr& p) { mark(p.box()); }, marked_once);
        }
        qv::log::trace(kCollectorTarget, "Mark phase completed: {} objects marked", marked);

        for (GcBox* b : set) {
            const bool live = (b->flags & kMarked) != 0;
            b->flags &= static_cast<uint8_t>(~(kInSet | kMarked));
            if (live) {
                if (b->list == kListYoung) {
                    unlink_locked(b);
                    link_locked(old_, kListOld, b);
                    old_bytes_ += links(b).counted_bytes;
                    ++promoted;
                }
                continue;
            }
            // Hold the slot while the garbage values are cleared, unless another thread has just
            // dropped its last handle: that thread reclaims it.
            uint32_t refs = b->refs.load(std::memory_order_acquire);
            while (refs != 0 && !b->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel)) {
            }
            if (refs == 0) continue;
            unlink_locked(b);
            garbage.push_back(b);
        }
        if (full) old_bytes_after_full_ = old_bytes_;
    }

    for (GcBox* b : garbage) {
        Value dead = std::move(b->value);
        b->value = Value();
    }
    for (GcBox* b : garbage) {
        if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) marvex_builtins::detail::release_box(b);
    }
    {
        // Nothing is left on the heap: start again from the first slot of the first block.
        std::lock_guard lock(alloc_mutex_);
        if (live_slots_ == 0) {
            free_slots_.clear();
            current_block_ = 0;
            current_used_ = blocks_.empty() ? kBlockBytes : 0;
            old_bytes_after_full_ = 0;
        }
    }

    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    const uint64_t collected = garbage.size();
    record_collection(full, wall_start, took, collected);
    if (full) {
        qv::log::debug(kCollectorTarget, "Full collection completed: {} collected in {}", collected,
                       format_elapsed(took));
    } else {
        qv::log::debug(kCollectorTarget, "Young generation collection completed: {} collected, {} promoted in {}",
                       collected, promoted, format_elapsed(took));
        qv::log::info(kSummaryTarget, "Minor GC: collected {} objects in {}", collected, format_elapsed(took));
    }
    collecting_.store(false, std::memory_order_release);
    return collected;
}

}  // namespace marvex_gc
