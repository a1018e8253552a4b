// The project's one result type: a value or an error, never an exception across a boundary.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// A plain error with a display text, for code that has no error type of its own.
struct Error {
    std::string message;
    const std::string& to_string() const { return message; }
    bool operator==(const Error&) const = default;
};

// A wrapper that marks its content as an error, so a Result can tell it from a value even when
// both have the same type.
template <class E>
struct Failure {
    E error;
};

// `return qv::fail(e);` from a function returning Result<T, E>.
template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
    // The decayed type makes Failure hold the error itself and not a reference to it: an lvalue is
    // copied, an rvalue moved, and a literal such as "odd" becomes a const char*.
    return {std::forward<E>(e)};
}

// Stands for success where there is no value to return.
struct Ok {};

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // Takes whatever T can be built from and constructs it in place. The alternative is chosen by
    // index, not by type, so T and E may be equal.
    template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&>>>
    Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    // The wrapped type may differ from E as long as E can be built from it: a Failure<const char*>
    // becomes an Error, whose message is initialized from the pointer.
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Failure<F> f) : v_(std::in_place_index<1>, std::move(f.error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // The caller must have checked has_value() first; the assert tests this only in builds without
    // NDEBUG.
    T& value() & { assert(has_value()); return *std::get_if<0>(&v_); }
    const T& value() const& { assert(has_value()); return *std::get_if<0>(&v_); }
    // Returns a reference into this Result, not a new object, so use it or move from it while the
    // Result lives. This overload is what lets move-only values out.
    T&& value() && { assert(has_value()); return std::move(*std::get_if<0>(&v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The same precondition turned round: call it only after a failure.
    E& error() & { assert(!has_value()); return *std::get_if<1>(&v_); }
    const E& error() const& { assert(!has_value()); return *std::get_if<1>(&v_); }
    E&& error() && { assert(!has_value()); return std::move(*std::get_if<1>(&v_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        // The value is copied, so T must be copyable; the fallback is converted to T only on
        // failure.
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    // Maps the error, keeping the value.
    template <class Fn>
    auto map_error(Fn&& fn) && -> Result<T, std::invoke_result_t<Fn, E&&>> {
        // On success the value moves into the new Result and fn is not called.
        if (has_value()) return std::move(*this).value();
        return fail(fn(std::move(*this).error()));
    }

private:
    // Index 0 is the value, index 1 the error.
    std::variant<T, E> v_;
};

// A variant cannot hold void, so success is kept as a flag beside the error. E must be
// default-constructible here, since the error member exists on success too.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // A default-made result is a success, so `return {};` works.
    Result() = default;
    Result(Ok) {}
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Failure<F> f) : error_(std::move(f.error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    E& error() & { assert(failed_); return error_; }
    const E& error() const& { assert(failed_); return error_; }
    E&& error() && { assert(failed_); return std::move(error_); }

    template <class Fn>
    auto map_error(Fn&& fn) && -> Result<void, std::invoke_result_t<Fn, E&&>> {
        if (has_value()) return Ok{};
        return fail(fn(std::move(error_)));
    }

private:
    E error_{};
    // The flag alone decides: an error with an empty message is still a failure.
    bool failed_ = false;
};

template <class E = Error>
using Status = Result<void, E>;

}  // namespace qv

// `auto x = QV_TRY(expr);` returns the error of `expr` from the enclosing function, else yields its value.
#define QV_TRY(expr)                                                   \
    ({                                                                 \
        auto qv_try_result_ = (expr);                                  \
        if (!qv_try_result_) return ::qv::fail(std::move(qv_try_result_).error()); \
        std::move(qv_try_result_).value();                             \
    })

// `QV_CHECK(expr);` for a result whose value is not wanted.
#define QV_CHECK(expr)                                                 \
    do {                                                               \
        auto qv_try_result_ = (expr);                                  \
        if (!qv_try_result_) return ::qv::fail(std::move(qv_try_result_).error()); \
    } while (0)
