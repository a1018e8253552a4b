#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per segment: a screen-space quad of two triangles, mapped back to data units.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
VERTEX_ARRAY(2);
layout(std140, set = 0, binding = 3) uniform LineParams {
    vec4 color;
    uint count;
    uint line_style;
    float half_width_px;
    float pad0;
    float viewport_width_px;
    float viewport_height_px;
    float x_min;
    float x_span;
    float y_min;
    float y_span;
    vec2 pad1;
} params;

vec2 to_pixels(uint i) {
    float x = float(xs.v[i]), y = float(ys.v[i]);
    return vec2((x - params.x_min) * params.viewport_width_px / max(params.x_span, 1e-12),
                (y - params.y_min) * params.viewport_height_px / max(params.y_span, 1e-12));
}

vec3 to_data(vec2 p) {
    return vec3(params.x_min + p.x * max(params.x_span, 1e-12) / params.viewport_width_px,
                params.y_min + p.y * max(params.y_span, 1e-12) / params.viewport_height_px, 0.0);
}

void main() {
    uint idx = gl_GlobalInvocationID.x;
    if (params.count < 2u || idx >= params.count - 1u) return;
    vec2 p0 = to_pixels(idx), p1 = to_pixels(idx + 1u);
    vec2 d = p1 - p0;
    uint base = idx * 6u;
    if (!style_admits(params.line_style, idx, true) || length(d) == 0.0) {
        vec4 hidden = vec4(params.color.rgb, 0.0);
        for (uint k = 0u; k < 6u; ++k) PUT_FLAT(base + k, vec3(p0, 0.0), hidden);
        return;
    }
    float half_w = max(params.half_width_px, 0.0001);
    vec2 n = normalize(d);
    vec2 offset = vec2(-n.y, n.x) * half_w;
    vec3 a = to_data(p0 + offset), b = to_data(p1 + offset), c = to_data(p1 - offset), e = to_data(p0 - offset);
    PUT_FLAT(base + 0u, a, params.color);
    PUT_FLAT(base + 1u, b, params.color);
    PUT_FLAT(base + 2u, c, params.color);
    PUT_FLAT(base + 3u, a, params.color);
    PUT_FLAT(base + 4u, c, params.color);
    PUT_FLAT(base + 5u, e, params.color);
}
