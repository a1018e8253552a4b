/*
 * Hands out fixed-size slots for collected values and takes them back. allocate measures the
 * payload, takes a slot, builds the box with its links and puts it on the young list; reclaim
 * undoes this in reverse and returns the slot to the free list. The lists, byte totals, blocks and
 * free slots are shared with the collector under alloc_mutex_, and methods ending in _locked
 * expect the caller to hold it. Finalizers have a separate mutex, and they run with neither one
 * held.
 */
#include <new>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gc/gc.hpp"

namespace marvex_gc {

namespace {

// Blocks come from a plain new of bytes, which promises no more than this alignment, so a stricter
// box would be misplaced in its slot.
static_assert(alignof(GcBox) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
// A cell of a cell array: the value and what its handles and its owner need.
static_assert(sizeof(GcBox) <= 64);

// Frees the device buffer of a device array whose slot is reclaimed, when a provider is there.
class DeviceArrayFinalizer final : public GcFinalizer {
public:
    explicit DeviceArrayFinalizer(marvex_builtins::GpuTensorHandle handle) : handle_(std::move(handle)) {}
    void finalize() override {
        // The handle is a copy, so it stays usable whatever happens to the value in the slot. A
        // failed free is ignored because finalize has no way to report it.
        if (auto* provider = marvex_builtins::current_accel_provider()) {
            (void)provider->free(handle_);
            marvex_builtins::set_handle_logical(handle_, false);
        }
    }

private:
    marvex_builtins::GpuTensorHandle handle_;
};

}  // namespace

// Sums with an explicit stack, so deep nesting cannot exhaust the call stack. Data shared between
// copies is counted in full for each one. A struct with a field "x" holding a 3-element tensor
// counts one entry, 1 byte of name and 24 bytes of data.
uint64_t payload_bytes(const Value& root) {
    using namespace marvex_builtins;
    uint64_t total = 0;
    std::vector<const Value*> pending{&root};
    while (!pending.empty()) {
        const Value& v = *pending.back();
        pending.pop_back();
        switch (v.kind()) {
            case Value::Kind::String: total += v.as<std::string>().capacity(); break;
            case Value::Kind::Tensor: total += v.as<Tensor>().data.size() * sizeof(double); break;
            case Value::Kind::ComplexTensor:
                total += v.as<ComplexTensor>().data.size() * sizeof(std::complex<double>);
                break;
            case Value::Kind::LogicalArray: total += v.as<LogicalArray>().data.size(); break;
            case Value::Kind::CharArray: total += v.as<CharArray>().data.size() * sizeof(char32_t); break;
            case Value::Kind::StringArray:
                for (const std::string& s : v.as<StringArray>().data) total += sizeof(std::string) + s.size();
                break;
            // Only the handles count here; each element was counted for its own slot when it was
            // allocated.
            case Value::Kind::Cell: total += v.as<CellArray>().data.size() * sizeof(GcPtr); break;
            case Value::Kind::Struct:
                for (const auto& [name, field] : v.as<StructValue>().fields) {
                    total += sizeof(FieldMap::Entry) + name.size();
                    pending.push_back(&field);
                }
                break;
            case Value::Kind::Object:
                for (const auto& [name, prop] : v.as<ObjectInstance>().properties) {
                    total += sizeof(FieldMap::Entry) + name.size();
                    pending.push_back(&prop);
                }
                break;
            case Value::Kind::OutputList:
                for (const Value& item : v.as<OutputList>().values) {
                    total += sizeof(Value);
                    pending.push_back(&item);
                }
                break;
            case Value::Kind::Closure:
                for (const Value& c : v.as<Closure>().captures) {
                    total += sizeof(Value);
                    pending.push_back(&c);
                }
                break;
            default: break;
        }
    }
    return total;
}

std::string GcError::to_string() const {
    switch (kind) {
        case Kind::OutOfMemory: return "Out of memory: " + text;
        case Kind::InvalidPointer: return "Invalid GC pointer: " + text;
        case Kind::CollectionFailed: return "Collection failed: " + text;
        case Kind::RootRegistrationFailed: return "Root registration failed: " + text;
        case Kind::ConfigError: return "Configuration error: " + text;
        case Kind::ThreadSyncError: return "Thread synchronization error: " + text;
    }
    return text;
}

size_t GcHeap::slot_size() {
    constexpr size_t a = alignof(GcBox) > alignof(Links) ? alignof(GcBox) : alignof(Links);
    // Rounds the end of the links up so that the next slot in a block is aligned too. With a
    // 64-byte box, 32 bytes of links and alignment 16 this gives 96, and a 512-byte block holds
    // five slots.
    constexpr size_t s = (kLinksOffset + sizeof(Links) + a - 1) / a * a;
    static_assert(s <= kBlockBytes);
    return s;
}

GcHeap::GcHeap(GcSettings settings) : settings_(settings) {}

GcHeap::~GcHeap() {
    std::lock_guard lock(alloc_mutex_);
    if (live_slots_ != 0) return;  // slots still referred to keep their memory
    for (std::byte* b : blocks_) delete[] b;
}

// Prefers the slot freed last, then the unused tail of the current block, then the next block.
// Returning nullptr leaves the state as it was, so a later call can try again.
void* GcHeap::take_slot_locked() {
    if (!free_slots_.empty()) {
        void* slot = free_slots_.back();
        free_slots_.pop_back();
        return slot;
    }
    const size_t ss = slot_size();
    if (blocks_.empty() || current_used_ + ss > kBlockBytes) {
        const size_t next = blocks_.empty() ? 0 : current_block_ + 1;
        // After a collection has emptied the heap, the position restarts at block 0 while the
        // blocks are kept, so the next block may already exist.
        if (next >= blocks_.size()) {
            auto* block = new (std::nothrow) std::byte[kBlockBytes]();
            if (!block) return nullptr;
            blocks_.push_back(block);
        }
        current_block_ = next;
        current_used_ = 0;
    }
    void* slot = blocks_[current_block_] + current_used_;
    current_used_ += ss;
    return slot;
}

// Adds at the head and updates the count but not the byte totals. The caller must add
// counted_bytes to the right generation, since unlink_locked subtracts them.
void GcHeap::link_locked(List& list, uint8_t tag, GcBox* box) {
    box->list = tag;
    Links& l = links(box);
    l.prev = nullptr;
    l.next = list.head;
    if (list.head) links(list.head).prev = box;
    list.head = box;
    ++list.count;
}

void GcHeap::unlink_locked(GcBox* box) {
    // The collector unlinks garbage before its slot is reclaimed, so a box can arrive here twice;
    // without this check its count and bytes would be subtracted twice.
    if (box->list == kListNone) return;
    List& list = box->list == kListYoung ? young_ : old_;
    Links& l = links(box);
    if (l.prev) {
        links(l.prev).next = l.next;
    } else {
        list.head = l.next;
    }
    if (l.next) links(l.next).prev = l.prev;
    --list.count;
    if (box->list == kListYoung) {
        young_bytes_.fetch_sub(l.counted_bytes, std::memory_order_relaxed);
    } else {
        old_bytes_ -= l.counted_bytes;
    }
    box->list = kListNone;
    l.prev = l.next = nullptr;
}

bool GcHeap::full_due_locked() const {
    // With the default 4 MiB floor, 3 MiB left after a full collection puts the next one above 6
    // MiB, while 1 MiB left keeps it at 4 MiB.
    return old_bytes_ > std::max(settings_.gen1_capacity, 2 * old_bytes_after_full_);
}

bool GcHeap::collection_due() const {
    std::lock_guard lock(alloc_mutex_);
    const double fill = static_cast<double>(young_bytes_.load(std::memory_order_relaxed)) /
                        static_cast<double>(settings_.young_capacity);
    // With the defaults, 0.8 of 2 MiB, the young part is due from 1677722 bytes on.
    return fill > settings_.collection_threshold || full_due_locked();
}

qv::Result<uint64_t, GcError> GcHeap::collect_if_due() {
    if (!collection_due()) return uint64_t{0};
    uint64_t collected = QV_TRY(collect_young());
    bool want_full = false;
    {
        std::lock_guard lock(alloc_mutex_);
        // Asked again after the young collection because its survivors have just been added to
        // old_bytes_. The lock must be released before collect_full, which takes the same mutex.
        want_full = full_due_locked();
    }
    if (want_full) collected += QV_TRY(collect_full());
    return collected;
}

qv::Result<GcPtr, GcError> GcHeap::allocate(Value value) { return allocate(std::move(value), nullptr); }

qv::Result<GcPtr, GcError> GcHeap::allocate(Value value, std::shared_ptr<GcFinalizer> finalizer) {
    if (auto* h = value.get_if<marvex_builtins::GpuTensorHandle>()) {
        // Replaces any finalizer the caller passed, so the device buffer is released through this
        // one.
        finalizer = std::make_shared<DeviceArrayFinalizer>(*h);
    }
    // Measured before the value is moved into the box, and outside the lock because a large value
    // takes time to walk.
    const uint64_t bytes = slot_size() + payload_bytes(value);
    GcPtr ptr;
    {
        std::lock_guard lock(alloc_mutex_);
        void* slot = take_slot_locked();
        if (!slot) return qv::fail(GcError{GcError::Kind::OutOfMemory, "Generation 0 out of memory"});
        auto* box = new (slot) GcBox(std::move(value), this);
        ::new (static_cast<std::byte*>(slot) + kLinksOffset) Links{};
        if (finalizer) box->flags |= kHasFinalizer;
        // Stored so that exactly this amount is subtracted later, even if the value has grown or
        // shrunk since.
        links(box).counted_bytes = bytes;
        ++live_slots_;
        link_locked(young_, kListYoung, box);
        young_bytes_.fetch_add(bytes, std::memory_order_relaxed);
        // Made under the lock, so a collection cannot meet the listed slot before its handle
        // exists.
        ptr = GcPtr(box);
    }
    record_allocation(bytes);
    if (finalizer) {
        std::lock_guard lock(finalizers_mutex_);
        // The local handle keeps the slot from being reclaimed before its finalizer is registered.
        finalizers_[ptr.box()] = std::move(finalizer);
    }
    return ptr;
}

void GcHeap::run_finalizer(GcBox* box) {
    std::shared_ptr<GcFinalizer> f;
    {
        std::lock_guard lock(finalizers_mutex_);
        auto it = finalizers_.find(box);
        if (it == finalizers_.end()) return;
        // Moving the entry out under the lock makes the finalizer run once and clears the key
        // before the slot address is reused. The call itself comes after the lock, so a finalizer
        // may allocate or drop handles.
        f = std::move(it->second);
        finalizers_.erase(it);
    }
    f->finalize();
}

void GcHeap::reclaim(GcBox* box) noexcept {
    bool has_finalizer = false;
    {
        std::lock_guard lock(alloc_mutex_);
        // Off the list first, so that a collection starting now does not find a box that is being
        // torn down.
        unlink_locked(box);
        has_finalizer = (box->flags & kHasFinalizer) != 0;
    }
    if (has_finalizer) run_finalizer(box);
    // Runs after the finalizer and without the lock: destroying the value can drop the last handle
    // to other slots, which enters reclaim again and would deadlock on alloc_mutex_.
    std::destroy_at(box);
    std::lock_guard lock(alloc_mutex_);
    // Offered for reuse only once the box is destroyed. The live count also drops this late
    // because the collector restarts at the first block when it reads zero.
    free_slots_.push_back(box);
    --live_slots_;
}

HeapUsage GcHeap::usage() const {
    std::lock_guard lock(alloc_mutex_);
    HeapUsage u;
    u.young_bytes = young_bytes_.load(std::memory_order_relaxed);
    u.old_bytes = old_bytes_;
    u.young_objects = young_.count;
    u.old_objects = old_.count;
    u.live_slots = live_slots_;
    u.free_slots = free_slots_.size();
    u.blocks = blocks_.size();
    return u;
}

GcHeap& gc_heap() {
    // Allocated and never deleted, so handles held by static objects can still be released at
    // program exit.
    static GcHeap* heap = new GcHeap();
    return *heap;
}

qv::Result<GcPtr, GcError> gc_allocate(Value value) { return gc_heap().allocate(std::move(value)); }
qv::Result<GcPtr, GcError> gc_allocate_with_finalizer(Value value, std::shared_ptr<GcFinalizer> finalizer) {
    return gc_heap().allocate(std::move(value), std::move(finalizer));
}
qv::Result<uint64_t, GcError> collect_if_due() { return gc_heap().collect_if_due(); }
qv::Result<uint64_t, GcError> collect_young() { return gc_heap().collect_young(); }
qv::Result<uint64_t, GcError> collect_full() { return gc_heap().collect_full(); }

}  // namespace marvex_gc
