// A cell array built element by element into dense storage: the heap cells of many elements sit side
// by side in one block, and the characters of char rows pushed as characters sit in the same block,
// so building the cell costs one allocation per block rather than two or three per element, and
// reading it walks memory in order. Blocks of small cells are sized to fit; large cells fill blocks of
// 2 MiB on huge pages, which fault in at once, cells from the front and characters from the back. The
// cell is an ordinary CellArray: every element has a heap cell of its own behind its handle, and a
// char row is an ordinary CharArray whose buffer lives in the block. A block is freed once the last of
// its elements and buffers is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

class CellBuilder {
public:
    // Room for `count` elements, the number that will be pushed.
    explicit CellBuilder(size_t count);
    CellBuilder(const CellBuilder&) = delete;
    CellBuilder& operator=(const CellBuilder&) = delete;
    ~CellBuilder();

    // The next element in storage order (row-major).
    void push(Value v);
    // The next element made in place from its payload (a std::string, a CharArray, ...).
    template <class T>
    void emplace(T&& payload) {
        if (!huge_room(sizeof(GcBox))) {
            push(Value(std::forward<T>(payload)));
            return;
        }
        place(::new (front_) GcBox(std::in_place, std::forward<T>(payload), owner()));
    }
    // The next element: the 1-by-n char row of these characters, copied into the cell's storage.
    void push_char_row(std::span<const char32_t> chars);

    // The cell of the elements pushed; the texts of make_cell_array when the shape does not fit them.
    Built<CellArray> finish(Shape shape);
    // The handles of the elements pushed, in order.
    CowVec<GcPtr> take_handles();

    struct Block;

private:
    // Small cells: elements wait here until their block is made to fit them.
    struct Pending {
        uint32_t value = 0;   // its index in values_, unless it is characters
        uint32_t offset = 0;  // its characters in chars_
        uint32_t length = 0;
        bool chars = false;
    };
    void reserve_for(size_t bytes);
    void flush();
    // Large cells: room for `bytes` in the open huge block, a new one when it is full; false once so
    // few elements are left that a huge block would stay mostly empty (they go as small cells do).
    bool huge_room(size_t bytes);
    void close_block();
    // The open block as the owner of its cells, and a cell placed at the front of it.
    GcBoxOwner* owner() const;
    void place(GcBox* box);

    std::vector<GcPtr> handles_;
    size_t count_;
    bool huge_;
    // Small cells.
    std::vector<Pending> pending_;
    std::vector<Value> values_;
    std::vector<char32_t> chars_;
    size_t pending_bytes_;
    // Large cells: the open block, its next cell and the start of its characters, and what it holds.
    Block* block_ = nullptr;
    std::byte* front_ = nullptr;
    std::byte* back_ = nullptr;
    uint32_t placed_ = 0;
};

}  // namespace marvex_builtins
