// The reordering operations called directly: odd and even mentions, dimensions beyond the rank,
// every element kind, char matrices, the device route and the messages under the caller's name.
#include "marvex/marvex-runtime/builtins/array/shape/flip_ops.hpp"

#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

namespace sh = builtins::array::shape;

// Holds 1, 2, 3, ... in column-major order, so each value in an expected list is the 1-based
// position its element came from.
Tensor counted(Shape shape) {
    return counting(std::move(shape)).as<Tensor>();
}

TEST(FlipOpsTest, TensorReorderings) {
    struct Case {
        Shape shape;
        std::vector<uint64_t> dims;
        std::vector<double> expected;
    };
    // Two cases worth tracing: [2, 3, 2] along 2 forms a kept run of 2, a reversed group of 3 with
    // stride 2 and a kept group of 2 with stride 6. The source offset starts at (3 - 1) * 2 = 4,
    // giving 5, 6, then drops to 2 and 0; the wrap adds 4 and the next group 6, so the second page
    // starts at offset 10 with 11, 12. In [2, 1, 3] along 1 and 3 the extent 1 is skipped, so both
    // flips merge into one reversed run of 6.
    const std::vector<Case> cases = {
        {{2, 3}, {1}, {2, 1, 4, 3, 6, 5}},
        {{2, 3}, {2}, {5, 6, 3, 4, 1, 2}},
        {{2, 3}, {1, 2}, {6, 5, 4, 3, 2, 1}},
        {{2, 3}, {1, 1}, {1, 2, 3, 4, 5, 6}},
        {{2, 3}, {1, 2, 1}, {5, 6, 3, 4, 1, 2}},
        {{2, 3}, {5}, {1, 2, 3, 4, 5, 6}},
        {{2, 2, 2}, {3}, {5, 6, 7, 8, 1, 2, 3, 4}},
        {{2, 2, 2}, {1, 3}, {6, 5, 8, 7, 2, 1, 4, 3}},
        {{2, 1, 3}, {1, 3}, {6, 5, 4, 3, 2, 1}},
        {{2, 3, 2}, {2}, {5, 6, 3, 4, 1, 2, 11, 12, 9, 10, 7, 8}},
        {{4}, {2}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        auto r = sh::flip_tensor("flip", counted(c.shape), c.dims);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->shape, c.shape);
        EXPECT_EQ(r->data.vec(), c.expected) << debug_shape(c.shape) << " dims " << c.dims.size();
    }
    // A [4] shape is one dimension: flipping it reverses.
    EXPECT_EQ(sh::flip_tensor("flip", counted({4}), std::vector<uint64_t>{1})->data.vec(),
              (std::vector<double>{4, 3, 2, 1}));
}

TEST(FlipOpsTest, ClassesEmptiesAndErrors) {
    Tensor single = tensor({1, 3}, {1, 2, 3}, NumericDType::F32).as<Tensor>();
    // An empty list returns the record before any rebuild, so the single class survives.
    EXPECT_EQ(sh::flip_tensor("flip", single, std::vector<uint64_t>{})->dtype, NumericDType::F32);
    // A real flip rebuilds the tensor through make_tensor, and the result has the class double.
    EXPECT_EQ(sh::flip_tensor("flip", single, std::vector<uint64_t>{2})->dtype, NumericDType::F64);
    // The early return for empty data comes before the dimension check, so even a listed 0 passes
    // here.
    EXPECT_EQ(sh::flip_tensor("flip", counted({0, 3}), std::vector<uint64_t>{0})->shape, (Shape{0, 3}));
    // The 0 comes second to show that a valid first entry does not end the check.
    const std::vector<uint64_t> zero = {2, 0};
    auto bad = sh::flip_tensor("fliplr", counted({2, 2}), zero);
    EXPECT_EQ(bad.error().message, "fliplr: dimension indices must be >= 1");
    EXPECT_EQ(bad.error().context.builtin, "fliplr");
    Tensor wrong = counted({2, 2});
    // Extents of 3 and 2 ask for 6 elements while the data still holds 4.
    wrong.shape = {3, 2};
    EXPECT_EQ(sh::flip_tensor("flip", wrong, std::vector<uint64_t>{1}).error().message,
              "flip: shape does not match data length");
    // Char arrays have their own loop over the dimensions, and their message says "dimension"
    // without "indices".
    EXPECT_EQ(sh::flip_char_array("fliplr", chars("ab").as<CharArray>(), zero).error().message,
              "fliplr: dimension must be >= 1");
}

