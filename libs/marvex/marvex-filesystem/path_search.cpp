/*
 * Turns a function, package or class name into an ordered list of paths where it could be found,
 * and filters such lists down to the files that exist. A name that looks like a path becomes a
 * single base after "~" expansion; another name is combined with the current folder and then with
 * each entry of the search path. That search path is one process-wide text behind a shared mutex,
 * filled from the environment on first use. Lookups work on a copy of it, so no lock is held while
 * entries are expanded or files are queried.
 */
#include "marvex/marvex-filesystem/path_search.hpp"

#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-filesystem/path_search_platform.hpp"
#include "common/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <unordered_set>

namespace marvex_runtime::builtins::common::path_search {
namespace {

// Compared without the dot and after ascii_lower, so an entry added here must be in lower case to
// match.
constexpr std::array<std::string_view, 39> kPathExtensions = {
    "m",   "mlx", "mlapp", "mat",  "mex",  "mexw64", "mexmaci64", "mexa64", "mexglx", "mexw32",
    "mexmaci", "p", "pp",  "slx",  "mdl",  "mltbx",  "mlappinstall", "fig", "txt",   "csv",
    "json", "xml", "dat",  "bin",  "dll",  "so",     "dylib",     "lib",    "a",      "thunk",
    "h",   "hpp", "c",     "cc",   "cpp",  "cxx",    "py",        "sh",     "bat"};

constexpr std::size_t kReadLimit = 65536;

// Changes only A to Z, whatever the locale. Bytes of multi-byte UTF-8 sequences are 0x80 or above
// and pass through untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Includes spaces outside ASCII, so callers must pass decoded code points; testing single bytes
// would miss U+3000 and could cut a character in half.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `i` of valid UTF-8 text, and its length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    // Without the unsigned cast, a byte from 0x80 up would be sign-extended into a huge value
    // where char is signed.
    auto b = [&](std::size_t k) -> char32_t { return static_cast<std::uint8_t>(s[k]); };
    const char32_t c = b(i);
    if (c < 0x80) {
        len = 1;
        return c;
    }
    if (c < 0xE0) {
        len = 2;
        // For the bytes C2 A0 this gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
        return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    }
    if (c < 0xF0) {
        len = 3;
        return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    }
    len = 4;
    return ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
}

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string_view trim(std::string_view s) {
    std::size_t len = 0;
    while (!s.empty() && is_white_space(decode_at(s, 0, len))) s.remove_prefix(len);
    while (!s.empty()) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a multi-byte space is
        // recognised and removed whole.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(decode_at(s, start, len))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// The variable's value when it is set and holds valid UTF-8.
std::optional<std::string> env_text(const char* name) {
    auto v = marvex_filesystem::environment::env_var(name);
    // Invalid UTF-8 is treated like an unset variable, because decode_at reads the following bytes
    // without checking that they are there.
    if (!v || !qv::text::is_valid_utf8(*v)) return std::nullopt;
    return v;
}

// The pieces are views into `text`, which must stay alive and unchanged while they are used.
std::vector<std::string_view> split_entries(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(';', start);
        std::string_view piece = trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty()) out.push_back(piece);
        if (end == std::string_view::npos) break;
        // After a trailing ";" this equals text.size(), which substr accepts; the piece is then
        // empty and is dropped.
        start = end + 1;
    }
    return out;
}

// The components of a path: non-empty pieces between separators, "." dropped except at the start
// of a relative path.
struct Components {
    bool root = false;
    // Views into the string given to components_of.
    std::vector<std::string_view> parts;
};

Components components_of(std::string_view s) {
    Components c;
    c.root = !s.empty() && platform::is_separator(s[0]);
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && platform::is_separator(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !platform::is_separator(s[j])) ++j;
        if (j > i) {
            std::string_view part = s.substr(i, j - i);
            // A "." that opens a relative path is kept, so "./rel" and "rel" count as different,
            // while "a/./b" equals "a/b". A ".." stays a component of its own; nothing here
            // resolves it.
            if (part != "." || (!c.root && c.parts.empty() && i == 0)) c.parts.push_back(part);
        }
        i = j;
    }
    return c;
}

