// The compute packers on lavapipe, in their 32- and 64-bit variants, against the host geometry of the
// same elements: counts, slots left empty, indirect vertex counts, level-of-detail strides and NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gpu_test_support.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"

namespace marvex_plot::gpu {
namespace {

using core::Rgba;
using core::Vertex;

const Rgba kRed{1, 0, 0, 1};
const Rgba kBlue{0, 0, 1, 1};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each TEST_P below runs twice, with f64 false and then true, so every expected number has to hold
// in both precisions.
struct PackTest : ::testing::TestWithParam<bool> {
    Device& device = testing::shared_lavapipe();
    Queue queue = export_::shared_gpu_context()->queue;
    bool f64 = GetParam();

    // Host values uploaded in the variant's precision.
    Buffer values(const std::vector<double>& v, std::string_view label = "test-values") {
        // AxisData starts out holding floats and is swapped for the doubles when f64 is set. The
        // stored type must match the flag, because axis_data_buffer refuses host data of the other
        // precision.
        AxisData data = std::vector<float>(v.begin(), v.end());
        if (f64) data = v;
        auto b = axis_data_buffer(device, label, data, f64);
        EXPECT_TRUE(b) << (b ? "" : b.error());
        // A failed upload is recorded as a test failure and an empty Buffer is handed on, so the
        // error result is never dereferenced.
        return b ? *b : Buffer{};
    }
    // A failed pack gives an empty list. Callers therefore assert the size before they index, and
    // the test stops there instead of reading past the end.
    std::vector<Vertex> read(const PackResult& packed) {
        EXPECT_TRUE(packed) << (packed ? "" : packed.error());
        return packed ? testing::read_vertices(*packed) : std::vector<Vertex>{};
    }
};

// Two NaNs count as equal and a NaN never matches a number. The tolerance is absolute up to
// magnitude 1 and relative to b beyond it: 1e-5 for b = 0.5, but 1e-3 for b = 100. This is why the
// wanted value goes second.
bool near(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(b));
}

::testing::AssertionResult same_vertex(const Vertex& got, const Vertex& want) {
    const float* g = &got.position[0];
    const float* w = &want.position[0];
    // The walk from position[0] relies on Vertex being twelve floats in a row: 3 of position, 4 of
    // colour, 3 of normal and 2 of texture coordinates. A field added to or padded into Vertex
    // would break this comparison.
    for (int k = 0; k < 12; ++k)
        if (!near(g[k], w[k]))
            return ::testing::AssertionFailure() << "float " << k << ": " << g[k] << " != " << w[k];
    return ::testing::AssertionSuccess();
}

void expect_same_list(const std::vector<Vertex>& got, const std::vector<Vertex>& want) {
    // The sizes are asserted first because the loop indexes want by the length of got. The
    // assertion leaves only this helper, so the calling test goes on afterwards.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same_vertex(got[i], want[i])) << "vertex " << i;
}

std::array<float, 2> xy(const Vertex& v) { return {v.position[0], v.position[1]}; }

TEST_P(PackTest, GroupedBarsAreCentredOnTheirRowsAndNonFiniteValuesFlat) {
    // Three rows of six vertices each make 18. The middle value is NaN to show that its bar keeps
    // its six slots, so the third bar still starts at vertex 12.
    const auto got = read(pack_bar_vertices_gpu(device, queue, values({2, std::nan(""), -1}), 3, f64, {kRed, 0.8f}));
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[0].color, kRed);
    EXPECT_EQ(got[0].normal, (core::Vec3{0, 0, 1}));
    // Row 0: corners (0.6, 0), (1.4, 0), (1.4, 2), (0.6, 2) as two triangles 0 1 2, 0 2 3.
    const std::array<float, 2> row0[6] = {{0.6f, 0}, {1.4f, 0}, {1.4f, 2}, {0.6f, 0}, {1.4f, 2}, {0.6f, 2}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(got[k].position[0], row0[k][0], 1e-6);
        EXPECT_NEAR(got[k].position[1], row0[k][1], 1e-6);
    }
    for (int k = 6; k < 12; ++k) EXPECT_EQ(got[k].position[1], 0.0f);          // NaN: zero height
    // Vertices 12 and 14 are opposite corners of the third bar, so the smaller y is its lower edge
    // whichever of the two comes first. Its left edge is 3 - 0.8 / 2 = 2.6.
    EXPECT_EQ(std::min(got[12].position[1], got[14].position[1]), -1.0f);   // negative bars hang down
    EXPECT_NEAR(got[12].position[0], 2.6f, 1e-6);
}

