#include "commands/course_assets.hpp"

#include "config/files.hpp"
#include "config/paths.hpp"

#include "common/text/utf8.hpp"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace calivorn_self_teaching_lib::commands::course_assets {

namespace fs = std::filesystem;

namespace {

bool has_drive_prefix(std::string_view s) {
    if (s.size() < 2 || s[1] != ':') return false;
    char c = s[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The last normal component ("a/b/." gives "b"), or nothing.
std::optional<std::string> last_component(std::string_view path) {
    std::optional<std::string> last;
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

std::optional<fs::path> search(const fs::path& folder, std::string_view name, std::set<FolderId>& seen) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
            if (auto found = search(path, name, seen)) return found;
        } else if (path.filename() == name) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           !has_drive_prefix(name);
}

bool is_relative_inside(std::string_view path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
    if (has_drive_prefix(path)) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<fs::path> find_file_recursive(const fs::path& folder, std::string_view name) {
    std::set<FolderId> seen;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
    return search(folder, name, seen);
}

host::Outcome resolve_asset_path(std::string_view course_id, std::string_view relative_path) {
    auto not_found = [&] { return qv::fail("Asset not found: " + std::string(relative_path)); };
    if (!is_plain_folder_name(course_id) || !is_relative_inside(relative_path)) return not_found();
    const fs::path path = config::courses_dir() / course_id / relative_path;
    std::error_code ec;
    if (!fs::exists(path, ec)) return not_found();
    return host::json_string(qv::text::to_utf8_lossy(path.string()));
}

host::Outcome read_starter(std::string_view course_id, std::string_view starter_path) {
    std::string_view trimmed = qv::text::trim(starter_path);
    if (trimmed.empty()) return host::json_null();
    if (!is_plain_folder_name(course_id) || !is_relative_inside(trimmed)) return host::json_null();
    const fs::path course = config::courses_dir() / course_id;
    std::error_code ec;
    if (!fs::exists(course, ec)) return host::json_null();

    fs::path file = course / trimmed;
    if (!fs::exists(file, ec)) {
        auto name = last_component(trimmed);
        if (!name) return host::json_null();
        auto found = find_file_recursive(course, *name);
        if (!found) return host::json_null();
        file = std::move(*found);
    }
    auto text = config::read_text_file(file);
    if (!text) return qv::fail("Failed to read starter " + qv::text::to_utf8_lossy(file.string()) + ": " + text.error().message());
    return host::json_string(*text);
}

}  // namespace calivorn_self_teaching_lib::commands::course_assets
