#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per row: the bar of one series as two triangles, grouped or stacked.
#include "pack_common.glsl"

REAL_ARRAY(0, Values, values);
VERTEX_ARRAY(1);
layout(std140, set = 0, binding = 2) uniform BarParams {
    vec4 color;
    float bar_width;
    uint row_count;
    uint series_index;
    uint series_count;
    uint group_index;
    uint group_count;
    uint orientation;
    uint layout_code;
} params;

bool finite(float v) { return !isnan(v) && !isinf(v); }

void main() {
    uint idx = gl_GlobalInvocationID.x;
    if (idx >= params.row_count) return;
    uint g = max(params.group_count, 1u);
    float w = max(params.bar_width / float(g), 0.01);
    float offset = -params.bar_width / 2.0 + w * float(min(params.group_index, g - 1u)) + w / 2.0;
    float value = float(values.v[params.series_index * params.row_count + idx]);
    float start = 0.0, end = value;
    if (!finite(value)) {
        end = 0.0;
    } else if (params.layout_code == 1u) {
        float base_pos = 0.0, base_neg = 0.0;
        for (uint s = 0u; s < params.series_index; ++s) {
            float v = float(values.v[s * params.row_count + idx]);
            if (!finite(v)) continue;
            if (v >= 0.0) base_pos += v; else base_neg += v;
        }
        if (value >= 0.0) { start = base_pos; end = base_pos + value; }
        else { start = base_neg + value; end = base_neg; }
    }
    float centre = float(idx + 1u) + offset, half_w = w / 2.0;
    float low = min(start, end), high = max(start, end);
    vec3 c[4];
    if (params.orientation == 0u) {
        c[0] = vec3(centre - half_w, low, 0.0); c[1] = vec3(centre + half_w, low, 0.0);
        c[2] = vec3(centre + half_w, high, 0.0); c[3] = vec3(centre - half_w, high, 0.0);
    } else {
        c[0] = vec3(low, centre - half_w, 0.0); c[1] = vec3(high, centre - half_w, 0.0);
        c[2] = vec3(high, centre + half_w, 0.0); c[3] = vec3(low, centre + half_w, 0.0);
    }
    uint base = idx * 6u;
    PUT_FLAT(base + 0u, c[0], params.color);
    PUT_FLAT(base + 1u, c[1], params.color);
    PUT_FLAT(base + 2u, c[2], params.color);
    PUT_FLAT(base + 3u, c[0], params.color);
    PUT_FLAT(base + 4u, c[2], params.color);
    PUT_FLAT(base + 5u, c[3], params.color);
}
