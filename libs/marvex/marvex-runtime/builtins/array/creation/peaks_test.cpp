// peaks by name: the grid and coordinate forms, the output counts, the argument checks and the
// device routes.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure peaks_error(std::string message) {
    return {std::move(message), std::nullopt};
}

// f(0, 0) with the surface's own order of operations.
double at_origin() {
    // The middle term of the surface is zero here, which leaves two products of exp(-1), about
    // 0.98101. The exact comparisons below hold because the rounding steps are the same as in the
    // code under test.
    return std::exp(-1.0) * -0.3333333333333333 + (std::exp(-1.0) * 3);
}

TEST(PeaksTest, GridForm) {
    const Tensor z = call("peaks", {})->as<Tensor>();
    ASSERT_EQ(z.shape, (Shape{49, 49}));
    // Row 24 of column 24 is the middle of the 49-by-49 grid, where both coordinates are 24 *
    // 0.125 - 3 = 0.
    EXPECT_EQ(z.data[24 + 24 * 49], at_origin());
    EXPECT_NEAR(z.data[24 + 24 * 49], 0.98101184, 1e-8);

    EXPECT_EQ(*call("peaks", {num(0)}), tensor({0, 0}, {}));
    // The only point of a one-point grid is (3, 3), so this is also the last corner of the 3-by-3
    // table below.
    EXPECT_NEAR(call("peaks", {num(1)})->as<double>(), 4.10297e-05, 1e-9);
    EXPECT_EQ(*call("peaks", {num(1)}), *call("peaks", {Value(true)}));

    // peaks(3) row by row: y = -3, 0, 3 down, x = -3, 0, 3 across.
    const double expected[3][3] = {
        {6.6713e-05, -0.24495, -5.8642e-06}, {-0.036506, 0.98101, 0.033125}, {3.2235e-05, 0.29987, 4.1030e-05}};
    const Tensor z3 = call("peaks", {num(3)})->as<Tensor>();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The table is written by rows but the tensor is stored by columns, hence r + c * 3.
            // The tolerance is relative because the values run from about 6e-06 to 0.98, and one
            // absolute bound would be too loose for the small ones.
            EXPECT_NEAR(z3.data[r + c * 3], expected[r][c], std::fabs(expected[r][c]) * 1e-4) << r << "," << c;
        }
    }
    // 3.0000001 is within 1e-6 of 3 and must give exactly the same grid.
    EXPECT_EQ(*call("peaks", {num(3.0000001)}), Value(z3));

    auto xy = call("peaks", {num(3)}, 2);
    EXPECT_EQ(*xy, Value(OutputList{{tensor({3, 3}, {-3, -3, -3, 0, 0, 0, 3, 3, 3}),
                                     tensor({3, 3}, {-3, 0, 3, -3, 0, 3, -3, 0, 3})}}));
    auto xyz = call("peaks", {num(3)}, 3);
    ASSERT_EQ(xyz->as<OutputList>().values.size(), 3u);
    EXPECT_EQ(xyz->as<OutputList>().values[2], Value(z3));
    EXPECT_EQ(*call("peaks", {num(3)}, 1), Value(z3));
    // A count of 0 still returns Z, just like a count of 1.
    EXPECT_EQ(*call("peaks", {num(3)}, 0), Value(z3));

    // n = 2: the grid is [-3, 3]; n = 49: the step is 0.125.
    const Value x2 = call("peaks", {num(2)}, 2)->as<OutputList>().values[0];
    EXPECT_EQ(x2, tensor({2, 2}, {-3, -3, 3, 3}));
    const Tensor x49 = call("peaks", {}, 2)->as<OutputList>().values[0].as<Tensor>();
    // Element 49 * 25 is the top of column 25, one step past the centre: 25 * 0.125 - 3 = 0.125.
    EXPECT_EQ(x49.data[49 * 25], 0.125);
}

// The 3-D row uses equal shapes on purpose, since unequal ones would stop at the size check that
// comes first. In the last row X is a valid number, so the error can only come from the complex Y.
constexpr FailureRow kCoordinateFormFailures[] = {
    {"size mismatch", "ones(2, 3), ones(3, 2)", "peaks: X and Y must have the same size"},
    {"3-D", "ones(2, 2, 2), ones(2, 2, 2)", "peaks: X and Y must be 2-D matrices"},
    {"int8", "int8(1), 1", "peaks: X and Y must be numeric matrices"},
    {"logical", "true, 1", "peaks: X and Y must be numeric matrices"},
    {"Y checked too", "1, 1+1i", "peaks: X and Y must be numeric matrices"},
};

TEST(PeaksTest, CoordinateForm) {
    // Two scalars give a plain number, not a 1-by-1 tensor.
    EXPECT_EQ(*call("peaks", {num(0), num(0)}), num(at_origin()));
    auto pair = call("peaks", {row({0, 1}), row({0, 1})});
    ASSERT_TRUE(pair && pair->is<Tensor>());
    EXPECT_EQ(pair->as<Tensor>().shape, (Shape{1, 2}));
    EXPECT_EQ(pair->as<Tensor>().data[0], at_origin());
    // The diagonal of peaks(2) at the points of two rows.
    const Tensor p2 = call("peaks", {num(2)})->as<Tensor>();
    // Elements 0 and 3 of the 2-by-2 grid are the points (-3, -3) and (3, 3), the same pairs that
    // the two rows name.
    EXPECT_EQ(*call("peaks", {row({-3, 3}), row({-3, 3})}), row({p2.data[0], p2.data[3]}));

    // [X, Y] returns the coordinates themselves, reshaped to [R, C].
    const Value a = tensor({3}, {1, 2, 3});
    const Value b = tensor({3}, {4, 5, 6});
    EXPECT_EQ(*call("peaks", {a, b}, 2), Value(OutputList{{row({1, 2, 3}), row({4, 5, 6})}}));

    expect_failures("peaks", kCoordinateFormFailures);
}

