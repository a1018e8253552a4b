// The native filesystem provider: the local disk through the POSIX file interface.
#pragma once

#include "marvex/marvex-filesystem/provider.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace marvex_filesystem {

// Stateless; one instance is shared by every thread.
//
// Dataset chunks are stored as <dataset>/arrays/<array>/chunks/<object id>.bin, each name passed
// through `chunk_name_component`, and handed out as "file" URLs.
class NativeFilesystemProvider final : public FilesystemProvider {
public:
    FsResult<std::unique_ptr<FsFile>> open(const Path& path, const OpenFlags& flags) override;
    FsResult<Bytes> read(const Path& path) override;
    FsStatus write(const Path& path, std::span<const std::uint8_t> data) override;
    FsStatus remove_file(const Path& path) override;
    FsResult<FsMetadata> metadata(const Path& path) override;
    FsResult<FsMetadata> symlink_metadata(const Path& path) override;
    FsResult<std::vector<FsDirEntry>> read_dir(const Path& path) override;
    FsResult<Path> canonicalize(const Path& path) override;
    FsStatus create_dir(const Path& path) override;
    FsStatus create_dir_all(const Path& path) override;
    FsStatus remove_dir(const Path& path) override;
    FsStatus remove_dir_all(const Path& path) override;
    FsStatus rename(const Path& from, const Path& to) override;
    FsStatus set_readonly(const Path& path, bool readonly) override;
    FsResult<DatasetDescriptor> dataset_descriptor(const Path& dataset_path) override;
    FsResult<std::vector<UploadTarget>> chunk_upload_targets(const ChunkUploadRequest& request) override;
    FsStatus upload_chunk(const UploadTarget& target, std::span<const std::uint8_t> data) override;
};

namespace detail {

// The folder or file-name component for an array name or chunk object id. Every character other
// than an ASCII letter, digit, "-", "." or "_" becomes one "_". When that changed the name (or the
// name already ends like a suffixed one), "-" and a 16-digit hash of the original name follow, so
// distinct names never share a component. A name that is empty or only dots is refused.
FsResult<std::string> chunk_name_component(std::string_view name, std::string_view what);

// RFC 3339 in UTC: seconds, then 3, 6 or 9 fraction digits only when needed, then "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

// "file" URL of an absolute path; fails with "invalid local path" otherwise.
FsResult<std::string> file_url_from_path(const Path& path);

}  // namespace detail

}  // namespace marvex_filesystem
