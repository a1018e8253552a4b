#version 450

layout(set = 1, binding = 0) uniform sampler imgSampler;
layout(set = 1, binding = 1) uniform texture2D imgTex;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 frag_color;

void main() {
    frag_color = texture(sampler2D(imgTex, imgSampler), uv);
}
