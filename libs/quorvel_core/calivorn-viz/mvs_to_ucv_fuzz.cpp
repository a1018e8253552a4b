// Any bytes either fail to read as a plot scene or convert to a chart whose text the chart check's
// view reads back, with as many axes as the chart holds.
#include "quorvel_core/calivorn-viz/mvs_to_ucv.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto scene = calivorn_viz::read_mvs_figure_scene(bytes);
    if (!scene) return 0;
    auto chart = calivorn_viz::mvs_to_ucv::mvs_figure_to_ucv(std::move(scene->figure));
    if (!chart) return 0;
    if (chart->axes.empty() || chart->axes.size() > calivorn_viz::mvs_to_ucv::kMaxAxes) std::abort();
    std::string text = calivorn_viz::ucv_text(*chart);
    auto view = calivorn_viz::read_ucv_file(text);
    if (!view || view->axes.size() != chart->axes.size()) std::abort();
    return 0;
}
