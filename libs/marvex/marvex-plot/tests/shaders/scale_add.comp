#version 450
// dst[i] = src[i] * scale + 1 for i < count; the workgroup size is specialization constant 0.
layout(local_size_x_id = 0) in;

layout(set = 0, binding = 0) readonly buffer Source { float values[]; } src;
layout(set = 0, binding = 1) buffer Destination { float values[]; } dst;
layout(set = 0, binding = 2) uniform Params {
    float scale;
    uint count;
} params;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < params.count) {
        dst.values[i] = src.values[i] * params.scale + 1.0;
    }
}
