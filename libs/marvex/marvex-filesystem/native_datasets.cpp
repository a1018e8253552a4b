// The native provider's datasets: the manifest, chunk upload targets as "file" URLs, and uploads.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "marvex/marvex-filesystem/native.hpp"

namespace marvex_filesystem {
namespace {

FsError invalid_input(std::string text) { return {FsErrorKind::InvalidInput, std::move(text)}; }

FsError os_error() { return FsError::last_os_error(); }

// ---- dataset manifest ----

struct NestingTooDeep {};

std::string current_time_text() { return detail::rfc3339_utc(std::chrono::system_clock::now()); }

// ---- file URLs ----

bool keep_in_name(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The path of a "file" URL must survive `parse_url` and `percent_decode` unchanged. So "%" is
// encoded (it would start an escape), "?" and "#" (they would end the path), and "/" and "\" (both
// split segments there). Control bytes, space, DEL and all non-ASCII bytes are encoded too, byte
// by byte. A colon stays as it is.
bool needs_percent_encoding(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
        case '%': case '/': case '\\':
            return true;
        default:
            return false;
    }
}

// Returns -1 for a character that is not a hex digit, which `percent_decode` takes as a sign to
// keep the "%" literally.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass, so the result is not decoded again: "%2541" gives "%41", not "A". A "%"
// without two hex digits after it is copied as it stands, so "100%" stays "100%" and no input
// fails.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Only A to Z change, whatever the locale, so bytes of non-ASCII characters pass through
// untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_single_dot(std::string_view seg) { return seg == "." || ascii_lower(seg) == "%2e"; }

// A dot may also be written "%2e" in either case, so these four spellings all mean "go up one
// level" and must be recognised before decoding.
bool is_double_dot(std::string_view seg) {
    std::string s = ascii_lower(seg);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// A parsed URL as far as uploads need it: the scheme, and for "file" URLs the host and the path
// segments (still percent-encoded).
struct ParsedUrl {
    std::string scheme;
    std::string host;
    // An empty last element stands for a trailing slash: "/a/" gives "a" and "".
    std::vector<std::string> segments;
};

// Splits by hand only what `upload_chunk` needs. Text without a scheme fails, and for "file" URLs
// the dot segments are already resolved in the result.
FsResult<ParsedUrl> parse_url(std::string_view input) {
    // Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string text;
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);

    ParsedUrl url;
    std::size_t colon = std::string::npos;
    // A scheme is a letter followed by letters, digits, "+", "-" or "." up to the colon. "not a
    // url" stops at its first space with no colon found, and is therefore reported as relative.
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
        for (std::size_t i = 1; i < text.size(); ++i) {
            char c = text[i];
            if (c == ':') {
                colon = i;
                break;
            }
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') break;
        }
    }
    if (colon == std::string::npos) return qv::fail(invalid_input("relative URL without a base"));
    url.scheme = ascii_lower(std::string_view(text).substr(0, colon));
    // For other schemes host and segments stay empty; the caller has to look at the scheme first.
    if (url.scheme != "file") return url;

    std::string_view rest = std::string_view(text).substr(colon + 1);
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
        // The host is decoded before the check below, so an escaped forbidden character such as
        // "%2F" is refused just like a plain one.
        std::string host = ascii_lower(percent_decode(rest.substr(0, end)));
        for (unsigned char c : host) {
            if (c <= 0x20 || c == 0x7F || std::string_view("#/:<>?@[\\]^|%").find(static_cast<char>(c)) != std::string_view::npos)
                return qv::fail(invalid_input("invalid domain character"));
        }
        // "localhost" means this machine, the same as no host, so both end up as an empty string.
        url.host = host == "localhost" ? "" : host;
        rest.remove_prefix(end);
    }
    // A query or fragment plays no part in a local path and is dropped.
    std::size_t path_end = 0;
    while (path_end < rest.size() && rest[path_end] != '?' && rest[path_end] != '#') ++path_end;
    std::string_view path = rest.substr(0, path_end);
    // Drops the slash that starts the path, as it would otherwise yield an empty first segment.
    if (!path.empty() && is_slash(path[0])) path.remove_prefix(1);
    std::size_t start = 0;
    // Walks the segments and resolves dots on the way: for "/a/./x/../b" it stores "a", skips ".",
    // stores "x", removes it again at ".." and stores "b". A ".." with nothing left to remove is
    // ignored.
    for (;;) {
        std::size_t end = start;
        while (end < path.size() && !is_slash(path[end])) ++end;
        std::string_view seg = path.substr(start, end - start);
        const bool last = end >= path.size();
        if (is_double_dot(seg)) {
            if (!url.segments.empty()) url.segments.pop_back();
            // A dot segment at the end names a folder, so the trailing slash is kept: "/a/b/.."
            // becomes "a" and "".
            if (last) url.segments.emplace_back();
        } else if (is_single_dot(seg)) {
            if (last) url.segments.emplace_back();
        } else {
            url.segments.emplace_back(seg);
        }
        if (last) break;
        start = end + 1;
    }
    return url;
}

