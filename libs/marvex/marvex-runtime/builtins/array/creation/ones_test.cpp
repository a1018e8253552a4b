// ones by name: sizes, class words, prototypes, 'like', errors and the device route.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// A row holds a label, the argument list and the expected value. An empty size argument is dropped
// when another is given, so 2, [] gives 2-by-2, while an empty one alone gives 0-by-0. An array
// that cannot be a size vector supplies its shape only when no size is present: ones(A, 2) is
// 2-by-2 although A is 4-by-4. A one-element single result is expected as the plain number 1, but
// a one-element uint8 array prototype keeps its class.
constexpr ValueRow kSizesPrototypesAndClassesValues[] = {
    {"ones()", "", "1"},
    {"ones(1)", "1", "1"},
    {"ones(1, 1, 1)", "1, 1, 1", "1"},
    {"ones(2)", "2", "ones(2, 2)"},
    {"ones([3])", "[3]", "ones(3, 3)"},
    {"ones([])", "zeros(0, 0)", "ones(0, 0)"},
    {"ones(zeros(1, 0))", "zeros(1, 0)", "ones(0, 0)"},
    {"ones(2, [])", "2, zeros(0, 0)", "ones(2, 2)"},
    {"ones([], 3)", "zeros(0, 0), 3", "ones(3, 3)"},
    {"ones(2, 3, 4)", "2, 3, 4", "ones(2, 3, 4)"},
    {"ones([2 3], 4)", "[2 3], 4", "ones(2, 3, 4)"},
    {"ones(2, 0)", "2, 0", "ones(2, 0)"},
    {"ones(1 + 2^-52)", "1.0000000000000002", "1"},
    {"ones(int8(2))", "int8(2)", "ones(2, 2)"},
    // Numeric arrays that fail the size checks, and logical values, are prototypes.
    {"ones([2 -1])", "[2 -1]", "ones(1, 2)"},
    {"ones([1 2; 3 4])", "[1 2; 3 4]", "ones(2, 2)"},
    {"ones(true)", "true", "[true]"},
    {"ones(logical([1 0 1]))", "[true false true]", "repmat(true, 1, 3)"},
    {"ones(2, A)", "2, repmat(7, 4, 4)", "ones(2, 2)"},
    {"ones(A, 2)", "repmat(7, 4, 4), 2", "ones(2, 2)"},
    {"ones(A, B)", "zeros(2, 2), zeros(3, 3)", "ones(2, 2)"},
    {"ones(0-by-0 char)", "reshape('', 0, 0)", "ones(0, 0)"},
    // Class words, case-insensitive; the last one wins.
    {"ones(2, 'single')", "2, 'single'", "single(ones(2, 2))"},
    {"ones(1, 'single')", R"(1, "single")", "1"},
    {"ones(2, \"DOUBLE\")", R"(2, "DOUBLE")", "ones(2, 2)"},
    {"ones(2, 'logical')", "2, 'logical'", "repmat(true, 2, 2)"},
    {"ones(1, 'logical')", "1, 'logical'", "[true]"},
    {"ones(2, 'single', 'double')", R"(2, "single", "double")", "ones(2, 2)"},
    // 'like' and implicit prototypes.
    {"ones(2, 'like', 3+4i)", R"(2, "like", 3+4i)", "repmat(1+0i, 2, 2)"},
    {"ones(1, 'like', 3+4i)", R"(1, "Like", 3+4i)", "[1+0i]"},
    {"ones(2, 'like', int32(5))", R"(2, "like", int32(5))", "ones(2, 2)"},
    {"ones(2, 'like', \"abc\")", R"(2, "like", "abc")", "ones(2, 2)"},
    {"ones(2, 'like', s)", R"(2, "like", struct('a', 1))", "ones(2, 2)"},
    {"ones('like', single 2x3)", R"("like", single(zeros(2, 3)))", "single(ones(2, 3))"},
    {"ones(1, 'like', uint8)", R"(1, "like", uint8([3]))", "uint8([1])"},
    {"ones('like', uint16 2x1)", R"("like", uint16(repmat(3, 2, 1)))", "uint16(ones(2, 1))"},
    {"ones('like', single 1x1)", R"("like", single([3]))", "1"},
    {"ones({1, 2})", "{1, 2}", "ones(1, 2)"},
};

