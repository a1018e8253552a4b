// ones by name: sizes, class words, prototypes, 'like', errors and the device route.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Failure ones_error(std::string message) { return {std::move(message), std::nullopt}; }

TEST(OnesTest, SizesPrototypesAndClasses) {
    const Value a44 = filled({4, 4}, 7);
    const Value s = a_struct();
    expect_calls("ones", {
        {"ones()", {}, num(1)},
        {"ones(1)", {num(1)}, num(1)},
        {"ones(1, 1, 1)", {num(1), num(1), num(1)}, num(1)},
        {"ones(2)", {num(2)}, filled({2, 2}, 1)},
        {"ones([3])", {row({3})}, filled({3, 3}, 1)},
        {"ones([])", {filled({0, 0}, 0)}, filled({0, 0}, 1)},
        {"ones(zeros(1, 0))", {filled({1, 0}, 0)}, filled({0, 0}, 1)},
        {"ones(2, [])", {num(2), filled({0, 0}, 0)}, filled({2, 2}, 1)},
        {"ones([], 3)", {filled({0, 0}, 0), num(3)}, filled({3, 3}, 1)},
        {"ones(2, 3, 4)", {num(2), num(3), num(4)}, filled({2, 3, 4}, 1)},
        {"ones([2 3], 4)", {row({2, 3}), num(4)}, filled({2, 3, 4}, 1)},
        {"ones(2, 0)", {num(2), num(0)}, filled({2, 0}, 1)},
        {"ones(1 + 2^-52)", {num(1 + std::ldexp(1.0, -52))}, num(1)},
        {"ones(int8(2))", {Value(IntValue::i8(2))}, filled({2, 2}, 1)},
        // Numeric arrays that fail the size checks, and logical values, are prototypes.
        {"ones([2 -1])", {row({2, -1})}, filled({1, 2}, 1)},
        {"ones([1 2; 3 4])", {tensor({2, 2}, {1, 3, 2, 4})}, filled({2, 2}, 1)},
        {"ones(true)", {Value(true)}, logical_filled({1, 1}, true)},
        {"ones(logical([1 0 1]))", {logical({1, 3}, {1, 0, 1})}, logical_filled({1, 3}, true)},
        {"ones(2, A)", {num(2), a44}, filled({2, 2}, 1)},
        {"ones(A, 2)", {a44, num(2)}, filled({2, 2}, 1)},
        {"ones(A, B)", {filled({2, 2}, 0), filled({3, 3}, 0)}, filled({2, 2}, 1)},
        {"ones(0-by-0 char)", {char_block(0, 0, U"")}, filled({0, 0}, 1)},
        // Class words, case-insensitive; the last one wins.
        {"ones(2, 'single')", {num(2), chars("single")}, filled({2, 2}, 1, NumericDType::F32)},
        {"ones(1, 'single')", {num(1), str("single")}, num(1)},
        {"ones(2, \"DOUBLE\")", {num(2), str("DOUBLE")}, filled({2, 2}, 1)},
        {"ones(2, 'logical')", {num(2), chars("logical")}, logical_filled({2, 2}, true)},
        {"ones(1, 'logical')", {num(1), chars("logical")}, logical_filled({1, 1}, true)},
        {"ones(2, 'single', 'double')", {num(2), str("single"), str("double")}, filled({2, 2}, 1)},
        // 'like' and implicit prototypes.
        {"ones(2, 'like', 3+4i)", {num(2), str("like"), Value::complex(3, 4)}, complex_filled({2, 2}, 1)},
        {"ones(1, 'like', 3+4i)", {num(1), str("Like"), Value::complex(3, 4)}, complex_filled({1, 1}, 1)},
        {"ones(2, 'like', int32(5))", {num(2), str("like"), Value(IntValue::i32(5))}, filled({2, 2}, 1)},
        {"ones(2, 'like', \"abc\")", {num(2), str("like"), str("abc")}, filled({2, 2}, 1)},
        {"ones(2, 'like', s)", {num(2), str("like"), s}, filled({2, 2}, 1)},
        {"ones('like', single 2x3)", {str("like"), filled({2, 3}, 0, NumericDType::F32)},
         filled({2, 3}, 1, NumericDType::F32)},
        {"ones(1, 'like', uint8)", {num(1), str("like"), filled({1, 1}, 3, NumericDType::U8)},
         filled({1, 1}, 1, NumericDType::U8)},
        {"ones('like', uint16 2x1)", {str("like"), filled({2, 1}, 3, NumericDType::U16)},
         filled({2, 1}, 1, NumericDType::U16)},
        {"ones('like', single 1x1)", {str("like"), filled({1, 1}, 3, NumericDType::F32)}, num(1)},
        {"ones({1, 2})", {cell_of({1, 2}, {num(1), num(2)})}, filled({1, 2}, 1)},
        // Errors.
        {"ones(-1)", {num(-1)}, ones_error("ones: matrix dimensions must be non-negative")},
        {"ones(-0.5)", {num(-0.5)}, ones_error("ones: matrix dimensions must be non-negative")},
        {"ones(2.5)", {num(2.5)}, ones_error("ones: dimensions must be integers")},
        {"ones(3 + 2^-51)", {num(3 + std::ldexp(1.0, -51))}, ones_error("ones: dimensions must be integers")},
        {"ones(NaN)", {num(kNaN)}, ones_error("ones: dimensions must be finite")},
        {"ones(Inf)", {num(kInf)}, ones_error("ones: dimensions must be finite")},
        {"ones(\"3\")", {str("3")}, ones_error("ones: unrecognised option: '3'")},
        {"ones(2, 'gpuArray')", {num(2), str("gpuArray")}, ones_error("ones: unrecognised option: 'gpuarray'")},
        {"ones(1-by-0 char)", {chars("")}, ones_error("ones: unrecognised option: ''")},
        {"ones('like')", {str("like")}, ones_error("ones: expected prototype after 'like'")},
        {"ones('like', A, 'like', B)", {str("like"), a44, str("like"), a44},
         ones_error("ones: multiple 'like' specifications are not supported")},
        {"ones(2, 'like', A, 'double')", {num(2), str("like"), a44, str("double")},
         ones_error("ones: cannot combine 'like' with other class specifiers: double class override")},
        {"ones(2, 'like', A, 'SINGLE')", {num(2), str("like"), a44, str("SINGLE")},
         ones_error("ones: cannot combine 'like' with other class specifiers: single class override")},
        {"ones(2, 'double', 'like', A)", {num(2), str("double"), str("like"), a44},
         ones_error("ones: cannot combine 'like' with other class specifiers")},
        {"ones(2, s)", {num(2), s}, ones_error("ones: unsupported prototype " + s.fmt_debug())},
        {"ones(\"abc\" string array prototype)", {Value(make_string_array({"a", "b"}, {1, 2}).value())},
         ones_error("ones: unsupported prototype " +
                    Value(make_string_array({"a", "b"}, {1, 2}).value()).fmt_debug())},
    });
    EXPECT_EQ(builtin_of(call("ones", {num(-1)})), "ones");
}

