// The camera block and the vertex record's attributes, shared by the camera programs' vertex stages.
layout(set = 0, binding = 0) uniform Uniforms {
    mat4 view_proj;
    mat4 model;
    mat3 normal_matrix;
} uniforms;

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 tex_coords;
