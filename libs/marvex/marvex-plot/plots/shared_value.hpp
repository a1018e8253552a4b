// A record member shared between copies of its record: copying is constant time, and the value is only
// ever replaced as a whole, never changed where it is shared. It reads as an optional: empty, or the value.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace marvex_plot::plots {

template <class T>
class SharedValue {
public:
    SharedValue() = default;
    SharedValue(std::nullopt_t) {}  // NOLINT: as an optional
    SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: as an optional

    explicit operator bool() const { return value_ != nullptr; }
    bool has_value() const { return value_ != nullptr; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    void reset() { value_.reset(); }

    // Equal values, not only the same shared one.
    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        return a.value_ == b.value_ || (a.value_ && b.value_ && *a.value_ == *b.value_);
    }

private:
    std::shared_ptr<const T> value_;
};

// A list shared between copies of its record: reading never copies, and every write goes through `mut()`,
// which makes the list the record's own first (copying it when it is shared). Reads as the list it holds.
template <class T>
class SharedVector {
public:
    SharedVector() = default;
    SharedVector(std::vector<T> values) : values_(std::make_shared<std::vector<T>>(std::move(values))) {}  // NOLINT
    SharedVector(std::initializer_list<T> values) : SharedVector(std::vector<T>(values)) {}

    operator const std::vector<T>&() const { return get(); }  // NOLINT: read as the list
    const std::vector<T>& get() const { return values_ ? *values_ : kEmpty; }
    std::vector<T>& mut() {
        if (!values_) values_ = std::make_shared<std::vector<T>>();
        else if (values_.use_count() > 1) values_ = std::make_shared<std::vector<T>>(*values_);
        return *values_;
    }

    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const T& operator[](std::size_t i) const { return get()[i]; }
    const T* data() const { return get().data(); }
    const T* begin() const { return get().data(); }
    const T* end() const { return get().data() + get().size(); }
    const T& front() const { return get().front(); }
    const T& back() const { return get().back(); }

    void clear() { values_.reset(); }
    void reserve(std::size_t n) { mut().reserve(n); }
    void push_back(const T& value) { mut().push_back(value); }
    template <class It>
    void assign(It first, It last) {
        values_ = std::make_shared<std::vector<T>>(first, last);
    }
    void assign(std::size_t n, const T& value) { values_ = std::make_shared<std::vector<T>>(n, value); }

    friend bool operator==(const SharedVector& a, const SharedVector& b) { return a.get() == b.get(); }
    friend bool operator==(const SharedVector& a, const std::vector<T>& b) { return a.get() == b; }

private:
    static inline const std::vector<T> kEmpty{};  // constant-initialised: no guard on every read
    std::shared_ptr<std::vector<T>> values_;
};

}  // namespace marvex_plot::plots
