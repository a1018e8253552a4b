// Copy-on-write element buffer shared by the array records.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace marvex_builtins {

// A list of elements whose storage is shared between copies. Copying is constant time;
// `mut()` makes the buffer unique (copying it only when it is shared) before a write.
// Reading never copies. An empty list holds no buffer.
template <class T>
class CowVec {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    CowVec() = default;
    CowVec(std::vector<T> v) {  // NOLINT: implicit on purpose, records are built from lists
        if (!v.empty()) p_ = std::make_shared<std::vector<T>>(std::move(v));
    }
    CowVec(std::initializer_list<T> il) : CowVec(std::vector<T>(il)) {}

    size_t size() const { return p_ ? p_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T* data() const { return p_ ? p_->data() : nullptr; }
    const T& operator[](size_t i) const { return (*p_)[i]; }
    const_iterator begin() const { return vec().begin(); }
    const_iterator end() const { return vec().end(); }
    const std::vector<T>& vec() const { return p_ ? *p_ : empty_vec(); }

    // The buffer for writing, unshared first when another copy holds it.
    std::vector<T>& mut() {
        if (!p_) {
            p_ = std::make_shared<std::vector<T>>();
        } else if (p_.use_count() != 1) {
            p_ = std::make_shared<std::vector<T>>(*p_);
        } else {
            // Pairs with the release of the last other holder, so its reads happen before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *p_;
    }

    // The elements as an owned list: moved out when unshared, else copied.
    std::vector<T> take() && {
        if (!p_) return {};
        std::vector<T> out = p_.use_count() == 1 ? std::move(*p_) : *p_;
        p_.reset();
        return out;
    }

    bool shares_buffer_with(const CowVec& other) const { return p_ && p_ == other.p_; }
    // No other copy holds the buffer, so mut() will not copy it.
    bool unique() const { return p_ && p_.use_count() == 1; }

private:
    static const std::vector<T>& empty_vec() {
        static const std::vector<T> e;
        return e;
    }
    std::shared_ptr<std::vector<T>> p_;
};

}  // namespace marvex_builtins
