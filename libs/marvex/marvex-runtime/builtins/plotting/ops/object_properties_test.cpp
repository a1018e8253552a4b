// get and set on every plot-object kind: each writable property set and read back, the struct of
// all properties, the kinds' own readers and writers, and the render data after a change.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

namespace plotting = builtins::plotting;
using K = plotting::PlotObjectKind;
using ObjectPropertiesTest = FreshRegistry;

// Assigning a new registry drops the figures, and with them the handles given out so far, so a
// handle from before a reset must not be used after it.
void reset() { *plotting::plot_registry() = plotting::PlotRegistry{}; }

// Holds what is written and what get must return for it. The two are kept apart because a setter
// may clamp, normalize or convert: a patch FaceAlpha written as -1 reads back as 0.
struct Row {
    K kind;
    const char* key;
    Value value;
    Value reads;
};

// Builds the table for the read-back test. Most interesting are the rows where the last two
// arguments differ, since they pin down how the setter treats its input.
std::vector<Row> write_rows() {
    std::vector<Row> r;
    auto add = [&](K k, const char* key, Value v, Value reads) { r.push_back({k, key, std::move(v), std::move(reads)}); };
    // Text is written as a char value but expected back as a string value, so the comparison
    // checks the type as well as the letters.
    auto s = [](const char* t) { return Value(std::string(t)); };
    add(K::Line, "Color", chars("g"), s("g"));
    add(K::Line, "LineWidth", num(3), num(3));
    add(K::Line, "LineStyle", chars("--"), s("--"));
    add(K::Line, "DisplayName", chars("L"), s("L"));
    add(K::Line, "Marker", chars("d"), s("d"));
    add(K::Scatter, "Marker", chars("^"), s("^"));
    add(K::Scatter, "SizeData", num(36), num(36));
    // Scatter line widths are clamped at zero, so -2 reads as 0. Scatter3 differs: further down,
    // -1 is kept as it is.
    add(K::Scatter, "LineWidth", num(-2), num(0));
    add(K::Scatter, "MarkerFaceColor", chars("m"), s("m"));
    // A numeric colour triple reads back as text with three decimals per channel, not as a vector.
    add(K::Scatter, "MarkerEdgeColor", row({0, 0.5, 1}), s("[0.000,0.500,1.000]"));
    add(K::Scatter, "DisplayName", chars("S"), s("S"));
    add(K::Bar, "Color", chars("y"), s("y"));
    add(K::Bar, "FaceColor", chars("c"), s("c"));
    add(K::Bar, "BarWidth", num(0.5), num(0.5));
    add(K::Bar, "DisplayName", chars("B"), s("B"));
    add(K::Stem, "Color", chars("r"), s("r"));
    add(K::Stem, "LineWidth", num(2), num(2));
    add(K::Stem, "LineStyle", chars(":"), s(":"));
    add(K::Stem, "BaseValue", num(-1.5), num(-1.5));
    // The on/off word becomes a logical here, whereas the Visible property of a reference line
    // reads back as the word itself.
    add(K::Stem, "BaseLine", chars("off"), Value(false));
    add(K::Stem, "Marker", chars("x"), s("x"));
    add(K::ErrorBar, "Color", chars("b"), s("b"));
    add(K::ErrorBar, "LineWidth", num(2), num(2));
    add(K::ErrorBar, "LineStyle", chars("-."), s("-."));
    add(K::ErrorBar, "CapSize", num(9), num(9));
    add(K::ErrorBar, "Marker", chars("*"), s("*"));
    add(K::Stairs, "Color", chars("k"), s("k"));
    add(K::Stairs, "LineWidth", num(2), num(2));
    add(K::Stairs, "DisplayName", chars("T"), s("T"));
    add(K::Quiver, "Color", chars("r"), s("r"));
    add(K::Quiver, "LineWidth", num(2), num(2));
    add(K::Quiver, "AutoScaleFactor", num(0.5), num(0.5));
    add(K::Quiver, "MaxHeadSize", num(0.25), num(0.25));
    // The sample image takes three X values and two Y values, one per column and one per row.
    add(K::Image, "XData", row({5, 6, 7}), row({5, 6, 7}));
    add(K::Image, "YData", row({8, 9}), row({8, 9}));
    add(K::Area, "Color", chars("g"), s("g"));
    add(K::Area, "BaseValue", num(1), num(1));
    // Surface alpha is stored unclamped, so 2 stays 2. The patch rows below show the opposite,
    // with alpha limited to the range 0 to 1.
    add(K::Surface, "FaceAlpha", num(2), num(2));
    add(K::Surface, "DisplayName", chars("U"), s("U"));
    // Patch colour modes ignore case, and the EdgeColor row shows that surrounding blanks are
    // dropped too.
    add(K::Patch, "FaceColor", chars("FLAT"), s("flat"));
    add(K::Patch, "Color", chars("none"), s("none"));
    add(K::Patch, "EdgeColor", chars(" None "), s("none"));
    add(K::Patch, "FaceAlpha", num(-1), num(0));
    // Infinity is clamped to the upper limit and not rejected as non-finite.
    add(K::Patch, "EdgeAlpha", num(INFINITY), num(1));
    add(K::Patch, "LineWidth", num(-3), num(0));
    add(K::Patch, "Visible", chars("off"), Value(false));
    add(K::Patch, "DisplayName", chars("P"), s("P"));
    add(K::Plot3, "Color", chars("m"), s("m"));
    add(K::Plot3, "LineWidth", num(4), num(4));
    // A line style may be given as a word, but it reads back as its short token.
    add(K::Plot3, "LineStyle", chars("dotted"), s(":"));
    add(K::Plot3, "DisplayName", chars("3"), s("3"));
    add(K::Scatter3, "Marker", chars("h"), s("h"));
    add(K::Scatter3, "SizeData", num(20.25), num(20.25));
    add(K::Scatter3, "LineWidth", num(-1), num(-1));
    add(K::Scatter3, "MarkerFaceColor", chars("r"), s("r"));
    add(K::Scatter3, "MarkerEdgeColor", chars("g"), s("g"));
    add(K::Scatter3, "DisplayName", chars("Q"), s("Q"));
    add(K::Contour, "DisplayName", chars("C"), s("C"));
    add(K::ContourFill, "DisplayName", chars("F"), s("F"));
    add(K::Pie, "DisplayName", chars("Pi"), s("Pi"));
    add(K::ReferenceLine, "Value", num(2.5), num(2.5));
    add(K::ReferenceLine, "Color", chars("r"), s("r"));
    add(K::ReferenceLine, "LineWidth", num(3), num(3));
    add(K::ReferenceLine, "LineStyle", chars("--"), s("--"));
    add(K::ReferenceLine, "Visible", chars("off"), s("off"));
    add(K::ReferenceLine, "Label", chars("lab"), s("lab"));
    add(K::ReferenceLine, "LabelOrientation", chars("Horizontal"), s("horizontal"));
    add(K::ReferenceLine, "DisplayName", chars("dn"), s("dn"));
    add(K::Histogram, "Normalization", chars(" PDF "), s("pdf"));
    add(K::Histogram, "DisplayName", chars("H"), s("H"));
    add(K::Heatmap, "Title", chars("ti"), s("ti"));
    add(K::Heatmap, "XLabel", chars("xl"), s("xl"));
    add(K::Heatmap, "YLabel", chars("yl"), s("yl"));
    add(K::Heatmap, "Colormap", chars("hot"), s("hot"));
    add(K::Heatmap, "ColorbarVisible", chars("on"), Value(true));
    // Numeric labels are turned into text, 1 becoming "1". The count must equal the number of
    // heatmap columns, which is three in the sample.
    add(K::Heatmap, "XDisplayLabels", row({1, 2, 3}), string_row({"1", "2", "3"}));
    // Char and string cells may be mixed in one label list, and both read back as strings. Two
    // labels fit the two rows of the sample.
    add(K::Heatmap, "YDisplayLabels", cell_row({chars("p"), str("q")}), string_row({"p", "q"}));
    // Each cell is one line of the label; the lines are joined with a newline.
    add(K::Text, "String", cell_row({chars("a"), chars("b")}), s("a\nb"));
    // A two-element position is completed with z = 0, so a read gives three numbers whichever form
    // was written.
    add(K::Text, "Position", row({3, 4}), row({3, 4, 0}));
    add(K::Text, "FontSize", num(14), num(14));
    add(K::Text, "Color", chars("r"), s("r"));
    add(K::Text, "FontWeight", chars("bold"), s("bold"));
    add(K::Text, "Visible", Value(false), Value(false));
    return r;
}

