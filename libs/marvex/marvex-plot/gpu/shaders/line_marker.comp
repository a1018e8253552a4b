#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per point: a marker billboard of six vertices.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
VERTEX_ARRAY(2);
layout(std140, set = 0, binding = 3) uniform MarkerParams {
    vec4 color;
    uint count;
    float size;
    uvec2 pad;
} params;

void main() {
    uint idx = gl_GlobalInvocationID.x;
    if (idx >= params.count) return;
    PUT_MARKER(idx * 6u, vec3(float(xs.v[idx]), float(ys.v[idx]), 0.0), params.color, params.size);
}
