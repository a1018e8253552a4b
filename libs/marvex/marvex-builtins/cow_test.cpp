#include "marvex/marvex-builtins/cow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {
namespace {

TEST(CowVecTest, EmptyHoldsNoBuffer) {
    for (const CowVec<double>& e : {CowVec<double>(), CowVec<double>::uninit(0), CowVec<double>::zeros(0),
                                    CowVec<double>(std::vector<double>{})}) {
        EXPECT_TRUE(e.empty());
        EXPECT_EQ(e.data(), nullptr);
        EXPECT_EQ(e.begin(), e.end());
        EXPECT_FALSE(e.unique());
    }
    CowVec<double> e;
    EXPECT_TRUE(e.mut().empty());
    EXPECT_TRUE(std::move(e).take().empty());
}

TEST(CowVecTest, ZerosAreValueInitialised) {
    const auto d = CowVec<double>::zeros(1000);
    const auto z = CowVec<std::complex<double>>::zeros(3);
    const auto b = CowVec<uint8_t>::zeros(5000);
    const auto h = CowVec<GcPtr>::zeros(7);
    const auto s = CowVec<std::string>::zeros(4);
    for (double x : d) EXPECT_EQ(x, 0.0);
    for (auto x : z) EXPECT_EQ(x, std::complex<double>());
    for (uint8_t x : b) EXPECT_EQ(x, 0);
    for (const GcPtr& x : h) EXPECT_TRUE(x.is_null());
    for (const std::string& x : s) EXPECT_TRUE(x.empty());
    EXPECT_EQ(d.size(), 1000u);
    EXPECT_EQ(h.size(), 7u);
}

TEST(CowVecTest, BuildersHoldTheirElements) {
    auto u = CowVec<double>::uninit(3);
    double* p = u.mut_data();
    p[0] = 1, p[1] = 2, p[2] = 3;
    EXPECT_EQ(u, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(CowVec<std::string>::filled(2, "ab"), (std::vector<std::string>{"ab", "ab"}));
    EXPECT_EQ(CowVec<std::string>({"x", "yz"}), (std::vector<std::string>{"x", "yz"}));
    const std::vector<double> src{4, 5};
    EXPECT_EQ(CowVec<double>::copy_of(src), src);
    EXPECT_EQ(u.vec(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(u.vec().to_vector(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(u.front(), 1);
    EXPECT_EQ(u.back(), 3);
}

TEST(CowVecTest, CopiesShareUntilWritten) {
    CowVec<std::string> a({"one", "two"});
    CowVec<std::string> b = a;
    EXPECT_TRUE(a.shares_buffer_with(b));
    EXPECT_FALSE(a.unique());
    b.mut()[0] = "uno";
    EXPECT_FALSE(a.shares_buffer_with(b));
    EXPECT_EQ(a, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(b, (std::vector<std::string>{"uno", "two"}));
    const std::string* before = b.data();
    b.mut()[1] = "dos";
    EXPECT_EQ(b.data(), before);  // unique: written in place
    CowVec<std::string> c = b;
    c = a;  // the assignment releases c's share of b
    EXPECT_TRUE(b.unique());
}

TEST(CowVecTest, AdoptedListsKeepTheirStorage) {
    std::vector<double> v{1, 2, 3};
    const double* storage = v.data();
    CowVec<double> a(std::move(v));
    EXPECT_EQ(a.data(), storage);
    std::vector<double> back = std::move(a).take();
    EXPECT_EQ(back.data(), storage);
    EXPECT_TRUE(a.empty());
}

TEST(CowVecTest, TakeCopiesWhenShared) {
    CowVec<std::string> a({"p", "q"});
    CowVec<std::string> b = a;
    EXPECT_EQ(std::move(b).take(), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(a, (std::vector<std::string>{"p", "q"}));
    EXPECT_TRUE(a.unique());
    EXPECT_EQ(std::move(a).take(), (std::vector<std::string>{"p", "q"}));
}

TEST(CowVecTest, HandlesAreReleasedWithTheBuffer) {
    GcPtr cell = make_heap_cell(Value(1.0));
    {
        auto h = CowVec<GcPtr>::filled(3, cell);
        EXPECT_EQ(cell.box()->refs.load(), 4u);
        CowVec<GcPtr> copy = h;
        EXPECT_EQ(cell.box()->refs.load(), 4u);
    }
    EXPECT_EQ(cell.box()->refs.load(), 1u);
}

// Large unfilled buffers: a released one serves the next of about its size, zero-filled ones never
// take it, what is kept stays bounded, and it is given back after a while.
TEST(CowVecTest, LargeBuffersAreReusedWithinBounds) {
    constexpr std::size_t kLarge = std::size_t{5} << 20;  // 40 MB of doubles
    const double* first = nullptr;
    {
        auto a = CowVec<double>::uninit(kLarge);
        first = a.data();
        a.mut()[kLarge - 1] = 7.0;
    }
#if defined(__linux__)
    EXPECT_GT(kept_buffer_bytes(), 0u);
#endif
    {
        // Checked by address, not by the bytes kept: filling a slow build's zeros can outlast the
        // block's age, and the sweeper then drops it whether or not this buffer took it.
        auto z = CowVec<double>::zeros(kLarge);
        EXPECT_EQ(z[kLarge - 1], 0.0);
        EXPECT_NE(z.data(), first);
    }
    {
        auto a = CowVec<double>::uninit(kLarge);
        first = a.data();
    }
    const std::size_t kept = kept_buffer_bytes();
    {
        auto b = CowVec<double>::uninit(kLarge - 1000);
        if (kept > 0) {
            EXPECT_EQ(b.data(), first);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % 64, 0u);
            EXPECT_LT(kept_buffer_bytes(), kept);
        }
        b.mut()[0] = 1.0;
        auto copy = b;
        copy.mut()[0] = 2.0;  // unshared into a buffer of its own
        EXPECT_EQ(b[0], 1.0);
        EXPECT_EQ(copy[0], 2.0);
        auto small = CowVec<double>::uninit(kLarge / 8);  // far smaller: not served by a large block
        EXPECT_NE(small.data(), first);
    }
    {
        std::vector<CowVec<uint8_t>> many;
        for (int i = 0; i < 12; ++i) many.push_back(CowVec<uint8_t>::uninit((std::size_t{40} + 4 * i) << 20));
    }
    EXPECT_LE(kept_buffer_bytes(), std::size_t{512} << 20);
    {
        // An image's worth of doubles (4000 x 3000 x 3) is kept too.
        const std::size_t image = std::size_t{4000} * 3000 * 3;
        const double* at = CowVec<double>::uninit(image).data();
#if defined(__linux__)
        EXPECT_GE(kept_buffer_bytes(), image * sizeof(double));
        EXPECT_EQ(CowVec<double>::uninit(image).data(), at);
#endif
    }
    for (int i = 0; i < 200 && kept_buffer_bytes() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(kept_buffer_bytes(), 0u);
}

// A step about to take much memory elsewhere gives the kept blocks back at once, and later buffers are
// mapped afresh.
TEST(CowVecTest, KeptBuffersGoBackWhenAskedFor) {
    constexpr std::size_t kLarge = std::size_t{5} << 20;
    { auto a = CowVec<double>::uninit(kLarge); }
#if defined(__linux__)
    EXPECT_GT(kept_buffer_bytes(), 0u);
#endif
    release_kept_buffers();
    EXPECT_EQ(kept_buffer_bytes(), 0u);
    auto b = CowVec<double>::uninit(kLarge);
    b.mut()[kLarge - 1] = 3.0;
    EXPECT_EQ(b[kLarge - 1], 3.0);
    release_kept_buffers();  // nothing kept: a no-op
    EXPECT_EQ(kept_buffer_bytes(), 0u);
}

}  // namespace
}  // namespace marvex_builtins
