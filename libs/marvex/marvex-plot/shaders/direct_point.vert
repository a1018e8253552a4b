#version 450

layout(set = 0, binding = 0) uniform Uniforms {
    vec2 data_min;
    vec2 data_max;
    vec2 viewport_min;
    vec2 viewport_max;
    vec2 viewport_px;
} uniforms;

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 tex_coords;

layout(location = 0) out vec4 out_color;
layout(location = 1) out vec2 uv;
layout(location = 2) out vec2 centre;
layout(location = 3) out vec2 half_size;
layout(location = 4) out float size_px;

void main() {
    vec2 range_d = uniforms.data_max - uniforms.data_min;
    vec2 range_v = uniforms.viewport_max - uniforms.viewport_min;
    centre = uniforms.viewport_min + ((position.xy - uniforms.data_min) / range_d) * range_v;
    size_px = max(2.0, normal.z);
    float half_w = (0.5 * size_px) / uniforms.viewport_px.x * range_v.x;
    float half_h = (0.5 * size_px) / uniforms.viewport_px.y * range_v.y;
    half_size = vec2(half_w, half_h);
    gl_Position = vec4(centre.x + tex_coords.x * half_w, centre.y + tex_coords.y * half_h, 0.0, 1.0);
    out_color = color;
    uv = (tex_coords + vec2(1.0, 1.0)) * 0.5;
}
