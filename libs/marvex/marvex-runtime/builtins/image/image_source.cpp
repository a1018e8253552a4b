// Where imread's bytes come from: a local path, a file URL, or one HTTP GET.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/http/url.hpp"
#include "marvex/marvex-builtins/text_encoding.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/image/image_read.hpp"
#include "marvex/marvex-runtime/builtins/io/http/transport.hpp"

namespace marvex_runtime::builtins::image {

namespace {

// An ImreadRow value serves as the index into kImreadRows, so the enum and the table must keep the
// same order; a row inserted in one needs the same place in the other.
constexpr BuiltinErrors kErrors{kImreadName, kImreadRows};

// Gives 0 to 15 for a hex digit of either case ('b' gives 11) and -1 for other characters, which
// file_url_to_path tests by sign.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The offset counts bytes of the percent-decoded path with its leading slash, not characters of
// the URL the user typed.
std::string utf8_fault_text(const marvex_builtins::Utf8Fault& f) {
    if (f.truncated) return "incomplete UTF-8 sequence at end of data (after offset " + std::to_string(f.offset) + ")";
    return "invalid UTF-8 sequence of " + std::to_string(f.length) + (f.length == 1 ? " byte" : " bytes") +
           " starting at offset " + std::to_string(f.offset);
}

// Picks only the row whose identifier the error will carry; kinds without a row of their own count
// as network errors.
ImreadRow row_of(io::http::TransportErrorKind kind) {
    switch (kind) {
        case io::http::TransportErrorKind::Timeout: return kTimeout;
        case io::http::TransportErrorKind::Status: return kHttpStatus;
        case io::http::TransportErrorKind::InvalidHeader: return kInvalidHeader;
        default: return kNetwork;
    }
}

}  // namespace

RuntimeError imread_error(ImreadRow row, std::string detail) {
    if (detail.starts_with("imread:")) return kErrors.message(std::move(detail), kImreadRows[row].identifier);
    return kErrors.row(row, std::move(detail));
}

RuntimeError imread_row_error(ImreadRow row) { return kErrors.row(row); }

// Only the tests use the trimmed text. A plain local name is returned as given, so blanks at its
// ends stay part of the path, while file and http(s) URLs are parsed without them.
ImreadResult<ImageSource> classify_image_source(const std::string& filename) {
    // The URL's scheme: a letter, then letters, digits, "+", "-" or ".", then ":", after the blanks and
    // controls that URL parsing ignores at either end. A text without one is a relative reference.
    std::string_view text = filename;
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    std::size_t end = 0;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The first character is tested apart from the loop because digits are legal only later in a
    // scheme: "2024:a.png" is a local name.
    if (text.empty() || !alpha(text[0])) return ImageSource{ImageSource::Kind::Local, filename};
    while (end < text.size() && (alpha(text[end]) || (text[end] >= '0' && text[end] <= '9') || text[end] == '+' ||
                                 text[end] == '-' || text[end] == '.')) {
        ++end;
    }
    // "photo.png" runs to its end without a colon, and "dir/a:b.png" stops at the slash, so both
    // are local.
    if (end == text.size() || text[end] != ':') return ImageSource{ImageSource::Kind::Local, filename};
    const std::string scheme = ascii_lower(std::string(text.substr(0, end)));
    // A single letter before the colon is taken as a drive, as in "C:\pics\a.png", not as a
    // scheme.
    if (scheme.size() == 1) return ImageSource{ImageSource::Kind::Local, filename};
    if (scheme == "file") return ImageSource{ImageSource::Kind::Local, QV_TRY(file_url_to_path(text))};
    if (scheme == "http" || scheme == "https") {
        auto parsed = qv::http::parse_absolute_url(text);
        // An http(s) text that does not parse as a URL is tried as a local path, so a failure then
        // shows up as a file read error.
        if (!parsed) return ImageSource{ImageSource::Kind::Local, filename};
        return ImageSource{ImageSource::Kind::Web, *parsed};
    }
    return qv::fail(imread_error(kUnsupportedScheme, "unsupported URL scheme '" + scheme + "'"));
}

ImreadResult<std::string> file_url_to_path(std::string_view url) {
    // Without a colon, find gives npos and adding 1 wraps to 0, so the whole text is kept.
    std::string rest(url.substr(std::min(url.size(), url.find(':') + 1)));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string host;
    if (rest.starts_with("//")) {
        // The search starts at 2 to pass over the two slashes; when nothing follows the host, npos
        // is cut to the size and the remaining path is empty.
        const std::size_t cut = std::min(rest.size(), rest.find_first_of("/?#", 2));
        host = ascii_lower(rest.substr(2, cut - 2));
        rest.erase(0, cut);
    }
    if (!host.empty() && host != "localhost") {
        return qv::fail(imread_error(kInvalidFileUrl, "file URL host '" + host + "' is not local"));
    }
    // Must come before the escapes are decoded: "a%23b.png" names the file "a#b.png", and its "#"
    // must not start a fragment.
    rest.erase(std::min(rest.size(), rest.find_first_of("?#")));
    // Dot segments are resolved as URL parsing does.
    std::vector<std::string> segments;
    // A leading slash is skipped because the rejoining below puts one before each segment;
    // "file:a.png" therefore gives "/a.png".
    std::size_t at = rest.starts_with("/") ? 1 : 0;
    for (;;) {
        const std::size_t slash = std::min(rest.size(), rest.find('/', at));
        const std::string segment = rest.substr(at, slash - at);
        const bool last = slash == rest.size();
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            // An empty last segment keeps the trailing slash: "/a/b/.." becomes "/a/". A ".." with
            // nothing left to remove is dropped, so "/../a" becomes "/a".
            if (last) segments.emplace_back();
        } else if (segment == ".") {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(segment);
        }
        if (last) break;
        at = slash + 1;
    }
    std::string normalised;
    for (const std::string& segment : segments) normalised += "/" + segment;
    if (normalised.empty()) normalised = "/";
    const std::string_view path = normalised;
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded.push_back(path[i]);
            continue;
        }
        // Both digits must lie inside the path, so a "%" or "%4" at the end is refused instead of
        // being read past. "%4a" gives 4 * 16 + 10 = 74, the letter "J".
        const int hi = i + 2 < path.size() ? hex_value(path[i + 1]) : -1;
        const int lo = i + 2 < path.size() ? hex_value(path[i + 2]) : -1;
        if (hi < 0 || lo < 0) return qv::fail(imread_error(kInvalidFileUrl, "invalid percent escape in file URL"));
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        // Skipping both digits means the result is not decoded a second time: "%2541" yields
        // "%41", not "A".
        i += 2;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.data());
    // Checked after decoding, since escapes such as "%FF" can produce bytes that the URL text
    // itself did not show.
    if (auto fault = marvex_builtins::find_utf8_fault({bytes, decoded.size()})) {
        return qv::fail(imread_error(kInvalidFileUrl, "file URL path is not valid UTF-8: " + utf8_fault_text(*fault)));
    }
    // Turns "/C:/pics/a.png" into "C:/pics/a.png"; only the slash and the colon are tested, not
    // the character between them.
    if (decoded.size() >= 3 && decoded[0] == '/' && decoded[2] == ':') decoded.erase(0, 1);
    return decoded;
}

