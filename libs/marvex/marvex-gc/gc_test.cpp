#include "marvex/marvex-gc/gc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <thread>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/nested_test_support.hpp"

namespace marvex_gc {
namespace {

using namespace marvex_builtins;

// A handle object whose target is a heap slot holding an object of class `cls`.
GcPtr new_object(GcHeap& heap, const char* cls) { return heap.allocate(Value(make_object_instance(cls))).value(); }

void link(const GcPtr& from, const char* prop, const GcPtr& to) {
    from->as<ObjectInstance>().properties.insert(prop, Value(HandleRef{"Node", to, true}));
}

GcSettings small_young(size_t slots) {
    GcSettings s;
    s.young_capacity = slots * GcHeap::slot_size();
    return s;
}

TEST(GcTest, AllocationAndImmediateReclaim) {
    GcHeap heap;
    {
        GcPtr p = heap.allocate(Value(1.5)).value();
        EXPECT_EQ(p->as<double>(), 1.5);
        EXPECT_EQ(heap.usage().live_slots, 1u);
        EXPECT_EQ(heap.usage().young_objects, 1u);
        EXPECT_EQ(heap.usage().young_bytes, GcHeap::slot_size());
    }
    EXPECT_EQ(heap.usage().live_slots, 0u);
    EXPECT_EQ(heap.usage().young_bytes, 0u);
    EXPECT_EQ(heap.usage().free_slots, 1u);
    GcPtr again = heap.allocate(Value(2.0)).value();
    EXPECT_EQ(heap.usage().blocks, 1u);  // the freed slot is reused
}

TEST(GcTest, BlocksHoldWholeSlotsAndGrowOneAtATime) {
    GcHeap heap;
    const size_t per_block = GcHeap::kBlockBytes / GcHeap::slot_size();
    std::vector<GcPtr> keep;
    for (size_t k = 0; k < per_block; ++k) keep.push_back(heap.allocate(Value(1.0)).value());
    EXPECT_EQ(heap.usage().blocks, 1u);
    keep.push_back(heap.allocate(Value(1.0)).value());
    EXPECT_EQ(heap.usage().blocks, 2u);
}

TEST(GcTest, CollectionIsDuePastTheThresholdAndRunsWhereTheHostAsks) {
    GcHeap heap(small_young(10));
    std::vector<GcPtr> keep;
    for (int k = 0; k < 8; ++k) keep.push_back(heap.allocate(Value(1.0)).value());
    EXPECT_FALSE(heap.collection_due());  // 8 of 10 slots: exactly the threshold
    EXPECT_EQ(heap.collect_if_due().value(), 0u);
    EXPECT_EQ(heap.stats().young_collections, 0u);
    keep.push_back(heap.allocate(Value(1.0)).value());
    EXPECT_TRUE(heap.collection_due());
    EXPECT_EQ(heap.stats().young_collections, 0u);  // allocation never collects
    EXPECT_EQ(heap.collect_if_due().value(), 0u);
    EXPECT_EQ(heap.stats().young_collections, 1u);
    EXPECT_EQ(heap.usage().old_objects, 9u);  // all reachable, moved to the survivor list
    EXPECT_EQ(heap.usage().young_bytes, 0u);
    EXPECT_EQ(heap.usage().old_bytes, 9 * GcHeap::slot_size());
    EXPECT_FALSE(heap.collection_due());
}

TEST(GcTest, PressureCountsPayloadBytes) {
    StructValue s;
    s.insert("t", Value(make_zeros_tensor(Shape{4, 5})));
    s.insert("c", Value(*make_char_array({U'a', U'b'}, 1, 2)));
    EXPECT_EQ(payload_bytes(Value(s)), 2 * sizeof(FieldMap::Entry) + 2 + 20 * sizeof(double) + 2 * sizeof(char32_t));
    EXPECT_EQ(payload_bytes(Value(1.0)), 0u);
    EXPECT_EQ(payload_bytes(Value(*make_cell_array_handles_2d({Value(make_zeros_tensor(Shape{100}))}, 1, 1))),
              sizeof(GcPtr));  // what a handle refers to is counted in its own slot

    GcHeap heap;
    GcPtr big = heap.allocate(Value(make_zeros_tensor(Shape{512, 512}))).value();  // 2 MiB
    const uint64_t counted = GcHeap::slot_size() + 512 * 512 * sizeof(double);
    EXPECT_EQ(heap.usage().young_bytes, counted);
    EXPECT_EQ(heap.stats().bytes_allocated, counted);
    EXPECT_TRUE(heap.collection_due());  // one slot past the young generation's threshold
    big = GcPtr();
    EXPECT_EQ(heap.usage().young_bytes, 0u);
}

TEST(GcTest, UnreachableCyclesHoldingLargeArraysStayBounded) {
    // 300 cycles of two objects, one holding an 8 MiB array, dropped one after another with a
    // collection point after each, as a host runs them between statements.
    constexpr uint64_t kArrayBytes = uint64_t{8} << 20;
    GcHeap heap;
    uint64_t peak = 0;
    for (int k = 0; k < 300; ++k) {
        {
            ObjectInstance holder = make_object_instance("Node");
            holder.properties.insert("data", Value(make_zeros_tensor(Shape{kArrayBytes / sizeof(double)})));
            GcPtr a = heap.allocate(Value(std::move(holder))).value();
            GcPtr b = new_object(heap, "Node");
            link(a, "next", b);
            link(b, "next", a);
        }
        const HeapUsage u = heap.usage();
        peak = std::max(peak, u.young_bytes + u.old_bytes);
        ASSERT_TRUE(heap.collect_if_due());
    }
    EXPECT_LE(peak, kArrayBytes + heap.settings().young_capacity);
    EXPECT_EQ(heap.stats().objects_collected, 600u);
    EXPECT_EQ(heap.usage().live_slots, 0u);
}

TEST(GcTest, UnreachableCyclesAreCollected) {
    GcHeap heap;
    {
        GcPtr a = new_object(heap, "Node");
        GcPtr b = new_object(heap, "Node");
        link(a, "next", b);
        link(b, "next", a);
    }
    EXPECT_EQ(heap.usage().live_slots, 2u);  // the cycle keeps itself alive
    EXPECT_EQ(heap.collect_young().value(), 2u);
    EXPECT_EQ(heap.usage().live_slots, 0u);
    EXPECT_EQ(heap.stats().objects_collected, 2u);
}

// A finalizer given with an allocation runs once, when the slot is reclaimed: by the last handle
// going, or by a collection of an unreachable cycle.
TEST(GcTest, AllocationFinalizersRunOnceOnReclaim) {
    struct Counting final : GcFinalizer {
        explicit Counting(std::atomic<int>& n) : runs(n) {}
        void finalize() override { ++runs; }
        std::atomic<int>& runs;
    };
    GcHeap heap;
    std::atomic<int> runs{0};
    {
        GcPtr p = heap.allocate(Value(make_struct_value()), std::make_shared<Counting>(runs)).value();
        GcPtr copy = p;
    }
    EXPECT_EQ(runs, 1);
    {
        GcPtr a = heap.allocate(Value(make_object_instance("Node")), std::make_shared<Counting>(runs)).value();
        GcPtr b = new_object(heap, "Node");
        link(a, "next", b);
        link(b, "next", a);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(heap.collect_young().value(), 2u);
    EXPECT_EQ(runs, 2);
}

TEST(GcTest, HandlesInsideDeeplyNestedValuesAreTraced) {
    GcHeap heap;
    {
        GcPtr a = new_object(heap, "Node");
        GcPtr b = new_object(heap, "Node");
        link(b, "next", a);
        // a's property: 100,000 structs and output lists deep, a handle to b at the bottom.
        a->as<ObjectInstance>().properties.insert(
            "deep", marvex_builtins::testing::nested(100000, "sl", Value(HandleRef{"Node", b, true})));
    }
    EXPECT_EQ(heap.collect_young().value(), 2u);
    EXPECT_EQ(heap.usage().live_slots, 0u);
}

TEST(GcTest, ReachableValuesSurviveCollections) {
    GcHeap heap;
    GcPtr a = new_object(heap, "Node");
    {
        GcPtr b = new_object(heap, "Node");
        GcPtr c = heap.allocate(Value(*make_cell_array_2d({a}, 1, 1))).value();
        link(a, "next", b);
        link(b, "next", a);
        link(b, "cell", c);
    }
    // Held from outside through `a` only.
    EXPECT_EQ(heap.collect_young().value(), 0u);
    EXPECT_EQ(heap.collect_full().value(), 0u);
    const Value& b = *a->as<ObjectInstance>().properties.find("next")->as<HandleRef>().target;
    EXPECT_TRUE(b.as<ObjectInstance>().properties.contains("cell"));
    // Survivors are left alone by young collections; a full collection reclaims them once unreachable.
    a = GcPtr();
    EXPECT_EQ(heap.collect_young().value(), 0u);
    EXPECT_EQ(heap.usage().live_slots, 3u);
    EXPECT_EQ(heap.collect_full().value(), 3u);
    EXPECT_EQ(heap.usage().live_slots, 0u);
}

// Struct fields shared between copies hold one reference to each handle in them: a copy held
// outside the heap keeps what it reaches alive; copies held only by garbage go with it.
TEST(GcTest, FieldsSharedBetweenCopiesAreCountedOnce) {
    GcHeap heap;
    auto struct_to = [](const GcPtr& target) {
        StructValue s;
        s.insert("to", Value(HandleRef{"Node", target, true}));
        return Value(std::move(s));
    };
    Value outside;
    {
        GcPtr a = new_object(heap, "Node");
        GcPtr b = new_object(heap, "Node");
        const Value shared = struct_to(b);
        a->as<ObjectInstance>().properties.insert("s1", shared);
        a->as<ObjectInstance>().properties.insert("s2", shared);
        b->as<ObjectInstance>().properties.insert("s", struct_to(a));
        outside = shared;  // reaches b, and through it a
    }
    EXPECT_EQ(heap.collect_full().value(), 0u);
    const Value& b = *outside.as<StructValue>().fields.find("to")->as<HandleRef>().target;
    EXPECT_TRUE(b.as<ObjectInstance>().properties.contains("s"));
    outside = Value();
    EXPECT_EQ(heap.collect_full().value(), 2u);
    EXPECT_EQ(heap.usage().live_slots, 0u);
}

// Two slots hold copies of one value that share a record (a handle) or an element list (a cell
// array) holding one reference to x; x is also held from outside. Counting that reference twice
// would make x look unreferenced and collect it with the cycle.
TEST(GcTest, RecordsAndElementListsSharedBetweenCopiesAreCountedOnce) {
    using MakeValue = Value (*)(const GcPtr&);
    const MakeValue makers[] = {
        [](const GcPtr& x) { return Value(HandleRef{"Node", x, true}); },
        [](const GcPtr& x) { return Value(*make_cell_array_2d({x}, 1, 1)); },
    };
    for (MakeValue make : makers) {
        GcHeap heap;
        GcPtr x = heap.allocate(Value(1.0)).value();
        {
            GcPtr a = heap.allocate(make(x)).value();
            GcPtr b = heap.allocate(Value(*a)).value();  // a copy: shares a's record
            *x = Value(*make_cell_array_2d({a, b}, 1, 2));
        }
        EXPECT_EQ(heap.collect_full().value(), 0u);
        ASSERT_TRUE(x->is<CellArray>());
        const CellArray& c = x->as<CellArray>();
        EXPECT_EQ(c.data[0]->sharing().identity, c.data[1]->sharing().identity);
        x = GcPtr();
        EXPECT_EQ(heap.collect_full().value(), 3u);
        EXPECT_EQ(heap.usage().live_slots, 0u);
    }
}

TEST(GcTest, AnEmptyHeapStartsAgainFromTheFirstSlot) {
    GcHeap heap;
    uintptr_t first = 0;
    {
        GcPtr a = new_object(heap, "Node");
        first = a.address();
        GcPtr b = new_object(heap, "Node");
        link(a, "next", b);
        link(b, "next", a);
    }
    heap.collect_young().value();
    EXPECT_EQ(heap.usage().free_slots, 0u);
    EXPECT_EQ(heap.allocate(Value(1.0)).value().address(), first);
}

TEST(GcTest, HeapHasNoFixedLimit) {
    // A 300-by-300 cell array's worth of elements, all kept alive.
    GcHeap heap;
    std::vector<GcPtr> keep;
    for (int k = 0; k < 300 * 300; ++k) {
        auto p = heap.allocate(Value(static_cast<double>(k)));
        ASSERT_TRUE(p) << p.error().to_string();
        keep.push_back(std::move(p).value());
        ASSERT_TRUE(heap.collect_if_due());
    }
    EXPECT_GT(heap.stats().young_collections, 0u);
    EXPECT_EQ(keep[12345]->as<double>(), 12345.0);
    EXPECT_EQ(heap.usage().live_slots, 300u * 300u);
    keep.clear();
    EXPECT_EQ(heap.usage().live_slots, 0u);
}

TEST(GcTest, CollectionIsNotReentrant) {
    struct Reentering final : GcRoot {
        GcHeap* heap = nullptr;
        mutable std::optional<uint64_t> nested;
        std::vector<GcPtr> scan() const override {
            nested = heap->collect_young().value();
            return {};
        }
        std::string description() const override { return "reentering"; }
        bool is_active() const override { return true; }
    };
    GcHeap heap;
    auto root = std::make_shared<Reentering>();
    root->heap = &heap;
    heap.register_root(root);
    heap.collect_young().value();
    EXPECT_EQ(root->nested, 0u);
}

TEST(GcTest, InactiveRootsAreRemovedAndActiveRootsKeepSlots) {
    struct Fixed final : GcRoot {
        std::vector<GcPtr> held;
        bool active = true;
        std::vector<GcPtr> scan() const override { return held; }
        std::string description() const override { return "fixed"; }
        bool is_active() const override { return active; }
    };
    GcHeap heap;
    auto inactive = std::make_shared<Fixed>();
    inactive->active = false;
    const uint64_t id = heap.register_root(inactive);
    heap.collect_young().value();
    EXPECT_FALSE(heap.unregister_root(id));

    GcPtr root = new_object(heap, "Node");
    heap.add_root(root);
    EXPECT_TRUE(heap.remove_root(root));
    EXPECT_FALSE(heap.remove_root(root));
}

TEST(GcTest, DeviceArraysAreFreedThroughTheProvider) {
    struct Provider final : AccelProvider {
        std::vector<uint64_t> freed;
        qv::Result<HostTensor, AccelError> download(const GpuTensorHandle&) override { return HostTensor{}; }
        qv::Status<AccelError> free(const GpuTensorHandle& h) override {
            freed.push_back(h.buffer_id);
            return qv::fail(AccelError{"ignored"});
        }
        uint32_t device_id() const override { return 0; }
        DeviceInfo device_info() const override { return {}; }
        ProviderPrecision precision() const override { return ProviderPrecision::F64; }
        qv::Result<double, AccelError> read_scalar(const GpuTensorHandle&, uint64_t) override { return 0.0; }
    } provider;
    GpuTensorHandle h{{2}, 0, 77};
    set_handle_logical(h, true);
    set_thread_accel_provider(&provider);
    GcHeap heap;
    heap.allocate(Value(h)).value();  // dropped at once
    set_thread_accel_provider(nullptr);
    EXPECT_EQ(provider.freed, std::vector<uint64_t>{77});
    EXPECT_FALSE(handle_is_logical(h));
    // Without a provider the finaliser does nothing.
    heap.allocate(Value(GpuTensorHandle{{2}, 0, 78})).value();
    EXPECT_EQ(provider.freed.size(), 1u);
}

TEST(GcTest, StatisticsAndErrorTexts) {
    GcHeap heap;
    { GcPtr p = heap.allocate(Value(1.0)).value(); }
    heap.collect_young().value();
    GcStats s = heap.stats();
    EXPECT_EQ(s.allocations, 1u);
    EXPECT_EQ(s.bytes_allocated, GcHeap::slot_size());
    EXPECT_EQ(s.allocations_last_minute, 1u);
    EXPECT_EQ(s.young_collections, 1u);
    EXPECT_EQ(s.recent_collections.size(), 1u);
    EXPECT_EQ(GcError({GcError::Kind::OutOfMemory, "Generation 0 out of memory"}).to_string(),
              "Out of memory: Generation 0 out of memory");
    EXPECT_EQ(GcError({GcError::Kind::InvalidPointer, "x"}).to_string(), "Invalid GC pointer: x");
}

TEST(GcTest, ElapsedText) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(format_elapsed(nanoseconds(250)), "250ns");
    EXPECT_EQ(format_elapsed(nanoseconds(1500000)), "1.5ms");
    EXPECT_EQ(format_elapsed(nanoseconds(1000)), "1\u00b5s");
    EXPECT_EQ(format_elapsed(nanoseconds(2000001000)), "2.000001s");
}

TEST(GcTest, ProcessHeap) {
    GcPtr p = gc_allocate(Value::from_str("x")).value();
    EXPECT_EQ(p->as<std::string>(), "x");
    EXPECT_EQ(p.box()->owner, &gc_heap());
    EXPECT_TRUE(collect_young());
    EXPECT_TRUE(collect_if_due());
}

// Two threads allocate, link, change and drop values on one heap (each also dropping handles the
// other made); between rounds, with both threads waiting, one of them runs the collection point.
TEST(GcThreadTest, TwoThreadsChangeValuesBetweenCollectionPoints) {
    constexpr int kRounds = 40;
    constexpr int kCyclesPerRound = 50;
    GcHeap heap(small_young(64));
    std::array<std::vector<GcPtr>, 2> handed_over;
    uint64_t collected = 0;
    std::barrier sync(2, [&]() noexcept {
        collected += heap.collect_if_due().value();
        std::swap(handed_over[0], handed_over[1]);
    });
    auto work = [&](int me) {
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < kCyclesPerRound; ++k) {
                GcPtr a = new_object(heap, "Node");
                GcPtr b = new_object(heap, "Node");
                link(a, "next", b);
                link(b, "next", a);
                a->as<ObjectInstance>().properties.insert("n", Value(static_cast<double>(k)));
                if (k % 10 == 0) handed_over[me].push_back(a);
            }
            sync.arrive_and_wait();  // the collection point
            handed_over[me].clear();  // handles the other thread made
            sync.arrive_and_wait();
        }
    };
    std::thread t0(work, 0), t1(work, 1);
    t0.join();
    t1.join();
    collected += heap.collect_full().value();
    EXPECT_EQ(collected, 2u * kRounds * kCyclesPerRound * 2);
    EXPECT_EQ(heap.usage().live_slots, 0u);
}

// Allocations and drops of other threads may run while a collection reads the heap.
TEST(GcThreadTest, AllocationsAndDropsRunAlongsideCollections) {
    GcHeap heap(small_young(16));
    GcPtr kept = new_object(heap, "Node");
    link(kept, "self", kept);
    std::atomic<bool> done{false};
    std::thread allocator([&] {
        for (int k = 0; k < 20000; ++k) {
            GcPtr fresh = heap.allocate(Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1))).value();
            if (k % 3 == 0) GcPtr other = heap.allocate(Value(fresh->clone())).value();
        }
        done = true;
    });
    uint64_t collections = 0;
    while (!done) {
        ASSERT_TRUE(heap.collect_young());
        ASSERT_TRUE(heap.collect_full());
        ++collections;
    }
    allocator.join();
    EXPECT_GT(collections, 0u);
    EXPECT_EQ(heap.usage().live_slots, 1u);
    EXPECT_TRUE(kept->as<ObjectInstance>().properties.contains("self"));
    kept->as<ObjectInstance>().properties.remove("self");
}

}  // namespace
}  // namespace marvex_gc
