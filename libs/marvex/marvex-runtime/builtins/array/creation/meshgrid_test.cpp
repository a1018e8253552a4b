// meshgrid by name: one, two and three axes with their output counts, regular grid matrices as
// axes, 'like' prototypes, complex axes, errors, and the device routes.
#include <cmath>
#include <complex>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::meshgrid_test {
namespace {

Failure mesh_error(std::string message) {
    return {std::move(message), std::nullopt};
}
// With an output count, call gives a list, even for one or zero outputs; without a count it gives
// the bare first grid.
Value list(std::vector<Value> values) {
    return Value(OutputList{std::move(values)});
}
Value complex_tensor(Shape shape, std::vector<std::complex<double>> data) {
    return Value(make_complex_tensor(std::move(data), std::move(shape)).value());
}

// Data is listed by column: X holds 1 down its first column, Y holds 1, 2, 3 down each.
const Value kX3 = tensor({3, 3}, {1, 1, 1, 2, 2, 2, 3, 3, 3});
const Value kY3 = tensor({3, 3}, {1, 2, 3, 1, 2, 3, 1, 2, 3});

TEST(MeshgridTest, AxesAndOutputCounts) {
    const Value r3 = row({1, 2, 3});
    // A single axis serves as both x and y, so three elements give 3-by-3 grids. The next case
    // shows that a column gives the same as a row.
    EXPECT_EQ(*call("meshgrid", {r3}, 2), list({kX3, kY3}));
    EXPECT_EQ(*call("meshgrid", {tensor({3, 1}, {1, 2, 3})}, 2), list({kX3, kY3}));
    EXPECT_EQ(*call("meshgrid", {r3}), kX3);
    EXPECT_EQ(*call("meshgrid", {r3}, 1), list({kX3}));
    EXPECT_EQ(*call("meshgrid", {r3}, 0), list({}));
    // The first axis sets the columns and the second the rows, so lengths 3 and 2 give 2-by-3.
    EXPECT_EQ(*call("meshgrid", {r3, row({10, 20})}, 2),
              list({tensor({2, 3}, {1, 1, 2, 2, 3, 3}), tensor({2, 3}, {10, 20, 10, 20, 10, 20})}));
    // One-element grids come back as plain numbers, not as 1-by-1 arrays.
    EXPECT_EQ(*call("meshgrid", {num(5)}, 2), list({num(5), num(5)}));
    EXPECT_EQ(*call("meshgrid", {num(5)}), num(5));

    // Three axes of lengths 2, 3 and 4: 3-by-2-by-4; a one-element z drops the third dimension.
    auto xyz = call("meshgrid", {row({1, 2}), row({10, 20, 30}), row({7, 8, 9, 6})}, 3);
    const std::vector<Value>& g = xyz->as<OutputList>().values;
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].as<Tensor>().shape, (Shape{3, 2, 4}));
    const Tensor& z = g[2].as<Tensor>();
    // A page has 3 * 2 = 6 elements. Index 5 ends page 0, where z is 7; index 6 starts page 1,
    // where z is 8; index 23 ends page 3, where z is 6.
    EXPECT_EQ(z.data[5], 7);
    EXPECT_EQ(z.data[6], 8);
    EXPECT_EQ(z.data[23], 6);
    // Element (l, i, j) sits at l + 3 * i + 6 * j, so (1, 1, 0) is index 4 and (1, 1, 3) is 1 + 3
    // + 18 = 22.
    EXPECT_EQ(g[1].as<Tensor>().data[4], 20);  // element (1, 1, 0)
    EXPECT_EQ(g[0].as<Tensor>().data[22], 2);  // element (1, 1, 3)
    auto flat = call("meshgrid", {row({1, 2}), row({10, 20, 30}), num(4)}, 3);
    EXPECT_EQ(flat->as<OutputList>().values[2], filled({3, 2}, 4));
    // Unlike a one-element z, an empty one keeps the third dimension, with size 0.
    auto empty_z = call("meshgrid", {row({1, 2}), row({10, 20, 30}), tensor({1, 0}, {})}, 3);
    EXPECT_EQ(empty_z->as<OutputList>().values[0], tensor({3, 2, 0}, {}));
    // The empty x gives zero columns, while y still gives three rows.
    EXPECT_EQ(*call("meshgrid", {tensor({1, 0}, {}), r3}, 2), list({tensor({3, 0}, {}), tensor({3, 0}, {})}));

    // Other numeric kinds as axes.
    EXPECT_EQ(*call("meshgrid", {Value(IntValue::u64(UINT64_MAX))}), num(9223372036854775807.0));
    // A scalar true is a y axis of one element, so both grids have one row; Y repeats its 1 in
    // both columns.
    EXPECT_EQ(*call("meshgrid", {logical({1, 2}, {1, 0}), Value(true)}, 2), list({row({1, 0}), row({1, 1})}));
    // Leading dimensions of one do not matter: 1-by-1-by-3 is still a vector.
    EXPECT_EQ(*call("meshgrid", {tensor({1, 1, 3}, {1, 2, 3})}), kX3);
}

