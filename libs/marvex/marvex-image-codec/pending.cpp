// Formats whose decoders are still to come.
#include "marvex/marvex-image-codec/decoders.hpp"

namespace marvex_image_codec::detail {

// Defines one decoder with the signature declared in decoders.hpp; it ignores its arguments and
// fails with the unsupported error. `name` must be a string literal, since it is joined to its
// neighbours at compile time.
#define MARVEX_PENDING(fn, name) \
    Decoded fn(Bytes, const DecodeOptions&, Budget&) { return qv::fail(unsupported("The image format " name " is not supported yet")); }
MARVEX_PENDING(decode_gif, "GIF")
MARVEX_PENDING(decode_webp, "WebP")
MARVEX_PENDING(decode_pnm, "PNM")
MARVEX_PENDING(decode_tiff, "TIFF")
MARVEX_PENDING(decode_dds, "DDS")
MARVEX_PENDING(decode_ico, "ICO")
MARVEX_PENDING(decode_exr, "OpenEXR")
MARVEX_PENDING(decode_farbfeld, "farbfeld")
MARVEX_PENDING(decode_qoi, "QOI")
Decoded decode_stb(Bytes, ImageFileFormat format, const DecodeOptions&, Budget&) {
    // One function serves several formats, so the name is looked up at run time.
    return qv::fail(unsupported("The image format " + std::string(format_name(format)) + " is not supported yet"));
}

}  // namespace marvex_image_codec::detail
