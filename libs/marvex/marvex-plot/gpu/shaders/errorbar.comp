#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per point: the vertical and/or horizontal bar with its caps, as line-list pairs.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
REAL_ARRAY(2, XNeg, x_neg);
REAL_ARRAY(3, XPos, x_pos);
REAL_ARRAY(4, YNeg, y_neg);
REAL_ARRAY(5, YPos, y_pos);
VERTEX_ARRAY(6);
layout(std140, set = 0, binding = 7) uniform Params {
    vec4 color;
    uint count;
    uint line_style;
    float cap_x;  // the caps of vertical bars along x, those of horizontal bars along y
    uint orientation;
    float cap_y;
} params;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= params.count || !style_admits(params.line_style, i, false)) return;
    float x = float(xs.v[i]), y = float(ys.v[i]), c = params.cap_x, d = params.cap_y;
    vec4 col = params.color;
    uint base = params.orientation == 2u ? i * 12u : i * 6u;
    if (params.orientation != 1u) {
        float y0 = y - float(y_neg.v[i]), y1 = y + float(y_pos.v[i]);
        PUT_FLAT(base + 0u, vec3(x, y0, 0.0), col);
        PUT_FLAT(base + 1u, vec3(x, y1, 0.0), col);
        PUT_FLAT(base + 2u, vec3(x - c, y0, 0.0), col);
        PUT_FLAT(base + 3u, vec3(x + c, y0, 0.0), col);
        PUT_FLAT(base + 4u, vec3(x - c, y1, 0.0), col);
        PUT_FLAT(base + 5u, vec3(x + c, y1, 0.0), col);
    }
    if (params.orientation != 0u) {
        uint h = params.orientation == 2u ? base + 6u : base;
        float x0 = x - float(x_neg.v[i]), x1 = x + float(x_pos.v[i]);
        PUT_FLAT(h + 0u, vec3(x0, y, 0.0), col);
        PUT_FLAT(h + 1u, vec3(x1, y, 0.0), col);
        PUT_FLAT(h + 2u, vec3(x0, y - d, 0.0), col);
        PUT_FLAT(h + 3u, vec3(x0, y + d, 0.0), col);
        PUT_FLAT(h + 4u, vec3(x1, y - d, 0.0), col);
        PUT_FLAT(h + 5u, vec3(x1, y + d, 0.0), col);
    }
}