// The third column is the whole message, so these rows also fix which check comes first: -0.5 is
// reported as negative, not as a non-integer. 3.0000000000000004 is refused while the value table
// accepts 1.0000000000000002, which leaves room for an error of about 2.2e-16 but not 4.4e-16.
// Option words are echoed in lower case. A class word after 'like' is named in the error, one
// before it is not.
constexpr FailureRow kSizesPrototypesAndClassesFailures[] = {
    // Errors.
    {"ones(-1)", "-1", "ones: matrix dimensions must be non-negative"},
    {"ones(-0.5)", "-0.5", "ones: matrix dimensions must be non-negative"},
    {"ones(2.5)", "2.5", "ones: dimensions must be integers"},
    {"ones(3 + 2^-51)", "3.0000000000000004", "ones: dimensions must be integers"},
    {"ones(NaN)", "NaN", "ones: dimensions must be finite"},
    {"ones(Inf)", "Inf", "ones: dimensions must be finite"},
    {"ones(\"3\")", R"("3")", "ones: unrecognised option: '3'"},
    {"ones(2, 'gpuArray')", R"(2, "gpuArray")", "ones: unrecognised option: 'gpuarray'"},
    {"ones(1-by-0 char)", "''", "ones: unrecognised option: ''"},
    {"ones('like')", R"("like")", "ones: expected prototype after 'like'"},
    {"ones('like', A, 'like', B)", R"("like", repmat(7, 4, 4), "like", repmat(7, 4, 4))",
     "ones: multiple 'like' specifications are not supported"},
    {"ones(2, 'like', A, 'double')", R"(2, "like", repmat(7, 4, 4), "double")",
     "ones: cannot combine 'like' with other class specifiers: double class override"},
    {"ones(2, 'like', A, 'SINGLE')", R"(2, "like", repmat(7, 4, 4), "SINGLE")",
     "ones: cannot combine 'like' with other class specifiers: single class override"},
    {"ones(2, 'double', 'like', A)", R"(2, "double", "like", repmat(7, 4, 4))",
     "ones: cannot combine 'like' with other class specifiers"},
    {"ones(2, s)", "2, struct('a', 1)", "ones: unsupported prototype $(struct('a', 1))"},
    {"ones(\"abc\" string array prototype)", R"(["a" "b"])", R"(ones: unsupported prototype $(["a" "b"]))"},
};

TEST(OnesTest, SizesPrototypesAndClasses) {
    expect_values("ones", kSizesPrototypesAndClassesValues);
    expect_failures("ones", kSizesPrototypesAndClassesFailures);
    // The error also carries the builtin's name as a value of its own, apart from the "ones: " at
    // the start of the message.
    EXPECT_EQ(builtin_of(call("ones", {num(-1)})), "ones");
}

TEST(OnesTest, DeviceRoutesInOrder) {
    // The hooks in declined are refused by the fake provider, and calls is the exact log expected,
    // so an extra, missing or reordered attempt fails the case.
    struct Case {
        std::string label;
        std::set<std::string> declined;
        std::vector<std::string> calls;
    };
    // Prototype G is 3-by-3; the result asked for is 2-by-2 (the ones hook) or 3-by-3 (ones_like).
    for (const Case& c : std::vector<Case>{
             {"ones hook", {}, {"ones [2, 2]"}},
             {"zeros plus one", {"ones"}, {"ones [2, 2]", "zeros [2, 2]", "scalar_add #1000 1", "free #1000"}},
             {"failed add still frees",
              {"ones", "scalar_add"},
              {"ones [2, 2]", "zeros [2, 2]", "scalar_add #1000 1", "free #1000", "upload [2, 2]"}},
             {"upload", {"ones", "zeros"}, {"ones [2, 2]", "zeros [2, 2]", "upload [2, 2]"}},
         }) {
        // A new provider for each case restarts the log and the handle numbers, which is why the
        // first buffer made by a hook is #1000 in every list.
        ThreadFakeProvider provider;
        provider.declined = c.declined;
        // The prototype holds fives and has another shape than the result, so handing back the
        // prototype or a copy of it could not pass. Planting it under id 1 leaves no entry in the
        // log: the expected lists begin with the ones call.
        const Value g(provider.upload(1, {std::vector<double>(9, 5.0), {3, 3}, false}, {3, 3}));
        auto r = call("ones", {num(2), str("like"), g});
        ASSERT_TRUE(r) << c.label;
        ASSERT_TRUE(r->is<GpuTensorHandle>()) << c.label << ": " << r->fmt_debug();
        // After a successful add the zeros buffer #1000 is only an intermediate and must be freed.
        // It must also be freed when the add is declined, before the next route uploads host data.
        EXPECT_EQ(provider.calls, c.calls) << c.label;
        const GpuTensorHandle& h = r->as<GpuTensorHandle>();
        EXPECT_EQ(h.shape, (Shape{2, 2})) << c.label;
        // The data is read through the returned handle, so a handle of the right shape over the
        // wrong buffer fails here.
        EXPECT_EQ(provider.buffers.at(h.buffer_id).data, std::vector<double>(4, 1.0)) << c.label;
    }

    ThreadFakeProvider provider;
    const Value g(provider.upload(1, {std::vector<double>(9, 5.0), {3, 3}, false}, {3, 3}));
    // With no size given the result takes the prototype's own shape, so one ones_like call on #1
    // is enough and none of the other hooks is asked.
    ASSERT_TRUE(call("ones", {str("like"), g})->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"ones_like #1"}));

    // Every route declined: the prototype is gathered and the result stays on the host.
    provider.calls.clear();
    // The prototype was planted before uploads are declined here, so it still exists for the call
    // below.
    provider.declined = {"ones", "zeros", "upload"};
    EXPECT_EQ(*call("ones", {num(2), str("like"), g}), filled({2, 2}, 1));
    // No scalar_add or free is logged, because the declined zeros call left no buffer to add to or
    // release.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"ones [2, 2]", "zeros [2, 2]", "upload [2, 2]"}));

    // A single-precision provider gets single ones to upload.
    provider.calls.clear();
    // Upload stays allowed, so the call gets as far as the host-built buffer, the step where the
    // provider's precision matters.
    provider.declined = {"ones", "zeros"};
    provider.native_precision = ProviderPrecision::F32;
    auto single = call("ones", {num(2), str("like"), g});
    ASSERT_TRUE(single && single->is<GpuTensorHandle>());
}

