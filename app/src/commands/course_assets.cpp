/*
 * Turns a course id and a relative path into a file below the courses folder, for asset paths and
 * for starter text. Both commands confine the id to one folder first and the path to that folder
 * second, so a bad id and an absent file get the same answer. Starters alone have a second chance:
 * a depth-first search of the course by file name, which carries a set of visited folders and the
 * course's real path down through the recursion.
 */
#include "commands/course_assets.hpp"

#include "config/files.hpp"
#include "config/paths.hpp"

#include "common/fs/confine.hpp"
#include "common/text/utf8.hpp"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace calivorn_self_teaching_lib::commands::course_assets {

namespace fs = std::filesystem;

namespace {

// The last normal component ("a/b/." gives "b"), or nothing.
std::optional<std::string> last_component(std::string_view path) {
    std::optional<std::string> last;
    // For "x/main.m/." the parts are "x", "main.m" and ".", so "main.m" is kept. Empty parts from
    // doubled or trailing slashes are passed over too.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = std::string(part);
        start = end + 1;
    }
    return last;
}

using FolderId = std::pair<dev_t, ino_t>;

// `real_root`: the searched folder's real path; a link that leads outside it is not followed.
std::optional<fs::path> search(const fs::path& folder, std::string_view name, const fs::path& real_root,
                               std::set<FolderId>& seen) {
    // An unreadable folder counts as one without the file; the error_code forms keep the iterator
    // from throwing.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        struct stat st {};
        // stat() follows links, so a link to a folder is searched like a folder, and a dangling
        // link is skipped here.
        if (::stat(path.c_str(), &st) != 0) continue;
        std::error_code link_ec;
        if (it->is_symlink(link_ec)) {
            // Only links need this check: a plain entry lies inside its parent, which has already
            // passed.
            auto target = qv::fs::real_path(path);
            if (!target || !qv::fs::is_below(real_root, *target)) continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Device and inode name a folder whatever path led to it, so a link back to a visited
            // folder ends here instead of recursing forever.
            if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
            if (auto found = search(path, name, real_root, seen)) return found;
        } else if (path.filename() == name) {
            return path;
        }
    }
    return std::nullopt;
}

// The course folder, below the courses folder.
std::optional<qv::fs::Confined> course_folder(std::string_view course_id) {
    if (!qv::fs::is_plain_name(course_id)) return std::nullopt;
    auto course = qv::fs::confine(config::courses_dir(), course_id);
    if (!course) return std::nullopt;
    return std::move(*course);
}

}  // namespace

std::optional<fs::path> find_file_recursive(const fs::path& folder, std::string_view name) {
    auto real_root = qv::fs::real_path(folder);
    if (!real_root) return std::nullopt;
    std::set<FolderId> seen;
    struct stat st {};
    // The top folder counts as visited from the start, or a link back to it would be searched once
    // more.
    if (::stat(folder.c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
    return search(folder, name, *real_root, seen);
}

host::Outcome resolve_asset_path(std::string_view course_id, std::string_view relative_path) {
    auto not_found = [&] { return qv::fail("Asset not found: " + std::string(relative_path)); };
    auto course = course_folder(course_id);
    if (!course) return not_found();
    auto asset = qv::fs::confine(course->path, relative_path);
    if (!asset) return not_found();
    return host::json_string(qv::text::to_utf8_lossy(asset->path.string()));
}

host::Outcome read_starter(std::string_view course_id, std::string_view starter_path) {
    std::string_view trimmed = qv::text::trim(starter_path);
    if (trimmed.empty()) return host::json_null();
    // Such a path ends here and never reaches the search by name: "../c1/bad.py" gives null even
    // when the course has a bad.py.
    if (!qv::fs::is_relative_inside(trimmed)) return host::json_null();
    auto course = course_folder(course_id);
    if (!course) return host::json_null();

    fs::path shown;  // the path named in a read error
    fs::path file;
    if (auto at_path = qv::fs::confine(course->path, trimmed)) {
        shown = std::move(at_path->path);
        // The text is read through the resolved path, while an error names the path as the course
        // spells it.
        file = std::move(at_path->resolved);
    } else {
        // Not there, or leading out of the course: searched for by its file name inside the course.
        auto name = last_component(trimmed);
        if (!name) return host::json_null();
        auto found = find_file_recursive(course->path, *name);
        if (!found) return host::json_null();
        shown = file = std::move(*found);
    }
    // A folder passes the path check above and fails only here, so it gives an error and not null.
    auto text = config::read_text_file(file);
    if (!text) {
        return qv::fail("Failed to read starter " + qv::text::to_utf8_lossy(shown.string()) + ": " +
                        text.error().message());
    }
    return host::json_string(*text);
}

}  // namespace calivorn_self_teaching_lib::commands::course_assets