// 64-bit FNV-1a: xor the byte first, then multiply, with unsigned overflow wrapping. The result
// becomes part of stored chunk names, so any change here would make existing chunks unreachable
// under their names.
std::uint64_t fnv1a64(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Whether `name` ends with "-" and 16 lowercase hex digits, the form of a suffixed component.
bool looks_suffixed(std::string_view name) {
    // The length test comes first because it keeps both the index here and `end() - 16` below
    // inside the string. Seventeen is the dash plus 16 digits.
    if (name.size() < 17 || name[name.size() - 17] != '-') return false;
    return std::all_of(name.end() - 16, name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// ---- detail ----

namespace detail {

FsResult<std::string> chunk_name_component(std::string_view name, std::string_view what) {
    // An empty name matches here too, since no character other than a dot is found. As a path
    // component, "." or ".." would point to another folder instead of naming a new one.
    if (name.find_first_not_of('.') == std::string_view::npos)
        return qv::fail(invalid_input(fmt::format("invalid {} '{}'", what, name)));
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i++]);
        if (c < 0x80) {
            out.push_back(keep_in_name(c) ? static_cast<char>(c) : '_');
            continue;
        }
        // One "_" per non-ASCII character: its continuation bytes go with it.
        out.push_back('_');
        // A UTF-8 character has at most three continuation bytes, so "caf" plus a two-byte letter
        // becomes "caf_". The bounds check ends the loop when the name stops in the middle of a
        // character.
        for (int k = 0; k < 3 && i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; ++k) ++i;
    }
    // The hash is taken from the original name, not from `out`: "a b" and "a/b" both become "a_b"
    // and differ only in the suffix. A clean name that already looks suffixed gets another suffix,
    // so it can't pass for the mapped form of some other name.
    if (out == name && !looks_suffixed(name)) return out;
    return fmt::format("{}-{:016x}", out, fnv1a64(name));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns_total / 1'000'000'000;
    std::int64_t ns = ns_total % 1'000'000'000;
    // Division rounds toward zero, so times before 1970 leave a negative remainder. One nanosecond
    // before the epoch gives 0 s and -1 ns, which becomes -1 s and 999999999 ns.
    if (ns < 0) {
        ns += 1'000'000'000;
        --secs;
    }
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (ns != 0) {
        // Whole milliseconds are tested first because they are also whole microseconds and would
        // otherwise get six digits.
        if (ns % 1'000'000 == 0)
            out += fmt::format(".{:03}", ns / 1'000'000);
        else if (ns % 1'000 == 0)
            out += fmt::format(".{:06}", ns / 1'000);
        else
            out += fmt::format(".{:09}", ns);
    }
    return out + "+00:00";
}

FsResult<std::string> file_url_from_path(const Path& path) {
    if (!path.is_absolute()) return qv::fail(invalid_input("invalid local path"));
    std::vector<std::string> segments;
    for (const auto& part : path.relative_path()) {
        const std::string& s = part.native();
        // An empty part comes from a trailing slash; skipping it gives "/a/" and "/a" the same
        // URL.
        if (s.empty() || s == ".") continue;
        // Resolved on the text alone, without asking the disk, so a symbolic link before ".." is
        // not followed.
        if (s == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        std::string enc;
        for (unsigned char c : s) {
            if (needs_percent_encoding(c))
                enc += fmt::format("%{:02X}", c);
            else
                enc.push_back(static_cast<char>(c));
        }
        segments.push_back(std::move(enc));
    }
    std::string url = "file://";
    for (const auto& s : segments) url += "/" + s;
    if (segments.empty()) url += "/";
    return url;
}

}  // namespace detail

FsResult<DatasetDescriptor> NativeFilesystemProvider::dataset_descriptor(const Path& dataset_path) {
    const std::string& text = dataset_path.native();
    // The length test guards the subtraction for names shorter than the suffix.
    const bool is_manifest = text.size() >= 5 && text.compare(text.size() - 5, 5, ".json") == 0;
    const Path manifest = is_manifest ? dataset_path : dataset_path / "manifest.json";
    Bytes bytes = QV_TRY(read(manifest));

    nlohmann::json value;
    try {
        // The parser passes the number of containers already open, 0 for the outermost one, so 127
        // levels are accepted and the 128th is refused. `NestingTooDeep` is not a json exception
        // and therefore has its own catch.
        auto limit_depth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= 127)
                throw NestingTooDeep{};
            return true;
        };
        value = nlohmann::json::parse(bytes.begin(), bytes.end(), limit_depth);
    } catch (const NestingTooDeep&) {
        return qv::fail(FsError(FsErrorKind::InvalidData, "recursion limit exceeded"));
    } catch (const nlohmann::json::exception& e) {
        return qv::fail(FsError(FsErrorKind::InvalidData, e.what()));
    }

    DatasetDescriptor d;
    d.format = "marvex-data";
    d.schema_version = 1;
    // Valid JSON that is not an object is no error: the caller gets the defaults and the current
    // time.
    if (!value.is_object()) {
        d.updated_at = current_time_text();
        return d;
    }
    // The first key present decides, even when its value has the wrong type.
    auto field = [&](const char* first, const char* second) -> const nlohmann::json* {
        if (auto it = value.find(first); it != value.end()) return &*it;
        if (second)
            if (auto it = value.find(second); it != value.end()) return &*it;
        return nullptr;
    };
    // Only a non-negative integer counts; a string, a negative number or 2.0 leaves the default.
    // Larger values keep their low 32 bits.
    if (auto v = field("schema_version", "schemaVersion"); v && v->is_number_unsigned())
        d.schema_version = static_cast<std::uint32_t>(v->get<std::uint64_t>());
    if (auto v = field("format", nullptr); v && v->is_string()) d.format = v->get<std::string>();
    if (auto v = field("dataset_id", "datasetId"); v && v->is_string()) d.dataset_id = v->get<std::string>();
    // Without a usable text the time of this call is reported, so two reads of the same manifest
    // can differ. A text that is present is not checked for being a date.
    if (auto v = field("updated_at", "updatedAt"); v && v->is_string())
        d.updated_at = v->get<std::string>();
    else
        d.updated_at = current_time_text();
    if (auto v = field("txn_sequence", "txnSequence"); v && v->is_number_unsigned())
        d.txn_sequence = v->get<std::uint64_t>();
    return d;
}

FsResult<std::vector<UploadTarget>> NativeFilesystemProvider::chunk_upload_targets(const ChunkUploadRequest& request) {
    // Every name is checked before anything is created.
    const std::string array = QV_TRY(detail::chunk_name_component(request.array_name, "dataset array name"));
    std::vector<std::string> files;
    files.reserve(request.chunks.size());
    for (const auto& chunk : request.chunks)
        files.push_back(QV_TRY(detail::chunk_name_component(chunk.object_id, "chunk object id")) + ".bin");

    const Path folder = Path(request.dataset_path) / "arrays" / array / "chunks";
    // The folder is created even when the request has no chunks.
    QV_CHECK(create_dir_all(folder));

    std::vector<UploadTarget> targets;
    targets.reserve(request.chunks.size());
    for (std::size_t i = 0; i < request.chunks.size(); ++i) {
        Path file = folder / files[i];
        // `file_url_from_path` refuses relative paths, so the current folder goes in front.
        // `getcwd` allocates the buffer here, hence the `std::free` deleter.
        if (!file.is_absolute()) {
            std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
            if (!cwd) return qv::fail(os_error());
            file = Path(cwd.get()) / file;
        }
        std::string url = QV_TRY(detail::file_url_from_path(file));
        // Targets keep the order of the request, and the key goes back unchanged so the caller can
        // match them up.
        targets.push_back({request.chunks[i].key, "PUT", std::move(url), {}});
    }
    return targets;
}

FsStatus NativeFilesystemProvider::upload_chunk(const UploadTarget& target, std::span<const std::uint8_t> data) {
    // Method, URL form, scheme and host are all checked before the disk is touched, so a refused
    // target leaves no folder behind.
    if (ascii_lower(target.method) != "put")
        return qv::fail(invalid_input(fmt::format("unsupported upload method '{}'", target.method)));
    ParsedUrl url = QV_TRY(parse_url(target.url));
    if (url.scheme != "file")
        return qv::fail(invalid_input(fmt::format("unsupported upload url scheme '{}'", url.scheme)));
    if (!url.host.empty()) return qv::fail(invalid_input("failed to decode local file upload url"));
    std::string local;
    // Decoding waits until the segments are split: "sp%20ace" and "c%3A1.bin" give "/sp
    // ace/c:1.bin".
    for (const auto& seg : url.segments) local += "/" + percent_decode(seg);
    if (local.empty()) local = "/";
    const Path path(local);
    // `write` does not create missing folders, and the target need not come from
    // `chunk_upload_targets`, so the parent is made here.
    if (Path parent = path.parent_path(); !parent.empty()) QV_CHECK(create_dir_all(parent));
    return write(path, data);
}

}  // namespace marvex_filesystem
