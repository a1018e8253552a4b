#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require
// One invocation per (cell, band): the cell's two triangles clipped to the band, fanned into
// triangles appended through the indirect draw's vertex count.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
REAL_ARRAY(2, Zs, zs);
layout(std430, set = 0, binding = 3) readonly buffer ColorTable { vec4 v[]; } color_table;
layout(std430, set = 0, binding = 4) readonly buffer Levels { float v[]; } levels;
VERTEX_ARRAY(5);
layout(std140, set = 0, binding = 6) uniform ContourFillParams {
    float base_z;
    float alpha;
    uint x_len;
    uint y_len;
    uint color_table_len;
    uint band_count;
    uint cell_count;
    uint pad;
} params;
layout(std430, set = 0, binding = 7) buffer IndirectArgs {
    uint vertex_count;
    uint instance_count;
    uint first_vertex;
    uint first_instance;
} indirect;

// Polygons of at most five points (xy position, value in z), clipped from `src` into `dst`.
vec3 poly[2][5];
uint poly_count[2];

void push_point(uint dst, vec3 q) {
    if (poly_count[dst] < 5u) {
        poly[dst][poly_count[dst]] = q;
        poly_count[dst] += 1u;
    }
}

vec3 interpolate_point(vec3 a, vec3 b, float threshold) {
    float delta = b.z - a.z;
    float t = abs(delta) <= 1e-6 ? 0.5 : clamp((threshold - a.z) / delta, 0.0, 1.0);
    return vec3(a.xy + t * (b.xy - a.xy), threshold);
}

// Keeps the part where value >= t (lower) or value < t / value <= t (upper, `inclusive`).
bool inside(float v, float t, bool upper, bool inclusive) {
    if (!upper) return v >= t;
    return inclusive ? v <= t : v < t;
}

void clip(uint src, uint dst, float t, bool upper, bool inclusive) {
    poly_count[dst] = 0u;
    uint n = poly_count[src];
    if (n == 0u) return;
    vec3 prev = poly[src][n - 1u];
    bool prev_in = inside(prev.z, t, upper, inclusive);
    [[dont_unroll]] for (uint i = 0u; i < n; ++i) {
        vec3 cur = poly[src][i];
        bool cur_in = inside(cur.z, t, upper, inclusive);
        if (cur_in != prev_in) push_point(dst, interpolate_point(prev, cur, t));
        if (cur_in) push_point(dst, cur);
        prev = cur;
        prev_in = cur_in;
    }
}

void put_vertex(uint slot, vec2 p, vec4 c) {
    PUT_FLAT(slot, vec3(p, params.base_z), c);
}

void main() {
    uint g = gl_GlobalInvocationID.x;
    if (g >= params.cell_count * params.band_count) return;
    uint band = g % params.band_count, cell = g / params.band_count;
    uint row = cell % (params.x_len - 1u), col = cell / (params.x_len - 1u);
    uint i00 = row + col * params.x_len, i10 = i00 + 1u, i01 = i00 + params.x_len, i11 = i01 + 1u;
    vec3 p[4];
    p[0] = vec3(float(xs.v[row]), float(ys.v[col]), float(zs.v[i00]));
    p[1] = vec3(float(xs.v[row + 1u]), float(ys.v[col]), float(zs.v[i10]));
    p[2] = vec3(float(xs.v[row + 1u]), float(ys.v[col + 1u]), float(zs.v[i11]));
    p[3] = vec3(float(xs.v[row]), float(ys.v[col + 1u]), float(zs.v[i01]));
    float lo = levels.v[band], hi = levels.v[band + 1u];
    bool include_hi = band + 1u == params.band_count;
    vec4 color = color_table.v[min(band, params.color_table_len - 1u)];
    color.a *= params.alpha;
    // Triangles (p0, p1, p2) and (p0, p2, p3), each clipped to the band and fanned from its first point.
    [[dont_unroll]] for (uint t = 0u; t < 2u; ++t) {
        poly[0][0] = p[0];
        poly[0][1] = p[1 + t];
        poly[0][2] = p[2 + t];
        poly_count[0] = 3u;
        clip(0u, 1u, lo, false, false);
        clip(1u, 0u, hi, true, include_hi);
        uint n = poly_count[0];
        [[dont_unroll]] for (uint i = 1u; i + 1u < n; ++i) {
            uint base = atomicAdd(indirect.vertex_count, 3u);
            put_vertex(base, poly[0][0].xy, color);
            put_vertex(base + 1u, poly[0][i].xy, color);
            put_vertex(base + 2u, poly[0][i + 1u].xy, color);
        }
    }
}