TEST(OnesTest, DevicePrototypeWithoutProvider) {
    // The prototype cannot be gathered: the copy error, after "ones: ".
    const Value g(GpuTensorHandle{{2, 2}, 0, 5});
    EXPECT_EQ(failure_of(call("ones", {str("like"), g})),
              (Failure{"ones: gather: no acceleration provider registered", std::nullopt}));
}

TEST(OnesTest, DeviceSizeArgumentIsGathered) {
    ThreadFakeProvider provider;
    const Value two(provider.upload(1, {{2}, {1, 1}, false}, {1, 1}));
    // The device scalar 2 is used as a size like a host number, giving 2-by-3. Being on the device
    // does not make it a prototype, so the result is a host value.
    EXPECT_EQ(*call("ones", {two, num(3)}), filled({2, 3}, 1));
    // A device matrix that is no size vector is a prototype: device ones of its shape.
    const Value m(provider.upload(2, {{1, 2, 3, 4}, {2, 2}, false}, {2, 2}));
    auto r = call("ones", {m});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // Only the last entry is compared, since the log is shared with the call made earlier in this
    // test.
    EXPECT_EQ(provider.calls.back(), "ones_like #2");
}

// 1e20 is above the 64-bit range and becomes 18446744073709551615. The other size is 0, so there
// are no elements and nothing to refuse.
constexpr ValueRow kHugeSizesAreRefusedBeforeAllocatingValues[] = {
    {"ones(1e20, 0)", "1e20, 0", "ones(18446744073709551615, 0)"},
};

// The two messages mark two limits. 1e20 squared overflows the element count itself and has "too
// many elements". 2^61 by 4 is 2^63 elements, which still fits in 64 bits, but not at eight bytes
// each, so it is "too large for memory". The logical row shows that 2^50 elements are refused even
// for the smallest class.
constexpr FailureRow kHugeSizesAreRefusedBeforeAllocatingFailures[] = {
    {"ones(1e6, 1e6)", "1e6, 1e6", "ones: array of size [1000000, 1000000] is too large for memory"},
    {"ones(1e20)", "1e20", "ones: array of size [18446744073709551615, 18446744073709551615] has too many elements"},
    {"ones(2^25, 2^25, 'logical')", R"(33554432, 33554432, "logical")",
     "ones: array of size [33554432, 33554432] is too large for memory"},
    {"ones(2^61, 4)", "2.305843009213694e18, 4",
     "ones: array of size [2305843009213693952, 4] is too large for memory"},
};

TEST(OnesTest, HugeSizesAreRefusedBeforeAllocating) {
    expect_values("ones", kHugeSizesAreRefusedBeforeAllocatingValues);
    expect_failures("ones", kHugeSizesAreRefusedBeforeAllocatingFailures);
}

}  // namespace
}  // namespace marvex_runtime::testing
