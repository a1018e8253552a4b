// dot, cross and trace by name: kinds, dimensions, the fixed summation order, errors, static result
// types and device values.
#include <bit>
#include <cmath>
#include <random>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::vectors_test {
namespace {

// Each row gives a builtin, its arguments and the expected value. Without a dimension, dot works
// along the first one longer than 1: for the 2-by-3 pair the first column gives 1*1 + 4*2 = 9,
// while dimension 2 gives 1+2+3 = 6 and 2*(4+5+6) = 30. Dimension 3 of a matrix has length 1, so
// nothing is summed and the elementwise products remain. Complex dot conjugates the first operand:
// (1-2i)*4 + 3*5i = 4+7i. Characters count by code, so the trace of ['ab'; 'cd'] is 97 + 100 =
// 197.
constexpr ValueRow kValues[] = {
    {"dot", "[1 2 3], [4 5 6]", "32"},
    {"dot", "[1; 2; 3], [4; 5; 6]", "32"},
    {"dot", "[1 2 3; 4 5 6], [1 1 1; 2 2 2]", "[9 12 15]"},
    {"dot", "[1 2 3; 4 5 6], [1 1 1; 2 2 2], 2", "[6; 30]"},
    {"dot", "[1 2 3; 4 5 6], [1 1 1; 2 2 2], 3", "[1 2 3; 8 10 12]"},
    {"dot", "[1 2 3; 4 5 6], [1 1 1; 2 2 2], int8(1)", "[9 12 15]"},
    {"dot", "[1 2 3], [4 5 6], 2.0000001", "32"},
    {"dot", "2, 3", "6"},
    {"dot", "true, 5", "5"},
    {"dot", "int64(4), 2", "8"},
    {"dot", "[true true], [2 3]", "5"},
    {"dot", "1i, 1i", "1+0i"},
    {"dot", "[1+2i 3], [4 5i]", "4+7i"},
    {"dot", "zeros(0, 3), zeros(0, 3)", "[0 0 0]"},
    {"dot", "zeros(1, 0), zeros(1, 0)", "0"},
    {"dot", "[], []", "zeros(1, 0)"},
    {"dot", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2), reshape([1 1 1 1 1 1 1 1], 2, 2, 2), 3",
     "reshape([6 8 10 12], 2, 2, 1)"},
    {"cross", "[1 0 0], [0 1 0]", "[0 0 1]"},
    {"cross", "[1; 0; 0], [0; 1; 0]", "[0; 0; 1]"},
    {"cross", "[1 0 0; 0 1 0; 0 0 1], [0 0 1; 1 0 0; 0 1 0]", "[0 1 0; 0 0 1; 1 0 0]"},
    {"cross", "[1 0 0; 0 1 0], [0 1 0; 0 0 1]", "[0 0 1; 1 0 0]"},
    {"cross", "[1i 0 0], [0 1 0]", "[0 0 1i]"},
    {"cross", "[true false false], [false true false]", "[0 0 1]"},
    {"cross", "zeros(3, 0), zeros(3, 0)", "zeros(3, 0)"},
    {"cross", "zeros(0, 3), zeros(0, 3)", "zeros(0, 3)"},
    {"trace", "[1 2; 3 4]", "5"},
    {"trace", "[1 2 3; 4 5 6]", "6"},
    {"trace", "7", "7"},
    {"trace", "true", "1"},
    {"trace", "int16(-4)", "-4"},
    {"trace", "[true false; true true]", "2"},
    {"trace", "[]", "0"},
    {"trace", "zeros(0, 3)", "0"},
    {"trace", "reshape([1 2 3 4], 2, 2, 1)", "5"},
    {"trace", "3+4i", "3+4i"},
    {"trace", "[1 2i; 3 4]", "5+0i"},
    {"trace", "complex(zeros(0, 2))", "complex(0, 0)"},
    {"trace", "['ab'; 'cd']", "197"},
    {"trace", "'xyz'", "120"},
};