// A text equal for two paths exactly when their components are equal.
std::string path_key(const Path& p) {
    Components c = components_of(p.native());
    // The leading "/" keeps "/a" apart from "a". Runs of separators and trailing ones leave no
    // trace: "/D1/" and "/D1//" both have the key "/D1".
    std::string key = c.root ? "/" : "";
    for (std::size_t k = 0; k < c.parts.size(); ++k) {
        if (k) key += '/';
        key += c.parts[k];
    }
    return key;
}

bool has_extension(const Path& p) {
    Components c = components_of(p.native());
    if (c.parts.empty()) return false;
    std::string_view last = c.parts.back();
    if (last == "." || last == "..") return false;
    // In "f.txt" the dot is at 1 and starts an extension; in ".hidden" it is at 0 and does not.
    std::size_t dot = last.rfind('.');
    return dot != std::string_view::npos && dot > 0;
}

// An ordered list of paths without duplicates.
class PathList {
public:
    void add(Path p) {
        // The first spelling added wins and keeps its position; a later path with the same key is
        // dropped. The key must be taken before the path is moved from.
        if (seen_.insert(path_key(p)).second) paths_.push_back(std::move(p));
    }
    // Only callable on an expiring list: the paths are moved out while seen_ still holds their
    // keys, so a later add would wrongly drop them.
    std::vector<Path> take() && { return std::move(paths_); }

private:
    std::vector<Path> paths_;
    std::unordered_set<std::string> seen_;
};

// Folder + "+pkg" components + leaf (with `leaf_prefix` before the leaf).
Path qualified_candidate(const Path& folder, std::string_view name, std::string_view leaf_prefix) {
    Path out = folder;
    // `start` marks the piece not yet used. For "a.b.f" the loop appends "+a" and "+b" and leaves
    // `start` at "f"; a name without dots skips the loop and is all leaf.
    std::size_t start = 0;
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', start)) {
        out /= "+" + std::string(name.substr(start, dot - start));
        start = dot + 1;
    }
    out /= std::string(leaf_prefix) + std::string(name.substr(start));
    return out;
}

// A name taken as a path yields exactly one candidate and uses neither `leaf_prefix` nor the
// search folders, so it succeeds even when the current folder cannot be determined.
SearchResult<std::vector<Path>> candidates(std::string_view name, std::string_view builtin,
                                           std::string_view leaf_prefix) {
    if (path_search_classify(name)) return std::vector<Path>{QV_TRY(path_search_expand(name, builtin))};
    PathList list;
    for (const auto& folder : QV_TRY(path_search_dirs(builtin))) list.add(qualified_candidate(folder, name, leaf_prefix));
    return std::move(list).take();
}

struct SearchPathText {
    std::shared_mutex mutex;
    // Guarded by `mutex`: readers copy it under a shared lock, and try_set_search_path replaces it
    // under an exclusive one.
    std::string text = initial_search_path();
};

// The static is initialised once even if several threads arrive together. Changes made to the
// environment variables after that do not reach the stored text.
SearchPathText& search_path_text() {
    static SearchPathText* s = new SearchPathText();  // lives until the process ends
    return *s;
}

}  // namespace

// Reads the environment on each call and leaves the stored text alone. Duplicates stay in the
// result; path_search_dirs removes them later.
std::string initial_search_path() {
    std::string out;
    for (const char* var : {"MARVEX_PATH", "MATLABPATH"}) {
        auto value = env_text(var);
        if (!value) continue;
        for (auto piece : split_entries(*value)) {
            if (!out.empty()) out += ';';
            out += piece;
        }
    }
    return out;
}

// Returning a copy lets the lock go before the caller starts work, and a later replacement cannot
// invalidate views into it.
std::string search_path_snapshot() {
    SearchPathText& s = search_path_text();
    std::shared_lock lock(s.mutex);
    return s.text;
}