// 1e20 is too large for n itself. 1e10 is a valid n and fails only when the grid's 1e20 elements
// are counted. The [2 3] row carries the scalar reader's own text after the name, not the n row of
// the table.
constexpr FailureRow kArgumentChecksInTheirOrderFailures[] = {
    {"peaks(2.5)", "2.5", "peaks: n must be an integer"},
    {"peaks(-1)", "-1", "peaks: n must be non-negative"},
    {"peaks(NaN)", "NaN", "peaks: n must be finite"},
    {"peaks(\"3\")", R"("3")", "peaks: n must be a numeric scalar"},
    {"peaks(1+2i)", "1+2i", "peaks: n must be a numeric scalar"},
    {"peaks([2 3])", "[2 3]", "peaks: expected scalar tensor, got tensor of size 2"},
    {"peaks(1e20)", "1e20", "peaks: n is too large for this platform"},
    {"peaks(1e10) meets the size guard", "1e10",
     "peaks: array of size [10000000000, 10000000000] has too many elements"},
    {"peaks(1, 2, 3)", "1, 2, 3", "peaks: expected 0, 1, or 2 input arguments"},
};

TEST(PeaksTest, ArgumentChecksInTheirOrder) {
    expect_failures("peaks", kArgumentChecksInTheirOrderFailures);
    // Four outputs fail first, even with bad arguments.
    EXPECT_EQ(failure_of(call("peaks", {str("x"), num(1), num(2)}, 4)),
              peaks_error("peaks: too many output arguments; maximum is 3"));
    EXPECT_EQ(builtin_of(call("peaks", {num(-1)})), "peaks");
}

TEST(PeaksTest, DeviceRoutes) {
    ThreadFakeProvider provider;
    auto z = call("peaks", {num(3)});
    ASSERT_TRUE(z && z->is<GpuTensorHandle>());
    // One hook call and no upload: a lone Z is made entirely on the device.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"peaks 3"}));

    // Several outputs: the host grids are uploaded, all or none.
    provider.calls.clear();
    auto xyz = call("peaks", {num(2)}, 3);
    ASSERT_EQ(xyz->as<OutputList>().values.size(), 3u);
    EXPECT_TRUE(xyz->as<OutputList>().values[2].is<GpuTensorHandle>());
    // Makes the second upload of the next call fail, after one handle already exists.
    provider.fail_on["upload"] = 2;
    auto host = call("peaks", {num(2)}, 2);
    EXPECT_EQ(host->as<OutputList>().values[0], tensor({2, 2}, {-3, -3, 3, 3}));
    // The first three uploads belong to the three-output call. In the next call the first upload
    // makes #1004, the second fails, and #1004 is freed before the host grids are returned.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"upload [2, 2]", "upload [2, 2]", "upload [2, 2]",
                                                        "upload [2, 2]", "upload [2, 2]", "free #1004"}));

    // A declined hook falls back to the host surface.
    provider.calls.clear();
    provider.declined = {"peaks", "peaks_xy"};
    // The fallback result is a host tensor; a lone Z computed on the host is not uploaded.
    EXPECT_TRUE(call("peaks", {num(3)})->is<Tensor>());

    // Device coordinates: the provider's peaks_xy, else both gathered.
    provider.declined.clear();
    const Value gx(provider.upload(1, {{0.0, 1.0}, {1, 2}, false}, {1, 2}));
    const Value gy(provider.upload(2, {{0.0, 1.0}, {1, 2}, false}, {1, 2}));
    // Cleared after the coordinates are planted, so the log holds only what the call itself does.
    provider.calls.clear();
    auto on_device = call("peaks", {gx, gy}, 3);
    ASSERT_EQ(on_device->as<OutputList>().values.size(), 3u);
    // X comes back as the handle that was passed in, and the log shows a single hook call with no
    // uploads.
    EXPECT_EQ(on_device->as<OutputList>().values[0], gx);
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"peaks_xy #1 #2"}));
    provider.declined = {"peaks_xy"};
    auto gathered = call("peaks", {gx, gy});
    ASSERT_TRUE(gathered && gathered->is<Tensor>());
    EXPECT_EQ(gathered->as<Tensor>().data[0], at_origin());
    // A failed copy: the call path's host retry meets the same failure and reports it.
    provider.fail_on["download"] = 0;
    // The two values of y cover both ways to the host: two device inputs gathered together, and a
    // device X paired with a host number. Both must end in the same bare gather message, without
    // "peaks: " in front.
    for (const Value& y : {gy, num(1)}) {
        auto failed = call("peaks", {gx, y});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "gather: download failed");
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
