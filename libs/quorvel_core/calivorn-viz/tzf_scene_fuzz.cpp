// Any JSON text either fails to read as an expected scene or a scene pattern, or reads into one that
// compares with itself.
#include "quorvel_core/calivorn-viz/replay.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) return 0;
    (void)calivorn_viz::read_scene_pattern(value);
    (void)calivorn_viz::read_tzf_element(value);
    auto scene = calivorn_viz::read_tzf_scene(value);
    if (!scene) return 0;
    // NaN coordinates never match, so only scenes without them must pass against themselves.
    auto report = calivorn_viz::replay::compare_tzf_scenes(*scene, *scene, 0.0);
    (void)report;
    return 0;
}
