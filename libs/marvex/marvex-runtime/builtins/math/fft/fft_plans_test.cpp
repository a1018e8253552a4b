// Kept plans: a repeated transform, the same transform on many threads at once, and more distinct
// transforms than the engine keeps, all give the bits of a transform planned for its call alone.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "marvex/marvex-runtime/builtins/common/fft_engine.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/fft_test_support.hpp"

namespace marvex_runtime::testing::fft {
namespace {

bool same_bits(const std::vector<Complex>& a, const std::vector<Complex>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Complex)) == 0;
}

std::vector<Complex> transformed(std::string_view name, const std::vector<Value>& args) {
    auto r = call(name, args);
    EXPECT_TRUE(r) << name;
    return r ? elements(*r) : std::vector<Complex>{};
}

struct Case {
    const char* name;
    std::vector<Value> args;
};

std::vector<Case> cases() {
    return {
        {"fft", {random_real({1009, 1}, 1)}},                     // prime, complex plan of real data
        {"fft", {random_real({960, 3}, 2)}},                      // smooth, real-input plan over lanes
        {"ifft", {random_complex({1021, 2}, 3)}},                 // prime inverse
        {"fft", {random_complex({7, 300, 2}, 4), empty_matrix_value(), Value(2.0)}},  // strided lanes
        {"fft2", {random_complex({64, 48}, 5)}},
    };
}

TEST(FftPlans, RepeatedAndConcurrentCallsKeepTheirBits) {
    const std::vector<Case> all = cases();
    std::vector<std::vector<Complex>> first;
    builtins::common::fft_engine::forget_plans();
    for (const Case& c : all) first.push_back(transformed(c.name, c.args));
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(same_bits(transformed(all[i].name, all[i].args), first[i])) << "again: case " << i;

    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                const size_t i = static_cast<size_t>(t + round) % all.size();
                if (!same_bits(transformed(all[i].name, all[i].args), first[i])) ++mismatches[t];
                // Lengths no other call asks for push kept plans out while the others run theirs.
                const uint64_t n = 200 + static_cast<uint64_t>(t * 6 + round);
                if (transformed("fft", {random_real({n, 1}, 9)}).size() != n) ++mismatches[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(same_bits(transformed(all[i].name, all[i].args), first[i])) << "after eviction: case " << i;
    builtins::common::fft_engine::forget_plans();
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(same_bits(transformed(all[i].name, all[i].args), first[i])) << "planned afresh: case " << i;
}

}  // namespace
}  // namespace marvex_runtime::testing::fft
