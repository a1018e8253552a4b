// Files that outside code may have left (a judged run's work folder): opened once, never stalling on a
// FIFO and, unless asked, never through a link; checked to be a regular file on the descriptor; read up
// to a bound whatever their size said. Errors are values: nothing here throws.
#pragma once

#include "common/result/result.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv::fs {

enum class Links : std::uint8_t { refuse, follow };

struct ReadFailure {
    enum class Kind : std::uint8_t {
        unreadable,   // missing, or an error while opening or reading (`code`)
        not_regular,  // a link (when refused), a folder, a FIFO, a device or a socket
        too_large,    // more bytes than the bound
    };
    Kind kind = Kind::unreadable;
    std::error_code code;
    // "not a regular file", "file too large", or the system's text.
    std::string message() const;
};

// What was opened: the same file is recognised afterwards by these.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
};

// A read-only descriptor (close-on-exec, non-blocking) of a regular file; the caller closes it.
Result<int, ReadFailure> open_regular_file(const std::filesystem::path& path, Links links = Links::refuse,
                                           FileIdentity* identity = nullptr);

// The whole file, when it holds at most `limit` bytes.
Result<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                                   Links links = Links::refuse, FileIdentity* identity = nullptr);

// Copies a regular file (never through a link) of at most `limit` bytes into a new file `to` (mode 0600;
// nothing may be there yet), a chunk at a time. A copy that fails leaves nothing at `to`.
Status<ReadFailure> copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                      std::size_t limit);

}  // namespace qv::fs
