/*
 * Checks that gathering turns device array handles into host values, alone or inside containers,
 * and reports failures with a fixed message and identifier. The fixture's cases put data into a
 * fake provider through upload, mark the handle where a logical or single-precision result is
 * wanted, gather it and compare with a host value. Marks go on before the gather because they
 * choose the result's type.
 */
#include <gtest/gtest.h>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/nested_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime {
namespace {

using namespace marvex_builtins;

class GatherTest : public ::testing::Test {
protected:
    GpuTensorHandle upload(uint64_t id, HostTensor t) {
        // The shape is copied out first: t is moved from in the call below, whose arguments may be
        // evaluated in any order.
        Shape shape = t.shape;
        return provider.upload(id, std::move(t), std::move(shape));
    }
    testing::ThreadFakeProvider provider;
};

TEST_F(GatherTest, DeviceArraysBecomeHostArrays) {
    GpuTensorHandle real = upload(100, {{1, 2, 3, 4}, {2, 2}, false});
    auto t = gather_if_needed(Value(real));
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, Value(*make_tensor({1, 2, 3, 4}, {2, 2})));

    // Under the logical mark a nonzero value becomes 1, NaN included, so 0, 2, NaN must come back
    // as 0, 1, 1.
    GpuTensorHandle logical = upload(101, {{0, 2, std::nan("")}, {3}, false});
    set_handle_logical(logical, true);
    EXPECT_EQ(*gather_if_needed(Value(logical)), Value(*make_logical_array({0, 1, 1}, {3})));
    set_handle_logical(logical, false);

    // 0.1 has no exact binary form, so narrowing to F32 changes it: the expected double is about
    // 0.10000000149.
    GpuTensorHandle single = upload(102, {{0.1}, {1, 1}, false});
    set_handle_precision(single, ProviderPrecision::F32);
    Value gathered = gather_if_needed(Value(single)).value();
    const Tensor& s = gathered.as<Tensor>();
    EXPECT_EQ(s.dtype, NumericDType::F32);
    EXPECT_EQ(s.data[0], static_cast<double>(0.1f));

    // Complex data is interleaved: four numbers with shape {2} are the two elements 1+2i and 3+4i.
    GpuTensorHandle complex = upload(103, {{1, 2, 3, 4}, {2}, true});
    EXPECT_EQ(*gather_if_needed(Value(complex)), Value(*make_complex_tensor({{1, 2}, {3, 4}}, {2})));
}

TEST_F(GatherTest, NestedDeviceArraysAreGathered) {
    GpuTensorHandle h = upload(110, {{7}, {1, 1}, false});
    StructValue s;
    s.insert("x", Value(h));
    // The same handle sits directly in the cell, in a struct field and in an output list, so each
    // of these containers has to be walked.
    Value cell(*make_cell_array_handles_2d({Value(h), Value(s), Value(OutputList{{Value(h)}})}, 1, 3));
    auto g = gather_if_needed(cell);
    ASSERT_TRUE(g);
    const CellArray& out = g->as<CellArray>();
    const Value seven(*make_tensor({7}, {1, 1}));
    EXPECT_EQ(*out.get(0, 0), seven);
    EXPECT_EQ(*out.get(0, 1)->as<StructValue>().fields.find("x"), seven);
    EXPECT_EQ(out.get(0, 2)->as<OutputList>().values[0], seven);
    // The gathered cell is new, its elements on the collected heap.
    EXPECT_FALSE(out.data[0].same_target(cell.as<CellArray>().data[0]));
    EXPECT_NE(out.data[0].box()->owner, nullptr);
}

TEST_F(GatherTest, Failures) {
    auto missing = gather_if_needed(Value(GpuTensorHandle{{1}, 0, 999}));
    EXPECT_EQ(missing.error().message, "gather: unknown buffer 999");
    EXPECT_EQ(missing.error().identifier, "Marvex:gather:DownloadFailed");

    // Shape [2, 2] needs 4 values and gets 3. The upload accepts this, and the mismatch shows up
    // only when gathering.
    GpuTensorHandle bad_shape = upload(120, {{1, 2, 3}, {2, 2}, false});
    auto shape = gather_if_needed(Value(bad_shape));
    EXPECT_EQ(shape.error().message, "gather: Tensor data length 3 doesn't match shape [2, 2] (4 elements)");
    EXPECT_EQ(shape.error().identifier, "Marvex:gather:TensorShapeError");

    // Buffer 1 was not uploaded either, but the missing provider is what gets reported.
    set_thread_accel_provider(nullptr);
    auto none = gather_if_needed(Value(GpuTensorHandle{{1}, 0, 1}));
    EXPECT_EQ(none.error().message, "gather: no acceleration provider registered");
    EXPECT_EQ(none.error().identifier, "Marvex:gather:ProviderUnavailable");
    // Values without device arrays are copied unchanged.
    EXPECT_EQ(*gather_if_needed(Value::from_str("x")), Value::from_str("x"));
}

TEST_F(GatherTest, ValuesNestedToAnyDepth) {
    using marvex_builtins::testing::innermost;
    using marvex_builtins::testing::nested;
    GpuTensorHandle h = upload(140, {{7}, {1, 1}, false});
    const Value deep = nested(100000, "csolf", Value(h));
    auto g = gather_if_needed(deep);
    ASSERT_TRUE(g);
    EXPECT_EQ(innermost(*g), Value(*make_tensor({7}, {1, 1})));
    EXPECT_TRUE(innermost(deep).is<GpuTensorHandle>());  // the input is left as it was

    // A failure at the innermost level must come back as the error of the whole value.
    set_thread_accel_provider(nullptr);
    auto none = gather_if_needed(deep);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().identifier, "Marvex:gather:ProviderUnavailable");
}

TEST_F(GatherTest, GatherToHost) {
    GpuTensorHandle logical = upload(130, {{1, 0}, {2}, false});
    set_handle_logical(logical, true);
    auto t = builtins::common::gather_to_host(logical);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->data.vec(), (std::vector<double>{1, 0}));
    set_handle_logical(logical, false);
    // Two numbers with the complex flag are one element, 1+2i, which this helper refuses, while
    // gather_if_needed accepts complex handles.
    GpuTensorHandle complex = upload(131, {{1, 2}, {1}, true});
    EXPECT_EQ(builtins::common::gather_to_host(complex).error().message,
              "gather: unexpected value kind ComplexTensor(ComplexTensor { data: [(1.0, 2.0)], shape: [1], rows: 1, "
              "cols: 1 })");
}

TEST(GcCellTest, MakeGcCellValue) {
    auto cell = make_gc_cell_value({Value(1.0), Value(2.0)}, {1, 2});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->as<CellArray>().get(0, 1)->as<double>(), 2.0);
    // The error here is the text itself, without a message field or an identifier.
    EXPECT_EQ(make_gc_cell_value({Value(1.0)}, {1, 2}).error(),
              "Cell creation error: Cell data length 1 doesn't match shape [1, 2] (2 elements)");
}

}  // namespace
}  // namespace marvex_runtime
