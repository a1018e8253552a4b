#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per pixel of a truecolour image (rows x cols x channels, column-major): a flat vertex
// at (x[row], y[col], 0) with the pixel's colour, alpha 1 without a fourth channel, written column index
// fastest, in the order of the host image surface's vertices. A workgroup covers a tile 16 pixels wide,
// so that its reads down the columns and its writes along the rows both stay within a few cache lines.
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

const uint kTileCols = 16u;

void main() {
    uint tile_rows = gl_WorkGroupSize.x / kTileCols;
    uint tiles_across = (params.cols + kTileCols - 1u) / kTileCols;
    uint tile = gl_WorkGroupID.x, lane = gl_LocalInvocationID.x;
    uint row = (tile / tiles_across) * tile_rows + lane / kTileCols;
    uint col = (tile % tiles_across) * kTileCols + lane % kTileCols;
    if (row >= params.rows || col >= params.cols) return;
    uint plane = params.rows * params.cols;
    uint idx = row * params.cols + col;
    uint base = row + params.rows * col;
    float alpha = params.channels == 4u ? float(pixels.v[base + 3u * plane]) : 1.0;
    vec4 color = vec4(float(pixels.v[base]), float(pixels.v[base + plane]), float(pixels.v[base + 2u * plane]), alpha);
    PUT_FLAT(idx, vec3(float(xs.v[row]), float(ys.v[col]), 0.0), color);
}
