#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per (cell, level): the level's marching-squares segments in the cell, four vertex
// slots each; slots without a segment end are transparent.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
REAL_ARRAY(2, Zs, zs);
layout(std430, set = 0, binding = 3) readonly buffer ColorTable { vec4 v[]; } color_table;
VERTEX_ARRAY(4);
layout(std140, set = 0, binding = 5) uniform ContourParams {
    float min_z;
    float max_z;
    float base_z;
    uint level_count;
    uint x_len;
    uint y_len;
    uint color_table_len;
    uint cell_count;
    uint level_z;
    uint z_rows_along_y;  // 1: Z has one row per Y value (y fastest); 0: one row per X value
} params;
layout(std430, set = 0, binding = 6) readonly buffer Levels { float v[]; } levels;

vec2 corner[4];
float value[4];
vec2 points[4];
uint point_count = 0u;

vec2 interpolate_edge(uint edge, float level) {
    uint a = edge, b = (edge + 1u) % 4u;
    float va = value[a], vb = value[b];
    float t = abs(vb - va) <= 1e-6 ? 0.5 : clamp((level - va) / (vb - va), 0.0, 1.0);
    return corner[a] + t * (corner[b] - corner[a]);
}

void add_segment(uint e0, uint e1, float level) {
    points[point_count] = interpolate_edge(e0, level);
    points[point_count + 1u] = interpolate_edge(e1, level);
    point_count += 2u;
}

vec4 sample_color(float level) {
    float u = (level - params.min_z) / max(params.max_z - params.min_z, 1e-6);
    uint n = params.color_table_len;
    if (n <= 1u) return color_table.v[0];
    float s = clamp(u, 0.0, 1.0) * float(n - 1u);
    uint lower = uint(s);
    uint upper = min(lower + 1u, n - 1u);
    return mix(color_table.v[lower], color_table.v[upper], s - float(lower));
}

void main() {
    uint g = gl_GlobalInvocationID.x;
    if (g >= params.cell_count * params.level_count) return;
    uint level_index = g % params.level_count, cell = g / params.level_count;
    uint cells_x = params.x_len - 1u;
    uint ix = cell % cells_x, iy = cell / cells_x;
    uint step_x = params.z_rows_along_y == 1u ? params.y_len : 1u;
    uint step_y = params.z_rows_along_y == 1u ? 1u : params.x_len;
    uint i00 = ix * step_x + iy * step_y;
    corner[0] = vec2(float(xs.v[ix]), float(ys.v[iy]));
    corner[1] = vec2(float(xs.v[ix + 1u]), float(ys.v[iy]));
    corner[2] = vec2(float(xs.v[ix + 1u]), float(ys.v[iy + 1u]));
    corner[3] = vec2(float(xs.v[ix]), float(ys.v[iy + 1u]));
    value[0] = float(zs.v[i00]);
    value[1] = float(zs.v[i00 + step_x]);
    value[2] = float(zs.v[i00 + step_x + step_y]);
    value[3] = float(zs.v[i00 + step_y]);
    float level = levels.v[level_index];
    uint c = (value[0] > level ? 1u : 0u) | (value[1] > level ? 2u : 0u) | (value[2] > level ? 4u : 0u) |
             (value[3] > level ? 8u : 0u);
    // Edges: 0 = c0-c1, 1 = c1-c2, 2 = c2-c3, 3 = c3-c0.
    if (c == 1u || c == 14u) add_segment(3u, 0u, level);
    else if (c == 2u || c == 13u) add_segment(0u, 1u, level);
    else if (c == 3u || c == 12u) add_segment(3u, 1u, level);
    else if (c == 4u || c == 11u) add_segment(1u, 2u, level);
    else if (c == 6u || c == 9u) add_segment(0u, 2u, level);
    else if (c == 7u || c == 8u) add_segment(3u, 2u, level);
    else if (c == 5u || c == 10u) {
        float q = (value[0] - level) * (value[2] - level) - (value[1] - level) * (value[3] - level);
        if (q > 0.0 || (abs(q) <= 1e-6 && c == 5u)) {
            add_segment(3u, 2u, level);
            add_segment(0u, 1u, level);
        } else {
            add_segment(3u, 0u, level);
            add_segment(1u, 2u, level);
        }
    }
    vec4 color = sample_color(level);
    float z = params.level_z == 1u ? level : params.base_z;
    for (uint k = 0u; k < 4u; ++k) {
        if (k < point_count) {
            PUT_FLAT(g * 4u + k, vec3(points[k], z), color);
        } else {
            PUT_FLAT(g * 4u + k, vec3(0.0, 0.0, z), vec4(color.rgb, 0.0));
        }
    }
}
