/*
 * Builds tensors and tf models for tests, runs builtins by name and unpacks their results into
 * plain vectors. A failed call or an unexpected result kind is recorded as a test failure and a
 * default value is returned, so the test carries on. The plotting helpers share the plot registry:
 * reset_plots clears it, the code under test then draws, and drawn and axes_texts read figure 1
 * back.
 */
#include "marvex/marvex-runtime/builtins/control/control_test_support.hpp"

#include "marvex/marvex-plot/plots/figure.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::testing::control {

Value row(std::vector<double> values) {
    // The length is taken before the move, which leaves values without its elements.
    const uint64_t n = values.size();
    return Value(make_tensor_2d(std::move(values), 1, n).value());
}

Value column(std::vector<double> values) {
    const uint64_t n = values.size();
    return Value(make_tensor_2d(std::move(values), n, 1).value());
}

// Elements run down the columns: {1, 2, 3, 4} as 2 by 2 has the rows 1 3 and 2 4.
Value matrix(std::vector<double> col_major, uint64_t rows, uint64_t cols) {
    return Value(make_tensor_2d(std::move(col_major), rows, cols).value());
}

Value complex_row(std::vector<std::complex<double>> values) {
    const uint64_t n = values.size();
    return Value(make_complex_tensor(std::move(values), {1, n}).value());
}

Value model(std::vector<double> num, std::vector<double> den, double ts) {
    std::vector<Value> args{row(std::move(num)), row(std::move(den))};
    // A negative ts leaves the third argument out, whereas 0 is passed on explicitly.
    if (ts >= 0) args.emplace_back(ts);
    auto r = call("tf", std::move(args));
    EXPECT_TRUE(r) << failure_of(r);
    return r ? *r : Value();
}

Value property(const Value& object, std::string_view name) {
    auto r = call("getfield", {object, str(name)});
    EXPECT_TRUE(r) << failure_of(r);
    return r ? *r : Value();
}

Value with_property(const Value& object, std::string_view name, Value value) {
    auto r = call("setfield", {object, str(name), std::move(value)});
    EXPECT_TRUE(r) << failure_of(r);
    return r ? *r : Value();
}

std::vector<double> column_of(const Value& v) {
    const auto* t = v.get_if<Tensor>();
    EXPECT_TRUE(t) << v.fmt_debug();
    if (!t) return {};
    // A wrong shape is recorded but does not stop the read, so the elements still come back.
    EXPECT_EQ(t->shape, (Shape{t->data.size(), 1}));
    return t->data.vec();
}

std::vector<Value> outputs_of(const BuiltinResult& r, size_t count) {
    EXPECT_TRUE(r) << failure_of(r);
    // Failures still give count default values, so callers can index the result without checking
    // it first.
    if (!r) return std::vector<Value>(count);
    const auto* list = r->get_if<OutputList>();
    EXPECT_TRUE(list) << r->fmt_debug();
    if (!list) return std::vector<Value>(count);
    EXPECT_EQ(list->values.size(), count);
    std::vector<Value> out = list->values;
    // Pads or cuts a list of the wrong length, which the check above has already recorded.
    out.resize(count);
    return out;
}

void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tol, std::string_view what) {
    // Ends this function on a length mismatch, so the loop cannot index past want; the calling
    // test itself goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " at " << k;
}

void reset_plots() {
    auto reg = builtins::plotting::plot_registry();
    *reg = builtins::plotting::PlotRegistry{};
}

std::vector<Drawn> drawn() {
    auto reg = builtins::plotting::plot_registry();
    std::vector<Drawn> out;
    auto it = reg->figures.find(1);
    if (it == reg->figures.end()) return out;
    // Elements of other kinds are skipped, and the rest keep their order in the figure.
    for (const auto& e : it->second.figure.plots) {
        if (const auto* l = e.as<marvex_plot::plots::LinePlot>())
            out.push_back({"line", l->x_data, l->y_data, l->marker.has_value()});
        if (const auto* s = e.as<marvex_plot::plots::StemPlot>()) out.push_back({"stem", s->x_data, s->y_data});
    }
    return out;
}

AxesTexts axes_texts() {
    auto reg = builtins::plotting::plot_registry();
    auto it = reg->figures.find(1);
    if (it == reg->figures.end() || it->second.figure.axes_metadata.empty()) return {};
    const auto& ax = it->second.figure.axes_metadata[0];
    // An unset text reads as "", the same as one set to an empty string.
    return {ax.title.value_or(""), ax.x_label.value_or(""), ax.y_label.value_or("")};
}

}  // namespace marvex_runtime::testing::control
