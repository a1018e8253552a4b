// gather by name: host values pass through, device arrays come back with their class, output
// counts shape the result, and nothing on the device is released or changed.
#include "marvex/marvex-runtime/builtins/acceleration/gpu/gpu_test_support.hpp"

namespace marvex_runtime::testing::gpu {
namespace {

// Input and expected text are the same in each row, since a host value must come back equal.
constexpr ValueRow kHostValues[] = {
    {"number", "5", "5"},
    {"text", "'abc'", "'abc'"},
    {"struct", "struct('a', 1, 'b', 'x')", "struct('a', 1, 'b', 'x')"},
    {"cell", "{1, 'a'}", "{1, 'a'}"},
};

TEST(Gather, HostValuesComeBackEqualWithoutAProvider) {
    expect_values("gather", kHostValues);
    // With no stated output count two inputs come back together as a 1-by-2 cell.
    EXPECT_EQ(*call("gather", {Value(5.0), str("a")}), value_of("{5, \"a\"}"));
}

// The last argument of call is the stated output count; leaving it out states none.
TEST(Gather, OutputCounts) {
    EXPECT_EQ(failure_of(call("gather", {})), (Failure{"gather: not enough input arguments", "Marvex:gather:NotEnoughInputs"}));
    // Asking for zero outputs does not hide the missing input.
    EXPECT_EQ(failure_of(call("gather", {}, 0)), (Failure{"gather: not enough input arguments", "Marvex:gather:NotEnoughInputs"}));
    EXPECT_EQ(*call("gather", {Value(1.0)}, 1), value_of("outputs(1)"));
    EXPECT_EQ(failure_of(call("gather", {Value(1.0)}, 2)),
              (Failure{"gather: too many output arguments", "Marvex:gather:TooManyOutputs"}));
    EXPECT_EQ(*call("gather", {Value(1.0), Value(2.0)}, 2), value_of("outputs(1, 2)"));
    const Failure mismatch{"gather: number of outputs must match number of inputs", "Marvex:gather:OutputCountMismatch"};
    EXPECT_EQ(failure_of(call("gather", values_of("1, 2, 3"), 2)), mismatch);
    EXPECT_EQ(failure_of(call("gather", values_of("1, 2, 3"), 4)), mismatch);
    // Zero outputs suit any number of inputs, so this is an empty list and not a mismatch.
    EXPECT_EQ(*call("gather", values_of("1, 2"), 0), Value(OutputList{}));
}

TEST(Gather, DeviceArraysComeBackWithTheirClass) {
    ThreadFakeProvider fake;
    const Value d = device(fake, 7, "[1 2; 3 4]");
    // The flag marks the array as logical. Its stored 0, 2 and NaN come back as false, true, true,
    // so NaN counts as true.
    const Value l = device(fake, 8, "[0 2 NaN]", true);
    const Value s = device(fake, 9, "[0.1 2]", false, ProviderPrecision::F32);
    EXPECT_EQ(*call("gather", {d}), value_of("[1 2; 3 4]"));
    EXPECT_EQ(*call("gather", {l}), value_of("[false true true]"));
    const Value single = *call("gather", {s});
    EXPECT_EQ(single.as<Tensor>().dtype, NumericDType::F32);
    // 0.1 has no exact binary form, so the value rounded to single precision differs from the
    // double 0.1; the expected number goes through float for that reason.
    EXPECT_EQ(single.as<Tensor>().data[0], static_cast<double>(static_cast<float>(0.1)));
    // Inside containers, with several outputs.
    const Value cell(*make_cell_array_handles_2d({d, Value(1.0)}, 1, 2));
    // The device array inside the cell is replaced by its host copy while the number beside it
    // stays, and each of the two inputs fills one output.
    EXPECT_EQ(*call("gather", {cell, l}, 2),
              Value(OutputList{{value_of("{[1 2; 3 4], 1}"), value_of("[false true true]")}}));
    // Still valid device arrays with their marks: gathered again, nothing freed.
    EXPECT_EQ(*call("gather", {d}), value_of("[1 2; 3 4]"));
    // An empty call record means that no release, upload or kernel was logged for any of the
    // gathers above.
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(marks_of(l), "logical");
    EXPECT_EQ(marks_of(s), "single");
}

TEST(Gather, DownloadFailuresStopAtTheFirst) {
    ThreadFakeProvider fake;
    const Value a = device(fake, 7, "[1]");
    const Value b = device(fake, 8, "[2]");
    const Value c = device(fake, 9, "[3]");
    // The second download is the one to fail: a succeeds, b fails, and c is not reached. The
    // stated count of 0 does not suppress the error.
    fake.fail_on["download"] = 2;
    EXPECT_EQ(failure_of(call("gather", {a, b, c}, 0)), (Failure{"gather: download failed", "Marvex:gather:DownloadFailed"}));
    // The failure leaves nothing behind that blocks a later gather.
    EXPECT_EQ(*call("gather", {c}), value_of("[3]"));
    // The value a still names a device array, but with no provider there is nothing to download it
    // through.
    set_thread_accel_provider(nullptr);
    EXPECT_EQ(failure_of(call("gather", {a})),
              (Failure{"gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::gpu
