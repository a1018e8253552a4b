// tril and triu by name: kept triangles and offsets, pages, kinds, offsets of every form, errors
// and the device route.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// Each row gives a label, the argument text and the expected value. With k = -1 the upper triangle
// keeps j - i >= -1, so only the 3 at row 2, column 0 (counted from zero) is cleared.
constexpr ValueRow kTriuValues[] = {
    {"k 0", "[1 4 7; 2 5 8; 3 6 9]", "[1 4 7; 0 5 8; 0 0 9]"},
    {"k -1", "[1 4 7; 2 5 8; 3 6 9], -1", "[1 4 7; 2 5 8; 0 6 9]"},
    {"k -1e18", "[1 4 7; 2 5 8; 3 6 9], -1e18", "[1 4 7; 2 5 8; 3 6 9]"},
    {"k 1e18", "[1 4 7; 2 5 8; 3 6 9], 1e18", "zeros(3, 3)"},
    {"column", "[1; 2; 3]", "[1; 0; 0]"},
    {"true", "true", "1"},
};

constexpr FailureRow kTriuFailures[] = {
    {"k 1.5", "[1 4 7; 2 5 8; 3 6 9], 1.5", "triu: diagonal offset must be an integer", "Marvex:triu:InvalidOffset"},
};

// With k = 1 the lower triangle keeps j - i <= 1, which clears only the 7 at row 0, column 2.
constexpr ValueRow kTrilValues[] = {
    {"k 0", "[1 4 7; 2 5 8; 3 6 9]", "[1 0 0; 2 5 0; 3 6 9]"},
    {"k 1", "[1 4 7; 2 5 8; 3 6 9], 1", "[1 4 0; 2 5 8; 3 6 9]"},
    {"k -1", "[1 4 7; 2 5 8; 3 6 9], -1", "[0 0 0; 2 0 0; 3 6 0]"},
    {"k 1e18", "[1 4 7; 2 5 8; 3 6 9], 1e18", "[1 4 7; 2 5 8; 3 6 9]"},
    {"k -1e18", "[1 4 7; 2 5 8; 3 6 9], -1e18", "zeros(3, 3)"},
    {"int64 max", "[1 4 7; 2 5 8; 3 6 9], int64(9223372036854775807)", "[1 4 7; 2 5 8; 3 6 9]"},
    {"int64 min", "[1 4 7; 2 5 8; 3 6 9], int64(-9223372036854775808)", "zeros(3, 3)"},
    {"pages", "reshape([1 2 3 4 5 6 7 8], 2, 2, 2)", "reshape([1 2 0 4 5 6 0 8], 2, 2, 2)"},
    {"row", "[1 2 3]", "[1 0 0]"},
    {"[n] shape", "reshape([1 2 3], 3)", "reshape([1 2 3], 3)"},
    {"0x3", "zeros(0, 3)", "zeros(0, 3)"},
    {"2x2x0", "zeros(2, 2, 0)", "zeros(2, 2, 0)"},
    {"5", "5", "5"},
    {"5, -1", "5, -1", "0"},
    {"int8 7, -1", "int8(7), -1", "0"},
    {"logical kept", "[true]", "[true]"},
    {"logical 2x2", "[true true; true true]", "[true false; true true]"},
    {"complex scalar cleared", "1+2i, -1", "0+0i"},
    {"complex 1x1", "[1+2i]", "[1+2i]"},
    {"Inf cleared", "[Inf Inf; Inf Inf]", "[Inf 0; Inf Inf]"},
    {"chars", "['abc'; 'def']", "[97 0 0; 100 101 0]"},
    {"empty chars", "reshape('', 0, 0)", "zeros(0, 0)"},
    {"k 2.0", "[1 4 7; 2 5 8; 3 6 9], 2", "[1 4 7; 2 5 8; 3 6 9]"},
    {"k int32 2", "[1 4 7; 2 5 8; 3 6 9], int32(2)", "[1 4 7; 2 5 8; 3 6 9]"},
    {"k true", "[1 4 7; 2 5 8; 3 6 9], true", "[1 4 0; 2 5 8; 3 6 9]"},
    {"k [2]", "[1 4 7; 2 5 8; 3 6 9], [2]", "[1 4 7; 2 5 8; 3 6 9]"},
    {"k 1e-17", "[1 4 7; 2 5 8; 3 6 9], 1e-17", "[1 0 0; 2 5 0; 3 6 9]"},
};