TEST_P(PackTest, StackedAndGroupedBarsTakeTheirPlace) {
    struct Case {
        std::vector<double> values;  // two series of one row
        BarPackStyle style;
        std::array<float, 4> box;    // x0, x1, y0, y1 of the bar
    };
    // Stacking keeps the signs apart: -1 after 2 hangs from zero and spans -1 to 0, while 3 after
    // 2 stands on it and spans 2 to 5. Grouping splits the width of 0.8 in two, so the bars of row
    // 1 take 0.6 to 1.0 and 1.0 to 1.4. The horizontal case is the second one with the axes
    // swapped.
    const Case cases[] = {
        {{2, -1}, {kRed, 0.8f, 1, 2, 0, 1, 0, 1}, {0.6f, 1.4f, -1, 0}},
        {{2, 3}, {kRed, 0.8f, 1, 2, 0, 1, 0, 1}, {0.6f, 1.4f, 2, 5}},
        {{2, 3}, {kRed, 0.8f, 0, 2, 0, 2, 0, 0}, {0.6f, 1.0f, 0, 2}},
        {{2, 3}, {kRed, 0.8f, 1, 2, 1, 2, 0, 0}, {1.0f, 1.4f, 0, 3}},
        {{2, 3}, {kRed, 0.8f, 1, 2, 0, 1, 1, 1}, {2, 5, 0.6f, 1.4f}},  // horizontal stacked: x holds values
    };
    for (const Case& c : cases) {
        // The buffer holds both series, but the row count is 1 and the style picks the series to
        // draw. The six vertices are thus one bar, and the other value can only show up as its
        // stacking offset.
        const auto got = read(pack_bar_vertices_gpu(device, queue, values(c.values), 1, f64, c.style));
        ASSERT_EQ(got.size(), 6u);
        // Only the extent of the bar is compared, so the check does not depend on the order of the
        // corners or on which end of a bar is the base.
        float lo_x = got[0].position[0], hi_x = lo_x, lo_y = got[0].position[1], hi_y = lo_y;
        for (const Vertex& v : got) {
            lo_x = std::min(lo_x, v.position[0]);
            hi_x = std::max(hi_x, v.position[0]);
            lo_y = std::min(lo_y, v.position[1]);
            hi_y = std::max(hi_y, v.position[1]);
        }
        EXPECT_NEAR(lo_x, c.box[0], 1e-6);
        EXPECT_NEAR(hi_x, c.box[1], 1e-6);
        EXPECT_NEAR(lo_y, c.box[2], 1e-6);
        EXPECT_NEAR(hi_y, c.box[3], 1e-6);
    }
    // The count argument decides what is empty, not the buffer, which holds one value here.
    auto empty = pack_bar_vertices_gpu(device, queue, values({1}), 0, f64, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "bar: input cannot be empty");
}

TEST_P(PackTest, MarkersAreBillboardsOfSixCorners) {
    const auto got = read(pack_line_markers_gpu(device, queue, values({1, 2}), values({3, 4}), 2, f64, kBlue, 7.0f));
    ASSERT_EQ(got.size(), 12u);
    const std::array<float, 2> corners[6] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    // All six vertices of a marker share the data point as their position. The corner travels in
    // tex_coords and the size of 7 in normal[2], so the quad has no extent of its own in this
    // buffer.
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(got[k].position, (core::Vec3{k < 6 ? 1.0f : 2.0f, k < 6 ? 3.0f : 4.0f, 0}));
        EXPECT_EQ(got[k].color, kBlue);
        EXPECT_EQ(got[k].normal[2], 7.0f);
        EXPECT_EQ(got[k].tex_coords, corners[k % 6]);
    }
    auto none = pack_line_markers_gpu(device, queue, values({1}), values({1}), 0, f64, kBlue, 1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "plot: marker inputs must contain at least one point");
}

