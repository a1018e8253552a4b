// Shared by the packing shaders: the workgroup size (specialization constant 0), the element type of
// the input arrays (64-bit floats with PACK_F64, read as 32-bit), and the 48-byte output vertex.
layout(local_size_x_id = 0) in;

#ifdef PACK_F64
#define REAL double
#else
#define REAL float
#endif

#define REAL_ARRAY(binding_index, block, name) \
    layout(std430, set = 0, binding = binding_index) readonly buffer block { REAL v[]; } name

// The output as 16-byte words, three a vertex: written through PUT_VERTEX only.
#define VERTEX_ARRAY(binding_index) \
    layout(std430, set = 0, binding = binding_index) buffer OutVertices { vec4 v[]; } out_vertices

// Slot `slot` of the output: position, colour, normal, texture coordinates, as three 16-byte stores
// (a CPU driver such as lavapipe writes them far faster than twelve 4-byte ones).
#define PUT_VERTEX(slot, p, c, n, uv) {                                               \
        uint b_ = (slot) * 3u;                                                        \
        out_vertices.v[b_ + 0u] = vec4((p).xyz, (c).x);                               \
        out_vertices.v[b_ + 1u] = vec4((c).yzw, (n).x);                               \
        out_vertices.v[b_ + 2u] = vec4((n).yz, (uv).xy); }

#define PUT_FLAT(slot, p, c) PUT_VERTEX(slot, p, c, vec3(0.0, 0.0, 1.0), vec2(0.0))

// Whether a dash pattern draws element i: solid always; dashed i mod 4 < 2; dotted i mod 4 = 0
// (or i mod 4 < 2 where `dotted_as_dashed`); dash-dot i mod 6 in {0, 1, 3}; other codes solid.
bool style_admits(uint style, uint i, bool dotted_as_dashed) {
    if (style == 1u) return i % 4u < 2u;
    if (style == 2u) return dotted_as_dashed ? i % 4u < 2u : i % 4u == 0u;
    if (style == 3u) { uint m = i % 6u; return m == 0u || m == 1u || m == 3u; }
    return true;
}

// Six marker vertices of a point billboard from `slot`: the size in the normal's z, the quad corners
// in the texture coordinates.
#define PUT_MARKER(slot, p, c, size) {                                                \
        const vec2 corners_[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), \
                                         vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0)); \
        for (uint k_ = 0u; k_ < 6u; ++k_)                                             \
            PUT_VERTEX((slot) + k_, p, c, vec3(0.0, 0.0, size), corners_[k_]); }

// A float kept in a 32-bit word, added to by compare-and-swap.
#define ATOMIC_ADD_FLOAT(word, amount) {                                              \
        uint old_ = atomicAdd(word, 0u);                                              \
        for (;;) {                                                                    \
            uint next_ = floatBitsToUint(uintBitsToFloat(old_) + (amount));           \
            uint seen_ = atomicCompSwap(word, old_, next_);                           \
            if (seen_ == old_) break;                                                 \
            old_ = seen_;                                                             \
        } }
