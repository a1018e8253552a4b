// What imread's files share: its error table and the rule that turns a row into an error, the
// source of the bytes (local path, file URL, http or https) and their decoding into arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-image-codec/codec.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::image {

inline constexpr std::string_view kImreadName = "imread";

inline constexpr ErrorRow kImreadRows[] = {
    {"MX.IMREAD.INVALID_ARGUMENT", "Input argument types are invalid (for example non-string filename or format).",
     "imread: invalid argument", "Marvex:imread:InvalidArgument"},
    {"MX.IMREAD.INVALID_FILENAME", "Filename input is empty.", "imread: invalid filename", "Marvex:imread:InvalidFilename"},
    {"MX.IMREAD.INVALID_FORMAT", "Format hint input is empty.", "imread: invalid format hint", "Marvex:imread:InvalidFormat"},
    {"MX.IMREAD.UNSUPPORTED_FORMAT", "Requested format hint is not supported.", "imread: unsupported image format",
     "Marvex:imread:UnsupportedFormat"},
    {"MX.IMREAD.TOO_MANY_INPUTS", "More than two input arguments are supplied.", "imread: too many input arguments",
     "Marvex:imread:TooManyInputs"},
    {"MX.IMREAD.TOO_MANY_OUTPUTS", "More than three outputs are requested.", "imread: too many output arguments",
     "Marvex:imread:TooManyOutputs"},
    {"MX.IMREAD.UNSUPPORTED_SCHEME", "Source URL uses an unsupported non-file scheme.", "imread: unsupported URL scheme",
     "Marvex:imread:UnsupportedScheme"},
    {"MX.IMREAD.FILE_READ", "Local file source cannot be read.", "imread: file read error", "Marvex:imread:FileReadError"},
    {"MX.IMREAD.INVALID_FILE_URL", "File URL path/host encoding is invalid.", "imread: invalid file URL",
     "Marvex:imread:InvalidFileUrl"},
    {"MX.IMREAD.TIMEOUT", "HTTP request times out.", "imread: request timed out", "Marvex:imread:Timeout"},
    {"MX.IMREAD.NETWORK", "HTTP request fails due to network/connectivity issues.", "imread: network error",
     "Marvex:imread:NetworkError"},
    {"MX.IMREAD.HTTP_STATUS", "HTTP response returns non-success status.", "imread: HTTP status error",
     "Marvex:imread:HttpStatus"},
    {"MX.IMREAD.INVALID_HEADER", "HTTP request contains invalid headers.", "imread: invalid request header",
     "Marvex:imread:InvalidHeader"},
    {"MX.IMREAD.DECODE", "Image bytes cannot be decoded into a supported raster format.", "imread: decode error",
     "Marvex:imread:DecodeError"},
    {"MX.IMREAD.SHAPE", "Decoded image cannot be materialized into tensor shape.", "imread: shape materialization error",
     "Marvex:imread:ShapeError"},
};

enum ImreadRow {
    kInvalidArgument,
    kInvalidFilename,
    kInvalidFormat,
    kUnsupportedFormat,
    kTooManyInputs,
    kTooManyOutputs,
    kUnsupportedScheme,
    kFileRead,
    kInvalidFileUrl,
    kTimeout,
    kNetwork,
    kHttpStatus,
    kInvalidHeader,
    kDecode,
    kShape,
};

// The row's message, ": " and the detail, or the detail alone when it already begins with "imread:";
// the builtin name imread and the row's identifier.
RuntimeError imread_error(ImreadRow row, std::string detail);
// The row's message alone.
RuntimeError imread_row_error(ImreadRow row);

template <class T>
using ImreadResult = qv::Result<T, RuntimeError>;

// Sources.
struct ImageSource {
    enum class Kind : std::uint8_t { Local, Web } kind = Kind::Local;
    std::string path_or_url;  // the local path, or the serialised http(s) URL
};
// The filename classified by its URL form; unsupported schemes and bad file URLs are refused here.
ImreadResult<ImageSource> classify_image_source(const std::string& filename);
// The local path of a parsed file URL ("file://host/path").
ImreadResult<std::string> file_url_to_path(std::string_view url);
ImreadResult<std::vector<std::uint8_t>> read_local_image_bytes(const std::string& path);
// One GET with imread's headers, user agent and 60-second time-out; the body at most the decoder's
// allocation limit.
ImreadResult<std::string> read_web_image_bytes(const std::string& url);

// Decoding and arrays.
ImreadResult<marvex_image_codec::ImageFileFormat> parse_format_hint(std::string_view hint);
struct ImageArrays {
    Tensor image;
    std::optional<Tensor> alpha;
};
// The bytes decoded into column-major arrays with the colour channel last (uint8, uint16 or single
// by the sample type) and the alpha channel split off. The decoded rows are written straight into
// the arrays, which are the only whole copy of the image; running out of memory for them is the
// shape error.
ImreadResult<ImageArrays> decode_image(std::span<const std::uint8_t> bytes,
                                       std::optional<marvex_image_codec::ImageFileFormat> format);
// The 0 x 0 double placeholder of the colormap and of a missing alpha channel.
BuiltinResult empty_image_output();

}  // namespace marvex_runtime::builtins::image
