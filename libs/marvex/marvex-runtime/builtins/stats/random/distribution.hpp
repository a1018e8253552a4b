// The frame of exprnd, normrnd and unifrnd: scalar parameters, size arguments, the parameter
// check, the provider attempt and host sampling under one holding of the generator lock.
#pragma once

#include <span>
#include <string_view>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::builtins::stats::random {

struct Distribution {
    std::string_view name;
    size_t parameters;              // 1 or 2
    std::string_view too_few;       // the "requires at least" message
    // Whether the parameter values are refused (the `refused_row` error of the table).
    bool (*refused)(std::span<const double> p);
    size_t refused_row;
    size_t invalid_row;
    size_t internal_row;
    // The provider's samples, and the generator steps they stand for.
    marvex_builtins::DeviceResult (*device)(marvex_builtins::AccelProvider& provider, std::span<const double> p,
                                            std::span<const uint64_t> shape);
    uint64_t (*steps)(uint64_t count);
    // n samples on the locked generator.
    void (*sample)(common::rng::RngState& s, std::span<const double> p, std::span<double> out);
};

BuiltinResult sample_distribution(const Distribution& d, const BuiltinErrors& errors, std::span<const Value> args);

}  // namespace marvex_runtime::builtins::stats::random
