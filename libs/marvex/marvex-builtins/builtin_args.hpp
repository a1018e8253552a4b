// BuiltinArgs: a builtin's argument list. Up to kInline values live inside the list itself, so a
// call with a few arguments allocates nothing; a longer list keeps its values in a std::vector.
// It offers the part of the std::vector interface the builtins use, converts to and from
// std::vector<Value> (a vector given by move is adopted, and one taken out by move is handed over
// without copying when the list already lives in one) and views as std::span<const Value>.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

class BuiltinArgs {
public:
    using value_type = Value;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Value&;
    using const_reference = const Value&;
    using pointer = Value*;
    using const_pointer = const Value*;
    using iterator = Value*;
    using const_iterator = const Value*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    static constexpr std::size_t kInline = 6;

    BuiltinArgs() noexcept = default;
    BuiltinArgs(std::initializer_list<Value> values) : BuiltinArgs(std::span<const Value>(values.begin(), values.size())) {}
    // Copies the values.
    explicit BuiltinArgs(std::span<const Value> values);
    // Adopts the vector's buffer.
    BuiltinArgs(std::vector<Value>&& values) noexcept;  // NOLINT: implicit on purpose
    BuiltinArgs(const std::vector<Value>& values) : BuiltinArgs(std::span<const Value>(values)) {}  // NOLINT
    template <std::input_iterator It>
    BuiltinArgs(It first, It last) {
        for (; first != last; ++first) emplace_back(*first);
    }
    BuiltinArgs(const BuiltinArgs& other) : BuiltinArgs(std::span<const Value>(other.data(), other.size())) {}
    BuiltinArgs(BuiltinArgs&& other) noexcept;
    BuiltinArgs& operator=(const BuiltinArgs& other);
    BuiltinArgs& operator=(BuiltinArgs&& other) noexcept;
    BuiltinArgs& operator=(std::vector<Value>&& values) noexcept;
    BuiltinArgs& operator=(std::initializer_list<Value> values);
    ~BuiltinArgs() { destroy_inline(); }

    // The values as a vector: handed over when they already live in one, else moved into a new one.
    operator std::vector<Value>() &&;                                               // NOLINT
    operator std::vector<Value>() const& { return std::vector<Value>(begin(), end()); }  // NOLINT
    std::vector<Value> to_vector() && { return std::move(*this); }

    std::size_t size() const noexcept { return heap_mode_ ? heap_.size() : inline_size_; }
    bool empty() const noexcept { return size() == 0; }
    std::size_t capacity() const noexcept { return heap_mode_ ? heap_.capacity() : kInline; }
    Value* data() noexcept { return heap_mode_ ? heap_.data() : inline_data(); }
    const Value* data() const noexcept { return heap_mode_ ? heap_.data() : inline_data(); }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    Value& operator[](std::size_t i) noexcept { return data()[i]; }
    const Value& operator[](std::size_t i) const noexcept { return data()[i]; }
    // Throws std::out_of_range past the end, as std::vector::at does.
    Value& at(std::size_t i);
    const Value& at(std::size_t i) const;
    Value& front() noexcept { return data()[0]; }
    const Value& front() const noexcept { return data()[0]; }
    Value& back() noexcept { return data()[size() - 1]; }
    const Value& back() const noexcept { return data()[size() - 1]; }

    void push_back(const Value& v) { emplace_back(v); }
    void push_back(Value&& v) { emplace_back(std::move(v)); }
    template <class... A>
    Value& emplace_back(A&&... a) {
        if (!heap_mode_ && inline_size_ < kInline) {
            Value* slot = ::new (inline_data() + inline_size_) Value(std::forward<A>(a)...);
            ++inline_size_;
            return *slot;
        }
        // Built before spilling: the arguments may refer to one of the list's own values.
        Value v(std::forward<A>(a)...);
        if (!heap_mode_) spill(kInline + 1);
        return heap_.emplace_back(std::move(v));
    }
    void pop_back();
    void clear() noexcept;
    void reserve(std::size_t n);
    void resize(std::size_t n);

    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    iterator erase(const_iterator first, const_iterator last);
    iterator insert(const_iterator pos, const Value& v) { return insert(pos, Value(v)); }
    iterator insert(const_iterator pos, Value&& v);
    template <std::input_iterator It>
    iterator insert(const_iterator pos, It first, It last) {
        const std::size_t at_index = static_cast<std::size_t>(pos - begin());
        std::size_t k = at_index;
        for (; first != last; ++first, ++k) insert(begin() + k, Value(*first));
        return begin() + at_index;
    }

    bool operator==(const BuiltinArgs& other) const;

private:
    Value* inline_data() noexcept { return std::launder(reinterpret_cast<Value*>(inline_)); }
    const Value* inline_data() const noexcept { return std::launder(reinterpret_cast<const Value*>(inline_)); }
    void destroy_inline() noexcept;
    // Moves the inline values into heap_ (room for `want`) and switches to it.
    void spill(std::size_t want);

    std::vector<Value> heap_;
    std::size_t inline_size_ = 0;
    bool heap_mode_ = false;
    alignas(Value) unsigned char inline_[kInline * sizeof(Value)];
};

}  // namespace marvex_builtins