SearchResult<void> try_set_search_path(std::string_view text) {
    namespace env = marvex_filesystem::environment;
    // The environment cannot hold a NUL; the text is then refused whole.
    if (text.find('\0') != std::string_view::npos)
        return qv::fail(qv::Error{"search path must not contain null characters"});
    // Comes before the stored text is touched, so a refusal leaves that text as it was.
    QV_CHECK(text.empty() ? env::remove_env_var("MARVEX_PATH") : env::set_env_var("MARVEX_PATH", text));
    SearchPathText& s = search_path_text();
    // The copy is made before locking, so the allocation does not hold up readers and only a move
    // happens under the exclusive lock.
    std::string copy(text);
    std::unique_lock lock(s.mutex);
    s.text = std::move(copy);
    return {};
}

void set_search_path(std::string_view text) { (void)try_set_search_path(text); }

std::vector<std::string_view> split_path_list(std::string_view text) { return split_entries(text); }

std::vector<std::string> search_path_entries() {
    const std::string snapshot = search_path_snapshot();
    std::vector<std::string> out;
    // Copies each piece into its own string, since the views point into the local snapshot.
    for (auto piece : split_entries(snapshot)) out.emplace_back(piece);
    return out;
}

// Judges by the characters alone and never asks whether such a file exists.
bool path_search_classify(std::string_view name) {
    if (!name.empty() && (name[0] == '+' || name[0] == '@' || name[0] == '~')) return true;
    if (std::any_of(name.begin(), name.end(), platform::is_separator)) return true;
    if (platform::has_drive_prefix(name)) return true;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    // "a.b.m" is a path because "m" is listed, while "a.b.f" remains a package name. For "f." the
    // extension is empty and matches nothing.
    const std::string ext = ascii_lower(name.substr(dot + 1));
    return std::find(kPathExtensions.begin(), kPathExtensions.end(), ext) != kPathExtensions.end();
}

// The first group whose variables are all usable wins. A variable that is set but empty counts as
// usable, so the result can be an empty string.
std::optional<std::string> home_dir() {
    for (const auto& vars : platform::home_dir_variables()) {
        std::string home;
        bool all = true;
        for (const char* var : vars) {
            auto value = env_text(var);
            if (!value) {
                all = false;
                break;
            }
            // Joined without a separator: "C:" and "\Users\me" give "C:\Users\me".
            home += *value;
        }
        if (all) return home;
    }
    return std::nullopt;
}

SearchResult<Path> path_search_expand(std::string_view name, std::string_view builtin) {
    if (name.empty()) return Path();
    const bool bare = name == "~";
    // "~x" and "~user/f" fail this test and are returned unchanged, with no need for a home
    // folder.
    const bool with_rest = name.size() >= 2 && name[0] == '~' && platform::is_separator(name[1]);
    if (!bare && !with_rest) return Path(std::string(name));
    auto home = home_dir();
    if (!home) return qv::fail(qv::Error{fmt::format("{}: unable to resolve home directory", builtin)});
    std::string_view rest = bare ? std::string_view() : name.substr(2);
    // "~/" ends here. Appending an empty component instead would leave a trailing separator on the
    // home folder.
    if (rest.empty()) return Path(*home);
    return Path(*home) / std::string(rest);
}

// One entry that cannot be expanded fails the whole call; no partial list is returned.
SearchResult<std::vector<Path>> path_search_dirs(std::string_view builtin) {
    std::error_code ec;
    Path cwd = std::filesystem::current_path(ec);
    if (ec) return qv::fail(qv::Error{fmt::format("{}: unable to determine current directory", builtin)});
    PathList dirs;
    // Added first, so the current folder is searched first and a search-path entry naming it again
    // is dropped.
    dirs.add(std::move(cwd));
    // Must outlive the loop, because the entries are views into it.
    const std::string snapshot = search_path_snapshot();
    for (auto entry : split_entries(snapshot)) dirs.add(QV_TRY(path_search_expand(entry, builtin)));
    return std::move(dirs).take();
}

