// A file written through an 8 KiB buffer: the part files that downloads stream into.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::fs {

// Calls answer 0 or the error number.
class BufferedFile {
public:
    BufferedFile() = default;
    ~BufferedFile() { close(); }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Creates or truncates `path` (mode 0600; a link there is refused).
    int open(const std::filesystem::path& path);
    // Creates a new "<dir>/<stem>.part.XXXXXX" (mode 0600); path() names it.
    int create_unique(const std::filesystem::path& dir, std::string_view stem);
    const std::filesystem::path& path() const { return path_; }

    int write(std::string_view bytes);
    int flush();
    int close();

private:
    static constexpr std::size_t capacity = 8192;
    int write_all(std::string_view bytes);
    int fd_ = -1;
    std::filesystem::path path_;
    std::string buffer_;
};

}  // namespace qv::fs
