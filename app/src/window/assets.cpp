#include "window/assets.hpp"

#include "common/http/sha256.hpp"
#include "common/text/utf8.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

extern "C" {
extern const std::uint8_t qv_embedded_assets_begin[];
extern const std::uint8_t qv_embedded_assets_end[];
}

namespace calivorn_self_teaching_lib::window {
namespace {

constexpr std::string_view magic = "QVA1";

// Image layout, integers little-endian, offsets from the image's start:
//   "QVA1" u32 entries u32 streams u32 hashes
//   entries × (u32 key offset, u32 key length, u32 stream)
//   streams × (u64 offset, u64 length)
//   hashes  × (u32 offset, u32 length)
//   key and hash texts, then the streams
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
std::uint64_t get(std::span<const std::uint8_t> image, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(image[at + i]) << (8 * i);
    return v;
}

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// "'sha256-<base64 of the digest>'", the CSP source expression of a script.
std::string script_hash(std::string_view content) {
    std::string hex = qv::http::sha256_hex(content);
    std::string digest;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return "'sha256-" + base64(digest) + "'";
}

qv::Result<std::string, std::string> brotli_encode(std::string_view raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return qv::fail(std::string("brotli compression failed"));
    out.resize(size);
    return out;
}

}  // namespace

qv::Result<std::string, std::string> pack_assets(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string key;
        for (const auto& part : it->path().lexically_relative(folder)) key += "/" + part.generic_string();
        files.emplace_back(std::move(key), it->path());
    }
    if (ec) return qv::fail("cannot walk " + folder.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());

    std::vector<std::pair<std::string, std::uint32_t>> entries;  // key, stream
    std::vector<std::string> streams;
    std::map<std::string, std::uint32_t> stream_of_content;
    std::vector<std::string> hashes;
    for (const auto& [key, path] : files) {
        std::ifstream in(path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return qv::fail("cannot read " + path.string());
        if (key.ends_with(".js")) hashes.push_back(script_hash(content));
        auto [it, fresh] = stream_of_content.try_emplace(content, static_cast<std::uint32_t>(streams.size()));
        if (fresh) streams.push_back(QV_TRY(brotli_encode(content)));
        entries.emplace_back(key, it->second);
    }

    std::size_t head = magic.size() + 12 + entries.size() * 12 + streams.size() * 16 + hashes.size() * 8;
    std::string texts;
    std::string image(magic);
    put32(image, static_cast<std::uint32_t>(entries.size()));
    put32(image, static_cast<std::uint32_t>(streams.size()));
    put32(image, static_cast<std::uint32_t>(hashes.size()));
    for (const auto& [key, stream] : entries) {
        put32(image, static_cast<std::uint32_t>(head + texts.size()));
        put32(image, static_cast<std::uint32_t>(key.size()));
        put32(image, stream);
        texts += key;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hash_spans;
    for (const auto& h : hashes) {
        hash_spans.emplace_back(static_cast<std::uint32_t>(head + texts.size()), static_cast<std::uint32_t>(h.size()));
        texts += h;
    }
    std::uint64_t data = head + texts.size();
    for (const auto& s : streams) {
        put64(image, data);
        put64(image, s.size());
        data += s.size();
    }
    for (auto [off, len] : hash_spans) {
        put32(image, off);
        put32(image, len);
    }
    image += texts;
    for (const auto& s : streams) image += s;
    return image;
}

qv::Result<AssetTable, std::string> AssetTable::parse(std::span<const std::uint8_t> image) {
    auto bad = [] { return qv::fail(std::string("damaged asset table")); };
    if (image.size() < 16 || std::memcmp(image.data(), magic.data(), magic.size()) != 0) return bad();
    std::uint64_t n_entries = get(image, 4, 4), n_streams = get(image, 8, 4), n_hashes = get(image, 12, 4);
    std::uint64_t head = 16 + n_entries * 12 + n_streams * 16 + n_hashes * 8;
    if (head > image.size()) return bad();
    auto text = [&](std::uint64_t off, std::uint64_t len) -> std::optional<std::string_view> {
        if (off > image.size() || len > image.size() - off) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(image.data() + off), len);
    };
    std::vector<std::span<const std::uint8_t>> streams;
    std::size_t at = 16 + n_entries * 12;
    for (std::uint64_t i = 0; i < n_streams; ++i, at += 16) {
        std::uint64_t off = get(image, at, 8), len = get(image, at + 8, 8);
        if (off > image.size() || len > image.size() - off) return bad();
        streams.push_back(image.subspan(off, len));
    }
    AssetTable table;
    for (std::uint64_t i = 0; i < n_entries; ++i) {
        std::size_t e = 16 + i * 12;
        auto key = text(get(image, e, 4), get(image, e + 4, 4));
        std::uint64_t stream = get(image, e + 8, 4);
        if (!key || stream >= streams.size()) return bad();
        table.entries_.push_back({*key, streams[stream]});
    }
    for (std::uint64_t i = 0; i < n_hashes; ++i, at += 8) {
        auto hash = text(get(image, at, 4), get(image, at + 4, 4));
        if (!hash) return bad();
        table.hashes_.push_back(*hash);
    }
    std::sort(table.entries_.begin(), table.entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return table;
}

std::optional<std::span<const std::uint8_t>> AssetTable::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) return std::nullopt;
    return it->stored;
}

