#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per pixel of a truecolour image (rows x cols x channels, column-major): a flat vertex
// at (x[row], y[col], 0) with the pixel's colour, alpha 1 without a fourth channel, written column index
// fastest, in the order of the host image surface's vertices. A workgroup covers a tile 16 pixels wide,
// so that its reads down the columns and its writes along the rows both stay within a few cache lines.
// A dispatch packs the tile_rows x tile_cols pixels from (a0, b0); each channel plane has a binding of
// its own, and each array is bound from the element its base names.
#include "pack_common.glsl"

REAL_ARRAY(0, Xs, xs);
REAL_ARRAY(1, Ys, ys);
REAL_ARRAY(2, Reds, reds);
REAL_ARRAY(3, Greens, greens);
REAL_ARRAY(4, Blues, blues);
REAL_ARRAY(5, Alphas, alphas);
VERTEX_ARRAY(6);
layout(std140, set = 0, binding = 7) uniform Params {
    uint rows;
    uint cols;
    uint channels;
    uint pad;
    uint a0;
    uint b0;
    uint tile_rows;
    uint tile_cols;
    uint x_base;
    uint y_base;
    uint out_base;
    uint pad1;
    uvec4 channel_base;  // first element of each plane's binding, counted from the start of the data
} params;

const uint kTileCols = 16u;

void main() {
    uint tile_rows = gl_WorkGroupSize.x / kTileCols;
    uint tiles_across = (params.tile_cols + kTileCols - 1u) / kTileCols;
    uint tile = gl_WorkGroupID.x, lane = gl_LocalInvocationID.x;
    uint i = (tile / tiles_across) * tile_rows + lane / kTileCols;
    uint j = (tile % tiles_across) * kTileCols + lane % kTileCols;
    if (i >= params.tile_rows || j >= params.tile_cols) return;
    uint row = params.a0 + i, col = params.b0 + j;
    uint plane = params.rows * params.cols;
    uint base = row + params.rows * col;
    float alpha = params.channels == 4u ? float(alphas.v[base + 3u * plane - params.channel_base.w]) : 1.0;
    vec4 color = vec4(float(reds.v[base - params.channel_base.x]), float(greens.v[base + plane - params.channel_base.y]),
                      float(blues.v[base + 2u * plane - params.channel_base.z]), alpha);
    PUT_FLAT(row * params.cols + col - params.out_base,
             vec3(float(xs.v[row - params.x_base]), float(ys.v[col - params.y_base]), 0.0), color);
}
