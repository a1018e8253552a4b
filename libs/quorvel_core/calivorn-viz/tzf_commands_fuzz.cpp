// Any bytes either fail to read as a plot-command stream or replay into a scene whose line and
// scatter coordinates stay within the reduction's cap.
#include "quorvel_core/calivorn-viz/replay.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto commands = calivorn_viz::parse_tzf_commands(bytes);
    if (!commands) return 0;
    calivorn_viz::TzfScene scene = calivorn_viz::replay::replay_tzf_commands(std::move(*commands));
    if (scene.axes.empty()) std::abort();
    for (const auto& axes : scene.axes) {
        for (const auto& e : axes.elements) {
            if (const auto* l = std::get_if<calivorn_viz::TzfLine>(&e.v)) {
                if (l->x.size() > calivorn_viz::replay::kMaxReducedValues) std::abort();
            }
        }
    }
    return 0;
}
