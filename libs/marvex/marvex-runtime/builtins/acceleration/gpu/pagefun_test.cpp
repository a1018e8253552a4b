// pagefun by name: selectors, page broadcasting on the host with mtimes per page, result checks,
// and the provider's batch with its fallback and the upload of real results.
#include <cmath>

#include "marvex/marvex-runtime/builtins/acceleration/gpu/gpu_test_support.hpp"

namespace marvex_runtime::testing::gpu::pagefun_test {
namespace {

// Checks pagefun through calls by name. The tables pair argument text with an expected result, or
// with a message and identifier, and the shared helpers run each row. The remaining tests build
// values directly: particular handle kinds, large pages compared with separate mtimes calls, and
// device arrays held by a fake provider. That provider logs its calls and keeps its failure
// settings and buffers from one step to the next, so the steps of the last test depend on their
// order.
constexpr ValueRow kHostPages[] = {
    {"scalars", "@mtimes, 2, 3", "[6]"},
    {"integer and logical scalars", "'mtimes', int8(2), true", "[2]"},
    {"matrices", "' MTimes ', [1 2; 3 4], [1; 1]", "[3; 7]"},
    // Page k of a 2x1x2 by 1x2: column page times the row.
    {"pages of A", "\"@@mtimes\", reshape([1 2 3 4], 2, 1, 2), [1 10]", "reshape([1 2 10 20 3 4 30 40], 2, 2, 2)"},
    // A 1x1x1x2 against 1x1x3: pages broadcast to 3x2, in column-major order of (i, j).
    {"broadcast pages", "@mtimes, reshape([1 10], 1, 1, 1, 2), reshape([1 2 3], 1, 1, 3)",
     "reshape([1 2 3 10 20 30], 1, 1, 3, 2)"},
    {"trailing page of 1", "@mtimes, reshape([2], 1, 1, 1), 3", "reshape([6], 1, 1, 1)"},
    {"empty page dimension", "@mtimes, zeros(2, 3, 0), zeros(3, 4, 7)", "zeros(2, 4, 0)"},
    {"complex", "@mtimes, 1i, [2 3]", "[2i 3i]"},
    {"single input", "@mtimes, single(2), 3", "[6]"},
    {"string array selector", "[\"@mtimes\"], 2, 3", "[6]"},
};

TEST(Pagefun, HostPagesWithBroadcasting) {
    expect_values("pagefun", kHostPages);
    // Only the name of a bound handle is consulted; the 4 stored beside it has no influence on the
    // product 2 * 4.
    const Value bound(BoundFunctionHandle{"mtimes", 4});
    EXPECT_EQ(*call("pagefun", {bound, Value(2.0), Value(4.0)}), value_of("[8]"));
}

constexpr const char* kCallable = "Marvex:pagefun:InvalidCallable";
constexpr const char* kResultType = "Marvex:pagefun:ResultTypeMismatch";

// Several rows pin the order of checks. The first has no identifier because it comes from the
// general argument count error, and 'plus' with a single input must fail on the selector before
// the input count is looked at.
constexpr FailureRow kFailures[] = {
    {"one argument", "@mtimes", "expected at least 2 args, got 1"},
    {"one input", "@mtimes, 1", "pagefun: invalid number of input arrays", "Marvex:pagefun:InvalidArity"},
    {"three inputs", "@mtimes, 1, 2, 3", "pagefun: invalid number of input arrays", "Marvex:pagefun:InvalidArity"},
    {"selector first", "'plus', 1", "pagefun: unsupported operation: unsupported function 'plus'; currently only @mtimes is implemented",
     "Marvex:pagefun:UnsupportedOperation"},
    {"handle to plus", "@plus, 1, 2",
     "pagefun: unsupported operation: unsupported function 'plus'; currently only @mtimes is implemented",
     "Marvex:pagefun:UnsupportedOperation"},
    {"two strings", "[\"mtimes\" \"plus\"], 1, 2",
     "pagefun: invalid function selector: function string array must contain exactly one element", kCallable},
    {"char matrix", "['ab'; 'cd'], 1, 2",
     "pagefun: invalid function selector: function char array must be a single row character vector", kCallable},
    {"number selector", "3, 1, 2", "pagefun: invalid function selector: unsupported function handle type double",
     kCallable},
    {"page mismatch", "@mtimes, zeros(2, 3, 4), zeros(3, 2, 5)",
     "pagefun: page dimensions are not compatible: dimension 3 mismatch (4 vs 5)", "Marvex:pagefun:PageDimensionMismatch"},
    {"page mismatch reported first", "@mtimes, zeros(2, 3, 4), zeros(4, 5, 5)",
     "pagefun: page dimensions are not compatible: dimension 3 mismatch (4 vs 5)", "Marvex:pagefun:PageDimensionMismatch"},
    {"inner mismatch", "@mtimes, zeros(2, 3), zeros(4, 5)",
     "pagefun: inner matrix dimensions must agree: inner matrix dimensions must agree (2x3 * 4x5)",
     "Marvex:pagefun:MatrixDimensionMismatch"},
    {"logical array", "@mtimes, [true false], 1", "pagefun: invalid input array: unsupported input type logical array",
     "Marvex:pagefun:InvalidInput"},
    {"text", "@mtimes, 'a', 1", "pagefun: invalid input array: unsupported input type char array",
     "Marvex:pagefun:InvalidInput"},
};

TEST(Pagefun, Failures) {
    expect_failures("pagefun", kFailures);
    // A closure is refused although its name is mtimes, because the selector switch has no case
    // for that kind.
    const Value closure(Closure{"mtimes", std::nullopt, {}});
    EXPECT_EQ(failure_of(call("pagefun", {closure, Value(1.0), Value(1.0)})),
              (Failure{"pagefun: invalid function selector: unsupported function handle type closure", kCallable}));
    // The method handle also lands in the default case. Its kind is printed as "function handle",
    // which is why those words appear twice in the message.
    const Value method(MethodFunctionHandle{"mtimes"});
    EXPECT_EQ(failure_of(call("pagefun", {method, Value(1.0), Value(1.0)})),
              (Failure{"pagefun: invalid function selector: unsupported function handle type function handle", kCallable}));
}

// Pages large enough to be shared among threads equal mtimes of each page, in page order.
TEST(Pagefun, LargePagesEqualMtimesOfEachPage) {
    // Each page holds 41 * 41 = 1681 elements, and the broadcast yields 5 * 2 = 10 page products.
    const uint64_t n = 41, pages = 5;
    // b has page extents 1 and 2: the 1 stretches over the five pages of a, and the 2 meets a
    // dimension that a lacks.
    std::vector<double> a(n * n * pages), b(n * n * 1 * 2);
    for (size_t i = 0; i < a.size(); ++i) a[i] = std::sin(static_cast<double>(i));
    for (size_t i = 0; i < b.size(); ++i) b[i] = std::cos(static_cast<double>(i));
    const Value result = *call("pagefun", {str("mtimes"), Value(*make_tensor(a, {n, n, pages})),
                                           Value(*make_tensor(b, {n, n, 1, 2}))});
    // The shape must hold before going on, since the pointer arithmetic below assumes ten full
    // pages.
    ASSERT_EQ(result.as<Tensor>().shape, (Shape{n, n, pages, 2}));
    for (uint64_t j = 0; j < 2; ++j)
        for (uint64_t i = 0; i < pages; ++i) {
            // Storage is column-major, so page k is the contiguous run of n * n values starting at
            // k * n * n.
            const auto page = [&](const std::vector<double>& d, uint64_t k) {
                return Value(*make_tensor({d.begin() + k * n * n, d.begin() + (k + 1) * n * n}, {n, n}));
            };
            // The page of a depends on i alone and the page of b on j alone, because each input is
            // repeated along the other's page dimension.
            const Value expected = *call("mtimes", {page(a, i), page(b, j)});
            // The first page dimension runs fastest. For i = 3 and j = 1 the result page is 1 * 5
            // + 3 = 8, starting at element 8 * 1681 = 13448.
            const double* got = result.as<Tensor>().data.data() + (j * pages + i) * n * n;
            // The comparison is exact, without tolerance: the paged product has to give equal
            // doubles to a separate mtimes call.
            EXPECT_TRUE(std::equal(got, got + n * n, expected.as<Tensor>().data.begin())) << i << "," << j;
        }
}

TEST(Pagefun, ProviderBatchAndFallback) {
    ThreadFakeProvider fake;
    // Two 2x1 pages against one 1x2 matrix.
    const Value a = device(fake, 7, "reshape([1 2 3 4], 2, 1, 2)");
    const Value b = device(fake, 8, "[1 10]");
    // The first page is [1; 2] * [1 10], stored by columns as 1 2 10 20; the second is [3; 4] * [1
    // 10], stored as 3 4 30 40.
    const Value expected = value_of("reshape([1 2 10 20 3 4 30 40], 2, 2, 2)");
    const Value batched = *call("pagefun", {str("mtimes"), a, b});
    EXPECT_EQ(stored(fake, batched), expected.as<Tensor>().data.vec());
    EXPECT_EQ(batched.as<GpuTensorHandle>().shape, (Shape{2, 2, 2}));
    // One request covers both pages. It is logged with the two buffer ids and the full output
    // shape, and no upload follows.
    EXPECT_EQ(fake.calls, texts_of("pagefun #7 #8 [2, 2, 2]"));
    // The hook fails: the host pages, the result uploaded again; the upload fails too: a host result.
    fake.calls.clear();
    // This setting stays in force for the calls that follow, so the second one below fails in the
    // hook as well.
    fake.fail_on["pagefun"] = 0;
    const Value fallback = *call("pagefun", {str("mtimes"), a, b});
    EXPECT_EQ(stored(fake, fallback), expected.as<Tensor>().data.vec());
    fake.fail_on["upload"] = 0;
    // With the upload failing too, the result is compared directly as a host value instead of
    // being read from a provider buffer.
    EXPECT_EQ(*call("pagefun", {str("mtimes"), a, b}), expected);
    // Failed attempts are logged like successful ones, so two calls leave four entries.
    EXPECT_EQ(fake.calls, texts_of("pagefun #7 #8 [2, 2, 2]; upload [2, 2, 2]; pagefun #7 #8 [2, 2, 2]; upload [2, 2, 2]"));
    // One input on the host: no request, a host result.
    fake.calls.clear();
    EXPECT_EQ(*call("pagefun", {str("mtimes"), a, value_of("[1 10]")}), expected);
    EXPECT_TRUE(fake.calls.empty());
    // Shape errors of the device path end the call; nothing is freed.
    EXPECT_EQ(failure_of(call("pagefun", {str("mtimes"), b, b})),
              (Failure{"pagefun: inner matrix dimensions must agree: inner matrix dimensions must agree (1x2 * 1x2)",
                       "Marvex:pagefun:MatrixDimensionMismatch"}));
    // The inner sizes agree here (2x1 times 1x1), which lets the check get as far as the page
    // extents 2 and 3.
    EXPECT_EQ(failure_of(call("pagefun", {str("mtimes"), a, device(fake, 9, "reshape([1 2 3], 1, 1, 3)")})),
              (Failure{"pagefun: page dimensions are not compatible: dimension 3 mismatch (2 vs 3)",
                       "Marvex:pagefun:PageDimensionMismatch"}));
    // A logical device array becomes a logical array on the host path.
    fake.calls.clear();
    fake.declined.insert("pagefun");
    // The shapes 2x1 and 1x2 are compatible, so the provider is asked first. The element type is
    // refused only after it declines and the host path takes over.
    EXPECT_EQ(failure_of(call("pagefun", {str("mtimes"), device(fake, 10, "[1; 0]", true), b})),
              (Failure{"pagefun: invalid input array: unsupported input type logical array", "Marvex:pagefun:InvalidInput"}));
    EXPECT_EQ(fake.calls, texts_of("pagefun #10 #8 [2, 2]"));
    // The six buffers are the device inputs 7, 8, 9 and 10, the batched result and the one
    // successful upload. The failed upload adds none.
    EXPECT_EQ(fake.buffers.size(), 6u);
}

}  // namespace
}  // namespace marvex_runtime::testing::gpu::pagefun_test
