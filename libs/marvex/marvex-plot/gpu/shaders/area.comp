#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per segment of one area series: two triangles between its lower and upper edges,
// and the box of the drawn points. Series 0 fills down to the baseline; series s > 0 from the sum of
// the earlier columns (the baseline does not shift the stacked edges). Y is stored column by column.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
VERTEX_ARRAY(2);
layout(std140, set = 0, binding = 3) uniform AreaParams {
    vec4 color;
    uint rows;
    uint cols;
    uint column;
    float baseline;
} params;
// x min, y min, x max, y max as order-preserving words: atomicMin on the first two, atomicMax on the
// last two. The host starts them at 0xffffffff, 0xffffffff, 0, 0.
layout(std430, set = 0, binding = 4) buffer Box { uint w[4]; } box;

// A float's bits reordered so that unsigned order is numeric order.
uint order_key(float f) {
    uint b = floatBitsToUint(f);
    return (b & 0x80000000u) != 0u ? ~b : (b | 0x80000000u);
}

bool finite(float v) { return !isnan(v) && !isinf(v); }

// The (lower, upper) edges of rows j and j + 1 in one walk over the earlier columns, summed in the
// precision of the data.
void edges(uint j, out vec2 e0, out vec2 e1) {
    REAL l0 = REAL(0), l1 = REAL(0);
    for (uint s = 0u; s < params.column; ++s) {
        l0 += ys.v[s * params.rows + j];
        l1 += ys.v[s * params.rows + j + 1u];
    }
    const uint c = params.column * params.rows + j;
    e0 = vec2(params.column == 0u ? params.baseline : float(l0), float(l0 + ys.v[c]));
    e1 = vec2(params.column == 0u ? params.baseline : float(l1), float(l1 + ys.v[c + 1u]));
}

// The words only ever move towards the extremes, so a word read already at least as far as the key
// (even a stale one) needs no atomic: few invocations touch them once the box has grown.
void lower_word(uint k, uint key) {
    if (key < box.w[k]) atomicMin(box.w[k], key);
}
void raise_word(uint k, uint key) {
    if (key > box.w[k]) atomicMax(box.w[k], key);
}

// A point counts when its x and upper edge are finite; its lower edge when finite too.
void extend(float x, vec2 e) {
    if (!finite(x) || !finite(e.y)) return;
    float lo = finite(e.x) ? min(e.x, e.y) : e.y, hi = finite(e.x) ? max(e.x, e.y) : e.y;
    lower_word(0u, order_key(x));
    lower_word(1u, order_key(lo));
    raise_word(2u, order_key(x));
    raise_word(3u, order_key(hi));
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i + 1u >= params.rows) return;
    float x0 = float(xs.v[i]), x1 = float(xs.v[i + 1u]);
    vec2 e0, e1;
    edges(i, e0, e1);
    uint base = i * 6u;
    PUT_FLAT(base + 0u, vec3(x0, e0.x, 0.0), params.color);
    PUT_FLAT(base + 1u, vec3(x0, e0.y, 0.0), params.color);
    PUT_FLAT(base + 2u, vec3(x1, e1.y, 0.0), params.color);
    PUT_FLAT(base + 3u, vec3(x0, e0.x, 0.0), params.color);
    PUT_FLAT(base + 4u, vec3(x1, e1.y, 0.0), params.color);
    PUT_FLAT(base + 5u, vec3(x1, e1.x, 0.0), params.color);
    extend(x0, e0);
    if (i + 2u == params.rows) extend(x1, e1);
}
