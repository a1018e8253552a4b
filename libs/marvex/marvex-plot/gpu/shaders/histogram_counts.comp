#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per sample: its weight added to its bin (and to the total when asked) as 32-bit
// floats in atomic words. HIST_WEIGHTS_F32 / HIST_WEIGHTS_F64 read a weight array.
#include "pack_common.glsl"

REAL_ARRAY(0, Samples, samples);
#if defined(HIST_WEIGHTS_F32)
layout(std430, set = 0, binding = 1) readonly buffer Weights { float v[]; } weights;
#define W 1
#elif defined(HIST_WEIGHTS_F64)
layout(std430, set = 0, binding = 1) readonly buffer Weights { double v[]; } weights;
#define W 1
#else
#define W 0
#endif
layout(std430, set = 0, binding = 1 + W) buffer Counts { uint v[]; } counts;
layout(std430, set = 0, binding = 2 + W) buffer Total { uint v; } total;
layout(std140, set = 0, binding = 3 + W) uniform HistogramParams {
    float min_value;
    float inv_bin_width;
    uint sample_count;
    uint bin_count;
    uint accumulate_total;
    uvec3 pad;
} params;

void main() {
    uint idx = gl_GlobalInvocationID.x;
    if (idx >= params.sample_count || params.bin_count == 0u) return;
    int bin = int(floor((float(samples.v[idx]) - params.min_value) * params.inv_bin_width));
    bin = clamp(bin, 0, int(params.bin_count) - 1);
#if W
    float weight = float(weights.v[idx]);
#else
    float weight = 1.0;
#endif
    ATOMIC_ADD_FLOAT(counts.v[bin], weight);
    if (params.accumulate_total != 0u) ATOMIC_ADD_FLOAT(total.v, weight);
}
