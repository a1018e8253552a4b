#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per packed grid sample, every x_stride-th X and y_stride-th Y position, coloured from
// the table by its height within [min_z, max_z]. Samples are written Y fastest, in the order of the host
// surface's vertices, so that the surface's triangle and edge indices fit both. A dispatch packs the
// tile_rows x tile_cols samples from (a0, b0); each array is bound from the element its base names.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
REAL_ARRAY(2, Zs, zs);
layout(std430, set = 0, binding = 3) readonly buffer ColorTable { vec4 v[]; } color_table;
VERTEX_ARRAY(4);
layout(std140, set = 0, binding = 5) uniform SurfaceParams {
    float min_z;
    float max_z;
    float alpha;
    uint flatten;
    uint x_len;
    uint y_len;
    uint lod_x_len;
    uint lod_y_len;
    uint x_stride;
    uint y_stride;
    uint color_table_len;
    uint z_rows_along_x;  // 1: Z has one row per X value (images); 0: one row per Y value
    uint a0;
    uint b0;
    uint tile_rows;
    uint tile_cols;
    uint x_base;
    uint y_base;
    uint z_base;
    uint out_base;
} params;

bool finite(float v) { return !isnan(v) && !isinf(v); }

vec4 table_color(float t) {
    uint n = params.color_table_len;
    if (n <= 1u) return color_table.v[0];
    float s = clamp(t, 0.0, 1.0) * float(n - 1u);
    uint lower = min(uint(s), n - 1u);
    uint upper = min(lower + 1u, n - 1u);
    return mix(color_table.v[lower], color_table.v[upper], s - float(lower));
}

void main() {
    uint idx = gl_GlobalInvocationID.x;
    if (idx >= params.tile_rows * params.tile_cols) return;
    uint a = params.a0 + idx / params.tile_cols, b = params.b0 + idx % params.tile_cols;
    uint r = min(a * max(params.x_stride, 1u), params.x_len - 1u);
    uint c = min(b * max(params.y_stride, 1u), params.y_len - 1u);
    uint at = params.z_rows_along_x == 1u ? r + params.x_len * c : c + params.y_len * r;
    float lo = finite(params.min_z) ? params.min_z : 0.0;
    float hi = finite(params.max_z) ? params.max_z : lo + 1.0;
    hi = max(hi, lo + 0.000001);
    float height = float(zs.v[at - params.z_base]);
    if (!finite(height)) height = lo;
    float t = (height - lo) / (hi - lo);
    if (!finite(t)) t = 0.5;
    vec4 color = table_color(t);
    color.w *= params.alpha;
    vec3 position = vec3(float(xs.v[r - params.x_base]), float(ys.v[c - params.y_base]), params.flatten == 1u ? 0.0 : height);
    vec2 uv = vec2(float(a) / float(max(params.lod_x_len - 1u, 1u)), float(b) / float(max(params.lod_y_len - 1u, 1u)));
    PUT_VERTEX(a * params.lod_y_len + b - params.out_base, position, color, vec3(0.0, 0.0, 1.0), uv);
}
