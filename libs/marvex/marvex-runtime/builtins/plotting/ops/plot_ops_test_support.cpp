/*
 * Runs the repeated steps of the plotting command tests: it resets the shared plot registry,
 * builds argument values, unpacks call results and reads or fills figures. Arguments go in through
 * the value builders, a builtin is called by name, and its result passes through an unpacker that
 * records a test failure and returns a harmless fallback instead of stopping. The placing helpers
 * skip the builtins and hand an element directly to the placement step. Readers and placers work
 * on one registry, so a test sees only its own figures if SetUp has run first.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::testing::plot_ops {

namespace plotting = builtins::plotting;

void FreshRegistry::SetUp() {
    // The registry object stays in place and only its contents are replaced by a default one, so
    // each test starts with no figures from the test before.
    auto reg = plotting::plot_registry();
    *reg = plotting::PlotRegistry{};
}

Value row(std::vector<double> values) {
    // The size is read before the move, because arguments have no fixed order of evaluation and a
    // moved vector may already be empty. The other row builders do the same.
    const std::uint64_t n = values.size();
    return Value(make_tensor_2d(std::move(values), 1, n).value());
}

Value num(double x) { return Value(x); }

Value cell_row(std::vector<Value> values) {
    const std::uint64_t n = values.size();
    return Value(make_cell_array_handles_2d(std::move(values), 1, n).value());
}

Value string_row(std::vector<std::string> texts) {
    const std::uint64_t n = texts.size();
    return Value(make_string_array(std::move(texts), Shape{1, n}).value());
}

double number_of(const BuiltinResult& r) {
    EXPECT_TRUE(r) << failure_of(r);
    // EXPECT_TRUE only records the failure and carries on, so this return is what keeps a failed
    // result from being dereferenced below.
    if (!r) return std::numeric_limits<double>::quiet_NaN();
    if (auto* d = r->get_if<double>()) return *d;
    ADD_FAILURE() << "not a number: " << r->fmt_debug();
    return std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> elements_of(const BuiltinResult& r) {
    EXPECT_TRUE(r) << failure_of(r);
    if (!r) return {};
    auto* t = r->get_if<Tensor>();
    if (!t) {
        ADD_FAILURE() << "not a tensor: " << r->fmt_debug();
        return {};
    }
    return std::vector<double>(t->data.begin(), t->data.end());
}

marvex_plot::plots::Figure figure_copy(std::uint32_t h) {
    auto reg = plotting::plot_registry();
    auto it = reg->figures.find(h);
    EXPECT_NE(it, reg->figures.end()) << "figure " << h;
    // An unknown handle fails the test and gives an empty figure. The result is a copy, so later
    // calls do not change it.
    return it == reg->figures.end() ? marvex_plot::plots::Figure{} : it->second.figure;
}

const marvex_plot::plots::AxesMetadata& axes_of(const marvex_plot::plots::Figure& f, std::uint64_t i) {
    // Static, because the function returns a reference and the fallback must outlive the call.
    static const marvex_plot::plots::AxesMetadata kNone;
    EXPECT_LT(i, f.axes_metadata.size());
    return i < f.axes_metadata.size() ? f.axes_metadata[i] : kNone;
}

// An unknown figure gives the largest 64-bit value without failing the test, so two reads of a
// missing figure compare equal.
std::uint64_t revision_of(std::uint32_t h) { return plotting::figure_revision(h).value_or(~0ull); }

std::uint64_t current_axes_of(std::uint32_t h) {
    auto reg = plotting::plot_registry();
    auto it = reg->figures.find(h);
    return it == reg->figures.end() ? ~0ull : it->second.current_axes;
}

bool figure_open(std::uint32_t h) { return plotting::figure_exists(h); }

bool plot_handle_live(double number) {
    // The number must be finite and not negative, as other doubles have no defined conversion to
    // an unsigned integer.
    return plotting::plot_registry()->handles.entries.contains(static_cast<std::uint64_t>(number));
}

std::uint32_t current_figure() { return plotting::current_figure_handle(); }

double place_test_line(std::uint64_t points) {
    std::vector<double> xs(points), ys(points);
    // Gives the diagonal from 1 upwards: 3 points become (1,1), (2,2), (3,3).
    for (std::uint64_t i = 0; i < points; ++i) xs[i] = ys[i] = static_cast<double>(i + 1);
    plotting::PlotPlacement placement;
    placement.builtin = "plot";
    placement.kind = plotting::PlotObjectKind::Line;
    placement.elements.emplace_back(marvex_plot::plots::LinePlot::create(xs, ys).value());
    auto placed = plotting::place_plot(std::move(placement));
    // A placement without a handle becomes NaN, which is unequal to every number, so a comparison
    // with an expected handle fails.
    return placed.handle.value_or(std::numeric_limits<double>::quiet_NaN());
}

double place_element(plotting::PlotObjectKind kind, marvex_plot::plots::PlotElement element,
                     std::variant<std::monostate, plotting::HistogramData, plotting::HeatmapData> kind_data) {
    plotting::PlotPlacement placement;
    placement.builtin = "plot";
    placement.kind = kind;
    placement.elements.push_back(std::move(element));
    placement.kind_data = std::move(kind_data);
    auto placed = plotting::place_plot(std::move(placement));
    return placed.handle.value_or(std::numeric_limits<double>::quiet_NaN());
}

std::vector<marvex_plot::core::RenderData> render_data_of(std::uint32_t h) {
    auto fig = figure_copy(h);
    std::vector<marvex_plot::core::RenderData> out;
    // Moving the render data out is fine because fig is a local copy; the registry's figure keeps
    // its own.
    for (auto& [axes, rd] : fig.collect_render_data(std::nullopt, std::nullopt, std::nullopt)) out.push_back(std::move(rd));
    return out;
}

std::vector<std::string> field_names(const BuiltinResult& r) {
    EXPECT_TRUE(r) << failure_of(r);
    std::vector<std::string> names;
    if (!r) return names;
    auto* s = r->get_if<StructValue>();
    if (!s) {
        ADD_FAILURE() << "not a struct: " << r->fmt_debug();
        return names;
    }
    for (const auto& [name, value] : s->fields) names.push_back(name);
    return names;
}

std::string text_of(const BuiltinResult& r) {
    EXPECT_TRUE(r) << failure_of(r);
    if (!r) return "<failed>";
    if (auto* s = r->get_if<std::string>()) return *s;
    ADD_FAILURE() << "not a string: " << r->fmt_debug();
    return "<not a string>";
}

Value value_of(const BuiltinResult& r) {
    EXPECT_TRUE(r) << failure_of(r);
    return r ? *r : Value(make_tensor_2d({}, 0, 0).value());
}

BuiltinResult get_of(double h, std::string_view name) { return call("get", {num(h), chars(name)}); }

BuiltinResult set_of(double h, std::string_view name, const Value& value) {
    return call("set", {num(h), chars(name), value});
}

}  // namespace marvex_runtime::testing::plot_ops