TEST_P(PackTest, StemsAndStairsMatchTheHostLines) {
    const std::vector<double> x{1, 2, 3, 4}, y{0.5, -1, 2, 3};
    plots::StemPlot stem;
    stem.x_data = x;
    stem.y_data = y;
    stem.color = kRed;
    stem.baseline_color = kBlue;
    stem.baseline = 0.25;
    // The host stem is given no x range, so the 1 and 4 in the style, which are the ends of x,
    // have to agree with what it draws from its data.
    const StemPackStyle style{kRed, kBlue, 0.25f, 1, 4, 0, true};
    // The list holds two baseline vertices and then two for each stem: 2 + 4 * 2 = 10. Stem i
    // therefore starts at 2 + 2 * i.
    auto packed = pack_stem_vertices_gpu(device, queue, values(x), values(y), 4, f64, style);
    expect_same_list(read(packed), stem.line_vertices());

    // Dotted: only stem 0 is drawn; a hidden baseline leaves slots 0 and 1 empty; 10 slots either way.
    StemPackStyle dotted = style;
    dotted.line_style = 2;
    dotted.baseline_visible = false;
    const auto few = read(pack_stem_vertices_gpu(device, queue, values(x), values(y), 4, f64, dotted));
    ASSERT_EQ(few.size(), 10u);
    // Slots that are not drawn equal a default Vertex and are not closed up. The stems keep their
    // index, so stem 0 is still at slots 2 and 3 without a baseline.
    EXPECT_EQ(few[0], Vertex{});
    EXPECT_EQ(few[1], Vertex{});
    EXPECT_EQ(xy(few[2]), (std::array<float, 2>{1, 0.25f}));
    EXPECT_EQ(xy(few[3]), (std::array<float, 2>{1, 0.5f}));
    for (int k = 4; k < 10; ++k) EXPECT_EQ(few[k], Vertex{});

    plots::StairsPlot stairs;
    stairs.x_data = {1, 2, 3};
    stairs.y_data = {5, 6, 4};
    stairs.color = kRed;
    // Each pair of neighbouring points makes one step of two lines, hence four vertices; three
    // points give 8.
    expect_same_list(read(pack_stairs_vertices_gpu(device, queue, values({1, 2, 3}), values({5, 6, 4}), 3, f64, kRed)),
                     stairs.line_vertices());
    auto one = pack_stairs_vertices_gpu(device, queue, values({1}), values({1}), 1, f64, kRed);
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), "stairs: inputs must contain at least two points");
}

TEST_P(PackTest, StairsWithNaNLeaveTheOtherStepsAsTheHostDraws) {
    plots::StairsPlot stairs;
    stairs.x_data = {1, 2, 3, 4};
    stairs.y_data = {5, std::nan(""), 4, 7};
    // The packer always writes (4 - 1) * 4 = 12 slots here, because its count depends on the
    // number of points and not on their values. The host list is shorter, which is why the two
    // cannot go through expect_same_list.
    const auto got = read(pack_stairs_vertices_gpu(device, queue, values(stairs.x_data), values(stairs.y_data), 4, f64,
                                                   stairs.color));
    ASSERT_EQ(got.size(), 12u);
    // The host drops the two steps that touch the NaN; the third is the same.
    const auto& host = stairs.line_vertices();
    ASSERT_EQ(host.size(), 4u);
    // The third step, from point 2 to point 3, is the only one that does not touch the NaN at
    // index 1. It starts at slot 2 * 4 = 8 in the packed list but at 0 in the host list.
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(same_vertex(got[8 + k], host[k]));
    // The NaN is passed on into the first step's vertices. Either line end may carry it, so the
    // test does not fix which one.
    EXPECT_TRUE(std::isnan(got[1].position[1]) || std::isnan(got[3].position[1]));
}

