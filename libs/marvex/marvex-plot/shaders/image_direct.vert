#version 450

layout(set = 0, binding = 0) uniform DirectUniforms {
    vec2 data_min;
    vec2 data_max;
    vec2 viewport_min;
    vec2 viewport_max;
    vec2 viewport_px;
} uDirect;

layout(location = 0) in vec3 position;
layout(location = 3) in vec2 uv;

layout(location = 0) out vec2 out_uv;

void main() {
    vec2 normalized = (position.xy - uDirect.data_min) / (uDirect.data_max - uDirect.data_min);
    vec2 ndc = uDirect.viewport_min + normalized * (uDirect.viewport_max - uDirect.viewport_min);
    gl_Position = vec4(ndc, 0.0, 1.0);
    out_uv = uv;
}
