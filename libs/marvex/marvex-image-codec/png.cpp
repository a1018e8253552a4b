// PNG through libpng, read from memory a band of rows at a time. libpng reports errors by longjmp:
// the jump buffer is set in one function whose state lives in a context outside it, so no
// destructor is skipped.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

// Turns a PNG held in memory into bands of rows pushed to a RowSink. decode_png checks the
// signature, fills a PngContext and hands it to libpng as both error and read pointer, then lets
// read_png do the work under one setjmp. The callbacks reach the input position, the error text
// and the band buffer through that context, so these survive a jump. A failed decode leaves either
// a libpng message in the context or a ready DecodeError, and the latter wins when decode_png
// builds its result. The libpng structs are freed in decode_png, after read_png has returned
// either way.
struct PngContext {
    Bytes bytes;
    std::size_t pos = 0;
    Budget* budget = nullptr;
    const DecodeOptions* options = nullptr;
    RowSink* sink = nullptr;
    std::string error;
    std::vector<PaletteEntry> colormap;
    std::unique_ptr<std::uint8_t[]> band;
    // Why the decode stopped, when it was not libpng's error.
    std::optional<DecodeError> stop;
};

PngContext& context_of(png_structp png) { return *static_cast<PngContext*>(png_get_error_ptr(png)); }

// Keeps the first message, since a later one would hide the cause. It must not return to libpng,
// so it ends in the jump back to the setjmp in read_png.
void on_error(png_structp png, png_const_charp message) {
    PngContext& c = context_of(png);
    if (c.error.empty()) c.error = message ? message : "PNG error";
    png_longjmp(png, 1);
}

// Left empty so that warnings do not reach libpng's default handler, which prints to stderr.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, std::size_t n) {
    auto& c = *static_cast<PngContext*>(png_get_io_ptr(png));
    // pos stays at or below the size, so the subtraction cannot wrap. png_error does not return,
    // so the copy below runs only when all n bytes are there.
    if (n > c.bytes.size() - c.pos) png_error(png, "unexpected end of file");
    std::memcpy(out, c.bytes.data() + c.pos, n);
    c.pos += n;
}

// The memory pointer is the Budget given to png_create_read_struct_2; on_free must hand blocks
// back to the same one.
png_voidp on_malloc(png_structp png, png_alloc_size_t n) {
    return budget_malloc(static_cast<Budget*>(png_get_mem_ptr(png)), n);
}

void on_free(png_structp png, png_voidp p) { budget_free(static_cast<Budget*>(png_get_mem_ptr(png)), p); }

// begin_rows, its error kept in the context (read_png holds no object with a destructor).
bool begin(PngContext& c, const ImageHeader& header) {
    auto started = begin_rows(*c.sink, header, *c.budget);
    if (!started) c.stop = std::move(started).error();
    return bool(started);
}