TEST_P(PackTest, ScatterThinsByItsStrideAndCountsWhatItWrote) {
    std::vector<double> x(10), y(10), z(10);
    for (int i = 0; i < 10; ++i) {
        x[i] = i;
        y[i] = 2 * i;
        z[i] = -i;
    }
    // The last number is the stride. With 10 points and a stride of 3, points 0, 3, 6 and 9 are
    // kept, and 4 * 6 vertices make the 24 expected below.
    ScatterPackStyle style{kRed, {}, {}, 5.0f, 3};
    for (bool three_d : {false, true}) {
        auto packed = three_d ? pack_scatter3_vertices_gpu(device, queue, values(x), values(y), values(z), 10, f64, style)
                              : pack_scatter2_vertices_gpu(device, queue, values(x), values(y), 10, f64, style);
        ASSERT_TRUE(packed) << packed.error();
        // The indirect arguments are optional in the result, so they are checked before the
        // dereference.
        ASSERT_TRUE(packed->indirect);
        EXPECT_EQ(packed->vertex_count, 24u);
        const auto args = testing::read_words(core::gpu_buffer_of(packed->indirect->buffer), 4);
        // These are the four words of an indirect draw: vertex count, instance count, first vertex
        // and first instance. The count has to match the 24 slots written.
        EXPECT_EQ(args, (std::vector<std::uint32_t>{24, 1, 0, 0}));
        const auto got = testing::read_vertices(*packed);
        std::vector<float> xs;
        for (std::size_t k = 0; k < got.size(); k += 6) {
            xs.push_back(got[k].position[0]);
            // Since x[i] is i, the x of a quad tells which point it came from, and its y and z can
            // be derived from it wherever the quad landed.
            const float i = got[k].position[0];
            for (std::size_t j = k; j < k + 6; ++j) {
                EXPECT_EQ(got[j].position, (core::Vec3{i, 2 * i, three_d ? -i : 0.0f}));
                EXPECT_EQ(got[j].color, kRed);
                EXPECT_EQ(got[j].normal[2], 5.0f);
            }
        }
        // The order in which the points land in the buffer is not part of the contract, so the x
        // values are sorted before they are compared.
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, (std::vector<float>{0, 3, 6, 9}));
    }
    auto empty = pack_scatter3_vertices_gpu(device, queue, values(x), values(y), values(z), 0, f64, style);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "scatter3: empty input tensors");
    EXPECT_EQ(pack_scatter2_vertices_gpu(device, queue, values(x), values(y), 0, f64, style).error(),
              "scatter: empty input tensors");
}

