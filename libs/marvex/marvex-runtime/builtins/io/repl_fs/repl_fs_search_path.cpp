// Shared pieces of the search-path and environment builtins: path texts and lists, folder
// resolution, the environment as text, genpath's walk and the pathdef file.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>

#include "common/text/utf8.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::io::repl_fs {

namespace fs = marvex_filesystem;
using common::path_glob::path_text;

// Turns values, folder names and environment data into the texts that search-path builtins
// exchange. Folder arguments pass through collect_folder_texts, which opens cells and reads each
// leaf as text, and resolve_folder makes a text absolute without asking whether the folder exists.
// FolderWalk produces a ";"-separated list from a canonical root, and pathdef_text turns such a
// list into source code. Most steps work on bytes, with invalid UTF-8 either replaced or, for a
// single environment lookup, treated as no value.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> code_point_text(const Tensor& t, bool zero_rows) {
    if (t.shape.size() > 2) return std::nullopt;
    // A tensor with an empty shape passes as well, so a lone code needs no explicit 1-by-1 shape.
    if (!t.shape.empty() && t.shape[0] != 1 && !(zero_rows && t.shape[0] == 0)) return std::nullopt;
    std::string out;
    out.reserve(t.data.size());
    for (double x : t.data) {
        if (!std::isfinite(x)) return std::nullopt;
        const double r = std::round(x);
        // Rounding absorbs small arithmetic noise: 65.0000001 reads as 65, "A", while 65.5 rejects
        // the whole tensor.
        if (std::fabs(x - r) > 1e-6) return std::nullopt;
        // Must come before the cast, as converting a negative or too large double to uint32_t is
        // undefined. Surrogates are refused because UTF-8 cannot encode them.
        if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return std::nullopt;
        const auto c = static_cast<uint32_t>(r);
        // Encodes the code as one to four UTF-8 bytes. 0xE9 takes two, C3 A9; 0x20AC takes three,
        // E2 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> component_text(const Value& v, bool zero_rows) {
    // A tensor is settled here: if its codes are refused the result is none, with no second try
    // through value_text.
    if (auto* t = v.get_if<Tensor>()) return code_point_text(*t, zero_rows);
    return value_text(v);
}

namespace {

qv::Result<void, RuntimeError> collect_leaf_texts(const Value& v, std::vector<std::string>& out,
                                                  const BuiltinErrors& errors, size_t type_row) {
    if (auto* s = v.get_if<std::string>()) {
        out.push_back(*s);
    } else if (auto* sa = v.get_if<StringArray>()) {
        for (const std::string& e : sa->data) out.push_back(e);
    } else if (auto* c = v.get_if<CharArray>()) {
        for (uint64_t r = 0; r < c->rows; ++r) out.push_back(c->row_text(r));
    } else if (auto* t = v.get_if<Tensor>()) {
        // Zero rows are allowed, so an empty 0-by-0 tensor adds an empty text instead of raising
        // the type error.
        auto text = code_point_text(*t, true);
        if (!text) return qv::fail(errors.row(type_row));
        out.push_back(std::move(*text));
    } else {
        return qv::fail(errors.row(type_row));
    }
    return {};
}

// Cells are opened row by row, cells inside cells on a work list rather than the native stack;
// each element that is not a cell is brought to the host before it is read.
qv::Result<void, RuntimeError> collect_texts(const Value& v, std::vector<std::string>& out,
                                             const BuiltinErrors& errors, size_t type_row) {
    if (!v.is<CellArray>()) return collect_leaf_texts(v, out, errors, type_row);
    // The list works as a stack whose last element is the next to be read.
    std::vector<Value> pending{v};
    while (!pending.empty()) {
        Value at = std::move(pending.back());
        pending.pop_back();
        if (auto* cell = at.get_if<CellArray>()) {
            std::vector<Value> elements;
            for (uint64_t r = 0; r < cell->rows; ++r)
                for (uint64_t k = 0; k < cell->cols; ++k) {
                    auto element = cell->get(r, k);
                    if (!element) return qv::fail(new_runtime_error(element.error()));
                    elements.push_back(std::move(*element));
                }
            // Pushed in reverse so that popping restores row order: {a, {b, c}, d} is read as a,
            // b, c, d, the inner cell being finished before d.
            pending.insert(pending.end(), std::make_move_iterator(elements.rbegin()),
                           std::make_move_iterator(elements.rend()));
            continue;
        }
        std::vector<Value> one;
        one.push_back(std::move(at));
        // Elements inside a cell may still live off the host, even when the cell itself was
        // gathered, so each leaf is gathered on its own.
        one = QV_TRY(gather_args(std::move(one), errors));
        QV_CHECK(collect_leaf_texts(one[0], out, errors, type_row));
    }
    return {};
}

}  // namespace

