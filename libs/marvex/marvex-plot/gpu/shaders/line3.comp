#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per segment of a thin 3-D line: a line-list pair, hidden where the style skips it.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
REAL_ARRAY(2, Zs, zs);
VERTEX_ARRAY(3);
layout(std140, set = 0, binding = 4) uniform Line3Params {
    vec4 color;
    uint count;
    float half_width_data;
    uint line_style;
    uint thick;
    uint pad;
} params;

void main() {
    uint idx = gl_GlobalInvocationID.x;
    if (params.count < 2u || idx >= params.count - 1u) return;
    vec3 a = vec3(float(xs.v[idx]), float(ys.v[idx]), float(zs.v[idx]));
    vec3 b = vec3(float(xs.v[idx + 1u]), float(ys.v[idx + 1u]), float(zs.v[idx + 1u]));
    vec4 c = params.color;
    if (!style_admits(params.line_style, idx, false) || distance(a, b) < 0.000001) c.a = 0.0;
    PUT_FLAT(idx * 2u, a, c);
    PUT_FLAT(idx * 2u + 1u, b, c);
}
