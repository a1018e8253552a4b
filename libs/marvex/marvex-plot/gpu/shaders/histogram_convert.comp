#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per bin: its float count times the scale.
#include "pack_common.glsl"

layout(std430, set = 0, binding = 0) readonly buffer Counts { uint v[]; } counts;
layout(std430, set = 0, binding = 1) buffer Values { float v[]; } values;
layout(std140, set = 0, binding = 2) uniform ConvertParams {
    uint bin_count;
    uvec3 pad0;
    float scale;
    uvec3 pad1;
} params;

void main() {
    uint idx = gl_GlobalInvocationID.x;
    if (idx >= params.bin_count) return;
    values.v[idx] = uintBitsToFloat(counts.v[idx]) * params.scale;
}
