// Band planning and dispatch of the packers.
#include "marvex/marvex-plot/gpu/pack_bands.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include <fmt/format.h>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"

namespace marvex_plot::gpu::pack {

// Splits a packing job too large for one binding or dispatch into bands that fit the device.
// run_element_pack first tries the whole job as one dispatch; otherwise it derives a band length
// from these limits, builds windows and a uniform copy for each band, and submits them together
// through dispatch_bands. The window, search and tile helpers do the arithmetic and touch no
// device state. The alignment is raised to at least 1 here because later code divides by it and
// takes common multiples of it.
BandLimits band_limits(const Device& device) {
    const Limits& l = device.limits();
    return {l.max_storage_buffer_binding_size, std::max<std::uint64_t>(l.min_storage_buffer_offset_alignment, 1),
            l.max_compute_workgroups_per_dimension, l.max_buffer_size};
}

namespace {

// Offsets that are multiples of both the alignment and the element width.
std::uint64_t step_of(std::uint64_t width, std::uint64_t align) { return std::lcm(std::max<std::uint64_t>(width, 1), align); }

// Rounds up without adding b - 1 first, so a large a cannot overflow: 130 by 64 gives 3. b must
// not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

Window window(std::uint64_t first, std::uint64_t count, std::uint64_t width, std::uint64_t align) {
    const std::uint64_t step = step_of(width, align);
    // Rounds the start down to a multiple of step. With width 8, alignment 256, first 40 and count
    // 10, the start byte 320 becomes offset 256, size is 400 - 256 = 144 and base is 32, so the
    // wanted element sits 8 places into the binding.
    const std::uint64_t offset = first * width / step * step;
    return {offset, (first + count) * width - offset, offset / width};
}

// The worst case adds the longest possible run before the first element, one step less one
// element. For width 12 and alignment 256 the step is 768, so 10 elements need up to 120 + 756 =
// 876 bytes.
std::uint64_t window_bytes(std::uint64_t count, std::uint64_t width, std::uint64_t align) {
    return count * width + (step_of(width, align) - width);
}

// base is not carried into the entry; a caller whose window starts before its first element has to
// pass that on itself.
BindGroupEntry window_entry(std::uint32_t binding, const Buffer& buffer, const Window& w) {
    BindGroupEntry e = BindGroupEntry::whole_buffer(binding, buffer);
    e.offset = w.offset;
    e.size = w.size;
    return e;
}

// Binary search, valid only if fits never turns true again once it has failed for a smaller n.
std::uint64_t largest(std::uint64_t most, const std::function<bool(std::uint64_t)>& fits) {
    if (most == 0 || !fits(1)) return 0;
    std::uint64_t lo = 1, hi = most;  // fits(lo) holds
    while (lo < hi) {
        // The midpoint rounds up so that lo = mid makes progress. With lo 3 and hi 4, rounding
        // down would pick 3 again and never end.
        const std::uint64_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

qv::Result<std::vector<GridTile>, std::string> grid_tiles(std::uint64_t rows, std::uint64_t cols,
                                                          const std::function<bool(std::uint64_t, std::uint64_t)>& fits) {
    // h ends up zero only when there are no rows, in which case the tile loop does not run and the
    // result is an empty list.
    std::uint64_t h = 0, w = cols;
    if (fits(1, cols)) {
        h = largest(rows, [&](std::uint64_t n) { return fits(n, cols); });
    } else {
        w = largest(cols, [&](std::uint64_t n) { return fits(1, n); });
        if (w == 0) return qv::fail(std::string("not even one sample fits the device's storage range"));
        h = largest(rows, [&](std::uint64_t n) { return fits(n, w); });
        // Narrower tiles may leave room for more rows.
        if (h == 1 && w > 1) {
            // Halves the width once and keeps it only if the tile then holds more samples. For w =
            // 100, three rows of 50 (150) win, while two rows of 50 (100) do not.
            const std::uint64_t w2 = w / 2, h2 = largest(rows, [&](std::uint64_t n) { return fits(n, w2); });
            if (h2 * w2 > w) h = h2, w = w2;
        }
    }
    std::vector<GridTile> tiles;
    // Tiles at the far edges are clipped: 10 rows with h = 4 give tiles of 4, 4 and 2 rows.
    for (std::uint64_t a0 = 0; a0 < rows; a0 += h)
        for (std::uint64_t b0 = 0; b0 < cols; b0 += w)
            tiles.push_back({a0, std::min(h, rows - a0), b0, std::min(w, cols - b0)});
    return tiles;
}

void dispatch_bands(Device& device, Queue& queue, const Pipeline& pipeline, const Labels& labels,
                    const std::vector<Band>& bands) {
    CommandEncoder encoder = device.create_command_encoder(labels.encoder);
    for (const Band& band : bands) {
        BindGroup group = device.create_bind_group({labels.bind_group, pipeline.layout, band.entries});
        ComputePass pass = encoder.begin_compute_pass(labels.pass);
        pass.set_pipeline(pipeline.pipeline);
        pass.set_bind_group(0, group);
        // A band without workgroups still gets its pass, but nothing is dispatched in it.
        if (band.groups > 0) pass.dispatch_workgroups(band.groups, 1, 1);
        pass.end();
    }
    queue.submit({encoder.finish()});
}

qv::Result<Buffer, std::string> banded_vertex_buffer(Device& device, const std::string& label, std::uint64_t slots,
                                                     bool written_whole) {
    // At least one vertex is allocated, so zero slots still give a buffer of nonzero size.
    const std::uint64_t size = std::max<std::uint64_t>(slots, 1) * sizeof(core::Vertex);
    const std::uint64_t most = device.limits().max_buffer_size;
    // Checked before creation so that the caller gets a readable error naming both sizes.
    if (size > most)
        return qv::fail(fmt::format("{}: {} bytes exceed the device's buffer size limit of {} bytes", label, size, most));
    Buffer out = device.create_buffer({label, size,
                                       BufferUsage::Storage | BufferUsage::Vertex | BufferUsage::CopyDst | BufferUsage::CopySrc,
                                       false, written_whole});
    if (!out) return qv::fail(fmt::format("{}: the device could not allocate {} bytes", label, size));
    return out;
}

// A word that would not fit wholly inside the block is skipped without a report. Copying bytes
// avoids any alignment demand on the block.
void patch_word(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value) {
    if (offset + sizeof value <= block.size()) std::memcpy(block.data() + offset, &value, sizeof value);
}

qv::Result<core::GpuVertexBuffer, std::string> run_element_pack(Device& device, Queue& queue, Shader shader, bool f64,
                                                                std::string_view kind, std::string_view bindings,
                                                                std::vector<Buffer> inputs,
                                                                std::span<const std::uint8_t> params,
                                                                const ElementBands& spec, bool written_whole) {
    const BandLimits lim = band_limits(device);
    const std::uint64_t width = f64 ? 8 : 4, vertex = sizeof(core::Vertex);
    const std::uint64_t n = spec.count, slots = spec.lead + n * spec.slots;
    // Neighbouring elements share entries: 9 segments reading 2 points each need 10 points, not
    // 18. Zero elements need none.
    const std::uint64_t entries = n == 0 ? 0 : n + spec.reads - 1;
    // Inputs are judged by their full buffer size, not by the part in use. In this path patch is
    // not called, so the caller's block must already hold the counts of the whole job.
    const bool whole = std::all_of(inputs.begin(), inputs.end(), [&](const Buffer& b) { return b.size() <= lim.range; }) &&
                       std::max<std::uint64_t>(slots, 1) * vertex <= lim.range &&
                       ceil_div(n, kPackWorkgroupSize) <= lim.groups;
    if (whole)
        return run_vertex_pack(device, queue, shader, f64, kind, bindings, std::move(inputs), params, slots,
                               static_cast<std::uint32_t>(n), written_whole);

    // Band starts keep the dash phase and put every window at an aligned offset.
    const std::uint64_t granule = std::lcm(std::lcm(std::max<std::uint64_t>(spec.period, 1), lim.align / std::gcd(lim.align, width)),
                                           lim.align / std::gcd(lim.align, spec.slots * vertex));
    // One invocation handles one element, so a dispatch covers at most workgroups times workgroup
    // size. The input and output ranges then lower this further.
    std::uint64_t most = lim.groups * kPackWorkgroupSize;
    // Keeps the unsigned subtraction on the next line from wrapping; the check against lead does
    // the same for the output.
    if (lim.range / width < spec.reads) return qv::fail(fmt::format("{}: no band fits the device's storage range", kind));
    most = std::min(most, lim.range / width - (spec.reads - 1));
    if (lim.range / vertex < spec.lead) return qv::fail(fmt::format("{}: no band fits the device's storage range", kind));
    most = std::min(most, (lim.range / vertex - spec.lead) / std::max<std::uint64_t>(spec.slots, 1));
    // Rounding down keeps band starts on the granule. For 4-byte inputs, alignment 256, period 12
    // and 6 slots of 48 bytes, the granule is 192, so a limit of 1000 elements becomes a band of
    // 960. A zero band must be refused, or the loop below would never advance.
    const std::uint64_t band = most / granule * granule;
    if (band == 0) return qv::fail(fmt::format("{}: no band fits the device's storage range", kind));
    // Windows are computed from the element count alone, so a short input would otherwise be bound
    // past its end.
    for (const Buffer& b : inputs)
        if (b.size() < entries * width)
            return qv::fail(fmt::format("{}: input buffer '{}' holds fewer than {} values", kind, b.label(), entries));

    const Labels names = labels(kind);
    const Pipeline made = pipeline(device, shader, f64, names, bindings);
    Buffer out = QV_TRY(banded_vertex_buffer(device, fmt::format("{}-gpu-vertices", kind), slots, written_whole));
    std::vector<Band> bands;
    // Only the last band may be shorter: 1000 elements in bands of 384 give lengths 384, 384 and
    // 232.
    for (std::uint64_t first = 0; first < n; first += band) {
        const std::uint64_t len = std::min(band, n - first);
        Band b;
        // Reads the size before the entry is added, so bindings number 0, 1, 2 in the order
        // inputs, output, uniform block.
        auto binding = [&] { return static_cast<std::uint32_t>(b.entries.size()); };
        // The extra reads - 1 entries overlap the next band, giving the last segment its end
        // point. Since first is a multiple of the granule, the window starts exactly at it and the
        // shader can index from zero.
        for (const Buffer& in : inputs) b.entries.push_back(window_entry(binding(), in, window(first, len + spec.reads - 1, width, lim.align)));
        // The start leaves out lead while the size includes it. In later bands those lead slots
        // are the tail of the band before, and the shader's own offset of lead puts its elements
        // in the right place.
        const Window w{first * spec.slots * vertex, (spec.lead + len * spec.slots) * vertex, 0};
        b.entries.push_back(window_entry(binding(), out, w));
        // Each band patches a fresh copy, because all bands run in one submission and each needs
        // its own counts.
        std::vector<std::uint8_t> block(params.begin(), params.end());
        if (spec.patch) spec.patch(block, first, len);
        b.entries.push_back(BindGroupEntry::whole_buffer(binding(), uniforms(device, names.uniforms, block)));
        b.groups = static_cast<std::uint32_t>(ceil_div(len, kPackWorkgroupSize));
        bands.push_back(std::move(b));
    }
    dispatch_bands(device, queue, made, names, bands);
    return core::GpuVertexBuffer{core::wrap_gpu_buffer(out), slots, std::nullopt};
}

}  // namespace marvex_plot::gpu::pack