TEST(FlipOpsTest, OtherKinds) {
    const std::vector<uint64_t> one = {1}, two = {2}, both = {1, 2}, three = {3};
    EXPECT_EQ(
        Value(*sh::flip_complex_tensor("flip", complex_tensor({1, 2}, {{1, 1}, {2, 2}}).as<ComplexTensor>(), two)),
        complex_tensor({1, 2}, {{2, 2}, {1, 1}}));
    EXPECT_EQ(Value(*sh::flip_logical_array("flip", logical({2, 1}, {1, 0}).as<LogicalArray>(), one)),
              logical({2, 1}, {0, 1}));
    EXPECT_EQ(Value(*sh::flip_string_array("flip", strings({1, 3}, {"a", "b", "c"}).as<StringArray>(), two)),
              strings({1, 3}, {"c", "b", "a"}));
    // Char data is laid out row by row, so this block has the rows abc and def. Flipping dimension
    // 1 swaps whole rows, and flipping dimension 2 reverses inside each row.
    const CharArray m = char_block(2, 3, U"abcdef").as<CharArray>();
    EXPECT_EQ(Value(*sh::flip_char_array("flip", m, one)), char_block(2, 3, U"defabc"));
    EXPECT_EQ(Value(*sh::flip_char_array("flip", m, two)), char_block(2, 3, U"cbafed"));
    EXPECT_EQ(Value(*sh::flip_char_array("flip", m, both)), char_block(2, 3, U"fedcba"));
    EXPECT_EQ(Value(*sh::flip_char_array("flip", m, three)), Value(m));
}

TEST(FlipOpsTest, DeviceRoute) {
    const std::vector<uint64_t> one = {1}, none = {};
    {
        ThreadFakeProvider fake;
        const GpuTensorHandle h = fake.upload(1, {{1, 2, 3, 4}, {2, 2}}, {2, 2});
        auto r = sh::flip_gpu_tensor("flip", h, one);
        ASSERT_TRUE(r && r->is<GpuTensorHandle>());
        EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 1, 4, 3}));
        // The log entry carries the 0-based axis: dimension 1 arrives as 0.
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"flip #1 0"}));
        fake.calls.clear();
        // From here the hook fails, so the next call must give the same elements through the host.
        fake.fail_on["flip"] = 0;
        r = sh::flip_gpu_tensor("flipud", h, one);
        ASSERT_TRUE(r && r->is<GpuTensorHandle>());
        EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{2, 1, 4, 3}));
        // The failed hook call is logged before the upload of the host result, which proves the
        // order of the two routes.
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"flip #1 0", "upload [2, 2]"}));
        fake.fail_on["upload"] = 0;
        // Both the hook and the upload now fail; the upload's error is the one reported, under the
        // caller's name.
        EXPECT_EQ(sh::flip_gpu_tensor("flipud", h, one).error().message, "flipud: upload failed");
        // With both still failing, success here shows that an empty list returns the handle
        // without asking the provider.
        EXPECT_EQ(*sh::flip_gpu_tensor("flip", h, none), Value(h));
        EXPECT_EQ(sh::flip_gpu_tensor("flip", h, std::vector<uint64_t>{0}).error().message,
                  "flip: dimension indices must be >= 1");
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