// Each row gives the expected message and, where there is one, the identifier; argument counts
// below the minimum have none. The dimension 1.5 fails here while 2.0000001 passes in the table
// above, which pins the tolerance for nearly whole numbers. For cross the given dimension must
// exist and have length 3: ones(2, 3) along 1 has length 2, and dimension 3 is past the two that a
// matrix has.
constexpr FailureRow kFailures[] = {
    {"dot", "[1 2 3], [1; 2; 3]", "dot: A and B must be the same size.", "Marvex:dot:InvalidInput"},
    {"dot", "'abc', [1 2]", "dot: unsupported input type $('abc'); expected numeric or logical values",
     "Marvex:dot:InvalidInput"},
    {"dot", "[1 2], [3 4], 0", "dot: dimension must be >= 1", "Marvex:dot:InvalidArgument"},
    {"dot", "[1 2], [3 4], -1", "dot: dimension must be >= 1", "Marvex:dot:InvalidArgument"},
    {"dot", "[1 2], [3 4], 1.5", "dot: dimension must be an integer", "Marvex:dot:InvalidArgument"},
    {"dot", "[1 2], [3 4], NaN", "dot: dimension must be finite", "Marvex:dot:InvalidArgument"},
    {"dot", "[1 2], [3 4], true", "dot: dimension must be numeric, got $(true)", "Marvex:dot:InvalidArgument"},
    {"dot", "[1 2], [3 4], [1]", "dot: dimension must be numeric, got $([1])", "Marvex:dot:InvalidArgument"},
    {"dot", "[1 2], [3 4], 1, 2", "dot: too many input arguments", "Marvex:dot:InvalidArgument"},
    {"dot", "[1 2]", "expected at least 2 args, got 1"},
    {"cross", "[1 2], [3 4]", "cross: inputs must have a dimension of length 3", "Marvex:cross:InvalidInput"},
    {"cross", "1, 2", "cross: inputs must have a dimension of length 3", "Marvex:cross:InvalidInput"},
    {"cross", "[1 0 0], [0; 1; 0]", "cross: A and B must be the same size.", "Marvex:cross:InvalidInput"},
    {"cross", "ones(2, 3), ones(2, 3), 1", "cross: dimension 1 must have length 3", "Marvex:cross:InvalidInput"},
    {"cross", "ones(3, 3), ones(3, 3), 3", "cross: dimension 3 exceeds the number of array dimensions (2)",
     "Marvex:cross:InvalidInput"},
    {"cross", "{1}, [1 2 3]", "cross: unsupported input type $({1}); expected numeric or logical values",
     "Marvex:cross:InvalidInput"},
    {"cross", "[1 0 0], [0 1 0], 0", "cross: dimension must be >= 1", "Marvex:cross:InvalidArgument"},
    {"cross", "[1 0 0], [0 1 0], 1.5", "cross: dimension must be an integer", "Marvex:cross:InvalidArgument"},
    {"cross", "[1 0 0], [0 1 0], NaN", "cross: dimension must be finite", "Marvex:cross:InvalidArgument"},
    {"cross", "[1 0 0], [0 1 0], true", "cross: dimension must be numeric, got $(true)", "Marvex:cross:InvalidArgument"},
    {"cross", "[1 0 0], [0 1 0], 2, 1", "cross: too many input arguments", "Marvex:cross:InvalidArgument"},
    {"cross", "[1 0 0]", "expected at least 2 args, got 1"},
    {"trace", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "trace: input must be 2-D", "Marvex:trace:InvalidInput"},
    {"trace", R"("ab")", R"(trace: unsupported input type String("ab"); expected numeric or logical values)",
     "Marvex:trace:InvalidInput"},
    {"trace", "{1}", "trace: unsupported input type $({1}); expected numeric or logical values",
     "Marvex:trace:InvalidInput"},
    {"trace", "1, 2", "expected 1 args, got 2"},
};

TEST(VectorBuiltinsTest, KindsDimensionsAndErrors) {
    expect_named_values(kValues);
    expect_named_failures(kFailures);
}