TEST(OnesTest, DeviceRoutesInOrder) {
    struct Case {
        std::string label;
        std::set<std::string> declined;
        std::vector<std::string> calls;
    };
    // Prototype G is 3-by-3; the result asked for is 2-by-2 (the ones hook) or 3-by-3 (ones_like).
    for (const Case& c : std::vector<Case>{
             {"ones hook", {}, {"ones [2, 2]"}},
             {"zeros plus one", {"ones"}, {"ones [2, 2]", "zeros [2, 2]", "scalar_add #1000 1", "free #1000"}},
             {"failed add still frees", {"ones", "scalar_add"},
              {"ones [2, 2]", "zeros [2, 2]", "scalar_add #1000 1", "free #1000", "upload [2, 2]"}},
             {"upload", {"ones", "zeros"}, {"ones [2, 2]", "zeros [2, 2]", "upload [2, 2]"}},
         }) {
        ThreadFakeProvider provider;
        provider.declined = c.declined;
        const Value g(provider.upload(1, {std::vector<double>(9, 5.0), {3, 3}, false}, {3, 3}));
        auto r = call("ones", {num(2), str("like"), g});
        ASSERT_TRUE(r) << c.label;
        ASSERT_TRUE(r->is<GpuTensorHandle>()) << c.label << ": " << r->fmt_debug();
        EXPECT_EQ(provider.calls, c.calls) << c.label;
        const GpuTensorHandle& h = r->as<GpuTensorHandle>();
        EXPECT_EQ(h.shape, (Shape{2, 2})) << c.label;
        EXPECT_EQ(provider.buffers.at(h.buffer_id).data, std::vector<double>(4, 1.0)) << c.label;
    }

    ThreadFakeProvider provider;
    const Value g(provider.upload(1, {std::vector<double>(9, 5.0), {3, 3}, false}, {3, 3}));
    ASSERT_TRUE(call("ones", {str("like"), g})->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"ones_like #1"}));

    // Every route declined: the prototype is gathered and the result stays on the host.
    provider.calls.clear();
    provider.declined = {"ones", "zeros", "upload"};
    EXPECT_EQ(*call("ones", {num(2), str("like"), g}), filled({2, 2}, 1));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"ones [2, 2]", "zeros [2, 2]", "upload [2, 2]"}));

    // A single-precision provider gets single ones to upload.
    provider.calls.clear();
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
    EXPECT_EQ(*call("ones", {two, num(3)}), filled({2, 3}, 1));
    // A device matrix that is no size vector is a prototype: device ones of its shape.
    const Value m(provider.upload(2, {{1, 2, 3, 4}, {2, 2}, false}, {2, 2}));
    auto r = call("ones", {m});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(provider.calls.back(), "ones_like #2");
}

TEST(OnesTest, HugeSizesAreRefusedBeforeAllocating) {
    expect_calls("ones", {
        {"ones(1e6, 1e6)", {num(1e6), num(1e6)},
         ones_error("ones: array of size [1000000, 1000000] is too large for memory")},
        {"ones(1e20)", {num(1e20)},
         ones_error("ones: array of size [18446744073709551615, 18446744073709551615] has too many elements")},
        {"ones(2^25, 2^25, 'logical')", {num(std::ldexp(1.0, 25)), num(std::ldexp(1.0, 25)), str("logical")},
         ones_error("ones: array of size [33554432, 33554432] is too large for memory")},
        {"ones(2^61, 4)", {num(std::ldexp(1.0, 61)), num(4)},
         ones_error("ones: array of size [2305843009213693952, 4] is too large for memory")},
        {"ones(1e20, 0)", {num(1e20), num(0)}, filled({18446744073709551615u, 0}, 1)},
    });
}

}  // namespace
}  // namespace marvex_runtime::testing
