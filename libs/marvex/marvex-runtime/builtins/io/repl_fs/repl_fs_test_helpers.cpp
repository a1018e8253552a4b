/*
 * Gives tests of folder operations their setup and their readers. Scope objects change
 * process-wide state (an environment variable, the search path, the installed filesystem
 * provider), keep the earlier value and put it back on destruction, so overlapping scopes must end
 * in reverse order of creation. The readers turn runtime values into plain strings and structs
 * that compare with ==, and report a wrong shape through gtest or as marker text. A forwarding
 * provider hands its operations to a native one, so a test can derive from it, override one
 * operation and install the result for a scope.
 */
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>

#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::testing::repl_fs {

namespace {

// A null value means removal, so a variable that was absent before a scope goes back to absent
// instead of being set to an empty string.
void set_env(const char* name, const char* value) {
    namespace env = marvex_filesystem::environment;
    if (value)
        (void)env::set_env_var(name, value);
    else
        (void)env::remove_env_var(name);
}

}  // namespace

// The initialiser list reads the old value before the body overwrites it. The name is kept as a
// pointer, so its characters must outlive the object, as a string literal's do.
EnvVar::EnvVar(const char* name, const char* value) : name_(name), saved_(marvex_filesystem::environment::env_var(name)) {
    set_env(name, value);
}

EnvVar::~EnvVar() { set_env(name_, saved_ ? saved_->c_str() : nullptr); }

std::optional<std::string> env_value(const char* name) { return marvex_filesystem::environment::env_var(name); }

// The snapshot is taken in the initialiser list, before the body replaces the path; the other
// order would save the new text.
SearchPathScope::SearchPathScope(std::string_view text)
    : saved_(marvex_runtime::builtins::common::path_search::search_path_snapshot()) {
    marvex_runtime::builtins::common::path_search::set_search_path(text);
}

SearchPathScope::~SearchPathScope() { marvex_runtime::builtins::common::path_search::set_search_path(saved_); }

std::string search_path() { return marvex_runtime::builtins::common::path_search::search_path_snapshot(); }

// Never fails the test itself: an error, a non-char value or a wrong row count comes back as text
// in angle brackets, so a comparison with the expected row fails and shows the cause. A char
// matrix of two rows gives "<2 rows>".
std::string row_of(const BuiltinResult& r) {
    if (!r) return "<error: " + r.error().message + ">";
    const CharArray* c = r->get_if<CharArray>();
    if (!c) return "<not char: " + r->fmt_debug() + ">";
    if (c->rows != 1) return "<" + std::to_string(c->rows) + " rows>";
    return c->row_text(0);
}

Value codes(std::vector<double> values, bool column) {
    // The count is taken before the vector is moved into the tensor. Values {72, 105} give shape 1
    // by 2, or 2 by 1 when column is true.
    const uint64_t n = values.size();
    return Value(*marvex_builtins::make_tensor(std::move(values), column ? Shape{n, 1} : Shape{1, n}));
}

std::string text(const Path& p) { return p.string(); }
Value chars_of(const Path& p) { return chars(p.string()); }

std::vector<std::string> rows_of(const Value& v) {
    const CharArray& c = v.as<CharArray>();
    std::vector<std::string> out;
    for (uint64_t r = 0; r < c.rows; ++r) out.push_back(c.row_text(r));
    return out;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << o.status << " \"" << o.message << "\" [" << o.id << ']';
}

// If the call raises an error, the test is marked failed and the default Outcome is returned. Its
// status of -1 differs from the 1 of ok(), so a comparison with ok() fails as well.
Outcome outcome(std::string_view name, std::initializer_list<Value> args) {
    auto r = call(name, args, 3);
    if (!r) {
        ADD_FAILURE() << name << " raised " << r.error().message;
        return {};
    }
    const auto& values = r->as<OutputList>().values;
    EXPECT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1].as<CharArray>().rows, 1u);
    return {values[0].as<double>(), values[1].as<CharArray>().row_text(0), values[2].as<CharArray>().row_text(0)};
}

Outcome ok() { return {1, "", ""}; }

