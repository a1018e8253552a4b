/*
 * Keeps the list in one of two states: values constructed in raw inline slots and counted by
 * inline_size_, or values in heap_ once heap_mode_ is set. In heap mode inline_size_ stays 0, so
 * destroying the inline part does nothing there. Growth past the inline slots goes through spill;
 * only move assignment from an inline list switches back, while clearing, erasing or shrinking
 * leaves a list on the heap. Copy and list assignment build a temporary, then move-assign it.
 */
#include "marvex/marvex-builtins/builtin_args.hpp"

#include <algorithm>
#include <stdexcept>

namespace marvex_builtins {

// Six values inline (setfield along a three-level path takes five) keep the list on the stack frame
// of every call; a change that grows it shows here.
static_assert(sizeof(BuiltinArgs) <= 6 * sizeof(Value) + 48);

BuiltinArgs::BuiltinArgs(std::span<const Value> values) {
    if (values.size() > kInline) {
        heap_.assign(values.begin(), values.end());
        heap_mode_ = true;
        return;
    }
    for (const Value& v : values) emplace_back(v);
}

BuiltinArgs::BuiltinArgs(std::vector<Value>&& values) noexcept : heap_(std::move(values)), heap_mode_(true) {}

// An inline source keeps its count and its moved-from values, which its own destructor still
// destroys; a heap source stays in heap mode with an empty vector.
BuiltinArgs::BuiltinArgs(BuiltinArgs&& other) noexcept {
    if (other.heap_mode_) {
        heap_ = std::move(other.heap_);
        heap_mode_ = true;
        return;
    }
    for (std::size_t i = 0; i < other.inline_size_; ++i) ::new (inline_data() + i) Value(std::move(other.inline_data()[i]));
    inline_size_ = other.inline_size_;
}

BuiltinArgs& BuiltinArgs::operator=(const BuiltinArgs& other) {
    if (this != &other) *this = BuiltinArgs(other);
    return *this;
}

BuiltinArgs& BuiltinArgs::operator=(BuiltinArgs&& other) noexcept {
    if (this == &other) return *this;
    // Ends the inline values before either branch, because inline_size_ must be 0 when heap mode
    // begins and the slots must be free for placement new.
    clear();
    if (other.heap_mode_) {
        heap_ = std::move(other.heap_);
        heap_mode_ = true;
        return *this;
    }
    heap_mode_ = false;
    // clear() keeps a vector's capacity, so a fresh vector is assigned to let the old buffer go.
    heap_ = std::vector<Value>();
    for (std::size_t i = 0; i < other.inline_size_; ++i) ::new (inline_data() + i) Value(std::move(other.inline_data()[i]));
    inline_size_ = other.inline_size_;
    return *this;
}

BuiltinArgs& BuiltinArgs::operator=(std::vector<Value>&& values) noexcept {
    clear();
    heap_ = std::move(values);
    heap_mode_ = true;
    return *this;
}

BuiltinArgs& BuiltinArgs::operator=(std::initializer_list<Value> values) {
    return *this = BuiltinArgs(values);
}

BuiltinArgs::operator std::vector<Value>() && {
    if (heap_mode_) return std::move(heap_);
    std::vector<Value> out;
    out.reserve(inline_size_);
    for (std::size_t i = 0; i < inline_size_; ++i) out.push_back(std::move(inline_data()[i]));
    return out;
}

Value& BuiltinArgs::at(std::size_t i) {
    if (i >= size()) throw std::out_of_range("BuiltinArgs::at");
    return data()[i];
}

const Value& BuiltinArgs::at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("BuiltinArgs::at");
    return data()[i];
}

void BuiltinArgs::destroy_inline() noexcept {
    for (std::size_t i = inline_size_; i-- > 0;) inline_data()[i].~Value();
    inline_size_ = 0;
}

// Call only in inline mode, since heap_ is overwritten. Room is at least 12, so a seventh value
// does not lead straight to another reallocation.
void BuiltinArgs::spill(std::size_t want) {
    std::vector<Value> moved;
    moved.reserve(std::max(want, 2 * kInline));
    for (std::size_t i = 0; i < inline_size_; ++i) moved.push_back(std::move(inline_data()[i]));
    destroy_inline();
    heap_ = std::move(moved);
    heap_mode_ = true;
}

void BuiltinArgs::pop_back() {
    if (heap_mode_) {
        heap_.pop_back();
        return;
    }
    inline_data()[--inline_size_].~Value();
}

void BuiltinArgs::clear() noexcept {
    if (heap_mode_) {
        heap_.clear();
        return;
    }
    destroy_inline();
}

void BuiltinArgs::reserve(std::size_t n) {
    if (heap_mode_) {
        heap_.reserve(n);
    } else if (n > kInline) {
        spill(n);
    }
}

void BuiltinArgs::resize(std::size_t n) {
    // A heap list shrunk to six or fewer stays on the heap. Past this line an inline list has n <=
    // kInline, so the emplace_back loop cannot spill.
    if (n > kInline && !heap_mode_) spill(n);
    if (heap_mode_) {
        heap_.resize(n);
        return;
    }
    while (inline_size_ > n) pop_back();
    while (inline_size_ < n) emplace_back();
}

BuiltinArgs::iterator BuiltinArgs::erase(const_iterator first, const_iterator last) {
    const auto from = first - begin();
    const auto to = last - begin();
    if (heap_mode_) return heap_.data() + (heap_.erase(heap_.begin() + from, heap_.begin() + to) - heap_.begin());
    Value* base = inline_data();
    // Erasing [1, 3) of five values moves slots 3 and 4 into 1 and 2; new_size is 3, and the
    // leftover slots 4 and 3 are destroyed.
    Value* tail = std::move(base + to, base + inline_size_, base + from);
    const std::size_t new_size = static_cast<std::size_t>(tail - base);
    while (inline_size_ > new_size) base[--inline_size_].~Value();
    return base + from;
}

BuiltinArgs::iterator BuiltinArgs::insert(const_iterator pos, Value&& v) {
    // Taken as an index because spilling or reallocating invalidates pos.
    const auto at_index = pos - begin();
    if (!heap_mode_ && inline_size_ == kInline) spill(kInline + 1);
    if (heap_mode_) return heap_.data() + (heap_.insert(heap_.begin() + at_index, std::move(v)) - heap_.begin());
    Value* base = inline_data();
    if (at_index == static_cast<std::ptrdiff_t>(inline_size_)) {
        ::new (base + inline_size_) Value(std::move(v));
        ++inline_size_;
        return base + at_index;
    }
    ::new (base + inline_size_) Value(std::move(base[inline_size_ - 1]));
    ++inline_size_;
    // Inserting at 1 among four: the last value was constructed in raw slot 4, slots 1 and 2 now
    // shift to 2 and 3, and slot 1 is assigned.
    std::move_backward(base + at_index, base + inline_size_ - 2, base + inline_size_ - 1);
    base[at_index] = std::move(v);
    return base + at_index;
}

bool BuiltinArgs::operator==(const BuiltinArgs& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

}  // namespace marvex_builtins