// The seed fixes the sequence, so a failing comparison can be repeated with the same data.
std::vector<double> random_values(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<double> xs(n);
    for (double& x : xs) {
        x = u(rng);
        // About one value in thirteen becomes -Inf or NaN, so the sums below also check how these
        // pass through the builtins.
        if (rng() % 13 == 0) x = (rng() % 2 ? -HUGE_VAL : std::nan(""));
    }
    return xs;
}

// Two NaNs match whatever their bits. Other values must agree bit for bit, so +0 and -0 differ,
// and so does a sum that is off in its last place because the terms were added in another order.
bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

TEST(VectorBuiltinsTest, SumsInIndexOrder) {
    // dot along each dimension of a 5x6x7 array and trace of a 9x7 matrix, against plain loops.
    const Shape shape{5, 6, 7};
    // 5 * 6 * 7 = 210 elements for each operand; different seeds keep the two from being equal.
    const std::vector<double> a = random_values(210, 1), b = random_values(210, 2);
    const Value va = Value(make_tensor(a, shape).value()), vb = Value(make_tensor(b, shape).value());
    for (uint64_t dim = 1; dim <= 3; ++dim) {
        auto r = call("dot", {va, vb, Value(double(dim))});
        ASSERT_TRUE(r && r->is<Tensor>());
        // The column-major array is split around the summed dimension: before is the number of
        // elements in the dimensions ahead of it, n its own length and after the number in those
        // behind it. For dim 2 that is 5, 6 and 7.
        const uint64_t before = dim == 1 ? 1 : dim == 2 ? 5 : 30, n = shape[dim - 1], after = 210 / before / n;
        for (uint64_t j = 0; j < after; ++j) {
            for (uint64_t k = 0; k < before; ++k) {
                double s = 0.0;
                for (uint64_t t = 0; t < n; ++t) {
                    // Neighbours along the summed dimension lie before elements apart, and each
                    // block of the later dimensions spans before * n. For dim 2 with j = 1, k = 2
                    // and t = 3 this is 1*5*6 + 2 + 3*5 = 47.
                    const uint64_t at = j * before * n + k + t * before;
                    s = s + a[at] * b[at];
                }
                // The result has the summed dimension reduced to length 1, so its index drops the
                // factor n: j = 1, k = 2 along dim 2 is element 7.
                ASSERT_TRUE(same(r->as<Tensor>().data[j * before + k], s)) << dim;
            }
        }
    }
    const std::vector<double> m = random_values(63, 3);
    double s = 0.0;
    // In a column-major matrix of 9 rows, the next diagonal element is 9 + 1 = 10 places on. The 7
    // columns limit the diagonal to indices 0 to 60.
    for (uint64_t i = 0; i < 7; ++i) s = s + m[i * 10];
    auto t = call("trace", {Value(make_tensor(m, {9, 7}).value())});
    ASSERT_TRUE(t && t->is<double>());
    EXPECT_TRUE(same(t->as<double>(), s));
    // Products of -0 sum to +0.
    auto z = call("dot", {value_of("[-0 -0]"), value_of("[1 1]")});
    ASSERT_TRUE(z && z->is<double>());
    // The starting value decides the sign: +0 plus -0 is +0, while a sum begun with the first
    // product would stay -0.
    EXPECT_FALSE(std::signbit(z->as<double>()));
}

