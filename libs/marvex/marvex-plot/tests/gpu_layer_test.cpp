// The GPU layer on lavapipe: buffers and queue writes, read mapping, texture copies with padded rows,
// compute passes, and validation failures reported through error scopes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/process/testing/shadow_memory.hpp"
#include "gpu_test_support.hpp"

namespace marvex_plot::gpu {
namespace {

// The include expands to the array's initializer, SPIR-V as 32-bit words, and needs a line of its
// own as a preprocessor directive.
const std::uint32_t kScaleAdd[] =
#include "scale_add.spv.inc"
    ;

// The device is shared by the tests, so state such as kept memory carries over from one to the
// next. Members are initialized in the order they are declared, so shared_lavapipe() has run
// before the shared context is dereferenced for its queue.
struct LayerTest : ::testing::Test {
    Device& device = testing::shared_lavapipe();
    Queue queue = export_::shared_gpu_context()->queue;

    // The buffer's bytes once the GPU is done with it.
    std::vector<std::uint8_t> read(Buffer& buffer) {
        // Waits until the buffer is mapped. The bytes are copied out because the mapped range may
        // not be used after unmap, and unmapping lets the buffer be used by the GPU again.
        EXPECT_TRUE(export_::read_buffer_to_host(device, buffer));
        const auto bytes = buffer.mapped_range(0, buffer.size());
        std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
        buffer.unmap();
        return out;
    }
};

// Needs no device. A pixel has 4 bytes, so 64 pixels fill 256 bytes exactly and 65 need 260, which
// is rounded up to 512.
TEST(GpuLayer, PaddedRowsAndAdapterPreference) {
    EXPECT_EQ(padded_bytes_per_row(1), 256u);
    EXPECT_EQ(padded_bytes_per_row(64), 256u);
    EXPECT_EQ(padded_bytes_per_row(65), 512u);
    // Names each adapter after its type, so that the name tells which one was chosen.
    auto adapter = [](DeviceType type, std::uint32_t api) {
        Adapter a;
        a.info_.device_type = type;
        a.info_.api_version = api;
        a.info_.name = std::string(device_type_name(type));
        return a;
    };
    // Vulkan packs the major version from bit 22 and the minor from bit 12, which makes these 1.3
    // and 1.2.
    constexpr std::uint32_t v13 = (1u << 22) | (3u << 12), v12 = (1u << 22) | (2u << 12);
    const std::vector<Adapter> all{adapter(DeviceType::Cpu, v13), adapter(DeviceType::IntegratedGpu, v13),
                                   adapter(DeviceType::VirtualGpu, v13), adapter(DeviceType::DiscreteGpu, v12)};
    EXPECT_EQ(choose_adapter(all)->info().name, "IntegratedGpu");  // the discrete one is too old
    EXPECT_EQ(choose_adapter({all[0], all[2]})->info().name, "VirtualGpu");
    EXPECT_EQ(choose_adapter({all[0]})->info().name, "Cpu");
    // An adapter below 1.3 is not taken even when it is the only one; the result is then empty.
    EXPECT_FALSE(choose_adapter({all[3]}));
}

TEST_F(LayerTest, LavapipeOffersOneAndFourSamples) {
    EXPECT_EQ(device.adapter_info().driver_id, kDriverIdMesaLlvmpipe);
    EXPECT_EQ(device.adapter_info().device_type, DeviceType::Cpu);
    // Each bit has the value of the sample count it stands for, so 1 | 4 means one and four
    // samples.
    EXPECT_EQ(device.limits().sample_counts, 1u | 4u);
}

TEST_F(LayerTest, WritesAndCopiesReachTheHostInOrder) {
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    Buffer init = device.create_buffer_init("init", bytes, BufferUsage::CopySrc);
    // The 5 bytes are padded to 8, as buffer copies work in units of 4 bytes. Empty data gives a
    // buffer of size 0, not an error.
    EXPECT_EQ(init.size(), 8u);
    EXPECT_EQ(device.create_buffer_init("empty", {}, BufferUsage::Vertex).size(), 0u);
    Buffer target = device.create_buffer({"target", 16, BufferUsage::CopyDst | BufferUsage::CopySrc});
    Buffer out = device.create_buffer({"out", 16, BufferUsage::MapRead | BufferUsage::CopyDst});
    // Two writes to the same range before one submission: the later one wins.
    const std::uint32_t first[4] = {1, 1, 1, 1}, second[2] = {7, 8};
    // The first write fills all four words with 1 and the second replaces words 1 and 2, leaving
    // 1, 7, 8, 1. Both take effect before the commands of the next submission.
    queue.write_buffer(target, 0, as_bytes(std::span<const std::uint32_t>(first)));
    queue.write_buffer(target, 4, as_bytes(std::span<const std::uint32_t>(second)));
    CommandEncoder encoder = device.create_command_encoder("copies");
    // Puts the first four bytes of init into word 3, and the next copy has to see that result.
    // Bytes 1, 2, 3, 4 read as a little-endian word give 0x04030201.
    encoder.copy_buffer_to_buffer(init, 0, target, 12, 4);
    encoder.copy_buffer_to_buffer(target, 0, out, 0, 16);
    queue.submit({encoder.finish()});
    const auto got = read(out);
    std::uint32_t words[4];
    std::memcpy(words, got.data(), 16);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_EQ(words[2], 8u);
    EXPECT_EQ(words[3], 0x04030201u);
}

TEST_F(LayerTest, TextureRowsArePaddedTo256Bytes) {
    // 65 pixels take 260 bytes of a 512-byte row, and 1 pixel takes 4 bytes of a 256-byte row, so
    // both widths leave padding.
    for (std::uint32_t width : {65u, 1u}) {
        Texture texture = device.create_texture(
            {"colour", width, 3, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        const std::uint32_t pitch = padded_bytes_per_row(width);
        Buffer out = device.create_buffer({"rows", std::uint64_t{pitch} * 3, BufferUsage::MapRead | BufferUsage::CopyDst});
        CommandEncoder encoder = device.create_command_encoder("clear and copy");
        RenderPassColorAttachment color;
        color.view = texture.create_view();
        // The half tests the rounding to 8 bits: 0.5 * 255 is 127.5 and is stored as 128.
        color.clear_value = {1.0, 0.0, 0.5, 1.0};
        encoder.begin_render_pass({"clear", {color}, std::nullopt}).end();
        encoder.copy_texture_to_buffer(texture, out, 0, pitch, 3, width, 3);
        queue.submit({encoder.finish()});
        const auto got = read(out);
        for (std::uint32_t y = 0; y < 3; ++y) {
            // The last pixel of every row is checked, since a wrong row pitch or copy width would
            // show there first.
            const std::uint8_t* last = got.data() + y * pitch + (width - 1) * 4;
            EXPECT_EQ(last[0], 255);
            EXPECT_EQ(last[1], 0);
            EXPECT_EQ(last[2], 128);
            if (width * 4 < pitch) {
                // The buffer starts zeroed, so anything else here would mean that the copy wrote
                // past the pixels of the row.
                EXPECT_EQ(got[y * pitch + width * 4], 0) << "padding stays untouched";
            }
        }
    }
}

TEST_F(LayerTest, ComputePassesRunWithSpecializedWorkgroups) {
    const std::size_t n = 1000;
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i);
    Buffer src = device.create_buffer_init("src", as_bytes(std::span<const float>(values)), BufferUsage::Storage);
    Buffer dst = device.create_buffer({"dst", n * 4, BufferUsage::Storage | BufferUsage::CopySrc});
    // The float and the integer lie next to each other in 8 bytes, and this layout has to match
    // the uniform block of the shader.
    struct {
        float scale = 2;
        std::uint32_t count = 1000;
    } params;
    Buffer uniforms = device.create_buffer_init("params", bytes_of(params), BufferUsage::Uniform);
    // The binding numbers 0, 1 and 2 have to agree with the shader and with the entries of the
    // bind group below.
    BindGroupLayout layout = device.create_bind_group_layout(
        {"scale_add", {{0, ShaderStage::Compute, BindingType::ReadOnlyStorageBuffer},
                       {1, ShaderStage::Compute, BindingType::StorageBuffer},
                       {2, ShaderStage::Compute, BindingType::UniformBuffer}}});
    ComputePipelineDescriptor d;
    d.label = "scale_add";
    d.layout = device.create_pipeline_layout({"scale_add", {layout}});
    d.module = device.create_shader_module({"scale_add", kScaleAdd});
    // Sets specialization constant 0, the workgroup size, to 256. The dispatch below divides by
    // the same number, so the two must change together.
    d.constants = {{0, 256}};
    ComputePipeline pipeline = device.create_compute_pipeline(d);
    ASSERT_TRUE(pipeline);
    BindGroup group = device.create_bind_group({"scale_add", layout,
                                                {BindGroupEntry::whole_buffer(0, src), BindGroupEntry::whole_buffer(1, dst),
                                                 BindGroupEntry::whole_buffer(2, uniforms)}});
    Buffer out = device.create_buffer({"out", n * 4, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder = device.create_command_encoder("compute");
    {
        // The block ends the pass's life before the encoder records the copy that reads its
        // output.
        ComputePass pass = encoder.begin_compute_pass();
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        // Rounds up to whole groups: (1000 + 255) / 256 is 4, or 1024 invocations, 24 more than
        // there are values.
        pass.dispatch_workgroups((n + 255) / 256);
    }
    encoder.copy_buffer_to_buffer(dst, 0, out, 0, n * 4);
    queue.submit({encoder.finish()});
    const auto got = read(out);
    std::vector<float> result(n);
    std::memcpy(result.data(), got.data(), n * 4);
    // Steps of 111 reach from 0 to the very last value, 999, whose result is 1999. The numbers are
    // small integers, so comparing floats exactly is fine.
    for (std::size_t i = 0; i < n; i += 111) EXPECT_EQ(result[i], 2.0f * static_cast<float>(i) + 1.0f);
}

TEST_F(LayerTest, MisuseIsReportedThroughErrorScopes) {
    Buffer small = device.create_buffer({"small", 8, BufferUsage::CopyDst});
    const std::uint32_t words[4] = {};
    // Validation errors do not come back from the failing call but go to the innermost scope. This
    // runs an action in a scope of its own and returns the message, or an empty string when
    // nothing was reported.
    auto scoped = [&](auto&& action) {
        device.push_error_scope();
        action();
        return device.pop_error_scope().value_or("");
    };
    // Four words are 16 bytes, twice what the buffer holds. The two words written next fill it
    // exactly and must pass, which pins the bound from both sides.
    EXPECT_NE(scoped([&] { queue.write_buffer(small, 0, as_bytes(std::span<const std::uint32_t>(words))); })
                  .find("overrun buffer 'small'"),
              std::string::npos);
    EXPECT_EQ(scoped([&] { queue.write_buffer(small, 0, as_bytes(std::span<const std::uint32_t>(words, 2))); }), "");

    // Rows of a texture copy are multiples of 256 bytes.
    Texture texture = device.create_texture(
        {"t", 65, 2, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    // Two rows of 260 bytes fit easily into 1024, so the row pitch is the one thing wrong with the
    // copy.
    Buffer rows = device.create_buffer({"rows", 1024, BufferUsage::MapRead | BufferUsage::CopyDst});
    std::string error = scoped([&] {
        CommandEncoder encoder = device.create_command_encoder("bad copy");
        // 260 is the tight size of 65 pixels, but it is not a multiple of 256.
        encoder.copy_texture_to_buffer(texture, rows, 0, 260, 2, 65, 2);
        queue.submit({encoder.finish()});
    });
    EXPECT_NE(error.find("multiples of 256"), std::string::npos) << error;

    // A buffer without a map usage cannot be mapped: the callback says so.
    bool called = false, ok = true;
    error = scoped([&] {
        small.map_async(0, std::nullopt, [&](bool success) {
            called = true;
            ok = success;
        });
        // Polling inside the scope makes sure the callback has run before its captured locals are
        // read and the scope's message is taken.
        EXPECT_TRUE(device.poll(true));
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("lacks a map usage"), std::string::npos);
    // The helper turns the same failure into an error value of its own, with a fixed text.
    EXPECT_EQ(export_::read_buffer_to_host(device, small).error(), "map error");

    // Drawing without a pipeline, or submitting twice.
    error = scoped([&] {
        CommandEncoder encoder = device.create_command_encoder("no pipeline");
        RenderPassColorAttachment color;
        color.view = texture.create_view();
        RenderPass pass = encoder.begin_render_pass({"p", {color}, std::nullopt});
        pass.draw(3);
        pass.end();
        queue.submit({encoder.finish()});
    });
    EXPECT_NE(error.find("without a pipeline"), std::string::npos) << error;
    // The list passed to submit gets a copy of the handle. The copies share their state, so the
    // second submission is recognized.
    CommandBuffer once = device.create_command_encoder("once").finish();
    queue.submit({once});
    EXPECT_NE(scoped([&] { queue.submit({once}); }).find("already submitted"), std::string::npos);
}

// Large memory given back serves the next buffer or texture of about its size, zeroed or mapped as that
// one needs, and is freed once a second has passed without a taker.
TEST_F(LayerTest, LargeMemoryGivenBackServesTheNextOfItsSize) {
    constexpr std::uint32_t kSide = 1024;  // 4 MiB of RGBA8
    constexpr std::uint64_t kBytes = std::uint64_t{kSide} * kSide * 4;
    // Earlier tests may have left memory behind on the shared device, so the checks below compare
    // with this amount instead of zero.
    const std::uint64_t before = device.kept_memory_bytes();
    {
        Buffer used = device.create_buffer({"used", kBytes, BufferUsage::CopyDst | BufferUsage::MapRead});
        const std::uint32_t ones[4] = {~0u, ~0u, ~0u, ~0u};
        // Marks the last 16 bytes, so that reuse without clearing would show as 255 at the end of
        // the next buffer. The empty command buffer submitted next is there to carry out the
        // write.
        queue.write_buffer(used, kBytes - 16, as_bytes(std::span<const std::uint32_t>(ones)));
        queue.submit({device.create_command_encoder("write").finish()});
        EXPECT_EQ(read(used)[kBytes - 1], 255);
    }
    EXPECT_GE(device.kept_memory_bytes(), before + kBytes);
    {
        Buffer fresh = device.create_buffer({"fresh", kBytes, BufferUsage::CopyDst | BufferUsage::MapRead});
        // Falling below the earlier amount shows that the kept block was taken, not merely that an
        // allocation succeeded.
        EXPECT_LT(device.kept_memory_bytes(), before + kBytes) << "served by the kept memory";
        EXPECT_EQ(read(fresh)[kBytes - 1], 0) << "a new buffer starts zeroed on kept memory too";
    }
    // A texture on a buffer's mapped memory, then a buffer on the texture's: cleared and copied through.
    Texture texture = device.create_texture(
        {"colour", kSide, kSide, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    EXPECT_LT(device.kept_memory_bytes(), before + kBytes) << "the texture took the buffer's memory";
    Buffer rows = device.create_buffer({"rows", kBytes, BufferUsage::CopySrc | BufferUsage::CopyDst});
    {
        CommandEncoder encoder = device.create_command_encoder("clear and copy");
        RenderPassColorAttachment color;
        color.view = texture.create_view();
        color.clear_value = {0.0, 1.0, 0.0, 1.0};
        encoder.begin_render_pass({"clear", {color}, std::nullopt}).end();
        // A row of 1024 pixels is 4096 bytes, already a multiple of 256, so the image fills the
        // buffer without padding.
        encoder.copy_texture_to_buffer(texture, rows, 0, kSide * 4, kSide, kSide, kSide);
        queue.submit({encoder.finish()});
        // Waits for the GPU, since a submission still running would hold on to the texture and its
        // memory would not be free for the next buffer.
        ASSERT_TRUE(device.poll(true));
    }
    texture = {};
    Buffer out = device.create_buffer({"out", kBytes, BufferUsage::MapRead | BufferUsage::CopyDst});
    EXPECT_LT(device.kept_memory_bytes(), before + kBytes) << "the buffer took the texture's memory";
    CommandEncoder copy = device.create_command_encoder("copy");
    copy.copy_buffer_to_buffer(rows, 0, out, 0, kBytes);
    queue.submit({copy.finish()});
    const auto got = read(out);
    // The last pixel is opaque green, stored as 0, 255, 0, 255, so its red byte lies 4 from the
    // end and its green byte 3.
    EXPECT_EQ(got[kBytes - 3], 255);
    EXPECT_EQ(got[kBytes - 4], 0);
    rows = {};
    out = {};
    // Waits up to 5 seconds in steps of 50 ms and stops as soon as the memory is gone, so a slow
    // machine gets time and a fast one loses little.
    for (int i = 0; i < 100 && device.kept_memory_bytes() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device.kept_memory_bytes(), 0u);
}

// In a child whose address space leaves room for a new buffer only once the kept memory is freed: the
// allocation that runs out frees it and is tried again. 0 when the buffer is had.
int allocate_beside_kept_memory(Device& device) {
    // The kept block of 192 MiB is above 128 * 1.25 = 160 MiB, the most that would still serve the
    // buffer asked for at the end.
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    // Kept, and more than a quarter larger than the next buffer, so not used for it.
    (void)device.create_buffer({"kept", 192 * kMiB, BufferUsage::CopyDst, false, true});
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    // The first number in statm is the size of the whole address space in pages, with the kept
    // block included.
    statm >> pages;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // Leaves 96 MiB of room, too little for 128 MiB. Once the 192 MiB are freed there are 288 MiB,
    // and the second try fits.
    limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + 96 * kMiB);
    // A soft limit may not exceed the hard one. Returning 2 keeps a failed set-up apart from a
    // failed allocation, which returns 1.
    if (limit.rlim_cur > limit.rlim_max || setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    return device.create_buffer({"fresh", 128 * kMiB, BufferUsage::CopyDst, false, true}) ? 0 : 1;
}

using LayerDeathTest = LayerTest;

TEST_F(LayerDeathTest, AnAllocationThatRunsOutFreesTheKeptMemoryFirst) {
    // Shadow memory takes up a huge address range of its own, which does not go together with a
    // limit on the address space.
    QV_SKIP_UNDER_SHADOW_MEMORY();
    // In this style the child starts the test binary anew instead of going on from a fork of a
    // process with driver threads. The lowered limit ends with the child and does not reach the
    // other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Ended without exit handlers, as the test program ends: the driver's threads are left as they are.
    EXPECT_EXIT(std::_Exit(allocate_beside_kept_memory(device)), ::testing::ExitedWithCode(0), "");
}

TEST_F(LayerTest, HandlesMayGoWhileTheirWorkRuns) {
    Buffer out = device.create_buffer({"out", 4096, BufferUsage::MapRead | BufferUsage::CopyDst});
    {
        Buffer src = device.create_buffer({"src", 4096, BufferUsage::CopySrc});
        CommandEncoder encoder = device.create_command_encoder("copy");
        encoder.copy_buffer_to_buffer(src, 0, out, 0, 4096);
        // Nothing waits here, so the copy may still be running when src is destroyed at the end of
        // the block.
        queue.submit({encoder.finish()});
    }  // src and the encoder are gone; the submission keeps them until it is done
    const auto got = read(out);
    EXPECT_EQ(got.size(), 4096u);
    EXPECT_EQ(got[4095], 0);  // new buffers start zeroed
}

}  // namespace
}  // namespace marvex_plot::gpu