qv::Result<std::vector<std::uint8_t>, std::string> AssetTable::read(std::string_view key) const {
    auto stored = find(key);
    if (!stored) return qv::fail("asset not found: " + std::string(key));
    return brotli_decode(*stored);
}

std::vector<std::string_view> AssetTable::script_hashes(std::string_view) const { return hashes_; }

qv::Result<std::vector<std::uint8_t>, std::string> brotli_decode(std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> out;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return qv::fail(std::string("out of memory"));
    std::size_t avail_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    out.resize(std::max<std::size_t>(stream.size() * 4, 4096));
    std::size_t written = 0;
    BrotliDecoderResult result;
    for (;;) {
        std::size_t avail_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        written = out.size() - avail_out;
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
        out.resize(out.size() * 2);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return qv::fail(std::string("damaged compressed asset"));
    out.resize(written);
    return out;
}

const AssetTable& embedded_assets() {
    static const AssetTable table = [] {
        auto parsed = AssetTable::parse({qv_embedded_assets_begin, qv_embedded_assets_end});
        return parsed ? std::move(*parsed) : AssetTable();
    }();
    return table;
}

qv::Result<AssetResponse, std::string> resolve_asset(const AssetTable& table, std::string_view url) {
    std::string_view rest = url;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.ends_with('/')) rest.remove_suffix(1);
    std::string path = qv::text::to_utf8_lossy(percent_decode(rest));
    if (path.empty()) path = "index.html";
    else path.erase(0, 1);
    std::string key = "/" + path;
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (auto stored = table.find(candidate)) {
            auto body = QV_TRY(brotli_decode(*stored));
            return AssetResponse{candidate, std::move(body), std::string(mime_type_for(candidate))};
        }
    }
    return qv::fail("asset not found: " + path);
}

std::string percent_decode(std::string_view s) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi = 0, lo = 0;
        if (s[i] == '%' && i + 2 < s.size() && (hi = hex(s[i + 1])) >= 0 && (lo = hex(s[i + 2])) >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string_view mime_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},      {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},        {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},       {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},       {".webp", "image/webp"},    {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},    {".woff", "font/woff"},     {".ttf", "font/ttf"},
        {".wav", "audio/wav"},       {".mp3", "audio/mpeg"},     {".mp4", "video/mp4"},
        {".webm", "video/webm"},     {".txt", "text/plain"},     {".wasm", "application/wasm"},
    };
    for (auto [ext, type] : types)
        if (key.size() >= ext.size() && std::equal(ext.begin(), ext.end(), key.end() - ext.size(),
                                                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return type;
    return "application/octet-stream";
}

}  // namespace calivorn_self_teaching_lib::window