TEST(VectorBuiltinsTest, DeviceValues) {
    ThreadFakeProvider fake;
    // The first argument of upload is the buffer id, which the call log below shows as #1 and #2.
    const Value ga = Value(fake.upload(1, {{1, 2, 3}, {1, 3}}, {1, 3}));
    const Value gb = Value(fake.upload(2, {{4, 5, 6}, {1, 3}}, {1, 3}));
    // Both on the device: the provider's dot and cross.
    auto r = call("dot", {ga, gb});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // 1*4 + 2*5 + 3*6 = 32, read from the fake's buffer because the result is only a handle.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, std::vector<double>{32});
    r = call("cross", {ga, gb, Value(2.0)});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // The dash stands for the dimension left out in the dot call; cross passes its 2 on. No upload
    // is logged, so neither operand nor result went through the host path.
    EXPECT_EQ(fake.calls, texts_of("dot #1 #2 -; cross #1 #2 2"));
    // One on the device: gathered, computed here and uploaded (a number as a 1-by-1 array).
    fake.calls.clear();
    r = call("dot", {ga, value_of("[1 1 1]")});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, std::vector<double>{6});
    // The upload is the one logged call: the provider's dot is not even asked when one operand is
    // a host value.
    EXPECT_EQ(fake.calls, texts_of("upload [1, 1]"));
    // A refused upload: dot keeps a 1-by-1 tensor, cross its host tensor; complex results stay here.
    fake.fail_on = counts_of("upload=0; dot=0; cross=0");
    // With the provider's hooks refused too, both calls compute on the host. The expected cross
    // product is [2*6-3*5, 3*4-1*6, 1*5-2*4] = [-3 6 -3].
    EXPECT_EQ(*call("dot", {ga, gb}), value_of("[32]"));
    EXPECT_EQ(*call("cross", {ga, gb}), value_of("[-3 6 -3]"));
    EXPECT_EQ(*call("dot", {ga, value_of("[1i 0 0]")}), value_of("complex(0, 1)"));
    // The pending-interaction marker is not one a download can give here: a failed download comes
    // back re-wrapped with the gather's identifier.
    fake.fail_on = counts_of("download=0");
    // The mixed pair is chosen because it needs the device operand on the host, which makes the
    // download happen.
    auto e = call("dot", {ga, value_of("[1 1 1]")});
    ASSERT_FALSE(e);
    EXPECT_EQ(failure_of(e), (Failure{"gather: download failed", "Marvex:gather:DownloadFailed"}));
    // The message and identifier stay those of the gather, while the context names the builtin
    // that was called and the cause keeps the underlying error reachable.
    EXPECT_EQ(e.error().context.builtin, "dot");
    EXPECT_NE(e.error().cause(), nullptr);
}

TEST(TraceTest, DeviceValues) {
    ThreadFakeProvider fake;
    // Column-major data 1, 2, 3, 4 is the matrix [1 3; 2 4], so the trace is 1 + 4 = 5.
    const Value g = Value(fake.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2}));
    // Diagonal on the device, summed there; the diagonal's buffer freed.
    auto r = call("trace", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, std::vector<double>{5});
    // #1000 is the temporary diagonal. It has to be freed after the reduction that reads it, and
    // the exact log also catches a leak or a second free.
    EXPECT_EQ(fake.calls, texts_of("diag_extract #1 0; reduce_sum #1000; free #1000"));
    // Without the hooks: gathered once, the sum uploaded as 1-by-1; an empty matrix skips the hooks.
    fake.calls.clear();
    fake.declined = {"diag_extract"};
    r = call("trace", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // The hook is tried and logged before it declines. No reduction or free follows, since there
    // is no diagonal buffer to work on.
    EXPECT_EQ(fake.calls, texts_of("diag_extract #1 0; upload [1, 1]"));
    fake.calls.clear();
    r = call("trace", {value_of("gpuhandle([0 3], 0, 9)")});
    // A 0-by-3 matrix has an empty diagonal, so what goes up is the sum 0 as a 1-by-1 array.
    EXPECT_EQ(fake.calls, texts_of("upload [1, 1]"));
    fake.fail_on = counts_of("upload=0");
    // A refused upload gives a plain number here, unlike dot, which keeps a 1-by-1 tensor in the
    // same situation.
    EXPECT_EQ(*call("trace", {g}), Value(5.0));
    EXPECT_EQ(failure_of(call("trace", {value_of("gpuhandle([2 2 2], 0, 9)")})),
              (Failure{"trace: input must be 2-D", "Marvex:trace:InvalidInput"}));
}

