/*
 * Turns an already parsed JSON value into a scene or scene pattern by handing it to read_parsed.
 */
#include "quorvel_core/calivorn-viz/tzf_tables.hpp"

namespace calivorn_viz {

ReadResult<TzfScene> read_tzf_scene(const JsonValue& value) {
    return tzf_detail::read_parsed<TzfScene>(value);
}

ReadResult<ScenePattern> read_scene_pattern(const JsonValue& value) {
    return tzf_detail::read_parsed<ScenePattern>(value);
}

}  // namespace calivorn_viz
