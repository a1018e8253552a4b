#include "marvex/marvex-gc/gc.hpp"

#include <gtest/gtest.h>

#include "marvex/marvex-builtins/accel.hpp"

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

TEST(GcTest, CollectionRunsPastTheThreshold) {
    GcHeap heap(small_young(10));
    std::vector<GcPtr> keep;
    for (int k = 0; k < 8; ++k) keep.push_back(heap.allocate(Value(1.0)).value());
    EXPECT_EQ(heap.stats().young_collections, 0u);  // 8 of 10 slots: exactly the threshold
    keep.push_back(heap.allocate(Value(1.0)).value());
    EXPECT_EQ(heap.stats().young_collections, 1u);
    EXPECT_EQ(heap.usage().old_objects, 9u);  // all reachable, moved to the survivor list
    EXPECT_EQ(heap.usage().young_bytes, 0u);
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
}

}  // namespace
}  // namespace marvex_gc