TEST_P(PackTest, ScatterTakesPerPointSizesAndColours) {
    const float rgb[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const float sizes[2] = {3, 9};
    constexpr std::uint32_t upload = BufferUsage::Storage | BufferUsage::CopyDst;
    ScatterPackStyle style{kRed, {}, {}, 5.0f, 1};
    // The 3 is the number of floats per colour. The buffer has no alpha, and the packer is
    // expected to fill in 1.
    style.colors = DeviceColors{device.create_buffer_init("rgb", as_bytes(std::span<const float>(rgb)), upload), 3};
    style.sizes = device.create_buffer_init("sizes", as_bytes(std::span<const float>(sizes)), upload);
    const auto got = read(pack_scatter2_vertices_gpu(device, queue, values({0, 1}), values({0, 1}), 2, f64, style));
    ASSERT_EQ(got.size(), 12u);
    for (const Vertex& v : got) {
        // The point is told by its x, not by its slot. As an index, second is 0 or 1, so second *
        // 3 selects rgb[0..2] or rgb[3..5].
        const bool second = v.position[0] == 1.0f;
        EXPECT_EQ(v.color, (Rgba{rgb[second * 3], rgb[second * 3 + 1], rgb[second * 3 + 2], 1.0f}));
        EXPECT_EQ(v.normal[2], sizes[second]);
    }
    // Host lists are uploaded; an empty colour list leaves the style colour.
    style.colors = std::vector<Rgba>{};
    style.sizes = std::vector<float>{4, 6};
    const auto host = read(pack_scatter2_vertices_gpu(device, queue, values({0, 1}), values({0, 1}), 2, f64, style));
    for (const Vertex& v : host) {
        EXPECT_EQ(v.color, kRed);
        EXPECT_EQ(v.normal[2], v.position[0] == 1.0f ? 6.0f : 4.0f);
    }
}

TEST_P(PackTest, HistogramCountsClampToTheEndBinsAndConvertScales) {
    constexpr std::uint32_t usage = BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc;
    auto zeros = [&](std::uint64_t words) {
        // Nothing is uploaded here. The test relies on a new buffer reading as zero, as the total
        // that is not accumulated below shows.
        return device.create_buffer({"counts", words * 4, usage});
    };
    const Buffer samples = values({-2, 0.5, 3.9, 7});
    // Four bins of width 1 start at 0. The sample -2 lies below the range and joins 0.5 in bin 0;
    // 7 lies above it and joins 3.9 in bin 3, so no sample is dropped.
    const HistogramBinLayout layout{0.0f, 1.0f, 4};
    Buffer counts = zeros(4), total = zeros(1);
    ASSERT_TRUE(histogram_counts_gpu(device, queue, samples, f64, 4, layout, counts, total, {}));
    // The shader keeps its counts as float bits in 32-bit words. The bytes are copied over
    // unchanged; converting the integers would turn the bits of 2.0f into a huge number.
    auto floats = [](const std::vector<std::uint32_t>& words) {
        std::vector<float> out(words.size());
        std::memcpy(out.data(), words.data(), words.size() * 4);
        return out;
    };
    EXPECT_EQ(floats(testing::read_words(counts, 4)), (std::vector<float>{2, 0, 0, 2}));
    EXPECT_EQ(floats(testing::read_words(total, 1)), (std::vector<float>{0}));  // not accumulated

    // Weighted, in both weight precisions, with the total.
    for (HistogramWeightMode mode : {HistogramWeightMode::F32, HistogramWeightMode::F64}) {
        // The weight precision is independent of the sample precision. The variant with f32
        // samples also tries f64 weights, so the device has to be asked here.
        if (mode == HistogramWeightMode::F64 && !device.features().shader_f64) continue;
        // Each pass gets its own buffers, which also leaves the unweighted counts untouched for
        // the conversion at the end of the test.
        Buffer wc = zeros(4), wt = zeros(1);
        const bool w64 = mode == HistogramWeightMode::F64;
        const std::vector<double> w{0.5, 1.5, 2, 4};
        const std::vector<float> w32(w.begin(), w.end());
        Buffer weights = *axis_data_buffer(device, "weights", w64 ? AxisData(w) : AxisData(w32), w64);
        ASSERT_TRUE(histogram_counts_gpu(device, queue, samples, f64, 4, layout, wc, wt, {mode, weights, true}));
        // Samples 0 and 1 fall in bin 0 with 0.5 + 1.5 = 2, and samples 2 and 3 in bin 3 with 2 +
        // 4 = 6. The total is the sum of all weights, 8.
        EXPECT_EQ(floats(testing::read_words(wc, 4)), (std::vector<float>{2, 0, 0, 6}));
        EXPECT_EQ(floats(testing::read_words(wt, 1)), (std::vector<float>{8}));
    }
    // A weight mode other than None needs a buffer. The refused call must not alter counts, which
    // is read again just below.
    auto missing = histogram_counts_gpu(device, queue, samples, f64, 4, layout, counts, total,
                                        {HistogramWeightMode::F32, std::nullopt, false});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "weights buffer missing");

    Buffer heights = zeros(4);
    // Each count is multiplied by the scale: {2, 0, 0, 2} times 0.5 gives {1, 0, 0, 1}.
    ASSERT_TRUE(histogram_convert_gpu(device, queue, 4, 0.5f, counts, heights));
    EXPECT_EQ(floats(testing::read_words(heights, 4)), (std::vector<float>{1, 0, 0, 1}));
}

TEST_P(PackTest, ManySamplesInOneBinAllCount) {
    // Contention on one word: every compare-and-swap retry must land.
    const std::vector<double> same(5000, 1.5);
    Buffer counts = device.create_buffer({"counts", 8, BufferUsage::Storage | BufferUsage::CopySrc});
    Buffer total = device.create_buffer({"total", 4, BufferUsage::Storage | BufferUsage::CopySrc});
    // All samples are 1.5 and the bins start at 1 with width 1, so they share bin 0. The total is
    // a single word that all 5000 samples add to.
    ASSERT_TRUE(histogram_counts_gpu(device, queue, values(same), f64, 5000, {1.0f, 1.0f, 2}, counts, total,
                                     {HistogramWeightMode::None, std::nullopt, true}));
    const auto words = testing::read_words(total, 1);
    float t = 0;
    std::memcpy(&t, words.data(), 4);
    // Exact equality is right here, as a float holds every whole number up to 2^24. Any lost
    // update would leave the sum short.
    EXPECT_EQ(t, 5000.0f);
}

