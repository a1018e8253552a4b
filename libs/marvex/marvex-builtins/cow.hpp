// Copy-on-write element buffer shared by the array records.
#pragma once

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace marvex_builtins {

// Element types whose all-zero bytes are their value-initialised value, so a zero-filled buffer
// can come straight from fresh pages.
template <class T>
inline constexpr bool zero_bytes_are_default = std::is_arithmetic_v<T>;
template <class T>
inline constexpr bool zero_bytes_are_default<std::complex<T>> = std::is_floating_point_v<T>;

namespace buffer_detail {

// The head of a buffer: one allocation holds it and, right after it, the elements. A buffer that
// adopted a std::vector keeps the vector's own storage instead.
struct Header {
    std::atomic<std::size_t> refs{1};
    std::size_t size = 0;
    void* elements = nullptr;
    void (*release)(Header*) noexcept = nullptr;  // destroys the elements and frees the buffer
};

inline constexpr std::size_t kElementsOffset = 32;  // the header, rounded to the largest element alignment

// A header followed by room for `bytes` of elements, left as they come or zero-filled (fresh pages
// for large sizes, touched only where written); large unfilled buffers are advised onto huge pages.
// Throws std::bad_alloc when memory runs out.
Header* allocate(std::size_t bytes, bool zeroed);
void deallocate(Header* h) noexcept;

}  // namespace buffer_detail

// A read-only view of a buffer's elements that also reads as an owned list where one is asked for.
template <class T>
class ElementView : public std::span<const T> {
public:
    ElementView() = default;
    ElementView(const T* p, std::size_t n) : std::span<const T>(p, n) {}
    explicit ElementView(std::span<const T> s) : std::span<const T>(s) {}
    operator std::vector<T>() const { return to_vector(); }  // NOLINT
    std::vector<T> to_vector() const { return std::vector<T>(this->begin(), this->end()); }
    friend bool operator==(ElementView a, ElementView b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(ElementView a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
};

// A list of elements whose storage is shared between copies. Copying is constant time;
// `mut()` makes the buffer unique (copying it only when it is shared) before a write.
// Reading never copies. An empty list holds no buffer.
template <class T>
class CowVec {
    using Header = buffer_detail::Header;
    static_assert(alignof(T) <= alignof(std::max_align_t) && buffer_detail::kElementsOffset % alignof(T) == 0);

public:
    using value_type = T;
    using const_iterator = const T*;

    CowVec() = default;
    CowVec(const CowVec& o) noexcept : h_(o.h_) {
        if (h_) h_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CowVec(CowVec&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    CowVec& operator=(const CowVec& o) noexcept {
        CowVec tmp(o);
        std::swap(h_, tmp.h_);
        return *this;
    }
    CowVec& operator=(CowVec&& o) noexcept {
        CowVec tmp(std::move(o));
        std::swap(h_, tmp.h_);
        return *this;
    }
    ~CowVec() { drop(h_); }

    // Takes over the list's storage (no copy).
    CowVec(std::vector<T> v) {  // NOLINT: implicit on purpose, records are built from lists
        if (!v.empty()) h_ = adopt(std::move(v));
    }
    CowVec(std::initializer_list<T> il) : CowVec(copy_of(std::span<const T>(il.begin(), il.size()))) {}
    // A copy of another buffer's elements.
    CowVec(ElementView<T> v) : CowVec(copy_of(v)) {}  // NOLINT
    // The elements of a range.
    template <std::input_iterator It>
    CowVec(It first, It last) : CowVec(std::vector<T>(first, last)) {}

    // n elements for a kernel that writes every one: trivially constructible elements are left
    // uninitialised, others default-constructed.
    static CowVec uninit(std::size_t n) {
        CowVec c;
        if (n == 0) return c;
        Header* h = buffer_detail::allocate(bytes_for(n), false);
        if constexpr (!std::is_trivially_default_constructible_v<T>) {
            construct_or_free(h, n, [](T* p) { ::new (static_cast<void*>(p)) T(); });
        }
        c.h_ = finish(h, n);
        return c;
    }
    // n value-initialised elements; for numbers and null handles the pages are fresh zero pages.
    static CowVec zeros(std::size_t n) {
        CowVec c;
        if (n == 0) return c;
        if constexpr (zero_bytes_are_default<T>) {
            c.h_ = finish(buffer_detail::allocate(bytes_for(n), true), n);
        } else {
            Header* h = buffer_detail::allocate(bytes_for(n), false);
            construct_or_free(h, n, [](T* p) { ::new (static_cast<void*>(p)) T(); });
            c.h_ = finish(h, n);
        }
        return c;
    }
    // n copies of one value.
    static CowVec filled(std::size_t n, const T& v) {
        CowVec c;
        if (n == 0) return c;
        Header* h = buffer_detail::allocate(bytes_for(n), false);
        construct_or_free(h, n, [&v](T* p) { ::new (static_cast<void*>(p)) T(v); });
        c.h_ = finish(h, n);
        return c;
    }
    // A new buffer holding copies of the elements.
    static CowVec copy_of(std::span<const T> s) {
        CowVec c;
        if (s.empty()) return c;
        Header* h = buffer_detail::allocate(bytes_for(s.size()), false);
        T* out = elements_of(h);
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(out), s.data(), s.size() * sizeof(T));
        } else {
            try {
                std::uninitialized_copy(s.begin(), s.end(), out);
            } catch (...) {
                buffer_detail::deallocate(h);
                throw;
            }
        }
        c.h_ = finish(h, s.size());
        return c;
    }

    std::size_t size() const { return h_ ? h_->size : 0; }
    bool empty() const { return size() == 0; }
    const T* data() const { return h_ ? static_cast<const T*>(h_->elements) : nullptr; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    const T& front() const { return data()[0]; }
    const T& back() const { return data()[size() - 1]; }
    std::span<const T> span() const { return {data(), size()}; }
    ElementView<T> vec() const { return ElementView<T>(data(), size()); }

    // The elements for writing, unshared first when another copy holds the buffer.
    std::span<T> mut() {
        if (!h_) return {};
        if (h_->refs.load(std::memory_order_acquire) != 1) *this = copy_of(span());
        return {static_cast<T*>(h_->elements), h_->size};
    }
    T* mut_data() { return mut().data(); }

    // The elements as an owned list: moved out when unshared, else copied.
    std::vector<T> take() && {
        if (!h_) return {};
        std::vector<T> out;
        if (h_->refs.load(std::memory_order_acquire) == 1) {
            if (h_->release == &release_adopted) {
                out = std::move(static_cast<Adopted*>(h_)->v);
            } else {
                T* p = static_cast<T*>(h_->elements);
                out.assign(std::make_move_iterator(p), std::make_move_iterator(p + h_->size));
            }
        } else {
            out.assign(begin(), end());
        }
        drop(std::exchange(h_, nullptr));
        return out;
    }

    friend bool operator==(const CowVec& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // Takes over a buffer head placed by storage that packs many buffers together: its elements and
    // release are set, its count is 1, and release frees it when the last copy goes.
    static CowVec adopt_head(Header* h) noexcept {
        CowVec c;
        c.h_ = h;
        return c;
    }

    bool shares_buffer_with(const CowVec& other) const { return h_ && h_ == other.h_; }
    // No other copy holds the buffer, so mut() will not copy it.
    bool unique() const { return h_ && h_->refs.load(std::memory_order_acquire) == 1; }
    // The copies holding the buffer (0 when there is none) and its identity, for walks that must
    // look into a shared buffer once.
    std::size_t holders() const { return h_ ? h_->refs.load(std::memory_order_acquire) : 0; }
    const void* identity() const { return h_; }

private:
    struct Adopted : Header {
        std::vector<T> v;
    };

    static constexpr std::size_t bytes_for(std::size_t n) {
        if (n > (static_cast<std::size_t>(-1) - buffer_detail::kElementsOffset) / sizeof(T)) throw std::bad_alloc();
        return n * sizeof(T);
    }
    static T* elements_of(Header* h) {
        return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(h) + buffer_detail::kElementsOffset);
    }
    static Header* finish(Header* h, std::size_t n) {
        h->size = n;
        h->elements = elements_of(h);
        h->release = &release_inline;
        return h;
    }
    template <class F>
    static void construct_or_free(Header* h, std::size_t n, F make) {
        T* p = elements_of(h);
        std::size_t i = 0;
        try {
            for (; i < n; ++i) make(p + i);
        } catch (...) {
            std::destroy(p, p + i);
            buffer_detail::deallocate(h);
            throw;
        }
    }
    static Header* adopt(std::vector<T>&& v) {
        auto* a = new Adopted;
        a->v = std::move(v);
        a->size = a->v.size();
        a->elements = a->v.data();
        a->release = &release_adopted;
        return a;
    }
    static void release_inline(Header* h) noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) std::destroy_n(elements_of(h), h->size);
        buffer_detail::deallocate(h);
    }
    static void release_adopted(Header* h) noexcept { delete static_cast<Adopted*>(h); }
    static void drop(Header* h) noexcept {
        if (h && h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) h->release(h);
    }

    Header* h_ = nullptr;
};

}  // namespace marvex_builtins