TEST(VectorBuiltinsTest, ResultTypes) {
    using marvex_builtins::ArgToken;
    using marvex_builtins::Dims;
    // Calls the type resolver of the first builtin registered under the name, without running the
    // builtin. The tokens carry literal argument values, which the types alone do not show.
    const auto resolve = [](std::string_view name, std::vector<Type> types, std::vector<ArgToken> tokens = {}) {
        const marvex_builtins::BuiltinFunction* f = find_builtins(name)[0];
        return f->type_resolver(types, marvex_builtins::ResolverContext{tokens});
    };
    const Type row = Type::Tensor{Dims{1, 3}}, matrix = Type::Tensor{Dims{2, 3}};
    // Two 1-by-3 rows reduce to one element, typed as a number rather than a tensor; the 2-by-3
    // pair below loses its first dimension and gives 1-by-3.
    EXPECT_EQ(resolve("dot", {row, row}), Type(Type::Num{}));
    EXPECT_EQ(resolve("dot", {matrix, matrix}), Type(Type::Tensor{Dims{1, 3}}));
    // The type of the third argument only says that it is a number; that it is 3 reaches the
    // resolver through the number token.
    EXPECT_EQ(resolve("dot", {matrix, matrix, Type::Num{}}, {ArgToken::other(), ArgToken::other(), ArgToken::number(3)}),
              Type(Type::Tensor{Dims(3)}));
    EXPECT_EQ(resolve("dot", {Type::Num{}, Type::Num{}}), Type(Type::Num{}));
    EXPECT_EQ(resolve("dot", {Type::String{}}), Type(Type::Any{}));
    // A 3-by-4 operand has a dimension of length 3 and keeps its shape. The 2-by-4 one has none,
    // and a literal dimension 3 lies past a matrix's two, so both of those resolve to Any.
    EXPECT_EQ(resolve("cross", {Type::Tensor{Dims{3, 4}}}), Type(Type::Tensor{Dims{3, 4}}));
    EXPECT_EQ(resolve("cross", {Type::Tensor{Dims{2, 4}}}), Type(Type::Any{}));
    EXPECT_EQ(resolve("cross", {Type::Tensor{Dims{3, 3}}, Type::Tensor{}, Type::Num{}},
                      {ArgToken::other(), ArgToken::other(), ArgToken::number(3)}),
              Type(Type::Any{}));
    EXPECT_EQ(resolve("trace", {Type::Logical{}}), Type(Type::Num{}));
    EXPECT_EQ(resolve("trace", {Type::Cell{}}), Type(Type::Any{}));
    // The inner dimensions cancel: 2-by-3 times 3-by-4 is 2-by-4, and 1-by-3 times 3-by-1 is a
    // single number. A scalar factor keeps the other operand's shape, while a factor with three
    // dimensions leaves a tensor of unknown shape.
    EXPECT_EQ(resolve("mtimes", {Type::Tensor{Dims{2, 3}}, Type::Tensor{Dims{3, 4}}}), Type(Type::Tensor{Dims{2, 4}}));
    EXPECT_EQ(resolve("mtimes", {Type::Tensor{Dims{1, 3}}, Type::Tensor{Dims{3, 1}}}), Type(Type::Num{}));
    EXPECT_EQ(resolve("mtimes", {Type::Num{}, Type::Tensor{Dims{3, 4}}}), Type(Type::Tensor{Dims{3, 4}}));
    EXPECT_EQ(resolve("mtimes", {Type::Tensor{Dims{2, 3, 2}}, Type::Tensor{Dims{3, 4}}}), Type(Type::Tensor{}));
    EXPECT_EQ(resolve("mtimes", {Type::Any{}, Type::String{}}), Type(Type::Any{}));
    EXPECT_EQ(resolve("mpower", {Type::Tensor{Dims{3, 3}}, Type::Num{}}), Type(Type::Tensor{Dims{3, 3}}));
}

}  // namespace
}  // namespace marvex_runtime::testing::vectors_test