// Each row breaks the vector rule in its own way: unequal rows for x, three dimensions with two
// longer than one, NaN compared with itself, and unequal columns for y. The position in the
// message is that of the offending argument.
constexpr FailureRow kRegularGridMatricesAsAxesFailures[] = {
    {"[1 2; 3 4]", "[1 2; 3 4]", "meshgrid: input argument 1 must be a vector (1xN or Nx1), got shape [2, 2]"},
    {"1-by-3-by-4", "ones(1, 3, 4)", "meshgrid: input argument 1 must be a vector (1xN or Nx1), got shape [1, 3, 4]"},
    {"a NaN never repeats", "[NaN 1; NaN 1]",
     "meshgrid: input argument 1 must be a vector (1xN or Nx1), got shape [2, 2]"},
    {"y columns must agree", "[1], [5 5; 6 7]",
     "meshgrid: input argument 2 must be a vector (1xN or Nx1), got shape [2, 2]"},
};

TEST(MeshgridTest, RegularGridMatricesAsAxes) {
    // The matrix reduces to x = 1, 2, 3. With no y given, the result is 3-by-3 and does not keep
    // the two rows of the input.
    EXPECT_EQ(*call("meshgrid", {tensor({2, 3}, {1, 1, 2, 2, 3, 3})}), tensor({3, 3}, {1, 1, 1, 2, 2, 2, 3, 3, 3}));
    // The second argument is reduced by columns instead, to y = 5, 6, so a grid from an earlier
    // call can be passed back in.
    EXPECT_EQ(*call("meshgrid", {row({1, 2}), tensor({2, 2}, {5, 6, 5, 6})}, 2),
              list({tensor({2, 2}, {1, 1, 2, 2}), tensor({2, 2}, {5, 6, 5, 6})}));
    expect_failures("meshgrid", kRegularGridMatricesAsAxesFailures);
}

// The int8 and logical prototypes are expected to leave the grid values unchanged.
constexpr ValueRow kPrototypesAndComplexAxesValues[] = {
    {"meshgrid", "1+2i", "1+2i"},
    {"meshgrid", "[1 2 3], 'like', int8(1)", "[1 2 3; 1 2 3; 1 2 3]"},
    {"meshgrid", R"([1 2 3], "like", true)", "[1 2 3; 1 2 3; 1 2 3]"},
};

