// The front end packed into the program: every file of the built front-end folder, compressed with
// Brotli and keyed by its URL path ("/index.html"), with the CSP source expressions of its scripts.
#pragma once

#include "common/result/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::window {

// Packs every file below `folder` into one table image (what the build embeds). Identical files share
// one stored stream; keys and script hashes follow the walk's order (sorted by path).
qv::Result<std::string, std::string> pack_assets(const std::filesystem::path& folder);

// A read-only view of a table image; usable from any thread.
class AssetTable {
public:
    struct Entry {
        std::string_view key;
        std::span<const std::uint8_t> stored;  // one complete Brotli stream
    };

    // Checks the image's framing; the image must outlive the table.
    static qv::Result<AssetTable, std::string> parse(std::span<const std::uint8_t> image);

    std::optional<std::span<const std::uint8_t>> find(std::string_view key) const;
    // The uncompressed bytes, decoded into a new buffer on every call.
    qv::Result<std::vector<std::uint8_t>, std::string> read(std::string_view key) const;
    const std::vector<Entry>& entries() const { return entries_; }
    // The global script hashes followed by the page's own (none are kept per page).
    std::vector<std::string_view> script_hashes(std::string_view page_key) const;

private:
    std::vector<Entry> entries_;  // sorted by key
    std::vector<std::string_view> hashes_;
};

// The table built into the program.
const AssetTable& embedded_assets();

// One Brotli stream decoded into a new buffer.
qv::Result<std::vector<std::uint8_t>, std::string> brotli_decode(std::span<const std::uint8_t> stream);

// An answer of the application scheme.
struct AssetResponse {
    std::string key;
    std::vector<std::uint8_t> body;
    std::string mime;
};

// Answers a request URL ("quorvel://localhost/assets/x.js?v=1") from the table: the path after the
// host, cut at "?" or "#", one trailing "/" removed, percent-decoded; then the key, the key + ".html",
// the key + "/index.html" and "/index.html". Fails with "asset not found: " and the path.
qv::Result<AssetResponse, std::string> resolve_asset(const AssetTable& table, std::string_view url);

// "%XX" sequences replaced by their bytes; a "%" without two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

// The MIME type for a key, by its extension.
std::string_view mime_type_for(std::string_view key);

}  // namespace calivorn_self_teaching_lib::window
