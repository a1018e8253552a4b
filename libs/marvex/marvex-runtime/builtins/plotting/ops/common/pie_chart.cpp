// pie: one pie chart of non-negative values, with an explode mask and slice labels or a format.
#include <cmath>

#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::pie_chart {
namespace {

constexpr std::string_view kPie = "pie";

RuntimeError pie_error(std::string_view detail) {
    return chart_row_error(kPie, "pie: invalid argument", "Marvex:pie:InvalidArgument", detail);
}
// Applied to parsing, axes and placement failures alike; a message without an identifier becomes
// an invalid argument error of pie.
RuntimeError pie_error_from(RuntimeError e) {
    if (e.identifier) return e;
    return pie_error(e.message);
}

// Reads both the values and a possible explode mask. A device handle takes its own route and
// returns that route's error as it is, while a failed host conversion is wrapped as a pie error.
qv::Result<Tensor, RuntimeError> pie_value_tensor(const Value& v) {
    if (const auto* g = v.get_if<GpuTensorHandle>()) return plot_input_tensor(*g, kPie);
    auto t = Tensor::try_from_value(v);
    if (!t) return qv::fail(pie_error(t.error()));
    return std::move(*t);
}

// What pie_args hands to pie_record. On success values is not empty, explode and labels are each
// either empty or as long as values, and labels and format are never both set.
struct PieArgs {
    std::vector<double> values;
    std::vector<bool> explode;
    std::vector<std::string> labels;
    std::optional<std::string> format;
};

// A further argument as labels: a string array, a cell of texts (row by row) or one text.
qv::Status<RuntimeError> read_labels(const Value& v, PieArgs& out) {
    // A later label argument replaces an earlier one, so a format left from before must not
    // survive beside new labels.
    out.format.reset();
    if (const auto* a = v.get_if<marvex_builtins::StringArray>()) {
        out.labels.assign(a->data.begin(), a->data.end());
        return {};
    }
    if (const auto* c = v.get_if<marvex_builtins::CellArray>()) {
        auto texts = cell_texts(*c);
        if (!texts) return qv::fail(pie_error("labels must be strings"));
        out.labels = std::move(*texts);
        return {};
    }
    auto text = text_from_value(v);
    if (!text) return qv::fail(pie_error("labels must be strings"));
    // A percent sign marks a format only when there are several slices. With values [1 2],
    // "%.1f%%" is a format; with the single value 5, "100%" is that slice's label.
    if (out.values.size() > 1 && text->find('%') != std::string::npos) {
        out.labels.clear();
        out.format = std::move(*text);
    } else {
        // With several values this single label fails the length check at the end of pie_args.
        out.labels = {std::move(*text)};
    }
    return {};
}

qv::Result<PieArgs, RuntimeError> pie_args(std::span<const Value> args) {
    if (args.empty()) return qv::fail(pie_error("expected values input"));
    PieArgs out;
    const Tensor values = QV_TRY(pie_value_tensor(args[0]));
    for (double v : values.data) {
        // The finite test is needed beside the sign test because NaN < 0 is false and would let
        // NaN through.
        if (!std::isfinite(v) || v < 0) return qv::fail(pie_error("values must be finite and nonnegative"));
        out.values.push_back(v + 0.0);  // -0 as 0: its slice reads "0%", not "-0%"
    }
    bool have_mask = false;
    for (const Value& arg : args.subspan(1)) {
        // At most one argument becomes the mask: the first that converts, has one entry per value
        // and is finite throughout. A failed conversion is no error here, since the argument may
        // still be labels.
        if (!have_mask) {
            auto mask = pie_value_tensor(arg);
            if (mask && mask->data.size() == out.values.size()) {
                bool finite = true;
                for (double m : mask->data) finite = finite && std::isfinite(m);
                if (finite) {
                    out.explode.clear();
                    // Any nonzero entry pulls its slice out: [0 2 -1] gives false, true, true.
                    for (double m : mask->data) out.explode.push_back(m != 0);
                    have_mask = true;
                    continue;
                }
            }
        }
        // Reached by everything not taken as the mask, including a numeric array of the wrong
        // length.
        QV_TRY(read_labels(arg, out));
    }
    // Checked after the loop because only the last labels count. It also comes before the empty
    // test, so no values with the label "a" reports the length mismatch.
    if (!out.labels.empty() && out.labels.size() != out.values.size())
        return qv::fail(pie_error("labels must match values length"));
    if (out.values.empty()) return qv::fail(pie_error("pie: empty values"));
    return out;
}

marvex_plot::plots::PieChart pie_record(PieArgs a) {
    marvex_plot::plots::PieChart pie;
    pie.colors.clear();
    // The palette repeats when there are more slices than colours. This loop must run before the
    // values are moved out below.
    for (std::size_t i = 0; i < a.values.size(); ++i) pie.colors.push_back(kBarPalette[i % kBarPalette.size()]);
    pie.values = std::move(a.values);
    pie.explode = std::move(a.explode);
    pie.slice_labels = std::move(a.labels);
    pie.label_format = std::move(a.format);
    return pie;
}

}  // namespace
}  // namespace ops_common::pie_chart

qv::Result<double, RuntimeError> pie_body(BuiltinArgs args) {
    using namespace ops_common::pie_chart;
    auto split = split_axes_handle_argument(std::move(args), kPie);
    // Whatever made the split fail, the caller sees the missing values message.
    if (!split) return qv::fail(pie_error("expected values input"));
    auto parsed = pie_args(split->rest);
    if (!parsed) return qv::fail(pie_error_from(std::move(parsed).error()));
    if (auto selected = resolve_axes_target(split->target, kPie); !selected)
        return qv::fail(pie_error_from(std::move(selected).error()));
    PlotPlacement placement{.builtin = kPie,
                            .kind = PlotObjectKind::Pie,
                            .defaults = AxesDefaults{.title = "Pie Chart", .grid = false, .axis_equal = true}};
    placement.elements.emplace_back(pie_record(std::move(*parsed)));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(pie_error_from(std::move(handle).error()));
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