TEST(MeshgridTest, PrototypesAndComplexAxes) {
    const Value r3 = row({1, 2, 3});
    // The keyword is matched in upper case too. A complex prototype makes the output complex
    // although the axis is real, so the imaginary parts are filled with zeros.
    auto like_complex = call("meshgrid", {r3, str("LIKE"), Value::complex(0, 1)});
    ASSERT_TRUE(like_complex && like_complex->is<ComplexTensor>());
    for (const auto& z : like_complex->as<ComplexTensor>().data) EXPECT_EQ(z.imag(), 0);
    // A complex axis outweighs a real prototype: the output stays complex. Y repeats the same axis
    // down its columns, without conjugation.
    auto complex_axis = call("meshgrid", {complex_tensor({1, 2}, {{1, 2}, {3, 0}}), str("like"), num(1)}, 2);
    EXPECT_EQ(complex_axis->as<OutputList>().values[0], complex_tensor({2, 2}, {{1, 2}, {1, 2}, {3, 0}, {3, 0}}));
    EXPECT_EQ(complex_axis->as<OutputList>().values[1], complex_tensor({2, 2}, {{1, 2}, {3, 0}, {1, 2}, {3, 0}}));
    expect_named_values(kPrototypesAndComplexAxesValues);
    // A complex tensor whose only non-real part is NaN is a real axis that cannot be made real.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN does not mark the axis as complex, so a real output is chosen; the kept imaginary
    // part then raises the conversion error.
    EXPECT_EQ(failure_of(call("meshgrid", {complex_tensor({1, 2}, {{1, nan}, {2, 0}})})),
              mesh_error("meshgrid: cannot represent complex values in a real output"));
    // The same NaN in a scalar does mark the axis as complex, so the call succeeds and returns a
    // complex scalar.
    EXPECT_TRUE(call("meshgrid", {Value::complex(1, nan)})->is<std::complex<double>>());
}

// Several expected texts are more specific than the rows of the error table, for example by
// quoting the option in lower case. The row with four axes and "x" fixes the order of the checks:
// the unknown option is reported before the axis count.
constexpr FailureRow kArgumentErrorsFailures[] = {
    {"no axis", "", "meshgrid: at least one input vector is required"},
    {"four axes", "1, 2, 3, 4", "meshgrid: expected at most three input vectors"},
    {"like first", R"("like", 1)", "meshgrid: 'like' must follow at least one input vector"},
    {"like last", R"([1 2 3], "like")", "meshgrid: expected prototype after 'like'"},
    {"after the prototype", R"([1 2 3], "like", 1, 2)", "meshgrid: 'like' must be the final argument"},
    {"unknown option", R"([1 2 3], "Foo")", "meshgrid: unrecognised option 'foo'"},
    {"option before the count", R"(1, 2, 3, 4, "x")", "meshgrid: unrecognised option 'x'"},
    {"cell axis", "{1, 2}", "meshgrid: input argument 1 must be numeric, got $({1, 2})"},
    {"two-row char axis", "['ab'; 'cd']", "meshgrid: input argument 1 must be numeric, got $(['ab'; 'cd'])"},
    {"text prototype", R"([1 2 3], "like", "abc")", "meshgrid: prototypes must be numeric or gpuArray values"},
    {"cell prototype", R"([1 2 3], "like", {1, 2})", "meshgrid: prototypes must be numeric arrays"},
};

TEST(MeshgridTest, ArgumentErrors) {
    const Value r3 = row({1, 2, 3});
    expect_failures("meshgrid", kArgumentErrorsFailures);
    // One axis stands for x and y, so asking for a third output gives the same message as with two
    // axes.
    EXPECT_EQ(failure_of(call("meshgrid", {r3}, 3)),
              mesh_error("meshgrid with two inputs supports at most two outputs"));
    EXPECT_EQ(failure_of(call("meshgrid", {r3, r3}, 3)),
              mesh_error("meshgrid with two inputs supports at most two outputs"));
    EXPECT_EQ(failure_of(call("meshgrid", {r3, r3, r3}, 4)), mesh_error("meshgrid supports at most three outputs"));
    EXPECT_EQ(builtin_of(call("meshgrid", {r3}, 3)), "meshgrid");
}

