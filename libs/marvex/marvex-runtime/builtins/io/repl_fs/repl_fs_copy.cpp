// The file and tree copies of copyfile and movefile, and the path relations they check.
#include <fmt/core.h>

#include <algorithm>
#include <set>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs {

namespace fs = marvex_filesystem;
using common::path_glob::path_text;

namespace {

// Copies files and folder trees and decides how two paths relate before such a copy. Path
// relations are tested from cheap to costly: written components first, then absolute normal forms,
// then canonical forms read from the disk. A tree copy runs through TreeCopy, where copy handles
// one folder and copy_entries calls back into it for subfolders, sharing one buffer and two sets
// of folder identities. Errors stop the copy at once and leave what was already written in place.
// Read-only flags are set last and their failures are ignored.
bool starts_with(const std::vector<std::string_view>& whole, const std::vector<std::string_view>& prefix) {
    return whole.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// The missing-parent check of a copy target.
fs::FsStatus ensure_parent_exists(const Path& target) {
    const Path parent = target.parent_path();
    // A bare name such as "x" has an empty parent, meaning the current folder, which needs no
    // check.
    if (parent.empty() || same_components(parent, Path("."))) return {};
    if (!fs::metadata(parent))
        return qv::fail(FsError(fs::FsErrorKind::NotFound,
                                fmt::format("Destination parent \"{}\" does not exist", path_text(parent))));
    return {};
}

// The canonical form of a path that may not exist yet: its deepest existing folder resolved, the
// rest appended.
std::optional<Path> canonical_prefix(const Path& p) {
    Path abs = absolute_normal(p);
    std::vector<Path> rest;
    // Climbs until a folder resolves, collecting names deepest first. For "/l/x/y" with only "/l"
    // existing as a link to "/d", rest holds "y", "x", and appending it in reverse gives "/d/x/y".
    for (Path cur = abs;; cur = cur.parent_path()) {
        if (auto c = fs::canonicalize(cur)) {
            Path out = *c;
            for (auto it = rest.rbegin(); it != rest.rend(); ++it) out /= *it;
            return out;
        }
        // The parent of "/" is "/" again, so without this stop the climb would never end.
        if (!cur.has_relative_path()) return std::nullopt;
        rest.push_back(cur.filename());
    }
}

// Inode numbers are unique only within a device, so the device is compared first.
struct FileIdLess {
    bool operator()(const fs::FsFileId& a, const fs::FsFileId& b) const {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
};

// The bytes of one file into a target whose folder exists, then the source's read-only flag.
fs::FsStatus copy_file_body(const Path& source, const Path& target, std::optional<bool> source_readonly,
                            std::span<std::uint8_t> buffer) {
    fs::OpenFlags read_flags;
    read_flags.read = true;
    auto in = QV_TRY(fs::open_blocking(source, read_flags));
    fs::OpenFlags write_flags;
    write_flags.write = write_flags.truncate = write_flags.create = true;
    auto out = QV_TRY(fs::open_blocking(target, write_flags));
    for (;;) {
        auto n = in->read(buffer);
        if (!n) {
            // An interrupted read delivered nothing, so it is simply tried again.
            if (n.error().kind() == fs::FsErrorKind::Interrupted) continue;
            return qv::fail(n.error());
        }
        if (*n == 0) break;
        QV_CHECK(out->write_all(buffer.first(*n)));
    }
    // Both handles are released before the flag is set on the target.
    in.reset();
    out.reset();
    // Only copy_one_file arrives without a flag; the tree copy has already read the metadata of
    // each entry.
    if (!source_readonly)
        if (auto meta = fs::metadata(source)) source_readonly = meta->readonly;
    if (source_readonly) (void)fs::set_readonly(target, *source_readonly);
    return {};
}

// One tree copy: the folders being copied (to stop at a link back into them) and the folders
// written (so the copy never reads its own output).
struct TreeCopy {
    std::span<std::uint8_t> buffer;
    std::vector<fs::FsFileId> active;
    std::set<fs::FsFileId, FileIdLess> written;

    fs::FsStatus copy(const Path& source, const Path& target) {
        // A folder already being copied, or one this copy wrote, is never entered (nothing is
        // created for it either).
        auto meta = fs::metadata(source);
        const std::optional<fs::FsFileId> id = meta ? meta->file_id : std::nullopt;
        // Copying "a" into "a/b" marks "a/b" as written, then meets it while listing "a" and stops
        // here with ELOOP instead of nesting forever. Folders without a file id escape this check.
        if (id && (written.contains(*id) || std::find(active.begin(), active.end(), *id) != active.end()))
            return qv::fail(FsError::from_os(ELOOP));
        // With the parent known to exist, create_dir_all adds just the last folder; an existing
        // target folder is merged into.
        QV_CHECK(ensure_parent_exists(target));
        auto existing = fs::metadata(target);
        if (!existing) {
            if (existing.error().kind() != fs::FsErrorKind::NotFound) return qv::fail(existing.error());
            QV_CHECK(fs::create_dir_all(target));
            existing = fs::metadata(target);
        } else if (existing->file_type != fs::FsFileType::Dir) {
            return qv::fail(FsError(fs::FsErrorKind::NotADirectory, "Destination exists and is not a directory"));
        }
        // Must precede copy_entries, since the listing of the source may already contain the
        // target.
        if (existing && existing->file_id) written.insert(*existing->file_id);
        if (id) active.push_back(*id);
        auto status = copy_entries(source, target);
        // Popped before the status is looked at, so active holds just the chain of open folders.
        // Two sibling links to one folder are therefore both copied.
        if (id) active.pop_back();
        if (!status) return status;
        // Set after the entries, because a read-only folder would refuse the files still to be
        // created in it.
        if (meta) (void)fs::set_readonly(target, meta->readonly);
        return {};
    }

    fs::FsStatus copy_entries(const Path& source, const Path& target) {
        auto entries = QV_TRY(fs::read_dir(source));
        for (const fs::FsDirEntry& e : entries) {
            auto child = QV_TRY(fs::metadata(e.path));
            if (child.file_type == fs::FsFileType::Dir)
                QV_CHECK(copy(e.path, target / e.file_name));
            else
                QV_CHECK(copy_file_body(e.path, target / e.file_name, child.readonly, buffer));
        }
        return {};
    }
};

}  // namespace

bool same_path(const Path& a, const Path& b) {
    if (same_components(a, b)) return true;
    auto ca = fs::canonicalize(a);
    // A path that does not resolve, for example a missing target, counts as different.
    if (!ca) return false;
    auto cb = fs::canonicalize(b);
    if (!cb) return false;
    return same_components(*ca, *cb);
}

bool is_strict_descendant(const Path& s, const Path& t) {
    if (starts_with(path_components(t.native()), path_components(s.native()))) return true;
    const Path as = absolute_normal(s), at = absolute_normal(t);
    if (starts_with(path_components(at.native()), path_components(as.native()))) return true;
    auto cs = fs::canonicalize(s);
    if (!cs) return false;
    // The target usually does not exist yet, so plain canonicalising would fail; the source must
    // exist for this last test.
    auto ct = canonical_prefix(t);
    if (!ct) return false;
    return starts_with(path_components(ct->native()), path_components(cs->native()));
}

fs::FsStatus copy_one_file(const Path& source, const Path& target) {
    QV_CHECK(ensure_parent_exists(target));
    std::uint8_t buffer[8192];
    return copy_file_body(source, target, std::nullopt, buffer);
}

fs::FsStatus copy_folder_tree(const Path& source, const Path& target) {
    std::uint8_t buffer[8192];
    return TreeCopy{buffer}.copy(source, target);
}

fs::FsStatus copy_folder_tree(const Path& source, const Path& target, std::size_t buffer_bytes) {
    // At least one byte: a read into an empty buffer returns 0, which the copy loop takes as end
    // of file, leaving empty copies.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(buffer_bytes, 1));
    return TreeCopy{buffer}.copy(source, target);
}

}  // namespace marvex_runtime::builtins::io::repl_fs
