// A record member shared between copies of its record: copying is constant time, and the value is only
// ever replaced as a whole, never changed where it is shared. It reads as an optional: empty, or the value.
#pragma once

#include <memory>
#include <optional>
#include <utility>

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

}  // namespace marvex_plot::plots