TEST(MeshgridTest, DeviceRoutes) {
    ThreadFakeProvider provider;
    // Device axes tiled on the device.
    const Value gx(provider.upload(1, {{1, 2, 3}, {1, 3}, false}, {1, 3}));
    // x is a row and y a column here, so the reshapes bring both orientations to the layout that
    // the tilings expect.
    const Value gy(provider.upload(2, {{10, 20}, {2, 1}, false}, {2, 1}));
    auto grids = call("meshgrid", {gx, gy}, 2);
    const std::vector<Value>& g = grids->as<OutputList>().values;
    ASSERT_TRUE(g[0].is<GpuTensorHandle>() && g[1].is<GpuTensorHandle>());
    EXPECT_EQ(provider.buffers.at(g[1].as<GpuTensorHandle>().buffer_id).data,
              (std::vector<double>{10, 20, 10, 20, 10, 20}));
    // Handles made by the steps count from #1000: the reshapes are #1000 and #1001, the tilings
    // #1002 and #1003. The two reshapes are released after the last tiling has read them.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"reshape #1 [1, 3]", "reshape #2 [2, 1]", "repmat #1000 [2, 1]",
                                                        "repmat #1001 [1, 3]", "free #1000", "free #1001"}));
    // Three device axes: reshapes to three dimensions before tiling.
    const Value gz(provider.upload(3, {{7, 8}, {1, 2}, false}, {1, 2}));
    provider.calls.clear();
    auto three = call("meshgrid", {gx, gy, gz}, 3);
    const std::vector<Value>& g3 = three->as<OutputList>().values;
    ASSERT_EQ(g3.size(), 3u);
    const HostTensor& z3 = provider.buffers.at(g3[2].as<GpuTensorHandle>().buffer_id);
    EXPECT_EQ(z3.shape, (Shape{2, 3, 2}));
    // With two rows and three columns a page has six elements, so z = 7, 8 gives six 7s and then
    // six 8s.
    EXPECT_EQ(z3.data, (std::vector<double>{7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8}));
    EXPECT_EQ(provider.calls.size(), 9u + 6u);  // nine steps, six intermediates released
    // The first call used #1000 to #1003, so these nine steps make #1004 to #1012. The last one
    // tiles #1011, the three-dimensional reshape of z, over 2 rows and 3 columns.
    EXPECT_EQ(provider.calls[8], "repmat #1011 [2, 3, 1]");

    // Grids that are not returned are released.
    const size_t held = provider.buffers.size();
    // Without an output count only X is returned, so Y must be released and the provider gains a
    // single buffer.
    EXPECT_TRUE(call("meshgrid", {gx, gy})->is<GpuTensorHandle>());
    EXPECT_EQ(provider.buffers.size(), held + 1);
    // A failing step ends the call with its message.
    provider.calls.clear();
    // The first tiling, for X, works and the second, for Y, fails, so the message names the step
    // that broke.
    provider.fail_on["repmat"] = 2;
    EXPECT_EQ(failure_of(call("meshgrid", {gx, gy}, 2)), mesh_error("meshgrid: repmat Y failed: repmat failed"));
    // A host prototype brings device axes back to the host.
    provider.fail_on.clear();
    EXPECT_EQ(*call("meshgrid", {gx, gy, str("like"), num(0)}, 2),
              list({tensor({2, 3}, {1, 1, 2, 2, 3, 3}), tensor({2, 3}, {10, 20, 10, 20, 10, 20})}));

    // Long host axes go up one upload per returned grid; a device prototype sends short ones.
    provider.calls.clear();
    std::vector<double> long_axis(2048, 1.0);
    // Only one output is requested, so one upload is expected although Y could be built as well.
    auto up = call("meshgrid", {row(long_axis), num(1)}, 1);
    EXPECT_TRUE(up->as<OutputList>().values[0].is<GpuTensorHandle>());
    // 2047 elements stay on the host while 2048 go up, which fixes the boundary for automatic
    // upload.
    EXPECT_TRUE(call("meshgrid", {row(std::vector<double>(2047, 1.0)), num(1)})->is<Tensor>());
    EXPECT_TRUE(call("meshgrid", {num(1), str("like"), gx})->is<GpuTensorHandle>());
    // The second upload is the one-element grid asked for by the device prototype: it goes up as a
    // 1-by-1 array instead of collapsing to a number.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"upload [1, 2048]", "upload [1, 1]"}));
    // A failed upload and complex device output stay on the host.
    provider.fail_on["upload"] = 0;
    // After the failed upload the one-element grid falls back to a plain number and the call still
    // succeeds.
    EXPECT_TRUE(call("meshgrid", {num(1), str("like"), gx})->is<double>());
    EXPECT_TRUE(call("meshgrid", {Value::complex(1, 1), str("like"), gx})->is<std::complex<double>>());
}

}  // namespace
}  // namespace marvex_runtime::testing::meshgrid_test