// Several rows fix the order of the checks as well as the texts. The $(...) parts stand where the
// offset reader appends the debug text of the refused value.
constexpr FailureRow kTrilFailures[] = {
    {"k 2.5", "[1 4 7; 2 5 8; 3 6 9], 2.5", "tril: diagonal offset must be an integer", "Marvex:tril:InvalidOffset"},
    {"k NaN", "[1 4 7; 2 5 8; 3 6 9], NaN", "tril: diagonal offset must be finite", "Marvex:tril:InvalidOffset"},
    {"k Inf", "[1 4 7; 2 5 8; 3 6 9], Inf", "tril: diagonal offset must be finite", "Marvex:tril:InvalidOffset"},
    {"k [1 2]", "[1 4 7; 2 5 8; 3 6 9], [1 2]", "tril: diagonal offset must be a scalar numeric value, got $([1 2])",
     "Marvex:tril:InvalidOffset"},
    {"k logical", "[1 4 7; 2 5 8; 3 6 9], [true]",
     "tril: diagonal offset must be a scalar numeric value, got $([true])", "Marvex:tril:InvalidOffset"},
    {"k 'a'", "[1 4 7; 2 5 8; 3 6 9], 'a'", "tril: diagonal offset must be a scalar numeric value, got $('a')",
     "Marvex:tril:InvalidOffset"},
    {"three", "struct('a', 1), 1, 2", "tril: too many input arguments", "Marvex:tril:TooManyInputs"},
    {"cell with bad k", "{1}, 2.5", "tril: diagonal offset must be an integer", "Marvex:tril:InvalidOffset"},
    {"cell", "{1}", "tril: cell arrays are not supported", "Marvex:tril:UnsupportedInput"},
    {"string", R"("a")", "tril: string arrays are not supported", "Marvex:tril:UnsupportedInput"},
    {"struct", "struct('a', 1)", "tril: unsupported input type", "Marvex:tril:UnsupportedInput"},
    {"none", "", "expected at least 1 args, got 0"},
};

// Both builtins run the same triangle_value, so the longer tril tables also cover the argument
// handling that triu uses.
TEST(TriangleTest, KeptTrianglesAndKinds) {
    expect_values("tril", kTrilValues);
    expect_failures("tril", kTrilFailures);
    expect_values("triu", kTriuValues);
    expect_failures("triu", kTriuFailures);
    // The class of a real tensor stays.
    EXPECT_EQ(call("tril", {tensor({2, 2}, {1, 2, 3, 4}, NumericDType::F32)})->as<Tensor>().dtype, NumericDType::F32);
}

TEST(TriangleTest, DeviceRoute) {
    // This must run before the fake provider below exists: with no provider the call falls through
    // to the gather, whose error comes back without a tril prefix.
    const GpuTensorHandle orphan{{2, 2}, 0, 3};
    EXPECT_EQ(failure_of(call("tril", {Value(orphan)})).message, "gather: no acceleration provider registered");
    ThreadFakeProvider fake;
    const Value a = Value(fake.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2}));
    auto hooked = call("triu", {a, num(0)});
    ASSERT_TRUE(hooked && hooked->is<GpuTensorHandle>());
    // The data is stored by columns, so index 1 is row 1, column 0, the one element below the
    // diagonal.
    EXPECT_EQ(fake.buffers.at(hooked->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0, 3, 4}));
    // Makes the provider's tril fail, which sends the next call through gather, mask and upload.
    fake.fail_on["tril"] = 0;
    // The offset is on the device too and is gathered before it is read. With k = -1 only the 2 at
    // row 1, column 0 is kept.
    auto fallback = call("tril", {a, Value(fake.upload(2, {{-1}, {1, 1}}, {1, 1}))});
    ASSERT_TRUE(fallback && fallback->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(fallback->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{0, 2, 0, 0}));
    // The failed tril attempt is recorded before the upload, which shows that the hook is tried
    // first and the shape is kept.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"triu #1 0", "tril #1 -1", "upload [2, 2]"}));
    // The expected upload message also shows that the tril hook still fails, because a working
    // hook would return before any upload.
    fake.fail_on["upload"] = 0;
    EXPECT_EQ(failure_of(call("tril", {a})),
              with_id("tril: failed to upload fallback result: upload failed", "Marvex:tril:Internal"));
}

}  // namespace
}  // namespace marvex_runtime::testing