TEST_P(PackTest, QuiverArrowsInBothCoordinateModes) {
    // 2 x 3 field on meshgrid vectors X = 1:3, Y = 1:2: invocation 4 reads X[2] and Y[0].
    const std::vector<double> u{1, 0, 0, 0, 0.15, 0}, v{0, 0, 0, 0, 0, 0};
    // The field is stored column by column. With two rows, element 4 is in column 4 / 2 = 2 and
    // row 4 % 2 = 0, which gives the base point (3, 1) in the mode that reads X by column and Y by
    // row.
    QuiverPackParams p{kRed, 6, 2, 3, 1, 1.0f, 0.1f};
    const auto got = read(pack_quiver_vertices_gpu(device, queue, values({1, 2, 3}), values({1, 2}), values(u),
                                                   values(v), f64, p));
    ASSERT_EQ(got.size(), 36u);
    // An arrow takes six vertices, so arrow 4 starts at 24. The shaft is 24 and 25, and the far
    // ends of the two head lines are 27 and 29, on either side of the shaft.
    EXPECT_EQ(xy(got[24]), (std::array<float, 2>{3, 1}));
    // Head 0.075 long (half of 0.15), half-width 0.0375, pointing along +x.
    EXPECT_NEAR(got[25].position[0], 3.15f, 1e-6);
    EXPECT_NEAR(got[27].position[0], 3.075f, 1e-6);
    EXPECT_NEAR(got[27].position[1], 1.0375f, 1e-6);
    EXPECT_NEAR(got[29].position[1], 0.9625f, 1e-6);
    // A zero arrow: all six at its base point (X[0], Y[1]).
    for (int k = 6; k < 12; ++k) EXPECT_EQ(xy(got[k]), (std::array<float, 2>{1, 2}));

    // In mode 0 each arrow reads its own x and y at its own index, so the axis buffers need one
    // entry per arrow and not one per column or row.
    p.xy_mode = 0;
    p.count = 2;
    p.scale = -2.0f;
    const auto full = read(pack_quiver_vertices_gpu(device, queue, values({5, 6}), values({7, 8}), values({1, 1}),
                                                    values({0, 1}), f64, p));
    ASSERT_EQ(full.size(), 12u);
    EXPECT_EQ(xy(full[0]), (std::array<float, 2>{5, 7}));
    EXPECT_EQ(xy(full[1]), (std::array<float, 2>{3, 7}));  // a negative scale reverses
    // Arrow 1 starts at (6, 8) with direction (1, 1). Scaled by -2 its tip is (6 - 2, 8 - 2) = (4,
    // 6), at slot 6 + 1.
    EXPECT_EQ(xy(full[7]), (std::array<float, 2>{4, 6}));
}

TEST_P(PackTest, AxisDataOfTheOtherPrecisionIsRefused) {
    auto wrong = axis_data_buffer(device, "contour-x-axis",
                                  f64 ? AxisData(std::vector<float>{1}) : AxisData(std::vector<double>{1}), f64);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), f64 ? "contour-x-axis': expected f64 axis data for f64 shader"
                                 : "contour-x-axis': expected f32 axis data for f32 shader");
    const Buffer given = values({1, 2});
    // The flag is the opposite of what the buffer was made with, and the call still succeeds. For
    // device buffers the precision is not checked, so the caller has to keep it in step with the
    // shader.
    auto same = axis_data_buffer(device, "x", given, !f64);  // device buffers are passed through
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, given);
}