ImreadResult<std::vector<std::uint8_t>> read_local_image_bytes(const std::string& path) {
    try {
        auto bytes = marvex_filesystem::read(marvex_filesystem::Path(path));
        if (!bytes) {
            return qv::fail(imread_error(kFileRead, "unable to read '" + path + "': " + bytes.error().to_string()));
        }
        return std::move(*bytes);
    } catch (const std::bad_alloc&) {
        return qv::fail(imread_error(kFileRead, "unable to read '" + path + "': out of memory"));
    }
}

ImreadResult<std::string> read_web_image_bytes(const std::string& url) {
    io::http::TransportRequest request;
    request.url = url;
    request.headers = {{"Accept", "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8"}};
    request.user_agent = "Marvex imread/0.0";
    request.timeout = {.seconds = 60, .nanos = 0};
    request.method = io::http::HttpMethod::Get;
    request.format = io::http::ResponseFormat::Text;
    // A body the decoder would refuse is not held: the read stops at its allocation limit.
    request.max_body = marvex_image_codec::kDefaultMaxAlloc;
    auto response = io::http::send_request(request);
    if (!response) {
        // The kind is read before the error is moved from on the next line. The message comes from
        // transport_failure; only the identifier is replaced by the row's, so these rows must each
        // have one.
        const ImreadRow row = row_of(response.error().kind);
        RuntimeError e = io::http::transport_failure(kImreadName, std::move(response).error());
        return qv::fail(error_with_identifier(std::move(e), *kImreadRows[row].identifier));
    }
    return std::move(response->body);
}

}  // namespace marvex_runtime::builtins::image