SearchResult<std::vector<Path>> search_path_candidates(std::string_view name, std::string_view builtin) {
    return candidates(name, builtin, "");
}

SearchResult<std::vector<Path>> class_folder_candidates(std::string_view name, std::string_view builtin) {
    return candidates(name, builtin, "@");
}

SearchResult<std::vector<Path>> path_candidates_with_extensions(std::string_view name,
                                                                const std::vector<std::string>& extensions,
                                                                std::string_view builtin) {
    PathList list;
    // Puts the base ahead of its variants. An empty extension is skipped, and one given twice adds
    // nothing because the list drops duplicates.
    auto add_variants = [&](const Path& base, bool with_extensions) {
        list.add(base);
        if (!with_extensions) return;
        // The extension is appended to the native text, since the path operator "/" would make
        // ".m" a component of its own.
        for (const auto& ext : extensions)
            if (!ext.empty()) list.add(Path(base.native() + ext));
    };
    if (path_search_classify(name)) {
        Path path = QV_TRY(path_search_expand(name, builtin));
        add_variants(path, !has_extension(path));
    } else {
        // The leaf is what follows the last dot of the name, so it has no extension of its own and
        // is always extended.
        for (const auto& folder : QV_TRY(path_search_dirs(builtin))) add_variants(qualified_candidate(folder, name, ""), true);
    }
    return std::move(list).take();
}

SearchResult<std::vector<Path>> find_on_path(std::string_view name, const std::vector<std::string>& extensions,
                                             std::string_view builtin) {
    // Finding nothing is a success with an empty list; errors come only from building the
    // candidates.
    PathList found;
    for (auto& candidate : QV_TRY(path_candidates_with_extensions(name, extensions, builtin)))
        if (path_exists_async(candidate)) found.add(std::move(candidate));
    return std::move(found).take();
}

bool path_has_extension(const Path& path) { return has_extension(path); }

std::optional<Path> first_file(const std::vector<Path>& bases, std::span<const std::string_view> extensions,
                               bool name_itself, bool extend) {
    // Base order outranks extension order: with ".m" and ".p", an existing "D1/f.p" is returned
    // before "D2/f.m" is looked at.
    for (const Path& base : bases) {
        if (name_itself && path_exists_async(base)) return base;
        if (!extend) continue;
        for (std::string_view ext : extensions) {
            if (ext.empty()) continue;
            std::string text;
            text.reserve(base.native().size() + ext.size());
            text.append(base.native()).append(ext);
            Path p(std::move(text));
            if (path_exists_async(p)) return p;
        }
    }
    return std::nullopt;
}

bool folder_exists_async(const Path& path) {
    auto meta = marvex_filesystem::metadata(path);
    return meta && meta->file_type == marvex_filesystem::FsFileType::Dir;
}

// A folder that happens to be called "f.m" is not a match, which keeps it out of find_on_path and
// first_file.
bool path_exists_async(const Path& path) {
    auto meta = marvex_filesystem::metadata(path);
    return meta && meta->file_type == marvex_filesystem::FsFileType::File;
}

bool path_search_read(const Path& path, std::string_view needle) {
    auto bytes = marvex_filesystem::read(path);
    if (!bytes) return false;
    // The cut is made in bytes and may split a character, which the lossy conversion tolerates. A
    // match has to end within these bytes to be found.
    const std::size_t n = std::min(bytes->size(), kReadLimit);
    const std::string text = ascii_lower(qv::text::to_utf8_lossy({reinterpret_cast<const char*>(bytes->data()), n}));
    // Both sides are lowered, so the needle may be in any case. An empty needle is found in any
    // file that can be read.
    return text.find(ascii_lower(needle)) != std::string::npos;
}

}  // namespace marvex_runtime::builtins::common::path_search
