// gpuArray by name: argument errors before the provider check, host conversions and uploads with
// their marks, reshapes, and device inputs kept or copied without releasing their buffers.
#include "marvex/marvex-runtime/builtins/acceleration/gpu/gpu_test_support.hpp"

namespace marvex_runtime::testing::gpu {
namespace {

constexpr const char* kNoProvider = "Marvex:gpuArray:NoProvider";
constexpr const char* kSize = "Marvex:gpuArray:InvalidSizeArgument";
constexpr const char* kLike = "Marvex:gpuArray:InvalidLikePrototype";
constexpr const char* kInput = "Marvex:gpuArray:UnsupportedInputType";

// Without a provider: every argument is checked first, then the call fails for want of one.
constexpr FailureRow kWithoutProvider[] = {
    {"no input", "", "expected at least 1 args, got 0"},
    {"classes agree", "[1 2], 'single', 'float32'", "gpuArray: no acceleration provider registered", kNoProvider},
    {"trimmed class", "[1 2], ' Single '", "gpuArray: no acceleration provider registered", kNoProvider},
    {"complex input", "1+2i", "gpuArray: no acceleration provider registered", kNoProvider},
    {"class word wins", "[1 2], 'single', 'like', {}", "gpuArray: no acceleration provider registered", kNoProvider},
    {"classes conflict", "[1 2], 'single', 'double'", "gpuArray: conflicting type qualifiers supplied",
     "Marvex:gpuArray:ConflictingTypeQualifiers"},
    {"unknown word", "[1 2], 'float64'", "gpuArray: unrecognised option: unrecognised option 'float64'",
     "Marvex:gpuArray:UnknownOption"},
    {"number option", "[1 2], 'single', 5", "gpuArray: unrecognised option: unrecognised option '5'",
     "Marvex:gpuArray:UnknownOption"},
    {"cell option", "[1 2], {1}",
     "gpuArray: unexpected argument $({1}); expected a class string or the keyword 'like'",
     "Marvex:gpuArray:OptionArgument"},
    {"like at end", "[1 2], 'like'", "gpuArray: expected a prototype value after 'like'",
     "Marvex:gpuArray:LikeMissingPrototype"},
    {"second like at end", "[1 2], 'like', 1, 'like'", "gpuArray: expected a prototype value after 'like'",
     "Marvex:gpuArray:LikeMissingPrototype"},
    {"second like", "[1 2], 'like', 1, 'like', 2", "gpuArray: duplicate 'like' qualifier",
     "Marvex:gpuArray:LikeDuplicate"},
    {"distributed", "[1 2], 'Distributed'", "gpuArray: codistributed arrays are not supported yet",
     "Marvex:gpuArray:CodistributedUnsupported"},
    {"codistributed", "[1 2], 'codistributed'", "gpuArray: codistributed arrays are not supported yet",
     "Marvex:gpuArray:CodistributedUnsupported"},
    {"cell prototype", "[1 2], 'like', {}",
     "gpuArray: unsupported 'like' prototype type $({}); expected numeric or logical values", kLike},
    {"complex prototype", "[1 2], 'like', 1+2i",
     "gpuArray: complex prototypes are not supported yet; provide real-valued inputs", kLike},
    {"string prototype", "[1 2], 'like', \"a\"",
     "gpuArray: 'like' does not accept MATLAB string scalars; convert to char() first", kLike},
    {"string array prototype", "[1 2], 'like', [\"a\" \"b\"]",
     "gpuArray: 'like' does not accept string arrays; convert to char arrays first", kLike},
    {"fractional size", "[1 2], 2.5", "gpuArray: size arguments must be integers", kSize},
    {"next double after 3", "[1 2], 3.0000000000000004", "gpuArray: size arguments must be integers", kSize},
    {"negative size", "[1 2], -1", "gpuArray: size arguments must be non-negative", kSize},
    {"NaN size", "[1 2], NaN", "gpuArray: size arguments must be finite integers", kSize},
    {"negative integer size", "[1 2], int8(-1)", "gpuArray: size arguments must be non-negative integers", kSize},
    {"vector after scalar", "[1 2], 2, [3 1]", "gpuArray: size vectors cannot be combined with scalar dimensions",
     kSize},
    {"two vectors", "[1 2], [1 2], [2 1]", "gpuArray: size vectors cannot be combined with scalar dimensions", kSize},
};

// No fake provider is created here. Rows that end in the missing provider error therefore show
// that their arguments were accepted, and the other rows that argument errors come before it.
TEST(GpuArray, ArgumentsAreCheckedBeforeTheProvider) { expect_failures("gpuArray", kWithoutProvider); }

// Host inputs with the fake provider: what is uploaded, under which shape and marks.
struct UploadRow {
    // The argument list as source text, the input first, which values_of turns into values.
    const char* args;
    const char* stored;  // the numbers uploaded
    const char* shape;   // the result handle's shape
    // The word marks_of gives: "logical" hides the precision, so those rows do not test it.
    const char* marks;
};

// The shape column is the handle's shape, which takes the sizes exactly as given: 7 with the one
// size 1.0000000000000002 ends with shape [1], not [1 1]. In the int8 row 1.6 rounds to 2, -1.5 to
// -2, NaN becomes -128 and 300 stops at 127. The 'like', {} row passes because its class word
// makes the cell prototype irrelevant.
constexpr UploadRow kUploads[] = {
    {"5", "[5]", "[1 1]", "double"},
    {"true", "[1]", "[1 1]", "logical"},
    {"[true false]", "[1 0]", "[1 2]", "logical"},
    {"int8(-3)", "[-3]", "[1 1]", "double"},
    {"[1.6 -1.5 NaN 300], 'int8'", "[2 -2 -128 127]", "[1 4]", "double"},
    {"[1.6 -1.5 NaN 300], 'uint8'", "[2 0 0 255]", "[1 4]", "double"},
    {"[-Inf Inf 2.5], 'int'", "[-2147483648 2147483647 3]", "[1 3]", "double"},
    {"[0 2 -0 Inf], 'logical'", "[0 1 0 1]", "[1 4]", "logical"},
    {"[1 2], 'single', 'float32'", "[1 2]", "[1 2]", "single"},
    {"[2 3], 'like', int16(1)", "[2 3]", "[1 2]", "double"},
    {"[2.5 3], 'like', int16(1)", "[3 3]", "[1 2]", "double"},
    {"[2 3], 'like', single(1)", "[2 3]", "[1 2]", "double"},
    {"[2 3], 'like', [true false]", "[1 1]", "[1 2]", "logical"},
    {"[2 3], 'single', 'like', {}", "[2 3]", "[1 2]", "single"},
    {"['ab'; 'cd']", "[97 99 98 100]", "[2 2]", "double"},
    {"\"abc\"", "[97 98 99]", "[1 3]", "double"},
    {"[1 2 3 4 5 6], 2, 3", "[1 2 3 4 5 6]", "[2 3]", "double"},
    {"[1 2 3 4 5 6], [3 2]", "[1 2 3 4 5 6]", "[3 2]", "double"},
    {"[1 2 3 4 5 6], [2 3], 1", "[1 2 3 4 5 6]", "[2 3 1]", "double"},
    {"[1 2 3 4 5 6], []", "[1 2 3 4 5 6]", "[1 6]", "double"},
    {"7, 1.0000000000000002", "[7]", "[1]", "double"},
    {"7, uint8(1), 1, 'gpuarray'", "[7]", "[1 1]", "double"},
};

TEST(GpuArray, HostInputsAreConvertedAndUploaded) {
    for (const UploadRow& row : kUploads) {
        // A new provider for each row keeps the call count and the buffers of one row apart from
        // the next. It has to exist before the call, which looks up the current provider.
        ThreadFakeProvider fake;
        auto r = call("gpuArray", values_of(row.args));
        // Stops the whole test on a failed call, since the checks below dereference the result.
        ASSERT_TRUE(r) << row.args << ": " << r.error().message;
        EXPECT_EQ(stored(fake, *r), numbers_of(row.stored)) << row.args;
        EXPECT_EQ(r->as<GpuTensorHandle>().shape, dims_of(row.shape)) << row.args;
        EXPECT_EQ(marks_of(*r), row.marks) << row.args;
        // One recorded call means a host input goes up once, already converted, with no second
        // upload for the class or the shape.
        EXPECT_EQ(fake.calls.size(), 1u) << row.args;
    }
}

TEST(GpuArray, SingleRoundsToTheNearestSingleValue) {
    ThreadFakeProvider fake;
    auto r = call("gpuArray", values_of("[0.1 1e39 -1e39], 'single'"));
    ASSERT_TRUE(r);
    // The comparison is exact: 0.1 must come back as its nearest single value widened to double.
    // 1e39 lies beyond the single range of about 3.4e38, so it becomes infinite with its sign
    // kept.
    const std::vector<double> expected{static_cast<float>(0.1), HUGE_VAL, -HUGE_VAL};
    EXPECT_EQ(stored(fake, *r), expected);
}

TEST(GpuArray, ProviderSingleRecordsSingleForHostUploads) {
    ThreadFakeProvider fake;
    fake.native_precision = ProviderPrecision::F32;
    // No class word is given, so the target is double and the recorded precision is the provider's
    // own, here single.
    EXPECT_EQ(marks_of(*call("gpuArray", values_of("[1 2]"))), "single");
}

// Failures with a provider upload nothing.
constexpr FailureRow kUploadFailures[] = {
    {"NaN to logical", "[1 NaN], 'logical'", "gpuArray: cannot convert NaN to logical",
     "Marvex:gpuArray:ConversionFailed"},
    {"count differs", "[1 2 3 4 5 6], 4", "gpuArray: cannot reshape gpuArray of 6 elements into size [4]",
     "Marvex:gpuArray:ReshapeMismatch"},
    {"complex input", "1+2i",
     "gpuArray: complex inputs are not supported yet; split real and imaginary parts before uploading", kInput},
    {"string array", "[\"a\" \"b\"]",
     "gpuArray: string arrays are not supported yet; convert to char arrays with CHAR first", kInput},
    {"cell input", "{1}", "gpuArray: unsupported input type: unsupported input type for GPU transfer: $({1})", kInput},
};

TEST(GpuArray, FailuresWithAProviderUploadNothing) {
    ThreadFakeProvider fake;
    expect_failures("gpuArray", kUploadFailures);
    // Checked before the forced upload failure below, so that it speaks only for the rows of the
    // table.
    EXPECT_TRUE(fake.calls.empty());
    // From here on uploads fail, which tests the provider error: the provider's "upload failed"
    // appears behind the "gpuArray: " prefix.
    fake.fail_on["upload"] = 0;
    EXPECT_EQ(failure_of(call("gpuArray", {Value(1.0)})), (Failure{"gpuArray: upload failed", "Marvex:gpuArray:ProviderIO"}));
}

TEST(GpuArray, DeviceInputOfTheSameClassKeepsItsHandleAndMarks) {
    ThreadFakeProvider fake;
    // The precision defaults to double and g is not logical, so asking for 'double' below names
    // the class it already has.
    const Value g = device(fake, 7, "[1 2 3]");
    const Value l = device(fake, 8, "[1 0 1]", true);
    EXPECT_EQ(*call("gpuArray", {g}), g);
    EXPECT_EQ(*call("gpuArray", {g, str("double")}), g);
    EXPECT_EQ(*call("gpuArray", {l}), l);
    EXPECT_EQ(*call("gpuArray", {l, str("logical")}), l);
    // The reshaped result must name the buffer of g itself: only the shape in the handle changes,
    // with nothing transferred.
    EXPECT_EQ(*call("gpuArray", {g, Value(3.0), Value(1.0)}), Value(GpuTensorHandle{{3, 1}, 0, fake.buffer_id(7)}));
    // The uploads made by device are not in this list, so an empty list shows that none of the
    // calls above uploaded anything.
    EXPECT_TRUE(fake.calls.empty());
    // The results share their buffers with g and l, so the marks are read once more to show that
    // the calls did not alter them.
    EXPECT_EQ(marks_of(g), "double");
    EXPECT_EQ(marks_of(l), "logical");
    // Called directly so that the builtin's own refusal is seen; the normal call path could retry
    // on the host. Three elements cannot fill 2-by-2.
    EXPECT_EQ(failure_of(direct("gpuArray", {g, Value(2.0), Value(2.0)})),
              (Failure{"gpuArray: cannot reshape gpuArray of 3 elements into size [2, 2]",
                       "Marvex:gpuArray:ReshapeMismatch"}));
}

TEST(GpuArray, DeviceInputOfAnotherClassGetsItsOwnBufferAndStaysValid) {
    ThreadFakeProvider fake;
    const Value g = device(fake, 7, "[0.1 2.6 -3]");
    const Value l = device(fake, 8, "[1 0 1]", true);
    // g is double and single is asked for, so the data are gathered, rounded and uploaded again.
    // 0.1 and 2.6 change to their nearest single values, while -3 is exact.
    const Value s = *call("gpuArray", {g, str("single")});
    EXPECT_EQ(stored(fake, s), (std::vector<double>{static_cast<float>(0.1), static_cast<float>(2.6), -3}));
    EXPECT_EQ(marks_of(s), "single");
    // Size and class change together: 0.1 rounds to 0 and 2.6 to 3 for int8, and the new handle is
    // 3-by-1.
    const Value i = *call("gpuArray", {g, Value(3.0), Value(1.0), str("int8")});
    EXPECT_EQ(stored(fake, i), (std::vector<double>{0, 3, -3}));
    EXPECT_EQ(i.as<GpuTensorHandle>().shape, (Shape{3, 1}));
    // A logical array asked for as double: a double copy; the logical array keeps its mark.
    const Value d = *call("gpuArray", {l, str("double")});
    // A different buffer id is what lets d be double while l stays logical; with a shared buffer
    // both could not keep their marks.
    EXPECT_NE(d.as<GpuTensorHandle>().buffer_id, l.as<GpuTensorHandle>().buffer_id);
    EXPECT_EQ(marks_of(d), "double");
    EXPECT_EQ(marks_of(l), "logical");
    // A single array asked for as double, by word or by prototype.
    const Value sd = *call("gpuArray", {s, str("like"), Value(1.0)});
    // The number 1.0 as prototype stands for double, so the copy returns to the provider's
    // precision instead of keeping the single mark of s.
    EXPECT_EQ(marks_of(sd), "double");
    EXPECT_EQ(marks_of(s), "single");
    // Nothing was released: every input still downloads.
    for (const std::string& c : fake.calls) EXPECT_EQ(c.rfind("free", 0), std::string::npos) << c;
    // Two inputs made by device plus the four copies s, i, d and sd.
    EXPECT_EQ(fake.buffers.size(), 6u);
    // All four uploads show [1, 3], the int8 one included, because the buffer goes up in the
    // gathered shape and the 3-by-1 size is put on the handle afterwards.
    EXPECT_EQ(fake.calls, texts_of("upload [1, 3]; upload [1, 3]; upload [1, 3]; upload [1, 3]"));
}

TEST(GpuArray, DeviceInputFailuresLeaveEverythingInPlace) {
    ThreadFakeProvider fake;
    const Value g = device(fake, 7, "[1 NaN]");
    // The failure arises in the conversion, after the download but before the upload, so it adds
    // nothing to the recorded calls.
    EXPECT_EQ(failure_of(direct("gpuArray", {g, str("logical")})),
              (Failure{"gpuArray: cannot convert NaN to logical", "Marvex:gpuArray:ConversionFailed"}));
    // Three elements are asked for and two are there, so this is refused before the download.
    EXPECT_EQ(failure_of(direct("gpuArray", {g, Value(3.0), str("single")})),
              (Failure{"gpuArray: cannot reshape gpuArray of 2 elements into size [3]", "Marvex:gpuArray:ReshapeMismatch"}));
    fake.fail_on["download"] = 0;
    // The prefix is "gather: " because recast hands on the message of the gather step unchanged;
    // only the identifier is gpuArray's own.
    EXPECT_EQ(failure_of(direct("gpuArray", {g, str("single")})),
              (Failure{"gather: download failed", "Marvex:gpuArray:ProviderIO"}));
    // The download has to work again, or the upload failure set next would never be reached.
    fake.fail_on.clear();
    fake.fail_on["upload"] = 0;
    EXPECT_EQ(failure_of(direct("gpuArray", {g, str("single")})),
              (Failure{"gpuArray: upload failed", "Marvex:gpuArray:ProviderIO"}));
    // The single entry is the last attempt, which the fake records although it failed. The three
    // failures before it never got as far as an upload.
    EXPECT_EQ(fake.calls, texts_of("upload [1, 2]"));
    // Only the buffer of g is left, so the failed upload added none and the input was not
    // released.
    EXPECT_EQ(fake.buffers.size(), 1u);
    EXPECT_EQ(marks_of(g), "double");
}

TEST(GpuArray, DeviceInputWithoutAProvider) {
    // A handle made by hand, with no provider behind it. Returning it unchanged works because no
    // class is requested, so no provider is looked up.
    const Value g(GpuTensorHandle{{1, 2}, 0, 7});
    EXPECT_EQ(*call("gpuArray", {g}), g);
    // Another class needs a download and an upload, so here the missing provider does matter. The
    // direct call shows the builtin's own error.
    EXPECT_EQ(failure_of(direct("gpuArray", {g, str("single")})),
              (Failure{"gpuArray: no acceleration provider registered", kNoProvider}));
}

}  // namespace
}  // namespace marvex_runtime::testing::gpu