// Everything libpng may jump out of. True on success.
bool read_png(png_structp png, png_infop info, PngContext& c) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &c, on_read);
    // Raises libpng's default limit of a million per side to the largest size PNG can state.
    // Whether an image is too big is then left to begin_rows and the budget.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, c.options->max_alloc);
    // Zero means no limit on the number of cached ancillary chunks; the size limit above still
    // holds for each.
    png_set_chunk_cache_max(png, 0);
    png_read_info(png, info);

    // Colour type, depth and tRNS are read before png_read_update_info, which rewrites the info to
    // describe the transformed output.
    const int color = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    PixelLayout layout = PixelLayout::Rgb8;
    const bool wide = depth == 16;
    if (color == PNG_COLOR_TYPE_PALETTE && c.options->palette_indices) {
        // Indices of 1, 2 or 4 bits are spread to one per byte, which is what Grey8 needs.
        png_set_packing(png);
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        png_bytep alpha = nullptr;
        int alpha_count = 0;
        if (trns) png_get_tRNS(png, info, &alpha, &alpha_count, nullptr);
        c.colormap.resize(count);
        // tRNS may be shorter than the palette, and entries beyond it are opaque: with 4 colours
        // and 2 alpha values, entries 2 and 3 get 255.
        for (int i = 0; i < count; ++i) {
            c.colormap[i] = {palette[i].red, palette[i].green, palette[i].blue,
                             static_cast<std::uint8_t>(i < alpha_count ? alpha[i] : 255)};
        }
        layout = PixelLayout::Grey8;
    } else if (color == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
        if (trns) png_set_tRNS_to_alpha(png);
        layout = trns ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    } else if (color == PNG_COLOR_TYPE_GRAY) {
        // Low depths are scaled as well as unpacked: a 2-bit 2 becomes 170.
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (trns) png_set_tRNS_to_alpha(png);
        layout = trns ? (wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8) : (wide ? PixelLayout::Grey16 : PixelLayout::Grey8);
    } else if (color == PNG_COLOR_TYPE_GRAY_ALPHA) {
        layout = wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8;
    } else if (color == PNG_COLOR_TYPE_RGB) {
        if (trns) png_set_tRNS_to_alpha(png);
        layout = trns ? (wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8) : (wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8);
    } else {
        layout = wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
    }
    // PNG stores 16-bit samples high byte first. On a little-endian host the first byte of the
    // probe is 1, and libpng is told to swap so that samples come out in native order.
    if (wide) {
        const std::uint16_t probe = 1;
        std::uint8_t first = 0;
        std::memcpy(&first, &probe, 1);
        if (first == 1) png_set_swap(png);
    }
    // Interlacing is left to us: each pass's rows are handed on as sparse bands of their own.
    const bool adam7 = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    // Every transformation has to be requested before this call; the row size read below then
    // describes the converted rows.
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    // The band is sized from this stride and the sink reads it by layout, so both must agree. For
    // Rgba16 at width 5 that is 5 * 4 * 2 = 40 bytes.
    if (stride != std::size_t{width} * channel_count(layout) * bytes_per_sample(layout)) {
        png_error(png, "unexpected row layout");
    }
    // A refusal is already stored in c.stop; png_error merely takes the common way out, and its
    // text is not reported.
    if (!begin(c, {width, height, layout, c.colormap})) png_error(png, "stopped");
    const std::uint32_t band = band_rows(stride, height);
    // Owned by the context because a jump would skip a local owner's destructor. The nothrow form
    // turns a failed allocation into an error return.
    c.band.reset(new (std::nothrow) std::uint8_t[band * stride]);
    if (!c.band) {
        c.stop = limit_exceeded();
        png_error(png, "Memory limit exceeded");
    }
    for (int pass = 0; pass < (adam7 ? 7 : 1); ++pass) {
        RowBand rows;
        rows.samples = c.band.get();
        rows.stride = stride;
        std::uint32_t pass_rows = height;
        rows.columns = width;
        // Each pass is a smaller image with its own grid. In a 10 by 10 image, pass 2 starts at
        // row 4 and column 0 with steps 8 and 4, so it has one row of three pixels, for columns 0,
        // 4 and 8. The stride remains that of a full row.
        if (adam7) {
            pass_rows = PNG_PASS_ROWS(height, pass);
            rows.columns = PNG_PASS_COLS(width, pass);
            rows.first_column = PNG_PASS_START_COL(pass);
            rows.column_step = 1u << PNG_PASS_COL_SHIFT(pass);
            rows.row_step = 1u << PNG_PASS_ROW_SHIFT(pass);
            if (pass_rows == 0 || rows.columns == 0) continue;  // libpng skips empty passes too
        }
        for (std::uint32_t r = 0; r < pass_rows; r += band) {
            rows.rows = std::min(band, pass_rows - r);
            // Given in rows of the whole image: in pass 2, the band that begins at r = 2 starts at
            // row 4 + 2 * 8 = 20.
            rows.first_row = (adam7 ? PNG_PASS_START_ROW(pass) : 0) + r * rows.row_step;
            for (std::uint32_t k = 0; k < rows.rows; ++k) png_read_row(png, c.band.get() + k * stride, nullptr);
            // The next band overwrites the same buffer, so the samples hold only until this call
            // returns.
            c.sink->rows(rows);
        }
    }
    return true;
}

}  // namespace

Streamed decode_png(Bytes bytes, const DecodeOptions& options, Budget& budget, RowSink& sink) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return qv::fail(malformed("Invalid PNG signature."));
    PngContext c;
    c.bytes = bytes;
    c.budget = &budget;
    c.options = &options;
    c.sink = &sink;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &c, on_error, on_warning, &budget, on_malloc, on_free);
    // No jump target of ours exists yet; creation failures come back as null and are reported as a
    // memory limit.
    if (!png) return qv::fail(limit_exceeded());
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return qv::fail(limit_exceeded());
    }
    const bool ok = read_png(png, info, c);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        // Checked first, because the png_error that followed a stop has filled c.error too.
        if (c.stop) return qv::fail(std::move(*c.stop));
        return qv::fail(malformed("Format error decoding Png: " + c.error));
    }
    return qv::Ok{};
}

}  // namespace marvex_image_codec::detail
