#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per stem: a line-list pair from the baseline to the point; invocation 0 also writes
// the baseline.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
VERTEX_ARRAY(2);
layout(std140, set = 0, binding = 3) uniform StemParams {
    vec4 color;
    vec4 baseline_color;
    float baseline;
    float min_x;
    float max_x;
    uint point_count;
    uint line_style;
    uint baseline_visible;
} params;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= params.point_count) return;
    if (i == 0u && params.baseline_visible != 0u) {
        PUT_FLAT(0u, vec3(params.min_x, params.baseline, 0.0), params.baseline_color);
        PUT_FLAT(1u, vec3(params.max_x, params.baseline, 0.0), params.baseline_color);
    }
    if (!style_admits(params.line_style, i, false)) return;
    float x = float(xs.v[i]);
    PUT_FLAT(2u + 2u * i, vec3(x, params.baseline, 0.0), params.color);
    PUT_FLAT(3u + 2u * i, vec3(x, float(ys.v[i]), 0.0), params.color);
}
