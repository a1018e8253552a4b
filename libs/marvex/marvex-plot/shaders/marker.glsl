// The marker rule of the point programs' fragment stages: shape test, face colour and circle outline.
layout(set = 1, binding = 0) uniform PointStyleUniforms {
    vec4 face_color;
    vec4 edge_color;
    float edge_thickness_px;
    uint marker_shape;
    vec2 _pad;
} styleU;

bool inside_triangle(vec2 p, vec2 a, vec2 b, vec2 c) {
    vec2 e0 = c - a;
    vec2 e1 = b - a;
    vec2 e2 = p - a;
    float d00 = dot(e0, e0);
    float d01 = dot(e0, e1);
    float d11 = dot(e1, e1);
    float d20 = dot(e2, e0);
    float d21 = dot(e2, e1);
    float denom = d00 * d11 - d01 * d01;
    if (denom == 0.0) {
        return false;
    }
    float s = (d11 * d20 - d01 * d21) / denom;
    float t = (d00 * d21 - d01 * d20) / denom;
    float q = 1.0 - s - t;
    return q >= 0.0 && s >= 0.0 && t >= 0.0;
}

bool inside_hexagon(vec2 p) {
    float a = abs(dot(p, vec2(1.0, 0.0)));
    float b = abs(dot(p, vec2(0.5, 0.8660254)));
    float c = abs(dot(p, vec2(-0.5, 0.8660254)));
    return max(a, max(b, c)) <= 1.0;
}

bool inside_marker(vec2 p, uint shape) {
    float r = length(p);
    switch (shape) {
    case 0u:
        return r <= 1.0;
    case 2u:
        return inside_triangle(p, vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(0.0, 1.0));
    case 3u:
        return abs(p.x) + abs(p.y) <= 1.0;
    case 4u:
        return abs(p.x) <= 0.35 || abs(p.y) <= 0.35;
    case 5u:
        return min(abs(p.x - p.y), abs(p.x + p.y)) <= 0.30;
    case 6u:
        return abs(p.x) <= 0.30 || abs(p.y) <= 0.30 || min(abs(p.x - p.y), abs(p.x + p.y)) <= 0.25;
    case 7u:
        return inside_hexagon(p);
    default:
        return true;
    }
}

// The fragment colour of a marker, or a discarded fragment outside its shape.
vec4 marker_color(vec4 vertex_color, vec2 uv, float size_px) {
    vec2 p = uv * 2.0 - vec2(1.0, 1.0);
    float r = length(p);
    if (!inside_marker(p, styleU.marker_shape)) {
        discard;
    }
    float edge_norm = clamp(2.0 * styleU.edge_thickness_px / max(size_px, 1.0), 0.0, 1.0);
    vec3 face_rgb = mix(vertex_color.rgb, styleU.face_color.rgb, styleU.face_color.a);
    vec3 edge_rgb = mix(vertex_color.rgb, styleU.edge_color.rgb, clamp(styleU.edge_color.a, 0.0, 1.0));
    if (styleU.marker_shape == 0u && edge_norm > 0.0 && r > 1.0 - edge_norm) {
        return vec4(edge_rgb, vertex_color.a);
    }
    return vec4(face_rgb, vertex_color.a);
}
