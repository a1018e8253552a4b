// The strided gather frame against a plain per-element walk, the column-major strides, and the
// size readers' constant tokens.
#include <gtest/gtest.h>

#include <random>

#include "marvex/marvex-runtime/builtins/common/index_conversion.hpp"
#include "marvex/marvex-runtime/builtins/common/permutation.hpp"
#include "marvex/marvex-runtime/builtins/common/plot_error.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

namespace marvex_runtime::builtins::common {
namespace {

using marvex_builtins::ArgToken;

// Each output position decomposed subscript by subscript.
std::vector<double> naive(const std::vector<double>& in, const std::vector<GatherDim>& dims) {
    // A zero extent makes n zero, so the loop below is skipped and no remainder by zero is taken.
    uint64_t n = 1;
    for (const GatherDim& d : dims) n *= d.extent;
    std::vector<double> out(n);
    for (uint64_t i = 0; i < n; ++i) {
        // Peels off subscripts with the first dimension fastest. For extents 65 and 63 with
        // strides 63 and 1, position 66 has subscripts 1 and 1 and reads offset 63 + 1 = 64.
        uint64_t rest = i, offset = 0;
        for (const GatherDim& d : dims) {
            const uint64_t s = rest % d.extent;
            rest /= d.extent;
            // A table, when present, replaces the stride: its entries are added as offsets
            // directly.
            offset += d.table.empty() ? s * d.stride : d.table[s];
        }
        out[i] = in[offset];
    }
    return out;
}

TEST(StridedGather, AgreesWithSubscriptWalk) {
    // The fixed seed repeats the same scattered tables on each run.
    std::mt19937 rng(7);
    std::vector<double> in(4096);
    // Each element holds its own index, so a wrong output value names the offset that was read.
    // The furthest read is 64 * 63 + 62 = 4094, in the 65 by 63 plan, which is why 4096 elements
    // are enough.
    for (size_t i = 0; i < in.size(); ++i) in[i] = double(i);
    // Contiguous runs, broadcasts, tiled transposes, shifted tables, scattered tables, unit extents.
    const std::vector<std::vector<GatherDim>> plans = {
        {{300, 1, {}}, {4, 0, {}}, {3, 300, {}}},
        {{64, 40, {}}, {40, 1, {}}},
        {{65, 63, {}}, {63, 1, {}}},    // a tile and one more strided element
        {{20, 130, {}}, {130, 1, {}}},  // two whole tiles and two more contiguous elements
        {{7, 64, {}}, {3, 0, {}}, {64, 1, {}}},
        {{1, 5, {}}, {50, 1, {}}, {1, 0, {}}, {20, 50, {}}},
        {{3, 0, {}}, {1000, 1, {}}},
        {{5, 1, {}}, {3, 0, {40, 7, 99}}, {2, 200, {}}},
        {{64, 40, {}}, {3, 0, {9, 2, 5}}, {40, 1, {}}},
        {{6, 1, {}}, {0, 1, {}}},
    };
    // Both entry points, the one writing to a given buffer and the one returning a vector, must
    // match the plain walk; the last plan has a zero extent and expects empty output.
    for (const auto& plan : plans) {
        std::vector<double> out(naive(in, plan).size());
        gather_elements(in.data(), out.data(), plan);
        EXPECT_EQ(out, naive(in, plan));
        EXPECT_EQ(gather_vector(in.data(), out.size(), plan), naive(in, plan));
    }
    for (uint64_t n : {5u, 100u, 1000u}) {
        std::vector<uint64_t> shifted(n), scattered(n);
        // The shifted table is a rotation by three: for n = 5 it is 2, 3, 4, 0, 1. Adding n before
        // subtracting keeps the unsigned value from wrapping. The scattered table may repeat
        // entries.
        for (uint64_t s = 0; s < n; ++s) shifted[s] = (s + n - 3) % n, scattered[s] = rng() % n;
        for (const auto& map : {shifted, scattered}) {
            // Four columns, n elements apart, go through the same map.
            const std::vector<GatherDim> plan = {mapped_dim(map, 1), {4, n, {}}};
            std::vector<double> out(4 * n);
            gather_elements(in.data(), out.data(), plan);
            EXPECT_EQ(out, naive(in, plan)) << n;
            EXPECT_EQ(gather_vector(in.data(), out.size(), plan), naive(in, plan)) << n;
        }
    }
    // Read as two rows of three, abc and def, the text comes out column by column.
    const std::vector<char32_t> text = {U'a', U'b', U'c', U'd', U'e', U'f'};
    EXPECT_EQ(transpose_storage<char32_t>(text, 2, 3), (std::vector<char32_t>{U'a', U'd', U'b', U'e', U'c', U'f'}));
}

TEST(ShapeFrames, StridesAndTokens) {
    EXPECT_EQ(column_major_strides(std::vector<uint64_t>{2, 3, 4}), (std::vector<uint64_t>{1, 2, 6}));
    // The third stride would be 2^80 and saturates at the largest count; the zero extent then
    // makes the fourth stride 0.
    EXPECT_EQ(column_major_strides(std::vector<uint64_t>{1ull << 40, 1ull << 40, 0, 5}),
              (std::vector<uint64_t>{1, 1ull << 40, UINT64_MAX, 0}));
    EXPECT_TRUE(column_major_strides(std::vector<uint64_t>{}).empty());
    EXPECT_EQ(*index_strides(std::vector<uint64_t>{2, 3, 4}, "ind2sub"), (std::vector<uint64_t>{1, 2, 6}));
    EXPECT_EQ(size_vector_from_token(std::vector{ArgToken::number(3)}), SizeVector{3});
    EXPECT_EQ(size_vector_from_token(std::vector{ArgToken::list({ArgToken::number(2), ArgToken::number(3)})}),
              (SizeVector{2, 3}));
    // A fraction, a zero, an empty list and text, alone or in a list, each yield no size at all,
    // not a partial one.
    for (const ArgToken& t : {ArgToken::number(2.5), ArgToken::number(0), ArgToken::list({}), ArgToken::text("a"),
                              ArgToken::list({ArgToken::text("a")})}) {
        EXPECT_EQ(size_vector_from_token(std::vector{t}), std::nullopt);
    }
    // The message must arrive unaltered, with the builtin in the context and no identifier set.
    const auto e = plot_error_with_message("plot", "plot: bad");
    EXPECT_EQ(e.message, "plot: bad");
    EXPECT_EQ(e.context.builtin, "plot");
    EXPECT_FALSE(e.identifier);
}

}  // namespace
}  // namespace marvex_runtime::builtins::common
