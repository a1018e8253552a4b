#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per step: a horizontal then a vertical line-list pair.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
VERTEX_ARRAY(2);
layout(std140, set = 0, binding = 3) uniform StairsParams {
    vec4 color;
    uint point_count;
    uvec3 pad;
} params;

void main() {
    uint s = gl_GlobalInvocationID.x;
    if (s + 1u >= params.point_count) return;
    float x0 = float(xs.v[s]), y0 = float(ys.v[s]), x1 = float(xs.v[s + 1u]), y1 = float(ys.v[s + 1u]);
    uint base = s * 4u;
    PUT_FLAT(base + 0u, vec3(x0, y0, 0.0), params.color);
    PUT_FLAT(base + 1u, vec3(x1, y0, 0.0), params.color);
    PUT_FLAT(base + 2u, vec3(x1, y0, 0.0), params.color);
    PUT_FLAT(base + 3u, vec3(x1, y1, 0.0), params.color);
}
