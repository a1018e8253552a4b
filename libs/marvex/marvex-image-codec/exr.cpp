// OpenEXR through the library's C++ interface, read from memory. Files with R, G and B channels are
// read as 32-bit float samples (with A as alpha); luminance-chroma files through the RGBA interface.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImathBox.h>

#include <cstring>
#include <exception>
#include <vector>

#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

namespace {

// Reads from the caller's bytes in place, through a view, so they must outlive the stream. seekg
// accepts any position; the check against the size happens in read.
class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(Bytes bytes) : Imf::IStream("memory"), bytes_(bytes) {}
    bool read(char c[], int n) override {
        // Capping `pos_` at the size keeps the subtraction from wrapping after a seek past the
        // end: with 100 bytes and `pos_` at 120, 100 - 100 leaves 0, so a read of even 1 byte
        // throws. decode_exr catches the exception and turns it into a malformed error.
        if (n < 0 || static_cast<std::uint64_t>(n) > bytes_.size() - std::min<std::uint64_t>(pos_, bytes_.size())) {
            throw std::runtime_error("unexpected end of file");
        }
        std::memcpy(c, bytes_.data() + pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::uint64_t>(n);
        // False means that this read reached the last byte, not that it failed.
        return pos_ < bytes_.size();
    }
    std::uint64_t tellg() override { return pos_; }
    void seekg(std::uint64_t pos) override { pos_ = pos; }
    void clear() override {}

private:
    Bytes bytes_;
    std::uint64_t pos_ = 0;
};

// The data window of the first header, read before the library allocates anything by it; none when
// the header is malformed or an attribute claims more bytes than the file holds.
std::optional<Imath::Box2i> data_window(Bytes b) {
    // The attributes start after the 4-byte magic and the 4-byte version field.
    std::size_t p = 8;
    // Takes the text up to the next zero byte and steps over that byte; fails when the file ends
    // before one is found. The view points into `b`, so nothing is copied.
    auto cstring = [&](std::string_view& out) {
        const std::size_t start = p;
        while (p < b.size() && b[p] != 0) ++p;
        if (p >= b.size()) return false;
        out = {reinterpret_cast<const char*>(b.data()) + start, p - start};
        ++p;
        return true;
    };
    std::optional<Imath::Box2i> window;
    for (;;) {
        std::string_view name, type;
        if (!cstring(name)) return std::nullopt;
        // An empty name ends the header. The result is still none if no dataWindow attribute came
        // before it.
        if (name.empty()) return window;
        if (!cstring(type) || p + 4 > b.size()) return std::nullopt;
        const std::uint32_t size = le32(b.data() + p);
        p += 4;
        // Compared with what remains, so that `p += size` below can't pass the end of the file.
        if (size > b.size() - p) return std::nullopt;
        if (name == "dataWindow" && type == "box2i" && size == 16) {
            auto i32 = [&](std::size_t at) { return static_cast<std::int32_t>(le32(b.data() + p + at)); };
            // Stored as min x, min y, max x, max y, each a little-endian 32-bit integer.
            window = Imath::Box2i(Imath::V2i(i32(0), i32(4)), Imath::V2i(i32(8), i32(12)));
        }
        p += size;
    }
}

}  // namespace

Decoded decode_exr(Bytes bytes, const DecodeOptions&, Budget& budget) {
    if (bytes.size() < 8 || le32(bytes.data()) != 20000630u) return qv::fail(malformed("Format error decoding OpenExr: invalid magic"));
    const auto window = data_window(bytes);
    if (!window) return qv::fail(malformed("Format error decoding OpenExr: invalid header"));
    // Both corners belong to the window, hence the + 1: min 0 and max 1919 give 1920 columns. In
    // 64 bits, extreme corners can't overflow the difference.
    const std::int64_t w = std::int64_t{window->max.x} - window->min.x + 1;
    const std::int64_t h = std::int64_t{window->max.y} - window->min.y + 1;
    if (w <= 0 || h <= 0) return qv::fail(malformed("Format error decoding OpenExr: invalid data window"));
    // Our samples, and what the library keeps per line and chunk besides them.
    const unsigned __int128 need = static_cast<unsigned __int128>(w) * static_cast<std::uint64_t>(h) * 32;
    // Checked before the library opens the file, at 32 bytes a pixel: a 1000 x 1000 image needs
    // 32,000,000 bytes left. Nothing is charged here. Passing also bounds w * h, so the 64-bit
    // products further down don't overflow.
    if (need > budget.left()) return qv::fail(limit_exceeded());
    try {
        MemoryStream stream(bytes);
        Imf::InputFile file(stream, 0);
        const Imf::ChannelList& channels = file.header().channels();
        const Imath::Box2i dw = file.header().dataWindow();
        // The limit was checked against our own reading of the header, so the library must agree
        // on the window before it writes into buffers of that size.
        if (dw != *window) return qv::fail(malformed("Format error decoding OpenExr: invalid data window"));
        const bool rgb = channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B");
        const bool alpha = channels.findChannel("A") != nullptr;
        DecodedImage image;
        QV_CHECK(allocate_pixels(image, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                                 alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F, budget));
        const unsigned n = alpha ? 4 : 3;
        auto* out = reinterpret_cast<float*>(image.data.get());
        if (rgb) {
            Imf::FrameBuffer frame;
            const char* names[] = {"R", "G", "B", "A"};
            for (unsigned c = 0; c < n; ++c) {
                // Interleaves the channels: channel c starts c floats into the pixel, pixels lie n
                // floats apart and rows n * w floats. With alpha that is 16 bytes a pixel. Make
                // takes `out + c` as the address of the window's min corner, so no offset is
                // needed here.
                frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, out + c, dw, sizeof(float) * n, sizeof(float) * n * w));
            }
            file.setFrameBuffer(frame);
            file.readPixels(dw.min.y, dw.max.y);
            return image;
        }
        // The first reader has moved the shared stream, and the RGBA reader parses the file again
        // from its start.
        stream.seekg(0);
        Imf::RgbaInputFile rgba(stream, 0);
        if (!budget.take(static_cast<std::size_t>(w * h) * sizeof(Imf::Rgba))) return qv::fail(limit_exceeded());
        std::vector<Imf::Rgba> halves(static_cast<std::size_t>(w * h));
        // The library finds pixel (x, y) at base + x + y * w, so the base is moved back to make
        // the window's min corner land on element 0. With min (10, 5) and w = 100 the base is 510
        // elements back, and pixel (10, 5) is at 510 - 510 = 0.
        rgba.setFrameBuffer(halves.data() - dw.min.x - dw.min.y * w, 1, static_cast<std::size_t>(w));
        rgba.readPixels(dw.min.y, dw.max.y);
        for (std::size_t i = 0; i < halves.size(); ++i) {
            // Assigning a half to a float widens it without loss.
            out[i * n] = halves[i].r;
            out[i * n + 1] = halves[i].g;
            out[i * n + 2] = halves[i].b;
            if (alpha) out[i * n + 3] = halves[i].a;
        }
        return image;
    } catch (const std::exception& e) {
        return qv::fail(malformed(std::string("Format error decoding OpenExr: ") + e.what()));
    }
}

}  // namespace marvex_image_codec::detail
