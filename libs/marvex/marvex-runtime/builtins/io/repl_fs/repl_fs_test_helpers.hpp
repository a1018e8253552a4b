// Helpers of the folder builtins' tests: temporary trees, environment overrides and readers of
// the results (char matrix rows, status outputs, dir records). Defined in repl_fs_test_helpers.cpp.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-filesystem/native.hpp"
#include "marvex/marvex-filesystem/test_support.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::repl_fs {

namespace stdfs = std::filesystem;
using Path = std::filesystem::path;
namespace mfs = marvex_filesystem;
using marvex_filesystem::test_support::put;
using marvex_filesystem::test_support::slurp;
using marvex_filesystem::test_support::TempDir;

// Sets (or, with nullptr, removes) an environment variable for the object's lifetime.
class EnvVar {
public:
    EnvVar(const char* name, const char* value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// The variable's value, read as the runtime reads it.
std::optional<std::string> env_value(const char* name);

// Sets the search path for the object's lifetime.
class SearchPathScope {
public:
    explicit SearchPathScope(std::string_view text = "");
    ~SearchPathScope();
    SearchPathScope(const SearchPathScope&) = delete;
    SearchPathScope& operator=(const SearchPathScope&) = delete;

private:
    std::string saved_;
};
std::string search_path();

// The text of a one-row char result, or a description of anything else.
std::string row_of(const BuiltinResult& r);
// A row (or column) of character codes.
Value codes(std::vector<double> values, bool column = false);

// No home folder by any of the variables that name one.
struct NoHome {
    EnvVar home{"HOME", nullptr};
    EnvVar profile{"USERPROFILE", nullptr};
    EnvVar drive{"HOMEDRIVE", nullptr};
};

std::string text(const Path& p);
Value chars_of(const Path& p);

// The rows of a char matrix, padding kept.
std::vector<std::string> rows_of(const Value& v);

// Status, message and identifier of a call made with three outputs.
struct Outcome {
    double status = -1;
    std::string message;
    std::string id;
    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o);
Outcome outcome(std::string_view name, std::initializer_list<Value> args);
Outcome ok();

// One dir record.
struct Entry {
    std::string name, folder, date;
    double bytes = 0, datenum = 0;
    bool isdir = false;
};
std::vector<Entry> entries_of(const Value& v);
std::vector<std::string> names_of(const Value& v);

// The native provider, with any operation open to a test's override.
class ForwardingProvider : public mfs::FilesystemProvider {
public:
    mfs::FsResult<std::unique_ptr<mfs::FsFile>> open(const Path& p, const mfs::OpenFlags& f) override;
    mfs::FsResult<mfs::Bytes> read(const Path& p) override;
    mfs::FsStatus write(const Path& p, std::span<const std::uint8_t> d) override;
    mfs::FsStatus remove_file(const Path& p) override;
    mfs::FsResult<mfs::FsMetadata> metadata(const Path& p) override;
    mfs::FsResult<mfs::FsMetadata> symlink_metadata(const Path& p) override;
    mfs::FsResult<std::vector<mfs::FsDirEntry>> read_dir(const Path& p) override;
    mfs::FsResult<Path> canonicalize(const Path& p) override;
    mfs::FsStatus create_dir(const Path& p) override;
    mfs::FsStatus create_dir_all(const Path& p) override;
    mfs::FsStatus remove_dir(const Path& p) override;
    mfs::FsStatus remove_dir_all(const Path& p) override;
    mfs::FsStatus rename(const Path& a, const Path& b) override;
    mfs::FsStatus set_readonly(const Path& p, bool r) override;
    mfs::FsResult<mfs::DatasetDescriptor> dataset_descriptor(const Path& p) override;
    mfs::FsResult<std::vector<mfs::UploadTarget>> chunk_upload_targets(const mfs::ChunkUploadRequest& r) override;
    mfs::FsStatus upload_chunk(const mfs::UploadTarget& t, std::span<const std::uint8_t> d) override;

protected:
    mfs::NativeFilesystemProvider native_;
};

// Installs a provider for the object's lifetime.
class ScopedProvider {
public:
    explicit ScopedProvider(std::shared_ptr<mfs::FilesystemProvider> p);
    ~ScopedProvider();
    ScopedProvider(const ScopedProvider&) = delete;
    ScopedProvider& operator=(const ScopedProvider&) = delete;

private:
    std::shared_ptr<mfs::FilesystemProvider> saved_;
};

// Everything printed since the last call, as one text.
std::string printed();

bool is_readonly(const Path& p);

// Every entry below a folder, as relative paths with "/" after folders, sorted.
std::vector<std::string> tree_of(const Path& root);

}  // namespace marvex_runtime::testing::repl_fs
