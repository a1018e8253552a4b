// dir's listings of the matches of a wildcard pattern.
#include <map>
#include <optional>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/dir_listing.hpp"

namespace marvex_runtime::builtins::io::repl_fs::dir {

namespace {

namespace fs = marvex_filesystem;
namespace glob = common::path_glob;

// The folder texts of pattern matches, kept per folder. A folder that is a real folder (not a
// link) under a canonical parent is that parent's canonical text and its name: one metadata query
// instead of resolving every component again.
struct FolderTexts {
    std::map<std::string, std::optional<std::string>> canonical;  // folder text to canonical text
    // Keyed by the parent as the match spells it, which may be relative, and holds the final UTF-8
    // text. Many matches in one folder thus cost one lookup each after the first.
    std::map<std::string, std::string> known;

    // Works upward through the parents, then builds each text from the one above it and stores it,
    // so sibling folders share the work done for their common parents.
    std::optional<std::string> canonical_of(const Path& folder, int depth) {
        auto it = canonical.find(folder.native());
        if (it != canonical.end()) return it->second;
        std::optional<std::string> out;
        const Path name = folder.filename();
        auto meta = fs::symlink_metadata(folder);
        // The shortcut needs a plain name: "." and ".." cannot simply be appended, and a link's
        // canonical text lies elsewhere. The depth limit bounds the recursion, and beyond it the
        // folder is resolved directly.
        if (depth < 64 && !name.empty() && name != "." && name != ".." && folder.has_parent_path() && meta &&
            meta->file_type == fs::FsFileType::Dir) {
            if (auto parent = canonical_of(folder.parent_path(), depth + 1))
                out = (parent->back() == '/' ? *parent : *parent + "/") + name.native();
        }
        if (!out)
            if (auto c = fs::canonicalize(folder)) out = c->native();
        // A failed resolution is stored as well, so it is not tried again for the next match.
        canonical.emplace(folder.native(), out);
        return out;
    }

    qv::Result<std::string, RuntimeError> text_of(const Path& parent) {
        auto it = known.find(parent.native());
        if (it != known.end()) return it->second;
        Path abs = parent;
        if (!parent.is_absolute()) {
            auto cwd = current_folder();
            if (!cwd)
                return qv::fail(
                    kErrors.message("dir: unable to determine current directory (" + cwd.error().to_string() + ")"));
            abs = *cwd / parent;
        }
        auto c = canonical_of(abs, 0);
        std::string text = glob::lossy_utf8(c ? *c : abs.native());
        known.emplace(parent.native(), text);
        return text;
    }
};

}  // namespace

qv::Result<Listing, RuntimeError> list_wildcard_entries(const std::string& pattern_text, const std::string& display) {
    auto pattern = glob::PathPattern::compile(pattern_text);
    if (!pattern)
        return qv::fail(
            kErrors.message("dir: invalid pattern '" + display + "' (" + pattern.error().description() + ")"));
    auto matches = pattern->matches();
    if (!matches)
        return qv::fail(kErrors.message("dir: unable to enumerate matches for '" + display + "' (" +
                                        matches.error().description() + ")"));
    Listing out;
    out.reserve(matches->size());
    FolderTexts folders;
    for (const std::string& m : *matches) {
        const Path path(m);
        // Asks about the match itself without following a link, so a link to a folder is listed
        // with isdir false and the link's own length.
        auto meta = fs::symlink_metadata(path);
        DirListingEntry& e = out.emplace_back();
        e.isdir = meta && meta->file_type == fs::FsFileType::Dir;
        const Path parent = parent_or_dot(path);
        e.folder = QV_TRY(folders.text_of(parent));
        e.name = last_component(path);
        // A match whose metadata cannot be read, for instance because it has just vanished, stays
        // in the listing with the epoch date and 0 bytes.
        set_listing_date(e, meta ? meta->modified : Modified());
        e.bytes = (e.isdir || !meta) ? 0 : static_cast<double>(meta->len);
    }
    return out;
}

}  // namespace marvex_runtime::builtins::io::repl_fs::dir
