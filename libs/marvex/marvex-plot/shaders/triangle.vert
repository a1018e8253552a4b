#version 450
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"

layout(location = 0) out vec4 out_color;
layout(location = 1) out vec3 world_position;
layout(location = 2) out vec3 world_normal;
layout(location = 3) out vec2 out_tex_coords;

void main() {
    vec4 world = uniforms.model * vec4(position, 1.0);
    gl_Position = uniforms.view_proj * world;
    out_color = color;
    world_position = world.xyz;
    world_normal = normalize(uniforms.normal_matrix * normal);
    out_tex_coords = tex_coords;
}
