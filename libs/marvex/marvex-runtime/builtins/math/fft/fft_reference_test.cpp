// The transforms against the definition: every length from 1 to 64 (primes included), real and
// complex data, along either dimension, padded and truncated, and the round trips.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/fft_test_support.hpp"

namespace marvex_runtime::testing::fft {
namespace {

// Each length is checked five ways: real and complex data against literal_dft, the inverse against
// literal_dft, and two round trips that compare with the starting data and so need no reference.
TEST(FftReference, EveryLengthUpTo64) {
    for (uint64_t n = 1; n <= 64; ++n) {
        const std::string label = "n=" + std::to_string(n);
        // Seeds follow the length, n for real and 100 + n for complex data (1 to 64 and 101 to
        // 164), so a failing label can be reproduced and no two inputs share a seed.
        const Value real = random_real({1, n}, static_cast<unsigned>(n));
        const Value cplx = random_complex({n, 1}, static_cast<unsigned>(100 + n));
        // The real data is a 1-by-n row, so its lane lies along 0-based dimension 1. At n = 1
        // dimension 0 gives the same single element.
        const Value fr = literal_dft(real, n == 1 ? 0 : 1, std::nullopt, false);
        const Value fc = literal_dft(cplx, 0, std::nullopt, false);
        // One element collapses to a complex scalar.
        const auto scalar_or = [&](const Value& v) { return n == 1 ? Value(elements(v)[0]) : v; };
        expect_call_near(label + " real", "fft", {real}, scalar_or(fr));
        expect_call_near(label + " complex", "fft", {cplx}, scalar_or(fc));
        expect_call_near(label + " inverse", "ifft", {cplx}, scalar_or(literal_dft(cplx, 0, std::nullopt, true)));
        auto back = call("ifft", {*call("fft", {cplx})});
        ASSERT_TRUE(back);
        expect_near(label + " round trip", *back, scalar_or(cplx));
        // With 'symmetric' the builtin returns the real part, so the result is compared with the
        // real input itself, kind included.
        auto real_back = call("ifft", {*call("fft", {real}), str("symmetric")});
        ASSERT_TRUE(real_back);
        expect_near(label + " symmetric round trip", *real_back, real);
    }
}

TEST(FftReference, LanesPaddingAndTruncation) {
    const Value m = random_complex({5, 7}, 7);
    expect_call_near("columns", "fft", {m}, literal_dft(m, 0, std::nullopt, false));
    // The empty matrix leaves N at its default while still allowing a DIM. DIM counts from 1 and
    // literal_dft from 0, so DIM 2 pairs with dim 1 here.
    expect_call_near("rows", "fft", {m, empty_matrix_value(), Value(2.0)}, literal_dft(m, 1, std::nullopt, false));
    expect_call_near("pad columns", "fft", {m, Value(11.0)}, literal_dft(m, 0, 11, false));
    // Seven columns are cut to three: the last four are left out of the sum and the result is 5 by
    // 3.
    expect_call_near("truncate rows", "fft", {m, Value(3.0), Value(2.0)}, literal_dft(m, 1, 3, false));
    expect_call_near("inverse rows padded", "ifft", {m, Value(13.0), Value(2.0)}, literal_dft(m, 1, 13, true));
    // Real columns through the real-input plans: padded, truncated, and a length with a large prime.
    const Value r = random_real({6, 4}, 8);
    expect_call_near("real pad", "fft", {r, Value(10.0)}, literal_dft(r, 0, 10, false));
    expect_call_near("real truncate", "fft", {r, Value(3.0)}, literal_dft(r, 0, 3, false));
    expect_call_near("real prime", "fft", {r, Value(17.0)}, literal_dft(r, 0, 17, false));
    expect_call_near("real inverse", "ifft", {r, Value(4.0)}, literal_dft(r, 0, 4, true));
    // Strided lanes in blocks of several widths: 37 lanes along dimension 2 of a 37x19x3 array.
    const Value cube = random_real({37, 19, 3}, 9);
    // Along the middle dimension neighbouring lane elements lie 37 apart, and each of the 3 pages
    // holds 37 lanes of length 19.
    expect_call_near("middle dimension", "fft", {cube, empty_matrix_value(), Value(2.0)},
                     literal_dft(cube, 1, std::nullopt, false));
    // The last dimension has extent 3 and is padded to 5, with a stride of 37 * 19 = 703 elements.
    expect_call_near("last dimension", "ifft", {cube, Value(5.0), Value(3.0)}, literal_dft(cube, 2, 5, true));
}

TEST(FftReference, MultiDimensional) {
    const Value m = random_real({6, 5}, 3);
    // The first pass pads 6 rows to 8 and the second cuts 5 columns to 3. Both ways of passing the
    // sizes must match this one reference.
    const Value two = literal_dft(literal_dft(m, 0, 8, false), 1, 3, false);
    expect_call_near("fft2 sizes", "fft2", {m, Value(8.0), Value(3.0)}, two);
    expect_call_near("fft2 vector", "fft2", {m, value_of("[8 3]")}, two);
    auto back = call("ifft2", {*call("fft2", {m}), str("symmetric")});
    ASSERT_TRUE(back);
    expect_near("ifft2 symmetric round trip", *back, m);

    const Value cube = random_complex({4, 3, 5}, 4);
    const Value all = literal_dft(literal_dft(literal_dft(cube, 0, {}, false), 1, {}, false), 2, {}, false);
    expect_call_near("fftn", "fftn", {cube}, all);
    // SIZE has two entries for a rank-3 array, so the third dimension is not transformed and keeps
    // its extent of 5.
    expect_call_near("fftn first two padded", "fftn", {cube, value_of("[6 6]")},
                     literal_dft(literal_dft(cube, 0, 6, false), 1, 6, false));
    auto nd_back = call("ifftn", {all});
    ASSERT_TRUE(nd_back);
    expect_near("ifftn round trip", *nd_back, cube);
    // A SIZE longer than the rank adds passes along new trailing dimensions.
    expect_call_near("fftn new dimension", "fftn", {m, value_of("[6 5 2]")},
                     literal_dft(literal_dft(literal_dft(m, 0, {}, false), 1, {}, false), 2, 2, false));
}

}  // namespace
}  // namespace marvex_runtime::testing::fft
