#version 450

layout(set = 1, binding = 0) uniform GridParams {
    float major_step;
    float minor_step;
    float fade_start;
    float fade_end;
    vec3 camera_pos;
    float _pad0;
    vec3 target_pos;
    float _pad1;
    vec4 major_color;
    vec4 minor_color;
} grid;

layout(location = 0) in vec3 world_position;
layout(location = 0) out vec4 frag_color;

// Coverage of the lines coord = k * step: about one and a half pixels wide, antialiased.
float grid_line(float coord, float step) {
    if (!(step > 0.0)) {
        return 0.0;
    }
    float u = coord / step;
    float f = fract(u);
    float d = min(f, 1.0 - f);
    float w = fwidth(u);
    return 1.0 - smoothstep(0.0, 1.5 * w, d);
}

void main() {
    float x = world_position.x;
    float y = world_position.y;
    float minor = max(grid_line(x, grid.minor_step), grid_line(y, grid.minor_step));
    float major = max(grid_line(x, grid.major_step), grid_line(y, grid.major_step));
    float minor_only = minor * (1.0 - major);
    float dxy = distance(vec2(x, y), grid.target_pos.xy);
    float fade = 1.0 - smoothstep(grid.fade_start, grid.fade_end, dxy);
    vec4 c = grid.major_color * major + grid.minor_color * minor_only;
    frag_color = vec4(c.rgb, c.a * fade);
}
