// Helpers of the folder builtins' tests: temporary trees, environment overrides and readers of
// the results (char matrix rows, status outputs, dir records).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-filesystem/native.hpp"
#include "marvex/marvex-filesystem/test_support.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"
#include "marvex/marvex-runtime/console.hpp"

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
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the change, because the pointer from getenv
        // may not stay valid after setenv or unsetenv.
        if (const char* old = std::getenv(name)) saved_ = old;
        // The final argument 1 makes setenv overwrite; with 0 a variable that already exists would
        // keep its value.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty saved_ means the variable did not exist, so it is removed. A variable that existed
    // with empty text has a saved_ holding "" and is set again.
    ~EnvVar() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the same variable a second time when it is destroyed, possibly undoing
    // a later change.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Not a copy of the name: the destructor reads through this pointer, so the characters must
    // live as long as the object.
    const char* name_;
    std::optional<std::string> saved_;
};

// No home folder by any of the variables that name one.
struct NoHome {
    // Each member saves and restores its own variable, so one NoHome object on the stack hides all
    // three until the end of the scope.
    EnvVar home{"HOME", nullptr};
    EnvVar profile{"USERPROFILE", nullptr};
    EnvVar drive{"HOMEDRIVE", nullptr};
};

inline std::string text(const Path& p) {
    return p.string();
}
inline Value chars_of(const Path& p) {
    return chars(p.string());
}

// The rows of a char matrix, padding kept.
inline std::vector<std::string> rows_of(const Value& v) {
    // The reference points into v, while the rows are collected as separate strings that remain
    // usable after v is gone.
    const CharArray& c = v.as<CharArray>();
    std::vector<std::string> out;
    for (uint64_t r = 0; r < c.rows; ++r) out.push_back(c.row_text(r));
    return out;
}

// Status, message and identifier of a call made with three outputs.
struct Outcome {
    // Starts at a value that is neither the 1 of ok() nor 0, so an Outcome that was never filled
    // in stands out.
    double status = -1;
    std::string message;
    std::string id;
    // Compares all three members, so a test that expects ok() also checks that message and
    // identifier are empty.
    bool operator==(const Outcome&) const = default;
};
// Lets gtest print an Outcome readably when a comparison fails; ok() appears as 1 "" [].
inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << o.status << " \"" << o.message << "\" [" << o.id << ']';
}
inline Outcome outcome(std::string_view name, std::vector<Value> args) {
    // Asks for three outputs, which is why the result is read as an OutputList below and not as a
    // single value.
    auto r = call(name, std::move(args), 3);
    if (!r) {
        // A raised error is different from a failed status: it marks the test as failed here, and
        // the default Outcome lets the test run on to its next check.
        ADD_FAILURE() << name << " raised " << r.error().message;
        return {};
    }
    const auto& values = r->as<OutputList>().values;
    EXPECT_EQ(values.size(), 3u);
    // An empty message must still be a char array of one row, since row_text(0) reads that row.
    EXPECT_EQ(values[1].as<CharArray>().rows, 1u);
    return {values[0].as<double>(), values[1].as<CharArray>().row_text(0), values[2].as<CharArray>().row_text(0)};
}
inline Outcome ok() {
    return {1, "", ""};
}

// One dir record.
struct Entry {
    std::string name, folder, date;
    double bytes = 0, datenum = 0;
    bool isdir = false;
};
inline std::vector<Entry> entries_of(const Value& v) {
    const CellArray& cell = v.as<CellArray>();
    // One record per row is expected. For an empty cell array the column count is compared with
    // itself, so its shape is not restricted.
    EXPECT_EQ(cell.cols, cell.data.empty() ? cell.cols : 1u);
    std::vector<Entry> out;
    for (const GcPtr& p : cell.data) {
        const StructValue& s = p->as<StructValue>();
        // Field names are gathered in stored order, because find() would succeed whatever the
        // order is.
        std::vector<std::string> order;
        for (const auto& [name, value] : s.fields) order.push_back(name);
        EXPECT_EQ(order, (std::vector<std::string>{"name", "folder", "date", "bytes", "isdir", "datenum"}));
        // Positional initialisation in the order of Entry: three texts, then bytes and datenum,
        // then isdir. Changing the member order there means changing it here.
        out.push_back({s.fields.find("name")->as<std::string>(), s.fields.find("folder")->as<std::string>(),
                       s.fields.find("date")->as<std::string>(), s.fields.find("bytes")->as<double>(),
                       s.fields.find("datenum")->as<double>(), s.fields.find("isdir")->as<bool>()});
    }
    return out;
}
// Goes through entries_of, so the checks on shape and field order also run for tests that look at
// names alone.
inline std::vector<std::string> names_of(const Value& v) {
    std::vector<std::string> out;
    for (const Entry& e : entries_of(v)) out.push_back(e.name);
    return out;
}

