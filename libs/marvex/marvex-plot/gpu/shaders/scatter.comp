#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per kept point (every stride-th): six marker vertices at its place among them, which
// the host's indirect draw arguments count. SCATTER3 adds a z array.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
#ifdef SCATTER3
REAL_ARRAY(2, Zs, zs);
#define B 1
#else
#define B 0
#endif
VERTEX_ARRAY(2 + B);
layout(std140, set = 0, binding = 3 + B) uniform ScatterParams {
    vec4 color;
    float point_size;
    uint count;
    uint lod_stride;
    uint has_sizes;
    uint has_colors;
    uint color_stride;
} params;
layout(std430, set = 0, binding = 4 + B) readonly buffer Sizes { float v[]; } sizes;
layout(std430, set = 0, binding = 5 + B) readonly buffer Colors { float v[]; } colors;
layout(std430, set = 0, binding = 6 + B) buffer IndirectArgs {
    uint vertex_count;
    uint instance_count;
    uint first_vertex;
    uint first_instance;
} indirect;

void main() {
    uint kept = gl_GlobalInvocationID.x;
    uint stride = max(params.lod_stride, 1u);
    if (kept >= (params.count + stride - 1u) / stride) return;
    uint idx = kept * stride;
    vec4 c = params.color;
    if (params.has_colors != 0u) {
        uint base = idx * params.color_stride;
        c = vec4(colors.v[base], colors.v[base + 1u], colors.v[base + 2u],
                 params.color_stride > 3u ? colors.v[base + 3u] : 1.0);
    }
    float size = params.has_sizes != 0u ? sizes.v[idx] : params.point_size;
#ifdef SCATTER3
    vec3 p = vec3(float(xs.v[idx]), float(ys.v[idx]), float(zs.v[idx]));
#else
    vec3 p = vec3(float(xs.v[idx]), float(ys.v[idx]), 0.0);
#endif
    PUT_MARKER(kept * 6u, p, c, size);
}
