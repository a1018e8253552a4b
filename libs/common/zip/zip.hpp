// Reading zip archives: the central directory, and entries streamed to a sink or a file. Every
// method a course package may use: stored, deflate, Deflate64, bzip2, LZMA, xz and zstd. Declared
// sizes bound what an entry may produce, so a small archive cannot fill the disk.
#pragma once

#include "common/result/result.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::zip {

struct Entry {
    std::string name;               // stored name, "/" as separator
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint32_t external_attributes = 0;
    std::uint8_t made_by_system = 0;  // upper byte of "version made by": 3 is Unix

    bool is_folder() const { return !name.empty() && name.back() == '/'; }
    bool is_link() const;             // a Unix symbolic link
    bool is_encrypted() const { return (flags & 1u) != 0; }
};

// Bounds against archives built to exhaust memory or disk.
struct Limits {
    std::uint64_t max_entries = 1u << 20;
    std::uint64_t max_entry_size = std::uint64_t{8} << 30;   // 8 GiB per entry
    std::uint64_t max_total_size = std::uint64_t{32} << 30;  // 32 GiB per archive
    std::uint64_t max_ratio = 2000;                          // uncompressed / compressed, above 1 MiB
};

// Receives decompressed bytes in order; an error stops the extraction.
using Sink = std::function<Result<void>(const char* data, std::size_t size)>;

class Archive {
public:
    // Reads the central directory. Errors carry a text for "ZIP error: ...".
    static Result<Archive> open(const std::filesystem::path& path, Limits limits = {});
    // The same over bytes in memory (fuzzing, small packages).
    static Result<Archive> open_bytes(std::string bytes, Limits limits = {});

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    const std::vector<Entry>& entries() const { return entries_; }

    // Decompresses entry `index` into `sink`, checking its size and CRC-32.
    Result<void> extract(std::size_t index, const Sink& sink);
    // Decompresses entry `index` into a new or truncated file at `target`.
    Result<void> extract_to_file(std::size_t index, const std::filesystem::path& target);

    struct Source;  // where the archive's bytes come from

private:
    Archive() = default;
    static Result<Archive> open_source(std::unique_ptr<Source> source, Limits limits);

    std::unique_ptr<Source> source_;
    std::vector<Entry> entries_;
    Limits limits_;
    std::uint64_t extracted_total_ = 0;
};

// A stored name that stays below the folder it is unpacked into: relative, no ".." component, no
// root, drive prefix, backslash or NUL byte.
bool is_safe_entry_name(std::string_view name);

}  // namespace qv::zip
