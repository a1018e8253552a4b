#version 450
#extension GL_GOOGLE_include_directive : require
#include "marker.glsl"

layout(location = 0) in vec4 in_color;
layout(location = 1) in vec2 uv;
layout(location = 4) in float size_px;
layout(location = 0) out vec4 frag_color;

void main() {
    frag_color = marker_color(in_color, uv, size_px);
}
