// gpuInfo and gpuDevice by name: the summary text and the information struct of the fake
// provider's device, device indices and reset requests, with and without a provider.
#include "marvex/marvex-runtime/builtins/acceleration/gpu/gpu_test_support.hpp"

namespace marvex_runtime::testing::gpu {
namespace {

TEST(GpuInfo, SummaryOfTheActiveDevice) {
    // A missing provider is not an error for gpuInfo: it answers with a fixed text, where
    // gpuDevice fails.
    EXPECT_EQ(*call("gpuInfo", {}), str("GPU[no provider]"));
    // No provider is registered yet, so these calls show that surplus arguments are refused before
    // the summary is formed.
    EXPECT_EQ(failure_of(call("gpuInfo", {Value(1.0)})), (Failure{"expected 0 args, got 1", std::nullopt}));
    EXPECT_EQ(failure_of(call("gpuInfo", values_of("1, 2, 3"))), (Failure{"expected 0 args, got 3", std::nullopt}));
    ThreadFakeProvider fake;
    fake.info = {0, "Device A", "Vendor B", "C", 1024};
    // The index is the device id plus one, so id 0 is shown as index 1.
    EXPECT_EQ(*call("gpuInfo", {}), str("GPU[device_id=0, index=1, name='Device A', vendor='Vendor B', backend='C', "
                                        "memory_bytes=1024, precision='double', supports_double=true]"));
    // The largest 32-bit id has no successor: the index stays at 4294967295 instead of wrapping to
    // 0. The quote in the name is doubled in the summary, and the two values that are not reported
    // leave no field behind.
    fake.info = {4294967295u, "it's", "V", std::nullopt, std::nullopt};
    // Single precision changes two fields together: precision reads 'single' and supports_double
    // becomes false.
    fake.native_precision = ProviderPrecision::F32;
    EXPECT_EQ(*call("gpuInfo", {}), str("GPU[device_id=4294967295, index=4294967295, name='it''s', vendor='V', "
                                        "precision='single', supports_double=false]"));
}

constexpr const char* kInvalidIndex = "Marvex:gpuDevice:InvalidIndex";
constexpr const char* kReset = "Marvex:gpuDevice:ResetNotSupported";
constexpr const char* kUnsupported = "Marvex:gpuDevice:UnsupportedArgument";

// Refused whether or not a provider is registered.
constexpr FailureRow kSelectors[] = {
    {"two inputs", "1, 2", "gpuDevice: too many input arguments", "Marvex:gpuDevice:TooManyInputs"},
    {"reset", "'reset'", "gpuDevice: reset is not supported by the active provider", kReset},
    {"RESET with blanks", "' RESET '", "gpuDevice: reset is not supported by the active provider", kReset},
    {"empty", "[]", "gpuDevice: reset is not supported by the active provider", kReset},
    {"empty logical", "logical(zeros(0, 0))", "gpuDevice: reset is not supported by the active provider", kReset},
    {"resets", "'resets'", "gpuDevice: unsupported input argument", kUnsupported},
    {"cpu", "\"cpu\"", "gpuDevice: unsupported input argument", kUnsupported},
    {"complex", "1+1i", "gpuDevice: unsupported input argument", kUnsupported},
    {"cell", "{1}", "gpuDevice: unsupported input argument", kUnsupported},
    {"string array", "[\"a\" \"b\"]", "gpuDevice: unsupported input argument", kUnsupported},
    {"char matrix", "['ab'; 'cd']", "gpuDevice: unsupported input argument", kUnsupported},
    {"zero", "0", "gpuDevice: device index must be a positive integer", kInvalidIndex},
    {"negative", "-1", "gpuDevice: device index must be a positive integer", kInvalidIndex},
    {"fraction", "2.5", "gpuDevice: device index must be a positive integer", kInvalidIndex},
    {"NaN", "NaN", "gpuDevice: device index must be a positive integer", kInvalidIndex},
    {"Inf", "Inf", "gpuDevice: device index must be a positive integer", kInvalidIndex},
    {"2^32", "4294967296", "gpuDevice: device index must be a positive integer", kInvalidIndex},
    {"false", "false", "gpuDevice: device index must be a positive integer", kInvalidIndex},
    {"two elements", "[1 2]", "gpuDevice: device index must be a positive integer", kInvalidIndex},
    {"int8 zero", "int8(0)", "gpuDevice: device index must be a positive integer", kInvalidIndex},
};

// Selectors fall into three groups. 'reset', in any case and with blanks around it, and an empty
// value both count as a reset request, while 'resets' is plain unsupported text. A number or
// logical that is not one whole value from 1 up to 4294967295 is an invalid index, so 2^32 is
// refused there.
TEST(GpuDevice, SelectorsAreCheckedBeforeTheProvider) {
    expect_failures("gpuDevice", kSelectors);
    // The same table runs again with a device present, so the provider can't change which error a
    // bad selector gets.
    ThreadFakeProvider fake;
    expect_failures("gpuDevice", kSelectors);
}

TEST(GpuDevice, InformationStructOfTheActiveDevice) {
    // Index 1 passes the selector check, so with no provider it ends in the same error as a call
    // without arguments.
    const Failure none{"gpuDevice: no acceleration provider registered", "Marvex:gpuDevice:NoProvider"};
    EXPECT_EQ(failure_of(call("gpuDevice", {})), none);
    EXPECT_EQ(failure_of(call("gpuDevice", {Value(1.0)})), none);
    ThreadFakeProvider fake;
    // The backend is not reported here, so the field list expected below goes from vendor straight
    // to memory_bytes.
    fake.info = {0, "Device A", "Vendor B", std::nullopt, 1024};
    const Value info = *call("gpuDevice", {});
    std::string fields;
    // Joining the fields in iteration order pins their order along with the values. The debug text
    // also tells the number classes apart: the id and index are 32-bit unsigned, memory_bytes
    // 64-bit.
    for (const auto& [name, value] : info.as<StructValue>().fields) fields += name + "=" + value.fmt_debug() + " ";
    EXPECT_EQ(fields, "device_id=" + Value(IntValue::u32(0)).fmt_debug() + " index=" + Value(IntValue::u32(1)).fmt_debug() +
                          " name=String(\"Device A\") vendor=String(\"Vendor B\") memory_bytes=" +
                          Value(IntValue::u64(1024)).fmt_debug() + " precision=String(\"double\") supports_double=Bool(true) ");
    // All of these select device 1. 1.0000000005 is close enough to a whole number to be accepted,
    // unlike 2.5 in the refused table.
    for (const char* selector : {"1", "1.0000000005", "true", "int8(1)", "[1]", "uint64(1)"})
        EXPECT_EQ(*call("gpuDevice", values_of(selector)), info) << selector;
    // 2 is a well-formed index, but the only device has id 0 and so index 1; the error is
    // therefore DeviceNotAvailable, not InvalidIndex.
    EXPECT_EQ(failure_of(call("gpuDevice", {Value(2.0)})),
              (Failure{"gpuDevice: GPU device with index 2 not available", "Marvex:gpuDevice:DeviceNotAvailable"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::gpu
