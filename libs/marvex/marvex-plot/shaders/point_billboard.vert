#version 450
#extension GL_GOOGLE_include_directive : require
#include "camera.glsl"

layout(set = 2, binding = 0) uniform MarkerScreenUniforms {
    vec2 viewport_px;
    vec2 _pad;
} screenU;

layout(location = 0) out vec4 out_color;
layout(location = 1) out vec2 uv;
layout(location = 2) out float size_px;

void main() {
    vec4 clip = uniforms.view_proj * uniforms.model * vec4(position, 1.0);
    size_px = max(2.0, normal.z);
    vec2 vp = max(screenU.viewport_px, vec2(1.0, 1.0));
    vec2 offset = tex_coords * (0.5 * size_px) * vec2(2.0 / vp.x, 2.0 / vp.y);
    clip.xy += offset * clip.w;
    gl_Position = clip;
    out_color = color;
    uv = (tex_coords + vec2(1.0, 1.0)) * 0.5;
}
