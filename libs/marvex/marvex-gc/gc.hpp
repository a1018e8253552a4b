// The collected object heap: values that other values refer to by handle (GcPtr).
//
// A slot lives while handles refer to it; when the last handle goes, the slot is reclaimed at
// once. Collections reclaim slots that are reachable only from one another (cycles through handle
// objects, listeners and cells): a slot is a root when handles from outside the collected set
// refer to it (its handle count exceeds the references from other slots of the set), or when it
// is in the explicit root set or a registered root's scan. The heap has no fixed total limit: only
// a failed memory allocation is an error.
//
// Pressure is counted in bytes: each slot counts its own size and the bytes of the payload its
// value holds when it is allocated (array elements, text, the values held inline by structs,
// objects, output lists and closures). A young collection is due when the young generation passes
// its fill threshold; survivors move to the old list, and a full collection is due when the old
// list has doubled since the last one.
//
// Threads: any thread may allocate, take and drop handles and change the values it holds at any
// time; allocation never starts a collection. Collections run only where the host asks for them
// (collect_if_due, collect_young, collect_full), at a point where no other thread changes a value
// held on the heap: a collection reads the values in the slots. Other threads may still allocate
// and drop handles while it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-gc/gc_allocate.hpp"

namespace marvex_gc {

using marvex_builtins::GcBox;
using marvex_builtins::GcPtr;
using marvex_builtins::Value;

struct GcSettings {
    int generations = 3;
    uint64_t young_capacity = 2 * 1024 * 1024;  // collection trigger, not a limit
    uint64_t gen1_capacity = 4 * 1024 * 1024;   // old bytes before the first full collection
    uint64_t gen2_capacity = 8 * 1024 * 1024;
    double collection_threshold = 0.8;          // fraction of young_capacity in use
};

// A root source: the handles it keeps alive while it is active.
class GcRoot {
public:
    virtual ~GcRoot() = default;
    virtual std::vector<GcPtr> scan() const = 0;
    virtual std::string description() const = 0;
    virtual bool is_active() const = 0;
};

// Runs when a slot holding it is reclaimed.
class GcFinalizer {
public:
    virtual ~GcFinalizer() = default;
    virtual void finalize() = 0;
};

struct CollectionRecord {
    std::chrono::system_clock::time_point start;
    std::chrono::nanoseconds duration{0};
    uint64_t collected = 0;
};

struct GcStats {
    uint64_t allocations = 0;
    uint64_t bytes_allocated = 0;
    uint64_t allocations_last_minute = 0;
    uint64_t young_collections = 0;
    uint64_t full_collections = 0;
    uint64_t objects_collected = 0;
    uint64_t total_collection_ns = 0;
    std::vector<CollectionRecord> recent_collections;  // at most the last 1000
};

// Occupancy of the heap, for tests and diagnostics.
struct HeapUsage {
    uint64_t young_bytes = 0;  // slot and payload bytes counted for the young generation
    uint64_t old_bytes = 0;
    uint64_t young_objects = 0;
    uint64_t old_objects = 0;
    uint64_t live_slots = 0;
    uint64_t free_slots = 0;
    uint64_t blocks = 0;
};

// Visits every handle held directly by a value (not the values those handles refer to): cell
// elements, handle and listener targets and callbacks, and the handles inside struct fields,
// object properties, output-list items and closure captures. Records, element lists and entries
// that several copies share are looked into where enter(identity, holders) says so; without it,
// once.
template <class F, class Enter>
void gc_trace(const Value& v, F&& visit, Enter&& enter);
template <class F>
void gc_trace(const Value& v, F&& visit);

class GcHeap final : public marvex_builtins::GcBoxOwner {
public:
    static constexpr size_t kBlockBytes = 512;

    explicit GcHeap(GcSettings settings = {});
    ~GcHeap();  // frees its blocks when no slot is live; otherwise they are kept
    GcHeap(const GcHeap&) = delete;
    GcHeap& operator=(const GcHeap&) = delete;

    // Moves the value into a new slot; never collects.
    qv::Result<GcPtr, GcError> allocate(Value value);
    // The same, with a finalizer run once when the slot is reclaimed (a device array keeps its own).
    qv::Result<GcPtr, GcError> allocate(Value value, std::shared_ptr<GcFinalizer> finalizer);
    // Whether the counted bytes call for a collection.
    bool collection_due() const;
    // The host's collection point: a young collection when one is due, then a full one when the
    // old list calls for it. Number of slots reclaimed.
    qv::Result<uint64_t, GcError> collect_if_due();
    // Number of slots reclaimed; 0 at once when a collection is already running.
    qv::Result<uint64_t, GcError> collect_young();
    qv::Result<uint64_t, GcError> collect_full();

    void add_root(GcPtr root);
    bool remove_root(const GcPtr& root);
    uint64_t register_root(std::shared_ptr<GcRoot> root);
    bool unregister_root(uint64_t id);

    GcStats stats() const;
    HeapUsage usage() const;
    const GcSettings& settings() const { return settings_; }
    static size_t slot_size();

    void reclaim(GcBox* box) noexcept override;

private:
    static constexpr uint8_t kListNone = 0;
    static constexpr uint8_t kListYoung = 1;
    static constexpr uint8_t kListOld = 2;
    static constexpr uint8_t kHasFinalizer = 1;
    static constexpr uint8_t kInSet = 2;
    static constexpr uint8_t kMarked = 4;

