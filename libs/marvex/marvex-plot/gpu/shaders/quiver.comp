#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per arrow: the shaft and the two barbs of the head as three line-list pairs.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
REAL_ARRAY(2, Us, us);
REAL_ARRAY(3, Vs, vs);
VERTEX_ARRAY(4);
layout(std140, set = 0, binding = 5) uniform Params {
    vec4 color;
    uint count;
    uint rows;
    uint cols;
    uint xy_mode;
    float scale;
    float head_size;
    float pad;
} params;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= params.count) return;
    float x, y;
    if (params.xy_mode == 0u) {
        x = float(xs.v[i]);
        y = float(ys.v[i]);
    } else {
        x = float(xs.v[i / params.rows]);
        y = float(ys.v[i % params.rows]);
    }
    float dx = float(us.v[i]) * params.scale, dy = float(vs.v[i]) * params.scale;
    vec3 base = vec3(x, y, 0.0), tip = vec3(x + dx, y + dy, 0.0);
    float len = sqrt(dx * dx + dy * dy);
    vec3 left = tip, right = tip;
    if (len > 0.0 && params.head_size > 0.0) {
        vec2 h = vec2(dx, dy) / len;
        vec2 p = vec2(-h.y, h.x);
        float hl = min(params.head_size, len * 0.5);
        vec2 back = tip.xy - hl * h;
        left = vec3(back + 0.5 * hl * p, 0.0);
        right = vec3(back - 0.5 * hl * p, 0.0);
    }
    uint s = i * 6u;
    PUT_FLAT(s + 0u, base, params.color);
    PUT_FLAT(s + 1u, tip, params.color);
    PUT_FLAT(s + 2u, tip, params.color);
    PUT_FLAT(s + 3u, left, params.color);
    PUT_FLAT(s + 4u, tip, params.color);
    PUT_FLAT(s + 5u, right, params.color);
}
