// An open file over bytes in memory, for reading MAT-files without a folder.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "marvex/marvex-filesystem/provider.hpp"

namespace marvex_runtime::builtins::io::mat {

// Serves a private copy of a byte string as a read-only open file, so the MAT-file reader can run
// without a disk. Reads move forward from the start and return 0 at the end; length and position
// let the reader work out how much is left, while writing and seeking fail as unsupported.
class MemoryFile : public marvex_filesystem::FsFile {
    static auto unsupported() {
        return qv::fail(marvex_filesystem::FsError(marvex_filesystem::FsErrorKind::Unsupported, "unsupported"));
    }

public:
    explicit MemoryFile(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    marvex_filesystem::FsResult<size_t> read(std::span<uint8_t> buf) override {
        // pos_ never passes the size, so the subtraction cannot wrap; short reads happen only near
        // the end.
        const size_t n = std::min(buf.size(), bytes_.size() - pos_);
        if (n) std::memcpy(buf.data(), bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    marvex_filesystem::FsResult<size_t> write(std::span<const uint8_t>) override { return unsupported(); }
    marvex_filesystem::FsStatus flush() override { return {}; }
    marvex_filesystem::FsResult<uint64_t> seek(marvex_filesystem::SeekFrom) override { return unsupported(); }
    marvex_filesystem::FsResult<uint64_t> length() override { return bytes_.size(); }
    marvex_filesystem::FsResult<uint64_t> position() override { return pos_; }
    marvex_filesystem::FsStatus sync_all() override { return {}; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace marvex_runtime::builtins::io::mat
