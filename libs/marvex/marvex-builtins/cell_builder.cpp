#include "marvex/marvex-builtins/cell_builder.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "marvex/marvex-builtins/buffer.hpp"

namespace marvex_builtins {

using buffer_detail::Header;

// A block: the owner of its heap cells, then the cells, then the char buffers, each its head (after
// the block's address) and its characters. `live` counts the cells and buffers not yet released.
struct CellBuilder::Block final : GcBoxOwner {
    Block(uint32_t live_, bool huge_) : live(live_), huge(huge_) {}
    void reclaim(GcBox* box) noexcept override {
        box->~GcBox();
        release();
    }
    void release() noexcept {
        if (live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        const bool was_huge = huge;
        this->~Block();
        if (was_huge) {
            free_huge_block(this);
        } else {
            ::operator delete(static_cast<void*>(this));
        }
    }

    std::atomic<uint32_t> live;
    bool huge;
};

namespace {

using Block = CellBuilder::Block;

struct CharEntry {
    Block* block;
    Header head;
};

void release_entry(Header* h) noexcept {
    auto* e = reinterpret_cast<CharEntry*>(reinterpret_cast<std::byte*>(h) - offsetof(CharEntry, head));
    e->block->release();
}

constexpr size_t round8(size_t n) { return (n + 7) & ~size_t{7}; }
constexpr size_t kCellsAt = round8(sizeof(Block));
static_assert(kCellsAt % alignof(GcBox) == 0 && sizeof(GcBox) % alignof(CharEntry) == 0);
static_assert(sizeof(CharEntry) % alignof(char32_t) == 0);

// Small cells, and the last elements of large ones, have blocks of at most kSmallBlockBytes, sized
// to fit; a huge block is begun only for enough elements to fill a quarter of it with their cells.
constexpr size_t kSmallBlockBytes = size_t{64} << 10;
constexpr size_t kHugeFrom = kHugeBlockBytes / 4 / sizeof(GcBox);
// Longer rows get a buffer of their own, so that one long text does not keep a block alive.
constexpr size_t kLongestPacked = 1024;

size_t entry_bytes(size_t length) { return length == 0 ? 0 : sizeof(CharEntry) + round8(length * sizeof(char32_t)); }

// The char row in its heap cell at `slot`, its characters (when there are any) in an entry at `entry`.
GcBox* place_char_row(Block* block, void* slot, std::byte* entry, const char32_t* chars, size_t length) {
    CharArray c;
    c.rows = 1;
    c.cols = length;
    if (length != 0) {
        auto* e = ::new (entry) CharEntry{block, {}};
        auto* out = reinterpret_cast<char32_t*>(entry + sizeof(CharEntry));
        std::memcpy(out, chars, length * sizeof(char32_t));
        e->head.size = length;
        e->head.elements = out;
        e->head.release = &release_entry;
        c.data = CowVec<char32_t>::adopt_head(&e->head);
    }
    return ::new (slot) GcBox(std::in_place, std::move(c), block);
}

}  // namespace

CellBuilder::CellBuilder(size_t count) : count_(count), huge_(true), pending_bytes_(kCellsAt) {
    handles_.reserve(count);
    advise_huge_pages(handles_.data(), count * sizeof(GcPtr));
}

CellBuilder::~CellBuilder() { close_block(); }

// ---- small cells

void CellBuilder::reserve_for(size_t bytes) {
    if (pending_bytes_ + bytes > kSmallBlockBytes && !pending_.empty()) flush();
    pending_bytes_ += bytes;
}

void CellBuilder::flush() {
    if (pending_.empty()) return;
    uint32_t live = static_cast<uint32_t>(pending_.size());
    for (const Pending& p : pending_) live += p.chars && p.length != 0 ? 1 : 0;
    auto* block = ::new (::operator new(pending_bytes_)) Block(live, false);
    std::byte* const cells = reinterpret_cast<std::byte*>(block) + kCellsAt;
    std::byte* entry = cells + pending_.size() * sizeof(GcBox);
    for (size_t i = 0; i < pending_.size(); ++i) {
        const Pending& p = pending_[i];
        void* const slot = cells + i * sizeof(GcBox);
        if (p.chars) {
            handles_.emplace_back(place_char_row(block, slot, entry, chars_.data() + p.offset, p.length));
            entry += entry_bytes(p.length);
        } else {
            handles_.emplace_back(::new (slot) GcBox(std::move(values_[p.value]), block));
        }
    }
    pending_.clear();
    values_.clear();
    chars_.clear();
    pending_bytes_ = kCellsAt;
}

// ---- large cells

void CellBuilder::close_block() {
    if (block_ == nullptr) return;
    // The builder's own hold goes once the block's cells and buffers are counted.
    block_->live.fetch_add(placed_, std::memory_order_relaxed);
    std::exchange(block_, nullptr)->release();
    placed_ = 0;
}

bool CellBuilder::huge_room(size_t bytes) {
    if (!huge_) return false;
    if (block_ != nullptr && front_ + bytes <= back_) return true;
    close_block();
    if (count_ - std::min(count_, handles_.size()) < kHugeFrom) {
        huge_ = false;
        return false;
    }
    void* mem = allocate_huge_block();
    if (mem == nullptr) throw std::bad_alloc();
    block_ = ::new (mem) Block(1, true);
    front_ = static_cast<std::byte*>(mem) + kCellsAt;
    back_ = static_cast<std::byte*>(mem) + kHugeBlockBytes;
    return true;
}

GcBoxOwner* CellBuilder::owner() const { return block_; }

void CellBuilder::place(GcBox* box) {
    handles_.emplace_back(box);
    front_ += sizeof(GcBox);
    ++placed_;
}

// ---- both

void CellBuilder::push(Value v) {
    if (huge_room(sizeof(GcBox))) {
        place(::new (front_) GcBox(std::move(v), block_));
        return;
    }
    reserve_for(sizeof(GcBox));
    pending_.push_back(Pending{.value = static_cast<uint32_t>(values_.size())});
    values_.push_back(std::move(v));
}

void CellBuilder::push_char_row(std::span<const char32_t> chars) {
    if (chars.size() > kLongestPacked) {
        CharArray c;
        c.data = CowVec<char32_t>::copy_of(chars);
        c.rows = 1;
        c.cols = chars.size();
        push(Value(std::move(c)));
        return;
    }
    const size_t bytes = entry_bytes(chars.size());
    if (huge_room(sizeof(GcBox) + bytes)) {
        back_ -= bytes;
        handles_.emplace_back(place_char_row(block_, front_, back_, chars.data(), chars.size()));
        front_ += sizeof(GcBox);
        placed_ += bytes != 0 ? 2 : 1;
        return;
    }
    reserve_for(sizeof(GcBox) + bytes);
    pending_.push_back(Pending{.offset = static_cast<uint32_t>(chars_.size()),
                               .length = static_cast<uint32_t>(chars.size()),
                               .chars = true});
    chars_.insert(chars_.end(), chars.begin(), chars.end());
}

CowVec<GcPtr> CellBuilder::take_handles() {
    flush();
    close_block();
    return CowVec<GcPtr>(std::move(handles_));
}

Built<CellArray> CellBuilder::finish(Shape shape) { return make_cell_array(take_handles(), std::move(shape)); }

}  // namespace marvex_builtins
