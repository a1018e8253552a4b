// GIF through giflib: the first frame, placed at its offset on a canvas of the logical screen's size.
// As RGBA, uncovered and transparent pixels are (0, 0, 0, 0); with palette indices, uncovered pixels
// take the transparent index when the frame has one, else the screen's background index.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

// The read position of the in-memory file, handed to giflib as its user data. `pos` stays within
// `bytes`, because feed_read advances it by no more than what remains.
struct Feed {
    Bytes bytes;
    std::size_t pos = 0;
};

// Copies what is left when fewer than n bytes remain and returns that count; giflib takes a short
// read as an error, which is how a truncated file ends the decode.
int feed_read(GifFileType* gif, GifByteType* out, int n) {
    auto& f = *static_cast<Feed*>(gif->UserData);
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), f.bytes.size() - f.pos);
    std::memcpy(out, f.bytes.data() + f.pos, take);
    f.pos += take;
    return static_cast<int>(take);
}

// Closes the file on every return path of decode_gif, including the early ones inside QV_CHECK.
struct Gif {
    GifFileType* file = nullptr;
    ~Gif() {
        int error = 0;
        if (file) DGifCloseFile(file, &error);
    }
};

DecodeError gif_error(int code) {
    // GifErrorString gives null for a code it doesn't know.
    const char* text = GifErrorString(code);
    return malformed(std::string("Format error decoding Gif: ") + (text ? text : "invalid data"));
}

}  // namespace

Decoded decode_gif(Bytes bytes, const DecodeOptions& options, Budget& budget) {
    // Declared before `gif`, so it is destroyed after the file that points to it has been closed.
    Feed feed{bytes};
    int error = 0;
    Gif gif;
    gif.file = DGifOpen(&feed, feed_read, &error);
    if (!gif.file) return qv::fail(gif_error(error));
    GifFileType* g = gif.file;
    // No transparent index so far. -1 can't equal a pixel's index, so the comparisons below need
    // no separate flag.
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(g, &record) == GIF_ERROR) return qv::fail(gif_error(g->Error));
        if (record == TERMINATE_RECORD_TYPE) return qv::fail(malformed("Format error decoding Gif: the file holds no image"));
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return qv::fail(gif_error(g->Error));
            // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent index is
            // given, and ext[4] is that index. A later control block replaces an earlier one, so
            // the last before the image counts.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
            // The remaining sub-blocks must be read up to the terminator, where `ext` becomes
            // null, before the next record can be asked for.
            while (ext) {
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return qv::fail(gif_error(g->Error));
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(g) == GIF_ERROR) return qv::fail(gif_error(g->Error));
        const GifImageDesc& frame = g->Image;
        // The frame's own colour table takes precedence over the screen's.
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : g->SColorMap;
        if (!map) return qv::fail(malformed("Format error decoding Gif: no colour table"));
        // A screen side of 0 falls back to the frame's side.
        const std::uint64_t width = g->SWidth > 0 ? g->SWidth : frame.Width;
        const std::uint64_t height = g->SHeight > 0 ? g->SHeight : frame.Height;
        const bool indexed = options.palette_indices;
        DecodedImage image;
        QV_CHECK(allocate_pixels(image, width, height, indexed ? PixelLayout::Grey8 : PixelLayout::Rgba8, budget));
        if (indexed) {
            const int fill = transparent >= 0 ? transparent : g->SBackGroundColor;
            std::memset(image.data.get(), fill, image.size_bytes);
            image.colormap.resize(map->ColorCount);
            for (int i = 0; i < map->ColorCount; ++i) {
                const GifColorType& c = map->Colors[i];
                // The transparent entry keeps its colour but gets alpha 0, so a caller can tell it
                // from the others.
                image.colormap[i] = {c.Red, c.Green, c.Blue, static_cast<std::uint8_t>(i == transparent ? 0 : 255)};
            }
        } else {
            std::memset(image.data.get(), 0, image.size_bytes);
        }
        // An empty frame leaves just the background.
        if (frame.Width <= 0 || frame.Height <= 0) return image;
        // The row buffer is charged while rows are read and given back after the loops, whether or
        // not they succeeded.
        if (!budget.take(static_cast<std::size_t>(frame.Width))) return qv::fail(limit_exceeded());
        std::vector<GifPixelType> row(static_cast<std::size_t>(frame.Width));
        // Places one frame row on the canvas and drops what falls outside it. With a canvas 100
        // wide and the frame at Left 5, Top 2, its first pixel goes to 2 * 100 + 5 = 205, which is
        // byte 820 in RGBA.
        auto put_row = [&](int y) {
            const long cy = static_cast<long>(frame.Top) + y;
            if (cy < 0 || static_cast<std::uint64_t>(cy) >= height) return;
            for (int x = 0; x < frame.Width; ++x) {
                const long cx = static_cast<long>(frame.Left) + x;
                if (cx < 0 || static_cast<std::uint64_t>(cx) >= width) continue;
                const int index = row[x];
                const std::size_t at = static_cast<std::size_t>(cy) * width + static_cast<std::size_t>(cx);
                if (indexed) {
                    image.data[at] = static_cast<std::uint8_t>(index);
                } else if (index != transparent && index < map->ColorCount) {
                    std::uint8_t* px = image.data.get() + at * 4;
                    const GifColorType& c = map->Colors[index];
                    px[0] = c.Red;
                    px[1] = c.Green;
                    px[2] = c.Blue;
                    px[3] = 255;
                }
            }
        };
        auto read_row = [&](int y) -> bool {
            if (DGifGetLine(g, row.data(), frame.Width) == GIF_ERROR) return false;
            put_row(y);
            return true;
        };
        bool ok = true;
        if (frame.Interlace) {
            // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9. giflib hands out lines in file order, so y here is
            // the row's place in the frame.
            constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && ok; ++pass) {
                for (int y = start[pass]; y < frame.Height && ok; y += step[pass]) ok = read_row(y);
            }
        } else {
            for (int y = 0; y < frame.Height && ok; ++y) ok = read_row(y);
        }
        budget.give(static_cast<std::size_t>(frame.Width));
        if (!ok) return qv::fail(gif_error(g->Error));
        return image;
    }
}

}  // namespace marvex_image_codec::detail
