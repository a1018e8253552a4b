// JPEG: the header checked by TurboJPEG, the scanlines decoded a band at a time by libjpeg-turbo with
// TurboJPEG's settings (accurate integer DCT, smooth upsampling), so the samples are those of its
// whole-image decode. Decoding stops at the first warning, so truncated or corrupt data is an error
// instead of an image completed with filler rows. libjpeg reports errors by longjmp: the jump
// buffer is set in one function whose state lives in a context outside it.
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include <jpeglib.h>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

struct Handle {
    tjhandle h = tjInitDecompress();
    ~Handle() {
        if (h) tjDestroy(h);
    }
};

// Progressive (and other multi-scan) files keep every coefficient in memory: 2 bytes per sample of
// each component, blocks padded. Found by walking the markers up to the frame header.
bool multi_scan(Bytes b) {
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) return false;
        const std::uint8_t m = b[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
        }
        i += 2 + be16(b.data() + i + 2);
    }
    return false;
}

// As TurboJPEG's scan limit.
constexpr int kMostScans = 500;

struct JpegContext {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
    std::unique_ptr<std::uint8_t[]> band;
    std::unique_ptr<JSAMPROW[]> rows;
    // Why the decode stopped, when it was not libjpeg's error.
    std::optional<DecodeError> stop;

    ~JpegContext() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

JpegContext& context_of(j_common_ptr info) { return *reinterpret_cast<JpegContext*>(info->client_data); }

void on_error(j_common_ptr info) {
    JpegContext& c = context_of(info);
    (*info->err->format_message)(info, c.message);
    std::longjmp(c.jump, 1);
}

// A warning (level -1) ends the decode with its text; trace messages are dropped.
void on_message(j_common_ptr info, int level) {
    if (level >= 0) return;
    on_error(info);
}

void on_progress(j_common_ptr info) {
    JpegContext& c = context_of(info);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMostScans) {
        std::snprintf(c.message, sizeof c.message, "Progressive JPEG image has more than %d scans", kMostScans);
        std::longjmp(c.jump, 1);
    }
}

// CMYK as libjpeg gives it (Adobe's inverted form) to RGB in place: each colour is C (or M, Y) times
// K over 255.
void cmyk_to_rgb(std::uint8_t* row, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned k = row[i * 4 + 3];
        for (int c = 0; c < 3; ++c) row[i * 3 + c] = static_cast<std::uint8_t>((row[i * 4 + c] * k + 127) / 255);
    }
}

// Everything libjpeg may jump out of, after the sink has begun an image of `header`. True on success.
bool read_jpeg(JpegContext& c, Bytes bytes, const ImageHeader& header, bool cmyk, RowSink& sink) {
    if (setjmp(c.jump)) return false;
    c.info.err = jpeg_std_error(&c.errors);
    c.errors.error_exit = on_error;
    c.errors.emit_message = on_message;
    c.info.client_data = &c;
    jpeg_create_decompress(&c.info);
    c.created = true;
    c.progress.progress_monitor = on_progress;
    c.info.progress = &c.progress;
    jpeg_mem_src(&c.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c.info, TRUE);
    c.info.out_color_space = cmyk ? JCS_CMYK : header.layout == PixelLayout::Grey8 ? JCS_GRAYSCALE : JCS_EXT_RGB;
    c.info.dct_method = JDCT_ISLOW;
    c.info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&c.info);
    if (c.info.output_width != header.width || c.info.output_height != header.height) {
        c.stop = malformed("Format error decoding Jpeg: the frame's size differs from the header's");
        return false;
    }

    const std::uint32_t height = header.height;
    const std::size_t stride = std::size_t{header.width} * static_cast<unsigned>(c.info.output_components);
    const std::uint32_t band = band_rows(stride, height);
    c.band.reset(new (std::nothrow) std::uint8_t[band * stride]);
    c.rows.reset(new (std::nothrow) JSAMPROW[band]);
    if (!c.band || !c.rows) {
        c.stop = limit_exceeded();
        return false;
    }
    for (std::uint32_t k = 0; k < band; ++k) c.rows[k] = c.band.get() + k * stride;
    RowBand rows;
    rows.samples = c.band.get();
    rows.stride = stride;
    rows.columns = header.width;
    while (c.info.output_scanline < height) {
        rows.first_row = c.info.output_scanline;
        rows.rows = std::min(band, height - rows.first_row);
        for (std::uint32_t k = 0; k < rows.rows;) {
            const JDIMENSION got = jpeg_read_scanlines(&c.info, c.rows.get() + k, rows.rows - k);
            if (got == 0) {
                c.stop = malformed("Format error decoding Jpeg: no scanlines where more were due");
                return false;
            }
            k += got;
        }
        if (cmyk) {
            for (std::uint32_t k = 0; k < rows.rows; ++k) cmyk_to_rgb(c.rows[k], header.width);
        }
        sink.rows(rows);
    }
    jpeg_finish_decompress(&c.info);
    return true;
}

}  // namespace

Streamed decode_jpeg(Bytes bytes, const DecodeOptions&, Budget& budget, RowSink& sink) {
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    {
        Handle tj;
        if (!tj.h) return qv::fail(limit_exceeded());
        if (bytes.empty()) return qv::fail(malformed("Format error decoding Jpeg: empty input"));
        if (tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsamp,
                                &colorspace) != 0) {
            return qv::fail(malformed(std::string("Format error decoding Jpeg: ") + tjGetErrorStr2(tj.h)));
        }
    }
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const bool grey = colorspace == TJCS_GRAY;
    const int components = grey ? 1 : cmyk ? 4 : 3;
    if (multi_scan(bytes)) {
        const unsigned __int128 coefficients = static_cast<unsigned __int128>((width + 15) / 8 * 8 + 8) *
                                               ((height + 15) / 8 * 8 + 8) * components * 2;
        if (coefficients > budget.left()) return qv::fail(limit_exceeded());
    }
    const ImageHeader header{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                             grey ? PixelLayout::Grey8 : PixelLayout::Rgb8, {}};
    // The limit still counts the 4 bytes a pixel that a whole-image CMYK decode held beside the image.
    if (cmyk && static_cast<unsigned __int128>(header.width) * header.height * 7 > budget.left()) {
        return qv::fail(limit_exceeded());
    }
    QV_CHECK(begin_rows(sink, header, budget));
    JpegContext c;
    if (!read_jpeg(c, bytes, header, cmyk, sink)) {
        if (c.stop) return qv::fail(std::move(*c.stop));
        return qv::fail(malformed(std::string("Format error decoding Jpeg: ") + c.message));
    }
    return qv::Ok{};
}

}  // namespace marvex_image_codec::detail