TEST_F(ObjectPropertiesTest, EveryWritablePropertyReadsBack) {
    for (const Row& r : write_rows()) {
        SCOPED_TRACE(r.key);
        // Each row gets a new sample, so a value written by an earlier row cannot make a later one
        // pass.
        reset();
        const double h = place_sample(r.kind);
        const std::uint64_t kind = static_cast<std::uint64_t>(r.kind);
        ASSERT_EQ(text_of(set_of(h, r.key, r.value)), "ok") << "kind " << kind;
        EXPECT_EQ(value_of(get_of(h, r.key)), r.reads) << "kind " << kind << ": " << value_of(get_of(h, r.key)).fmt_debug();
        // The struct carries the same value under its field name.
        auto all = call("get", {num(h)});
        ASSERT_TRUE(all);
        // The lookup may give null, since some properties can be read by key but are not listed in
        // the struct, FontSize of a text object for one. Such rows are only checked through the
        // direct read above.
        const Value* field = all->get_if<StructValue>()->fields.find(r.key);
        if (field) EXPECT_EQ(*field, r.reads) << "kind " << kind;
    }
}

TEST_F(ObjectPropertiesTest, TypesParentsAndUnsupportedKeys) {
    // The Type property and the word used in error messages are separate, because several kinds
    // share a type: Plot3 reports "line" but its errors say "plot3", and ContourFill reports
    // "contour" but its errors say "contourf".
    struct Case {
        K kind;
        const char* type;
        const char* word;
    };
    const Case cases[] = {
        {K::Histogram, "histogram", "histogram"}, {K::Line, "line", "line"}, {K::Scatter, "scatter", "scatter"},
        {K::Bar, "bar", "bar"}, {K::Stem, "stem", "stem"}, {K::ErrorBar, "errorbar", "errorbar"},
        {K::Stairs, "stairs", "stairs"}, {K::Quiver, "quiver", "quiver"}, {K::Image, "image", "image"},
        {K::Heatmap, "heatmap", "heatmap"}, {K::Area, "area", "area"}, {K::Surface, "surface", "surface"},
        {K::Patch, "patch", "patch"}, {K::Plot3, "line", "plot3"}, {K::Scatter3, "scatter", "scatter3"},
        {K::Contour, "contour", "contour"}, {K::ContourFill, "contour", "contourf"},
        {K::ReferenceLine, "constantline", "reference line"}, {K::Pie, "pie", "pie"}, {K::Text, "text", "text"},
    };
    // The fourth cell of a 2 by 2 grid gives zero-based axes index 3, so Parent must be 1048576 +
    // 3 = 1048579. Using the first cell would not show whether the index is added at all.
    ASSERT_TRUE(call("subplot", {num(2), num(2), num(4)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Clears the current axes before the next kind is placed, while the subplot stays current
        // and the expected parent stays the same.
        ASSERT_TRUE(call("cla", {}));
        const double h = place_sample(c.kind);
        EXPECT_EQ(text_of(get_of(h, "type")), c.type);
        EXPECT_EQ(number_of(get_of(h, "Parent")), 1048576 + 3);
        EXPECT_EQ(elements_of(get_of(h, "Children")), std::vector<double>{});
        const auto fields = field_names(call("get", {num(h)}));
        // An ASSERT is needed here, as the next check steps three places past begin() and would
        // run off a shorter list.
        ASSERT_GE(fields.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 3),
                  (std::vector<std::string>{"Type", "Parent", "Children"}));
        for (std::size_t i = 3; i < fields.size(); ++i)  // every field is also a key
            EXPECT_EQ(value_of(get_of(h, fields[i])), *call("get", {num(h)})->get_if<StructValue>()->fields.find(fields[i]))
                << fields[i];
        // The key is written as Bogus but reported as bogus: errors quote the lowercased key.
        EXPECT_EQ(failure_of(get_of(h, "Bogus")).message,
                  std::string("get: invalid argument: get: unsupported ") + c.word + " property `bogus`");
    }
}

TEST_F(ObjectPropertiesTest, ReadForms) {
    const double scatter = place_sample(K::Scatter);
    // The numbers fit the square of 0.75 times the size: 6 * 0.75 = 4.5, and 4.5 squared is 20.25.
    // After writing 0 the read gives 0.5625, which is 0.75 squared, the value for size 1.
    EXPECT_EQ(number_of(get_of(scatter, "SizeData")), 20.25);  // size 6
    ASSERT_TRUE(set_of(scatter, "SizeData", num(0)));
    EXPECT_EQ(number_of(get_of(scatter, "SizeData")), 0.5625);
    // The set call succeeds without an error, so the face colour has to be read back to show that
    // it was left alone.
    ASSERT_TRUE(set_of(scatter, "Color", chars("r")));  // no such key for scatters: nothing changes
    EXPECT_EQ(text_of(get_of(scatter, "MarkerFaceColor")), "[0.000,0.500,1.000]");

    const double patch = place_sample(K::Patch);
    // Values come column by column. The six numbers form two rows, 1 2 3 and 1 3 4: two triangles
    // with one-based vertex numbers that share the edge from 1 to 3.
    EXPECT_EQ(elements_of(get_of(patch, "Faces")), (std::vector<double>{1, 1, 2, 3, 3, 4}));
    // Four vertices by three coordinates, again by column: x is 0 1 1 0, y is 0 0 1 1 and z is 0
    // throughout, a unit square.
    EXPECT_EQ(elements_of(get_of(patch, "Vertices")), (std::vector<double>{0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
    // The lowercase key also shows that lookup ignores case, and that for a patch Color is another
    // name for FaceColor.
    EXPECT_EQ(value_of(get_of(patch, "color")), value_of(get_of(patch, "FaceColor")));

    const double surface = place_sample(K::Surface);
    auto z = get_of(surface, "ZData");
    ASSERT_TRUE(z);
    // The shape is checked on its own because the flat list of six elements below would look the
    // same for a 3 by 2 grid.
    EXPECT_EQ(z->get_if<Tensor>()->shape, (Shape{2, 3}));
    EXPECT_EQ(elements_of(z), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    const double image = place_sample(K::Image);
    EXPECT_EQ(text_of(get_of(image, "CDataMapping")), "scaled");
    const double heatmap = place_sample(K::Heatmap);
    // Two keys for the same data, so both must give equal values.
    EXPECT_EQ(value_of(get_of(heatmap, "CData")), value_of(get_of(heatmap, "ColorData")));
    EXPECT_EQ(value_of(get_of(heatmap, "XDisplayLabels")), string_row({"a", "b", "c"}));
    EXPECT_EQ(value_of(get_of(heatmap, "colorbar")), Value(false));

    const double ref = place_sample(K::ReferenceLine);
    EXPECT_EQ(text_of(get_of(ref, "Orientation")), "horizontal");
    EXPECT_EQ(text_of(get_of(ref, "Visible")), "on");
    // The steps share one object, so their order matters. Writing off first makes the effect of
    // the unknown word "maybe" visible, since it switches the line back on and raises no error.
    // The second off restores the hidden state before the vector is written.
    for (auto [value, reads] : std::initializer_list<std::pair<Value, const char*>>{
             {chars("off"), "off"}, {chars("maybe"), "on"}, {chars("off"), "off"}, {row({1, 0}), "off"}}) {
        ASSERT_TRUE(set_of(ref, "Visible", value));
        EXPECT_EQ(text_of(get_of(ref, "Visible")), reads);
    }
    // Unusable numbers are accepted but replaced: an infinite Value reads back as 0 and a
    // LineWidth of 0 as 1.
    ASSERT_TRUE(set_of(ref, "Value", num(INFINITY)));
    ASSERT_TRUE(set_of(ref, "LineWidth", num(0)));
    EXPECT_EQ(number_of(get_of(ref, "Value")), 0);
    EXPECT_EQ(number_of(get_of(ref, "LineWidth")), 1);

    const double stem = place_sample(K::Stem);
    EXPECT_EQ(failure_of(get_of(stem, "DisplayName")).message,
              "get: invalid argument: get: unsupported stem property `displayname`");
    const double text = place_sample(K::Text);
    // This struct is shorter than the set of readable keys. FontSize is absent from it, yet the
    // direct read below succeeds and gives 0 on a sample whose size has not been set.
    EXPECT_EQ(field_names(call("get", {num(text)})),
              (std::vector<std::string>{"Type", "Parent", "Children", "String", "Position", "Visible"}));
    EXPECT_EQ(number_of(get_of(text, "FontSize")), 0);
}

TEST_F(ObjectPropertiesTest, HistogramHeatmapAndTextWriters) {
    const double hist = place_sample(K::Histogram);
    ASSERT_TRUE(set_of(hist, "Normalization", chars("probability")));
    // The sample has raw counts 1 and 3, four in total, so probability gives 1/4 = 0.25 and 3/4 =
    // 0.75.
    EXPECT_EQ(elements_of(get_of(hist, "BinCounts")), (std::vector<double>{0.25, 0.75}));
    auto figure = figure_copy(1);  // the chart below points into this copy
    auto* bar = figure.plots[0].as<marvex_plot::plots::BarChart>();
    // The labels name the bin edges and the values carry the normalized heights, so the drawn bars
    // must follow the property and not keep the raw counts.
    EXPECT_EQ(bar->labels, (std::vector<std::string>{"[0.000, 0.500)", "[0.500, 1.000)"}));
    EXPECT_EQ(*bar->values, (std::vector<double>{0.25, 0.75}));
    // Switching back must give 1 and 3 again, which requires the raw counts to survive the earlier
    // normalization.
    ASSERT_TRUE(set_of(hist, "Normalization", chars("count")));
    EXPECT_EQ(elements_of(get_of(hist, "BinCounts")), (std::vector<double>{1, 3}));
    // A number is no error for DisplayName, but it leaves the name empty and is not turned into
    // "7".
    ASSERT_TRUE(set_of(hist, "DisplayName", num(7)));
    EXPECT_EQ(text_of(get_of(hist, "DisplayName")), "");
    // The prefix contains the builtin name twice, once from the error row and once from the detail
    // it wraps.
    const std::string bad = "set: invalid argument: set: ";
    EXPECT_EQ(failure_of(set_of(hist, "Normalization", chars("density"))).message,
              bad + "unsupported histogram normalization `density`");
    EXPECT_EQ(failure_of(set_of(hist, "Normalization", num(3))).message, bad + "Normalization must be a string");
    EXPECT_EQ(failure_of(set_of(hist, "FaceColor", chars("r"))).message,
              bad + "unsupported histogram property `facecolor`");

    reset();
    const double heat = place_sample(K::Heatmap);
    // Two labels for three columns fail on length. The next case has the right length but a number
    // among the texts, so it gets past the count and fails on type.
    EXPECT_EQ(failure_of(set_of(heat, "XDisplayLabels", cell_row({chars("a"), chars("b")}))).message,
              bad + "XDisplayLabels length must match heatmap columns");
    EXPECT_EQ(failure_of(set_of(heat, "XDisplayLabels", cell_row({chars("a"), num(2), chars("c")}))).message,
              bad + "labels must contain text values");
    // rfind with position 0 tests whether the message starts with this text, so the rest of the
    // message is left open.
    EXPECT_EQ(failure_of(set_of(heat, "XDisplayLabels", Value(true))).message.rfind(bad + "unsupported labels value", 0),
              0u);
    // The colorbar setter rejects a word it does not know, unlike Visible on a reference line,
    // which takes "maybe" as on.
    EXPECT_EQ(failure_of(set_of(heat, "Colorbar", chars("maybe"))).message, bad + "Colorbar must be logical");
    EXPECT_EQ(failure_of(set_of(heat, "ZLabel", chars("z"))).message, bad + "unsupported heatmap property `zlabel`");
    ASSERT_TRUE(set_of(heat, "XDisplayLabels", cell_row({chars("u"), chars("v"), chars("w")})));
    // Assigning a new copy invalidates bar, which pointed into the old one; it must not be used
    // from here on.
    figure = figure_copy(1);
    // Display labels are stored on the axes as tick labels too, so the setter has to update both
    // places.
    EXPECT_EQ(*axes_of(figure, 0).x_tick_labels, (std::vector<std::string>{"u", "v", "w"}));

    const double text = place_sample(K::Text);
    // Taken after placing the text, because placing it may change the revision as well.
    const std::uint64_t before = revision_of(1);
    ASSERT_TRUE(set_of(text, "Position", row({1, 2})));
    // An accepted write raises the revision by exactly one.
    EXPECT_EQ(revision_of(1), before + 1);
    EXPECT_EQ(failure_of(set_of(text, "Position", num(5))).message,
              bad + "Position must be a 2-element or 3-element vector");
    EXPECT_EQ(failure_of(set_of(text, "Position", row({1, 2, 3, 4}))).message,
              bad + "Position must be a 2-element or 3-element vector");
    EXPECT_EQ(failure_of(set_of(text, "LineWidth", num(2))).message, bad + "unsupported property `linewidth`");
    EXPECT_EQ(failure_of(set_of(text, "String", num(2))).message, bad + "String must be text");
    // The four rejected writes above must not raise the revision, since they change nothing.
    EXPECT_EQ(revision_of(1), before + 1);
}

TEST_F(ObjectPropertiesTest, ChangesReachTheRenderData) {
    using marvex_plot::core::Rgba;
    // Plot kinds may put their colour in the material or in the vertices, so both are searched.
    // One matching vertex is enough.
    auto has_colour = [](const marvex_plot::core::RenderData& rd, const Rgba& c) {
        if (rd.material.color == c) return true;
        for (const auto& v : rd.vertices)
            if (v.color == c) return true;
        return false;
    };
    const Rgba red{1, 0, 0, 1};
    for (K kind : {K::Line, K::Bar, K::Stem, K::ErrorBar, K::Stairs, K::Quiver, K::Area, K::Plot3, K::ReferenceLine}) {
        SCOPED_TRACE(static_cast<int>(kind));
        reset();
        const double h = place_sample(kind);
        // Rendering once before the change matters: with empty caches, a setter that forgets to
        // invalidate them would go unnoticed.
        render_data_of(1);  // fill the caches first
        ASSERT_TRUE(set_of(h, "Color", chars("r")));
        auto rd = render_data_of(1);
        // The ASSERT protects the rd[0] access below, which has no bounds check of its own.
        ASSERT_FALSE(rd.empty());
        EXPECT_TRUE(has_colour(rd[0], red));
    }
    reset();
    const double line = place_sample(K::Line);
    // Two name/value pairs in one call, and both must take effect.
    ASSERT_TRUE(call("set", {num(line), chars("LineWidth"), num(0.75), chars("Marker"), chars("s")}));
    auto rd = render_data_of(1);
    ASSERT_EQ(rd.size(), 2u);  // the line and its markers
    // The value 0.75 is exact in float, so plain equality is enough.
    EXPECT_EQ(rd[0].material.width, 0.75f);
    EXPECT_EQ(rd[1].material.style_code, 1.0f);

    reset();
    const double patch = place_sample(K::Patch);
    // Shows that the patch draws something at first; otherwise the empty result after hiding it
    // would prove nothing.
    EXPECT_FALSE(render_data_of(1).empty());  // faces and edges
    ASSERT_TRUE(set_of(patch, "Visible", Value(false)));
    EXPECT_TRUE(render_data_of(1).empty());

    reset();
    const double scatter = place_sample(K::Scatter);
    ASSERT_TRUE(set_of(scatter, "MarkerFaceColor", chars("g")));
    EXPECT_TRUE(has_colour(render_data_of(1).at(0), Rgba{0, 1, 0, 1}));

    reset();
    const double image = place_sample(K::Image);
    ASSERT_TRUE(set_of(image, "XData", row({10, 20, 30})));
    // The auto variable copies the bounds, so they outlive the temporary render data they are
    // taken from.
    auto bounds = render_data_of(1).at(0).bounds;
    ASSERT_TRUE(bounds);
    // The upper x limit equals the last XData value, 30, with no extra half cell beyond it.
    EXPECT_EQ(bounds->max[0], 30.0f);
}

TEST_F(ObjectPropertiesTest, StaleHandlesByKind) {
    const double stem = place_sample(K::Stem);
    // Without hold, placing the line could replace the stem, and the swap below needs both in the
    // plots list.
    ASSERT_TRUE(call("hold", {chars("on")}));
    place_test_line();
    // Swap the two elements: each handle now names an element of another kind.
    {
        // The scope ends the access to the registry before the builtins are called again.
        auto reg = plotting::plot_registry();
        auto& plots = reg->figures.at(1).figure.plots;
        std::swap(plots[0], plots[1]);
    }
    // The line was placed directly after the stem, so its handle is one higher. After the swap the
    // stem's handle leads to the line and this one to the stem.
    const double line = stem + 1;
    // The outcomes differ by direction and kind: writing through the stem handle fails, writing
    // through the line handle reports ok, and reading fails for both with the kind the handle was
    // issued for.
    EXPECT_EQ(failure_of(set_of(stem, "Color", chars("r"))).message, "set: invalid argument: set: invalid plot object handle");
    EXPECT_EQ(text_of(set_of(line, "Color", chars("r"))), "ok");
    EXPECT_EQ(failure_of(get_of(stem, "Color")).message, "get: invalid argument: get: invalid stem handle");
    EXPECT_EQ(failure_of(get_of(line, "Color")).message, "get: invalid argument: get: invalid line handle");
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