    struct List {
        GcBox* head = nullptr;
        uint64_t count = 0;
    };
    // The heap's bookkeeping of a cell, right after the cell in its slot.
    struct Links {
        GcBox* prev = nullptr;
        GcBox* next = nullptr;
        int64_t gc_refs = 0;
        uint64_t counted_bytes = 0;  // what the heap counted for the cell
    };
    static Links& links(GcBox* box) {
        return *std::launder(reinterpret_cast<Links*>(reinterpret_cast<std::byte*>(box) + kLinksOffset));
    }
    static constexpr size_t kLinksOffset = (sizeof(GcBox) + alignof(Links) - 1) / alignof(Links) * alignof(Links);

    void* take_slot_locked();  // nullptr when memory runs out
    void link_locked(List& list, uint8_t tag, GcBox* box);
    void unlink_locked(GcBox* box);
    bool full_due_locked() const;
    qv::Result<uint64_t, GcError> collect(bool full);
    std::vector<GcPtr> gather_roots();
    void run_finalizer(GcBox* box);
    void record_allocation(uint64_t bytes);
    void record_collection(bool full, std::chrono::system_clock::time_point start, std::chrono::nanoseconds took,
                           uint64_t collected);

    const GcSettings settings_;

    mutable std::mutex alloc_mutex_;
    std::vector<std::byte*> blocks_;
    size_t current_block_ = 0;
    size_t current_used_ = kBlockBytes;  // no current block yet
    std::vector<void*> free_slots_;
    uint64_t live_slots_ = 0;
    List young_;
    List old_;
    std::atomic<uint64_t> young_bytes_{0};
    uint64_t old_bytes_ = 0;
    uint64_t old_bytes_after_full_ = 0;

    std::mutex collection_mutex_;
    std::atomic<bool> collecting_{false};

    std::mutex roots_mutex_;
    std::vector<GcPtr> explicit_roots_;
    std::mutex registry_mutex_;
    std::unordered_map<uint64_t, std::shared_ptr<GcRoot>> root_registry_;
    uint64_t next_root_id_ = 1;
    uint64_t root_scans_ = 0;
    uint64_t roots_found_ = 0;

    std::mutex finalizers_mutex_;
    std::unordered_map<const GcBox*, std::shared_ptr<GcFinalizer>> finalizers_;

    mutable std::mutex stats_mutex_;
    std::atomic<uint64_t> allocations_{0};
    std::atomic<uint64_t> bytes_allocated_{0};
    std::atomic<uint64_t> young_collections_{0};
    std::atomic<uint64_t> full_collections_{0};
    std::atomic<uint64_t> objects_collected_{0};
    std::atomic<uint64_t> total_collection_ns_{0};
    std::deque<std::chrono::steady_clock::time_point> allocation_times_;
    std::deque<CollectionRecord> collection_log_;
};

// The process-wide heap, created on first use and never destroyed (gc_allocate places a value on it).
GcHeap& gc_heap();
qv::Result<uint64_t, GcError> collect_if_due();
qv::Result<uint64_t, GcError> collect_young();
qv::Result<uint64_t, GcError> collect_full();

// The bytes a value holds beyond its own record: array elements, text, cell handles, and the
// values held inline by structs, objects, output lists and closures (not what handles refer to).
uint64_t payload_bytes(const Value& v);

// "1.5ms", "250ns", "2.000001s": the largest unit in which the value is at least 1.
std::string format_elapsed(std::chrono::nanoseconds d);

// ---------------------------------------------------------------------------------------------

template <class F, class Enter>
void gc_trace(const Value& root, F&& visit, Enter&& enter) {
    using namespace marvex_builtins;
    // Values held inline may nest to any depth: a stack of values still to look into.
    std::vector<const Value*> pending{&root};
    auto once = [&](const void* identity, uint64_t holders) { return holders <= 1 || enter(identity, holders); };
    auto push_fields = [&](const FieldMap& m) {
        if (!once(m.entries_identity(), m.holders())) return;
        for (const auto& [name, field] : m) pending.push_back(&field);
    };
    while (!pending.empty()) {
        const Value& v = *pending.back();
        pending.pop_back();
        const Value::Sharing record = v.sharing();
        if (!once(record.identity, record.holders)) continue;
        switch (v.kind()) {
            case Value::Kind::Cell: {
                const auto& data = v.as<CellArray>().data;
                if (!once(data.identity(), data.holders())) break;
                for (const GcPtr& p : data) visit(p);
                break;
            }
            case Value::Kind::Struct: push_fields(v.as<StructValue>().fields); break;
            case Value::Kind::Object: push_fields(v.as<ObjectInstance>().properties); break;
            case Value::Kind::HandleObject: visit(v.as<HandleRef>().target); break;
            case Value::Kind::Listener:
                visit(v.as<Listener>().target);
                visit(v.as<Listener>().callback);
                break;
            case Value::Kind::OutputList:
                for (const Value& item : v.as<OutputList>().values) pending.push_back(&item);
                break;
            case Value::Kind::Closure:
                for (const Value& c : v.as<Closure>().captures) pending.push_back(&c);
                break;
            default: break;
        }
    }
}

template <class F>
void gc_trace(const Value& root, F&& visit) {
    // Records, lists and entries shared by several copies within the value are looked into once.
    std::unordered_set<const void*> seen;
    gc_trace(root, std::forward<F>(visit),
             [&](const void* identity, uint64_t) { return seen.insert(identity).second; });
}

}  // namespace marvex_gc
