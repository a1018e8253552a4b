// Helpers shared by the tests of this folder.
#pragma once

#include "marvex/marvex-filesystem/provider.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marvex_filesystem::test_support {

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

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

inline FsError unsupported() { return {FsErrorKind::Unsupported, "unsupported"}; }

// Answers every operation with Unsupported; tests override what they need.
class UnsupportedProvider : public FilesystemProvider {
public:
    FsResult<std::unique_ptr<FsFile>> open(const Path&, const OpenFlags&) override { return qv::fail(unsupported()); }
    FsResult<Bytes> read(const Path&) override { return qv::fail(unsupported()); }
    FsStatus write(const Path&, std::span<const std::uint8_t>) override { return qv::fail(unsupported()); }
    FsStatus remove_file(const Path&) override { return qv::fail(unsupported()); }
    FsResult<FsMetadata> metadata(const Path&) override { return qv::fail(unsupported()); }
    FsResult<FsMetadata> symlink_metadata(const Path&) override { return qv::fail(unsupported()); }
    FsResult<std::vector<FsDirEntry>> read_dir(const Path&) override { return qv::fail(unsupported()); }
    FsResult<Path> canonicalize(const Path&) override { return qv::fail(unsupported()); }
    FsStatus create_dir(const Path&) override { return qv::fail(unsupported()); }
    FsStatus create_dir_all(const Path&) override { return qv::fail(unsupported()); }
    FsStatus remove_dir(const Path&) override { return qv::fail(unsupported()); }
    FsStatus remove_dir_all(const Path&) override { return qv::fail(unsupported()); }
    FsStatus rename(const Path&, const Path&) override { return qv::fail(unsupported()); }
    FsStatus set_readonly(const Path&, bool) override { return qv::fail(unsupported()); }
    FsResult<DatasetDescriptor> dataset_descriptor(const Path&) override { return qv::fail(unsupported()); }
    FsResult<std::vector<UploadTarget>> chunk_upload_targets(const ChunkUploadRequest&) override {
        return qv::fail(unsupported());
    }
    FsStatus upload_chunk(const UploadTarget&, std::span<const std::uint8_t>) override { return qv::fail(unsupported()); }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mfs-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const Path& path() const { return path_; }
    Path operator/(std::string_view rel) const { return path_ / rel; }

private:
    Path path_;
};

inline void put(const Path& p, std::string_view content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

inline std::string slurp(const Path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace marvex_filesystem::test_support

namespace marvex_filesystem {
inline void PrintTo(const FsError& e, std::ostream* os) { *os << kind_name(e.kind()) << ": " << e.to_string(); }
}  // namespace marvex_filesystem