TEST_P(PackTest, ContourSaddlesFollowTheCentreValue) {
    struct Case {
        std::vector<double> z;  // z00, z10, z01, z11 (x fastest)
        std::array<float, 8> segments;
    };
    // The level is 0.5. In the first two cases two opposite corners are above it and the mean of
    // the corners is exactly 0.5, so the tie decides which pairs of edges are joined. Both times
    // the segments cut off the two low corners and leave the high ones connected through the
    // centre.
    const Case cases[] = {
        {{0, 1, 1, 0}, {0, 0.5f, 0.5f, 0, 1, 0.5f, 0.5f, 1}},        // case 10, q = 0: (e3, e0), (e1, e2)
        {{1, 0, 0, 1}, {0, 0.5f, 0.5f, 1, 0.5f, 0, 1, 0.5f}},        // case 5, q = 0: (e3, e2), (e0, e1)
        {{1, 0, 0, 0.5}, {0, 0.5f, 0.5f, 0, 1, 0.5f, 2.0f / 3, 1}},  // case 1 with z11 off the level
    };
    for (const Case& c : cases) {
        // With the last flag false, all vertices lie at the fixed height of 0.25, unused slots
        // included. The next test sets it to true, and the level becomes the height.
        ContourPackInput in{values({0, 1}), values({0, 1}), values(c.z), 2, 2, {kRed}, {0.5f}, 0, 1, 0.25f, false};
        const auto got = read(pack_contour_lines_gpu(device, queue, in, f64));
        ASSERT_EQ(got.size(), 4u);
        // A last corner of 0.5 marks the third case. That corner equals the level and does not
        // count as above it, so only z00 does: one segment, two vertices, and two slots left over.
        // Just the first two points of its table are compared.
        const std::size_t drawn = c.z[3] == 0.5 ? 2 : 4;
        for (std::size_t k = 0; k < drawn; ++k) {
            EXPECT_NEAR(got[k].position[0], c.segments[2 * k], 1e-6) << k;
            EXPECT_NEAR(got[k].position[1], c.segments[2 * k + 1], 1e-6) << k;
            EXPECT_EQ(got[k].position[2], 0.25f);
            EXPECT_EQ(got[k].color, kRed);
        }
        // Unused slots are not removed. They sit at the origin of the plane with alpha 0, which
        // keeps four slots for each cell and level.
        for (std::size_t k = drawn; k < 4; ++k) {
            EXPECT_EQ(got[k].position, (core::Vec3{0, 0, 0.25f}));
            EXPECT_EQ(got[k].color[3], 0.0f);
        }
    }
}

TEST_P(PackTest, ContourLevelsTakeTheirTableColourAndHeight) {
    // One cell, three levels: 12 slots; a level outside the cell leaves its four slots transparent.
    const core::Rgba black{0, 0, 0, 1}, white{1, 1, 1, 1};
    // The colour range is 1 to 3, so level 1 maps to 0 and takes the first table entry, and level
    // 3 maps to 1 and takes the last. The corners run from 0 to 4, so level 9 crosses no edge.
    ContourPackInput in{values({0, 1}), values({0, 1}), values({0, 2, 2, 4}), 2, 2, {black, white}, {1, 3, 9}, 1, 3, 0,
                        true};
    const auto got = read(pack_contour_lines_gpu(device, queue, in, f64));
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[0].color, black);
    EXPECT_EQ(got[0].position[2], 1.0f);
    EXPECT_EQ(got[4].color, white);
    EXPECT_EQ(got[4].position[2], 3.0f);
    for (int k = 8; k < 12; ++k) EXPECT_EQ(got[k].color[3], 0.0f);
    in.x_len = 1;
    EXPECT_EQ(pack_contour_lines_gpu(device, queue, in, f64).error(),
              "contour: axis vectors must contain at least two elements");
}

