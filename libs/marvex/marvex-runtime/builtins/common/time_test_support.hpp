// Test shorthands of the datetime, duration and timing families: arrays, index payloads, the
// storage of results, and a fixed time zone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::time {

inline Value tensor(std::vector<double> data, Shape shape) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
inline Value row(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor(std::move(data), {1, n});
}
inline Value column(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor(std::move(data), {n, 1});
}
inline Value strings(std::vector<std::string> texts, Shape shape) {
    return Value(*make_string_array(std::move(texts), std::move(shape)));
}
// The "()" payload: a 1-by-n cell of the subscripts.
inline Value subscripts(std::vector<Value> values) {
    const uint64_t n = values.size();
    return Value(*make_cell_array_handles(std::move(values), {1, n}));
}

// The storage tensor (__serial or __days) and Format of a result object.
struct Stored {
    std::vector<double> data;
    Shape shape;
    std::string format;
};
inline Stored stored(const Value& v, std::string_view storage) {
    const auto& props = v.as<ObjectInstance>().properties;
    const Tensor& t = props.find(storage)->as<Tensor>();
    return {t.data.vec(), t.shape, props.find("Format")->as<std::string>()};
}

// The same of a call's result; empty (and a test failure) for an error.
inline Stored stored_result(const BuiltinResult& r, std::string_view storage) {
    if (!r) {
        ADD_FAILURE() << r.error().message;
        return {};
    }
    return stored(*r, storage);
}

// The error's message, checking the builtin it names and that it has no identifier.
inline std::string message_naming(const BuiltinResult& r, std::optional<std::string_view> builtin) {
    if (r) return "<success: " + r->fmt_debug() + ">";
    EXPECT_EQ(r.error().context.builtin, builtin ? std::optional<std::string>(*builtin) : std::nullopt)
        << r.error().message;
    EXPECT_EQ(r.error().identifier, std::nullopt) << r.error().message;
    return r.error().message;
}

// Fixes the local time zone for a test's lifetime.
class FixedZone {
public:
    explicit FixedZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~FixedZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace marvex_runtime::testing::time
