// Helpers shared by the tests of this folder (defined in test_support.cpp).
#pragma once

#include "marvex/marvex-filesystem/provider.hpp"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace marvex_filesystem::test_support {

Bytes bytes_of(std::string_view s);
std::string text_of(const Bytes& b);

// "ok", or the kind name of the failure: safe to compare whatever the result holds.
template <class R>
std::string error_kind(const R& r) {
    return r ? "ok" : std::string(kind_name(r.error().kind()));
}

template <class R>
std::optional<FsError> error_of(const R& r) {
    if (r) return std::nullopt;
    return r.error();
}

FsError unsupported();

// Answers every operation with Unsupported; tests override what they need.
class UnsupportedProvider : public FilesystemProvider {
public:
    FsResult<std::unique_ptr<FsFile>> open(const Path&, const OpenFlags&) override;
    FsResult<Bytes> read(const Path&) override;
    FsStatus write(const Path&, std::span<const std::uint8_t>) override;
    FsStatus remove_file(const Path&) override;
    FsResult<FsMetadata> metadata(const Path&) override;
    FsResult<FsMetadata> symlink_metadata(const Path&) override;
    FsResult<std::vector<FsDirEntry>> read_dir(const Path&) override;
    FsResult<Path> canonicalize(const Path&) override;
    FsStatus create_dir(const Path&) override;
    FsStatus create_dir_all(const Path&) override;
    FsStatus remove_dir(const Path&) override;
    FsStatus remove_dir_all(const Path&) override;
    FsStatus rename(const Path&, const Path&) override;
    FsStatus set_readonly(const Path&, bool) override;
    FsResult<DatasetDescriptor> dataset_descriptor(const Path&) override;
    FsResult<std::vector<UploadTarget>> chunk_upload_targets(const ChunkUploadRequest&) override;
    FsStatus upload_chunk(const UploadTarget&, std::span<const std::uint8_t>) override;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const Path& path() const { return path_; }
    Path operator/(std::string_view rel) const { return path_ / rel; }

private:
    Path path_;
};

// Writes `content` to `p`, creating the folders above it.
void put(const Path& p, std::string_view content);
// The whole content of `p` ("" when it cannot be read).
std::string slurp(const Path& p);

// Whether all of `text` matches the POSIX extended `pattern`; `group1`, when given, receives the first
// group.
bool full_match(const std::string& text, const char* pattern, std::string* group1 = nullptr);

}  // namespace marvex_filesystem::test_support

namespace marvex_filesystem {
void PrintTo(const FsError& e, std::ostream* os);
}  // namespace marvex_filesystem