qv::Result<std::vector<std::string>, RuntimeError> collect_folder_texts(std::span<const Value> args,
                                                                        const BuiltinErrors& errors, size_t type_row) {
    std::vector<std::string> out;
    for (const Value& v : args) QV_CHECK(collect_texts(v, out, errors, type_row));
    return out;
}

std::string join_path_list(const std::vector<std::string>& entries) {
    std::string out;
    for (const std::string& e : entries) {
        // An empty entry would otherwise leave a doubled or stray ";" in the list.
        if (e.empty()) continue;
        if (!out.empty()) out += ';';
        out += e;
    }
    return out;
}

void append_component(std::string& path, std::string_view component) {
    if (component.empty()) return;
    // Starting from "a", adding "b" gives "a/b", while adding "/b" discards "a" and gives "/b". An
    // empty path takes the component without a separator.
    if (path.empty() || component.front() == '/') {
        path.assign(component);
        return;
    }
    if (path.back() != '/') path += '/';
    path.append(component);
}

qv::Result<std::string, FolderResolveFailure> resolve_folder(std::string_view text, std::string_view builtin) {
    auto expanded = common::path_search::path_search_expand(text, builtin);
    // The false flag marks a home expansion failure; the true one below marks an unreadable
    // current folder, letting the caller word the two differently.
    if (!expanded) return qv::fail(FolderResolveFailure{false, std::move(expanded).error().message});
    std::string joined = expanded->native();
    if (joined.empty() || joined.front() != '/') {
        auto cwd = current_folder();
        if (!cwd) return qv::fail(FolderResolveFailure{true, cwd.error().to_string()});
        std::string base = cwd->native();
        append_component(base, joined);
        joined = std::move(base);
    }
    // These views point into joined, which must not change until out has been built.
    std::vector<std::string_view> parts;
    for (std::string_view part : path_components(joined)) {
        if (part == "/" || part == ".") continue;
        // Applied to the text alone, so a link before ".." is not followed. At the root it has no
        // effect: "/a/../../b" becomes "/b".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) out.append("/").append(part);
    // Nothing is left when each name was cancelled, as in "/a/..", and the root must then be
    // written out as "/".
    if (out.empty()) out = joined.front() == '/' ? "/" : joined;
    return common::path_glob::lossy_utf8(out);
}

std::string env_lookup_text(std::string_view name) {
    // An embedded NUL would cut the name short in c_str and look up a different variable.
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return {};
    auto value = fs::environment::env_var(std::string(name).c_str());
    // A value with invalid UTF-8 looks the same as an unset variable here, whereas
    // env_entries_text repairs and keeps it.
    if (!value || !qv::text::is_valid_utf8(*value)) return {};
    return std::move(*value);
}

std::vector<std::pair<std::string, std::string>> env_entries_text() {
    auto entries = fs::environment::env_entries();
    for (auto& [name, value] : entries) {
        if (!qv::text::is_valid_utf8(name)) name = qv::text::to_utf8_lossy(name);
        if (!qv::text::is_valid_utf8(value)) value = qv::text::to_utf8_lossy(value);
    }
    return entries;
}

std::string temp_folder() {
    auto dir = fs::environment::env_var("TMPDIR");
    if (!dir || dir->empty()) return "/tmp";
    return common::path_glob::lossy_utf8(*dir);
}

std::string char_row_name(const CharArray& c, uint64_t r) {
    std::string text = c.row_text(r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

namespace {

// Serves one walk: run moves the collected text out, and the visited set is never cleared. Folders
// are compared by canonical text, so callers must pass a canonical root and canonical excludes.
class FolderWalk {
public:
    explicit FolderWalk(const std::vector<std::string>& excludes) {
        for (const std::string& e : excludes) {
            std::string key(path_entry_key(path_text(Path(e))));
            // The trailing "/" keeps the match on whole names: excluding "/a/b" also drops
            // "/a/b/c" but not "/a/bc". The prefix is built before key is moved away.
            std::string prefix = key.ends_with('/') ? key : key + '/';
            excludes_.push_back({std::move(key), std::move(prefix)});
        }
    }

    std::string run(const std::string& root) {
        visit(root);
        return std::move(out_);
    }

private:
    struct Exclude {
        std::string key, prefix;
    };
    struct Sub {
        std::string name, canonical;
    };

    bool excluded(std::string_view key) const {
        for (const Exclude& e : excludes_)
            if (key == e.key || key.starts_with(e.prefix)) return true;
        return false;
    }

    static bool skipped_name(std::string_view name) {
        if (name.empty()) return false;
        if (name[0] == '+' || name[0] == '@') return true;
        const std::string lower = ascii_lower(name);
        return lower == "private" || lower == "resources";
    }

    // Adds one folder and then its subfolders by recursion, so the native stack grows with the
    // depth of the tree.
    void visit(const std::string& canonical) {
        std::string text = common::path_glob::lossy_utf8(canonical);
        // Recorded before descending, which ends link cycles and keeps a folder reached by two
        // routes from being listed twice.
        if (!visited_.insert(std::string(path_entry_key(text))).second) return;
        if (excluded(path_entry_key(text))) return;
        if (!out_.empty()) out_ += ';';
        out_ += text;
        auto entries = fs::read_dir(Path(canonical));
        // An unreadable folder stays in the list, as its text was added above; just its subfolders
        // are missing.
        if (!entries) return;
        std::vector<Sub> subs;
        for (const fs::FsDirEntry& e : *entries) {
            if (e.file_type == fs::FsFileType::File) continue;
            std::string name = common::path_glob::lossy_utf8(e.file_name);
            // The test uses the entry's own name, so a link called "private" is skipped even if
            // its target has another name. The root is not tested.
            if (skipped_name(name)) continue;
            if (e.file_type == fs::FsFileType::Dir) {
                // A folder that is not a link lies at its canonical parent's path.
                std::string sub = canonical;
                // Just the root "/" already ends with a separator; adding another would give
                // "//x", which no longer matches the canonical text.
                if (sub.back() != '/') sub += '/';
                // The raw name is used, not the repaired one, so that the folder can still be
                // opened.
                sub += e.file_name;
                subs.push_back({std::move(name), std::move(sub)});
                continue;
            }
            auto meta = fs::metadata(e.path);
            // Links need the metadata of their target; broken links and links to files drop out
            // here.
            if (!meta || meta->file_type != fs::FsFileType::Dir) continue;
            auto target = fs::canonicalize(e.path);
            if (!target) continue;
            subs.push_back({std::move(name), target->native()});
        }
        // Links sort under their own names, not their targets'. The order also decides which route
        // to a shared folder lists it first.
        std::stable_sort(subs.begin(), subs.end(),
                         [](const Sub& a, const Sub& b) { return common::path_glob::listing_less(a.name, b.name); });
        for (const Sub& s : subs) visit(s.canonical);
    }

    std::vector<Exclude> excludes_;
    std::unordered_set<std::string> visited_;
    std::string out_;
};

}  // namespace

std::string folder_tree_list(const std::string& root, const std::vector<std::string>& excludes) {
    return FolderWalk(excludes).run(root);
}

std::vector<std::uint8_t> pathdef_text(std::string_view search_path) {
    std::string out =
        "function p = pathdef\n"
        "%PATHDEF Search path defaults generated by Marvex savepath.\n"
        "%   This file reproduces the MATLAB search path at the time savepath was called.\n";
    if (!search_path.empty()) {
        out += "%\n%   Directories on the saved path (in order):\n";
        size_t start = 0;
        for (;;) {
            const size_t end = search_path.find(';', start);
            // For the last entry end is npos, and substr limits the oversized length to the rest
            // of the text. "/a;/b" gives one comment line for each folder.
            out.append("%   ").append(search_path.substr(start, end - start)).append("\n");
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    out += "\np = '";
    for (char c : search_path) {
        // A quote inside a single-quoted MATLAB text is written twice, so "/it's" becomes '/it''s'
        // and does not end the literal early.
        if (c == '\'') out += '\'';
        out += c;
    }
    out += "';\nend\n";
    return {out.begin(), out.end()};
}

BuiltinResult pack_outputs(std::vector<Value> values) {
    const OutputCount count = requested_output_count();
    // Reads the first value directly, so callers must pass at least one.
    if (!count) return std::move(values[0]);
    auto list = common::make_output_list(*count, std::move(values));
    if (!list) return qv::fail(new_runtime_error(list.error()));
    return std::move(list).value();
}

}  // namespace marvex_runtime::builtins::io::repl_fs
