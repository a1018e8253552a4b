/*
 * Turns a relative path into a real path that stays at or below a root folder. The text is judged
 * first, for NUL bytes, roots, drive prefixes and ".."; then the walk asks the file system about
 * one component after another. With ".." already refused, a link is what can still lead the walk
 * elsewhere, so its target is compared with the root's real path before the walk goes on from
 * there.
 */
#include "common/fs/confine.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace qv::fs {

namespace stdfs = std::filesystem;

namespace {

bool has_drive_prefix(std::string_view s) {
    if (s.size() < 2 || s[1] != ':') return false;
    char c = s[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

std::string_view describe(ConfineError e) {
    switch (e) {
        case ConfineError::nul_byte: return "the path holds a NUL byte";
        case ConfineError::not_relative: return "the path is not relative to its folder";
        case ConfineError::missing: return "no such file or directory";
        case ConfineError::outside: return "the path leads outside its folder";
    }
    return "invalid path";
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           !has_drive_prefix(name) && !has_nul(name);
}

// Both separators count, so a\..\b is refused like a/../b, while a/..b passes because its
// component is "..b". An empty path passes too and stands for the root itself.
bool is_relative_inside(std::string_view path) {
    if (has_nul(path)) return false;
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

std::optional<stdfs::path> real_path(const stdfs::path& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return stdfs::path(real.get());
}

bool is_below(const stdfs::path& resolved_root, const stdfs::path& resolved) {
    const std::string& root = resolved_root.native();
    const std::string& p = resolved.native();
    if (p.size() < root.size() || p.compare(0, root.size(), root) != 0) return false;
    if (p.size() == root.size()) return true;
    // The match must end where a component ends: with root /a/b, the path /a/bc has the same first
    // four characters but a c next, so it is not below. The root / already ends in its separator,
    // hence the first test.
    return root.ends_with('/') || p[root.size()] == '/';
}

Result<Confined, ConfineError> confine(const stdfs::path& root, std::string_view relative, Leaf leaf) {
    if (has_nul(relative)) return fail(ConfineError::nul_byte);
    if (!is_relative_inside(relative)) return fail(ConfineError::not_relative);
    auto real_root = real_path(root);
    if (!real_root) return fail(ConfineError::missing);

    stdfs::path current = *real_root;  // a real path below the root at every step
    bool missing = false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        stdfs::path next = current / part;
        if (missing) {
            current = std::move(next);
            continue;
        }
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            // ENOENT alone lets the rest be missing; a folder that may not be searched fails even
            // with may_be_missing.
            if (leaf == Leaf::must_exist || errno != ENOENT) return fail(ConfineError::missing);
            missing = true;
            current = std::move(next);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            auto target = real_path(next);
            // errno is still the one realpath set: ENOENT for a link that leads nowhere, ELOOP for
            // one that leads to itself, which counts as missing.
            if (!target) return fail(errno == ENOENT ? ConfineError::outside : ConfineError::missing);
            if (!is_below(*real_root, *target)) return fail(ConfineError::outside);
            current = std::move(*target);
            // Until here st describes the link; the folder check below needs the type of its
            // target.
            if (::stat(current.c_str(), &st) != 0) return fail(ConfineError::missing);
        } else {
            current = std::move(next);
        }
        // A separator after a name asks for a folder ("a.txt/" names nothing).
        if (end < relative.size() && !S_ISDIR(st.st_mode)) return fail(ConfineError::missing);
    }
    return Confined{root / stdfs::path(relative), std::move(current)};
}

}  // namespace qv::fs