// The native provider, with any operation open to a test's override.
class ForwardingProvider : public mfs::FilesystemProvider {
public:
    // Derive from this class and override a single operation to simulate a failure there; the
    // remaining ones still act on the real filesystem through native_.
    mfs::FsResult<std::unique_ptr<mfs::FsFile>> open(const Path& p, const mfs::OpenFlags& f) override {
        return native_.open(p, f);
    }
    mfs::FsResult<mfs::Bytes> read(const Path& p) override { return native_.read(p); }
    mfs::FsStatus write(const Path& p, std::span<const std::uint8_t> d) override { return native_.write(p, d); }
    mfs::FsStatus remove_file(const Path& p) override { return native_.remove_file(p); }
    mfs::FsResult<mfs::FsMetadata> metadata(const Path& p) override { return native_.metadata(p); }
    mfs::FsResult<mfs::FsMetadata> symlink_metadata(const Path& p) override { return native_.symlink_metadata(p); }
    mfs::FsResult<std::vector<mfs::FsDirEntry>> read_dir(const Path& p) override { return native_.read_dir(p); }
    mfs::FsResult<Path> canonicalize(const Path& p) override { return native_.canonicalize(p); }
    mfs::FsStatus create_dir(const Path& p) override { return native_.create_dir(p); }
    mfs::FsStatus create_dir_all(const Path& p) override { return native_.create_dir_all(p); }
    mfs::FsStatus remove_dir(const Path& p) override { return native_.remove_dir(p); }
    mfs::FsStatus remove_dir_all(const Path& p) override { return native_.remove_dir_all(p); }
    mfs::FsStatus rename(const Path& a, const Path& b) override { return native_.rename(a, b); }
    mfs::FsStatus set_readonly(const Path& p, bool r) override { return native_.set_readonly(p, r); }
    mfs::FsResult<mfs::DatasetDescriptor> dataset_descriptor(const Path& p) override {
        return native_.dataset_descriptor(p);
    }
    mfs::FsResult<std::vector<mfs::UploadTarget>> chunk_upload_targets(const mfs::ChunkUploadRequest& r) override {
        return native_.chunk_upload_targets(r);
    }
    mfs::FsStatus upload_chunk(const mfs::UploadTarget& t, std::span<const std::uint8_t> d) override {
        return native_.upload_chunk(t, d);
    }

protected:
    // Protected so that an override can still call the real operation, for example after counting
    // the call or for paths it does not want to change.
    mfs::NativeFilesystemProvider native_;
};

// Installs a provider for the object's lifetime.
class ScopedProvider {
public:
    // The replace call hands back the provider to restore, which is held in saved_ for the
    // lifetime of the scope.
    explicit ScopedProvider(std::shared_ptr<mfs::FilesystemProvider> p)
        : saved_(mfs::replace_filesystem_provider_for_tests(std::move(p))) {}
    // Puts back what was installed when this scope began, so nested scopes must be destroyed
    // innermost first, as stack objects are.
    ~ScopedProvider() { mfs::replace_filesystem_provider_for_tests(saved_); }
    ScopedProvider(const ScopedProvider&) = delete;
    ScopedProvider& operator=(const ScopedProvider&) = delete;

private:
    std::shared_ptr<mfs::FilesystemProvider> saved_;
};

// Everything printed since the last call, as one text.
inline std::string printed() {
    std::string out;
    // Records are joined with nothing between them, so line breaks appear only where the printed
    // text has them.
    for (const ConsoleEntry& e : take_console_output().records) out += e.text;
    return out;
}

inline bool is_readonly(const Path& p) {
    struct stat st {};
    // Read-only here means that none of the three write bits is set: 0555 qualifies, 0600 does
    // not. stat follows symbolic links, so a link is judged by its target, and a missing path
    // gives false.
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Every entry below a folder, as relative paths with "/" after folders, sorted.
inline std::vector<std::string> tree_of(const Path& root) {
    std::vector<std::string> out;
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
        // Computed from the path text without resolving links, so a link inside the tree is listed
        // under its own name.
        std::string rel = it->path().lexically_relative(root).string();
        // Without the symlink test a link to a folder would get a slash too, because is_directory
        // looks at the target.
        if (it->is_directory() && !it->is_symlink()) rel += '/';
        out.push_back(rel);
    }
    // The iterator's order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace marvex_runtime::testing::repl_fs
