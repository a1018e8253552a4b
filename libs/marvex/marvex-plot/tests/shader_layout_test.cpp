// The compiled shaders against the renderer: entry points, binding names, and every uniform block's
// members at the offsets the renderer writes them.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/core/plot_shaders.hpp"

namespace marvex_plot::core {
namespace {

// The SPIR-V of each program: entry points, and per uniform block its member names and offsets.
struct Reflection {
    // Kept in module order, which the test relies on when it expects vs_main before fs_main.
    std::vector<std::string> entry_points;
    // Keyed by SPIR-V result id. Types and variables share this map, so the same name may occur
    // under several ids.
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::map<std::uint32_t, std::string>> member_names;
    // Type id to member index to byte offset. An id is present only if a member carries an Offset
    // decoration, which is how expect_block tells a block from other named things.
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> offsets;
};

// SPIR-V packs literal strings four bytes to a word, low byte first, and ends them with a zero
// byte. Stopping at that zero also ignores operands behind the string: "vs_main" fills two words,
// and the interface ids after it in an entry point are never read.
std::string spirv_string(std::span<const std::uint32_t> words) {
    std::string s;
    for (std::uint32_t w : words)
        for (int b = 0; b < 4; ++b) {
            const char c = static_cast<char>((w >> (8 * b)) & 0xFF);
            if (c == 0) return s;
            s += c;
        }
    return s;
}

Reflection reflect(std::span<const std::uint32_t> code) {
    Reflection r;
    // Instructions start after the five-word module header. The first word of each holds the
    // opcode in its low half and the total word count, itself included, in its high half.
    for (std::size_t i = 5; i < code.size();) {
        const std::uint32_t op = code[i] & 0xFFFF, count = code[i] >> 16;
        // A zero count would leave i where it is and loop forever.
        if (count == 0) break;
        const auto args = code.subspan(i + 1, count - 1);
        // OpEntryPoint: the execution model and function id precede the name, so two operands are
        // skipped.
        if (op == 15) r.entry_points.push_back(spirv_string(args.subspan(2)));
        // OpName gives the target id and then the string; OpMemberName below has a member index
        // between them.
        if (op == 5) r.names[args[0]] = spirv_string(args.subspan(1));
        if (op == 6) r.member_names[args[0]][args[1]] = spirv_string(args.subspan(2));
        // OpMemberDecorate with decoration 35, Offset: type id, member index, decoration, byte
        // offset.
        if (op == 72 && args[2] == 35) r.offsets[args[0]][args[1]] = args[3];
        i += count;
    }
    return r;
}

using Layout = std::vector<std::pair<std::string, std::size_t>>;

// Every block named `name` in the program has these members at these offsets.
void expect_block(const Reflection& r, const std::string& name, const Layout& want, const char* program) {
    // Counted so that a missing or renamed block fails instead of passing with nothing compared.
    int found = 0;
    for (const auto& [id, n] : r.names) {
        if (n != name || !r.offsets.count(id)) continue;
        ++found;
        Layout got;
        // The maps iterate by member index, so one comparison covers names, offsets, order and
        // number of members. A member that has an offset but no name makes at() throw, which fails
        // the test as well.
        for (const auto& [member, offset] : r.offsets.at(id)) got.emplace_back(r.member_names.at(id).at(member), offset);
        EXPECT_EQ(got, want) << program << " " << name;
    }
    EXPECT_GT(found, 0) << program << " lacks " << name;
}

TEST(ShaderLayout, ShaderBlocksMatchTheRendererUniforms) {
    // Offsets come from the C++ structs, so moving a member on either side without the other
    // breaks the match. Padding members are listed too, because the whole block is compared.
    const Layout camera{{"view_proj", offsetof(CameraUniforms, view_proj)},
                        {"model", offsetof(CameraUniforms, model)},
                        {"normal_matrix", offsetof(CameraUniforms, normal_matrix)}};
    const Layout direct{{"data_min", offsetof(DirectUniforms, data_min)},
                        {"data_max", offsetof(DirectUniforms, data_max)},
                        {"viewport_min", offsetof(DirectUniforms, viewport_min)},
                        {"viewport_max", offsetof(DirectUniforms, viewport_max)},
                        {"viewport_px", offsetof(DirectUniforms, viewport_px)}};
    // The direct line program's block ends before viewport_px, so it is checked against the first
    // four members.
    const Layout direct_line(direct.begin(), direct.begin() + 4);
    const Layout style{{"face_color", offsetof(PointStyleUniforms, face_color)},
                       {"edge_color", offsetof(PointStyleUniforms, edge_color)},
                       {"edge_thickness_px", offsetof(PointStyleUniforms, edge_thickness_px)},
                       {"marker_shape", offsetof(PointStyleUniforms, marker_shape)},
                       {"_pad", offsetof(PointStyleUniforms, _pad)}};
    const Layout screen{{"viewport_px", offsetof(MarkerScreenUniforms, viewport_px)},
                        {"_pad", offsetof(MarkerScreenUniforms, _pad)}};
    const Layout grid{{"major_step", offsetof(GridParams, major_step)},   {"minor_step", offsetof(GridParams, minor_step)},
                      {"fade_start", offsetof(GridParams, fade_start)},   {"fade_end", offsetof(GridParams, fade_end)},
                      {"camera_pos", offsetof(GridParams, camera_pos)},   {"_pad0", offsetof(GridParams, _pad0)},
                      {"target_pos", offsetof(GridParams, target_pos)},   {"_pad1", offsetof(GridParams, _pad1)},
                      {"major_color", offsetof(GridParams, major_color)}, {"minor_color", offsetof(GridParams, minor_color)}};
    struct Program {
        PlotShader shader;
        const char* name;
        // Points at the layouts above, which must outlive the table.
        std::vector<std::pair<std::string, const Layout*>> blocks;
        std::vector<std::string> variables;
    };
    const Program programs[] = {
        {PlotShader::Line, "line", {{"Uniforms", &camera}}, {"uniforms"}},
        {PlotShader::Triangle, "triangle", {{"Uniforms", &camera}}, {"uniforms"}},
        {PlotShader::PointBillboard, "point billboard",
         {{"Uniforms", &camera}, {"PointStyleUniforms", &style}, {"MarkerScreenUniforms", &screen}},
         {"uniforms", "styleU", "screenU"}},
        {PlotShader::GridPlane, "grid plane", {{"Uniforms", &camera}, {"GridParams", &grid}}, {"uniforms", "grid"}},
        {PlotShader::DirectLine, "direct line", {{"Uniforms", &direct_line}}, {"uniforms"}},
        {PlotShader::DirectPoint, "direct point", {{"Uniforms", &direct}, {"PointStyleUniforms", &style}},
         {"uniforms", "styleU"}},
        {PlotShader::ImageDirect, "image", {{"DirectUniforms", &direct}}, {"uDirect", "imgSampler", "imgTex"}},
    };
    for (const Program& p : programs) {
        const Reflection r = reflect(plot_shader_spirv(p.shader));
        EXPECT_EQ(r.entry_points, (std::vector<std::string>{"vs_main", "fs_main"})) << p.name;
        for (const auto& [block, layout] : p.blocks) expect_block(r, block, *layout, p.name);
        for (const std::string& v : p.variables) {
            bool named = false;
            // The id doesn't matter here: a variable passes if its name occurs anywhere in the
            // module.
            for (const auto& [id, n] : r.names) named |= n == v;
            EXPECT_TRUE(named) << p.name << " lacks " << v;
        }
    }
}

}  // namespace
}  // namespace marvex_plot::core