TEST_P(PackTest, OutputPastTheStorageRangeIsRefusedBeforeAnyDispatch) {
    // 64 levels on a 2-row grid with one cell more than the device's storage range holds: the four
    // slots of each (cell, level) cannot be bound, so the packer fails instead of returning a null buffer.
    const std::uint64_t range = device.limits().max_storage_buffer_binding_size;
    // A cell needs 4 * 64 vertices of 48 bytes, 12288 bytes in all. For a range of 134217728 bytes
    // the division gives 10922, and the added cell makes 10923, the smallest count that no longer
    // fits.
    const std::uint64_t cells = range / (4 * 64 * sizeof(core::Vertex)) + 1;
    // A row of cells has one more grid point than cells, hence cells + 1. The data buffers stay
    // tiny although the input claims a huge grid, so the refusal has to come before anything reads
    // them.
    ContourPackInput in{values({0, 1}), values({0, 1}), values({0, 1, 2, 3}), static_cast<std::uint32_t>(cells + 1), 2,
                        {kRed}, std::vector<float>(64, 0.5f), 0, 1, 0, false};
    const auto packed = pack_contour_lines_gpu(device, queue, in, f64);
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), "contour-gpu-vertices: " + std::to_string(cells * 4 * 64 * sizeof(core::Vertex)) +
                                  " bytes exceed the device's storage buffer range of " + std::to_string(range) + " bytes");
}

TEST_P(PackTest, FilledBandsCoverTheGridOnce) {
    // A 3 x 4 grid, ten levels from its minimum to its maximum: nine bands whose triangles add up to
    // the grid's area, each in its band's colour.
    std::vector<double> z(12);
    for (int i = 0; i < 12; ++i) z[i] = std::sin(i * 1.3) * 4;
    const double lo = *std::min_element(z.begin(), z.end()), hi = *std::max_element(z.begin(), z.end());
    std::vector<float> levels(10);
    std::vector<Rgba> table(9);
    for (int k = 0; k < 10; ++k) levels[k] = static_cast<float>(lo + (hi - lo) * k / 9);
    // The interpolation for k = 9 can round to a value next to hi. Setting the last level from hi
    // itself keeps the top band ending at the maximum, so the area check does not miss a sliver
    // there.
    levels[9] = static_cast<float>(hi);
    for (int k = 0; k < 9; ++k) table[k] = {k / 8.0f, 0, 0, 1};
    ContourFillPackInput in{values({0, 1, 2}), values({0, 1, 3, 4}), values(z), 3, 4, table, levels};
    auto packed = pack_contour_fill_gpu(device, queue, in, f64);
    ASSERT_TRUE(packed) << packed.error();
    // This is the room reserved, not the number drawn: 2 * 3 cells, 9 bands and 36 vertices for
    // each pair give 1944.
    EXPECT_EQ(packed->vertex_count, 1944u);
    // The first indirect word is the number of vertices really written, and the loop below runs
    // over that count only.
    const auto count = testing::read_words(core::gpu_buffer_of(packed->indirect->buffer), 1)[0];
    ASSERT_EQ(count % 3, 0u);
    const auto got = testing::read_vertices(*packed);
    double area = 0;
    for (std::uint32_t t = 0; t < count; t += 3) {
        const auto &a = got[t].position, &b = got[t + 1].position, &c = got[t + 2].position;
        // Half the absolute cross product is the area of a triangle whatever its winding. A gap
        // between bands would make the sum too small and an overlap too large, against a grid of 2
        // by 4.
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
        EXPECT_EQ(got[t].color, got[t + 2].color);
    }
    EXPECT_NEAR(area, 2.0 * 4.0, 1e-4);
    in.levels = {1};
    EXPECT_EQ(pack_contour_fill_gpu(device, queue, in, f64).error(),
              "contourf: level vector must contain at least two entries");
}

// The suffix names the variant in the test output, so a failure shows the precision it happened
// in.
INSTANTIATE_TEST_SUITE_P(Precision, PackTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "f64" : "f32"; });

// The bool says whether the product of the factors fitted. True passes the count through unchanged
// and false turns into the error. No device is needed, so this is a plain TEST that runs once.
TEST(PackCounts, ContourProductsMustFitIn32Bits) {
    EXPECT_EQ(*checked_contour_vertex_count(true, 4000), 4000u);
    EXPECT_EQ(checked_contour_vertex_count(false, 0).error(), "contour: vertex count overflowed");
    EXPECT_EQ(checked_contourf_vertex_count(false, 0).error(), "contourf: vertex count overflowed");
    EXPECT_EQ(*checked_contourf_vertex_count(true, 36), 36u);
}

}  // namespace
}  // namespace marvex_plot::gpu