std::vector<Entry> entries_of(const Value& v) {
    const CellArray& cell = v.as<CellArray>();
    // A filled cell array must be a single column. An empty one has its column count compared with
    // itself, so any empty shape passes.
    EXPECT_EQ(cell.cols, cell.data.empty() ? cell.cols : 1u);
    std::vector<Entry> out;
    for (const GcPtr& p : cell.data) {
        const StructValue& s = p->as<StructValue>();
        std::vector<std::string> order;
        for (const auto& [name, value] : s.fields) order.push_back(name);
        // The lookups below go by name and would not notice reordered fields, so the order is
        // checked separately.
        EXPECT_EQ(order, (std::vector<std::string>{"name", "folder", "date", "bytes", "isdir", "datenum"}));
        // The values follow the member order of Entry, where datenum comes before isdir; in the
        // record itself isdir comes first.
        out.push_back({s.fields.find("name")->as<std::string>(), s.fields.find("folder")->as<std::string>(),
                       s.fields.find("date")->as<std::string>(), s.fields.find("bytes")->as<double>(),
                       s.fields.find("datenum")->as<double>(), s.fields.find("isdir")->as<bool>()});
    }
    return out;
}

std::vector<std::string> names_of(const Value& v) {
    std::vector<std::string> out;
    for (const Entry& e : entries_of(v)) out.push_back(e.name);
    return out;
}

// This and the following overrides pass straight to native_. It is a member and not a base, so an
// override in a derived class changes what callers of the provider see, but not how native_ works
// internally.
mfs::FsResult<std::unique_ptr<mfs::FsFile>> ForwardingProvider::open(const Path& p, const mfs::OpenFlags& f) {
    return native_.open(p, f);
}
mfs::FsResult<mfs::Bytes> ForwardingProvider::read(const Path& p) { return native_.read(p); }
mfs::FsStatus ForwardingProvider::write(const Path& p, std::span<const std::uint8_t> d) { return native_.write(p, d); }
mfs::FsStatus ForwardingProvider::remove_file(const Path& p) { return native_.remove_file(p); }
mfs::FsResult<mfs::FsMetadata> ForwardingProvider::metadata(const Path& p) { return native_.metadata(p); }
mfs::FsResult<mfs::FsMetadata> ForwardingProvider::symlink_metadata(const Path& p) {
    return native_.symlink_metadata(p);
}
mfs::FsResult<std::vector<mfs::FsDirEntry>> ForwardingProvider::read_dir(const Path& p) { return native_.read_dir(p); }
mfs::FsResult<Path> ForwardingProvider::canonicalize(const Path& p) { return native_.canonicalize(p); }
mfs::FsStatus ForwardingProvider::create_dir(const Path& p) { return native_.create_dir(p); }
mfs::FsStatus ForwardingProvider::create_dir_all(const Path& p) { return native_.create_dir_all(p); }
mfs::FsStatus ForwardingProvider::remove_dir(const Path& p) { return native_.remove_dir(p); }
mfs::FsStatus ForwardingProvider::remove_dir_all(const Path& p) { return native_.remove_dir_all(p); }
mfs::FsStatus ForwardingProvider::rename(const Path& a, const Path& b) { return native_.rename(a, b); }
mfs::FsStatus ForwardingProvider::set_readonly(const Path& p, bool r) { return native_.set_readonly(p, r); }
mfs::FsResult<mfs::DatasetDescriptor> ForwardingProvider::dataset_descriptor(const Path& p) {
    return native_.dataset_descriptor(p);
}
mfs::FsResult<std::vector<mfs::UploadTarget>> ForwardingProvider::chunk_upload_targets(
    const mfs::ChunkUploadRequest& r) {
    return native_.chunk_upload_targets(r);
}
mfs::FsStatus ForwardingProvider::upload_chunk(const mfs::UploadTarget& t, std::span<const std::uint8_t> d) {
    return native_.upload_chunk(t, d);
}

// Installing the new provider returns the one to restore, so a single call both swaps and saves.
ScopedProvider::ScopedProvider(std::shared_ptr<mfs::FilesystemProvider> p)
    : saved_(mfs::replace_filesystem_provider_for_tests(std::move(p))) {}
ScopedProvider::~ScopedProvider() { mfs::replace_filesystem_provider_for_tests(saved_); }

std::string printed() {
    std::string out;
    for (const ConsoleEntry& e : take_console_output().records) out += e.text;
    return out;
}

bool is_readonly(const Path& p) {
    struct stat st {};
    // The mask 0222 covers the write bits of owner, group and others: mode 0444 counts as
    // read-only, 0644 leaves 0200 and does not. A path that stat cannot read gives false.
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

std::vector<std::string> tree_of(const Path& root) {
    std::vector<std::string> out;
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        // is_directory follows symbolic links, so the second test keeps the slash off a link to a
        // folder. The iterator does not descend into such links by default.
        if (it->is_directory() && !it->is_symlink()) rel += '/';
        out.push_back(rel);
    }
    // Directory iteration has no specified order, so sorting makes the list comparable. A folder a
    // holding b.txt gives "a/", then "a/b.txt".
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace marvex_runtime::testing::repl_fs
