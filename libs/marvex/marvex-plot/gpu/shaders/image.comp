#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per pixel of a truecolour image (rows x cols x channels, column-major): a flat vertex
// at (x[row], y[col], 0) with the pixel's colour, alpha 1 without a fourth channel. Pixels are written
// column index fastest, in the order of the host image surface's vertices.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
REAL_ARRAY(2, Pixels, pixels);
VERTEX_ARRAY(3);
layout(std140, set = 0, binding = 4) uniform Params {
    uint rows;
    uint cols;
    uint channels;
    uint pad;
} params;

void main() {
    uint idx = gl_GlobalInvocationID.x;
    uint plane = params.rows * params.cols;
    if (idx >= plane) return;
    uint row = idx / params.cols, col = idx % params.cols;
    uint base = row + params.rows * col;
    float alpha = params.channels == 4u ? float(pixels.v[base + 3u * plane]) : 1.0;
    vec4 color = vec4(float(pixels.v[base]), float(pixels.v[base + plane]), float(pixels.v[base + 2u * plane]), alpha);
    PUT_FLAT(idx, vec3(float(xs.v[row]), float(ys.v[col]), 0.0), color);
}
