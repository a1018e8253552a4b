#version 450

layout(set = 0, binding = 0) uniform Uniforms {
    vec2 data_min;
    vec2 data_max;
    vec2 viewport_min;
    vec2 viewport_max;
} uniforms;

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 tex_coords;

layout(location = 0) out vec4 out_color;
layout(location = 1) out vec3 out_position;

void main() {
    vec2 normalized = (position.xy - uniforms.data_min) / (uniforms.data_max - uniforms.data_min);
    vec2 ndc = uniforms.viewport_min + normalized * (uniforms.viewport_max - uniforms.viewport_min);
    gl_Position = vec4(ndc.x, ndc.y, 0.0, 1.0);
    out_color = color;
    out_position = position;
}
