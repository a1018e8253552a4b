// Test values, comparisons and a trace listener for the reduction tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::statistics {

inline Value mat(std::vector<double> data, Shape shape) { return Value(*make_tensor(std::move(data), std::move(shape))); }
inline Value row(std::vector<double> data) {
    const uint64_t n = data.size();
    return mat(std::move(data), {1, n});
}
inline Value num(double x) { return Value(x); }

// Same kind, shape and class, doubles equal with every NaN alike (bit for bit with `bits`).
inline bool same(const Value& a, const Value& b, bool bits = false) {
    const auto eq = [bits](double x, double y) {
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return bits ? std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) : x == y;
    };
    if (a.kind() != b.kind()) return false;
    if (a.is<double>()) return eq(a.as<double>(), b.as<double>());
    if (!a.is<Tensor>()) return a == b;
    const Tensor &x = a.as<Tensor>(), &y = b.as<Tensor>();
    if (x.shape != y.shape || x.dtype != y.dtype) return false;
    for (size_t i = 0; i < x.data.size(); ++i) {
        if (!eq(x.data[i], y.data[i])) return false;
    }
    return true;
}

struct Case {
    std::string name;
    std::vector<Value> args;
    Value expected;
};

// Each call by name gives its expected value (`bits`: bit for bit).
inline void expect_cases(const std::vector<Case>& cases, bool bits = false) {
    for (const Case& c : cases) {
        const std::string where = c.name + " #" + std::to_string(&c - cases.data());
        auto r = call(c.name, c.args);
        ASSERT_TRUE(r) << where << ": " << r.error().message;
        EXPECT_TRUE(same(*r, c.expected, bits)) << where << ": got " << r->fmt_debug() << ", expected "
                                                << c.expected.fmt_debug();
    }
}

// Trace-level log lines as "target | message" while it lives.
struct TraceLog {
    std::vector<std::string> lines;
    int id;
    TraceLog() {
        qv::log::set_min_level(qv::log::Level::trace);
        id = qv::log::add_listener([this](qv::log::Level, std::string_view target, std::string_view message) {
            lines.push_back(std::string(target) + " | " + std::string(message));
        });
    }
    ~TraceLog() {
        qv::log::remove_listener(id);
        qv::log::set_min_level(qv::log::Level::info);
    }
};

}  // namespace marvex_runtime::testing::statistics
