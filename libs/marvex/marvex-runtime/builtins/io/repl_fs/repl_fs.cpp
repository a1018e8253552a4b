// Shared pieces of the folder and file builtins.
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <algorithm>
#include <set>
#include <unordered_set>

#include "common/text/utf8.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::io::repl_fs {

namespace fs = marvex_filesystem;
using common::path_glob::path_text;

namespace {

bool starts_with(const std::vector<std::string_view>& whole, const std::vector<std::string_view>& prefix) {
    return whole.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// The missing-parent check of a copy target.
fs::FsStatus ensure_parent_exists(const Path& target) {
    const Path parent = target.parent_path();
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
    for (Path cur = abs;; cur = cur.parent_path()) {
        if (auto c = fs::canonicalize(cur)) {
            Path out = *c;
            for (auto it = rest.rbegin(); it != rest.rend(); ++it) out /= *it;
            return out;
        }
        if (!cur.has_relative_path()) return std::nullopt;
        rest.push_back(cur.filename());
    }
}

struct FileIdLess {
    bool operator()(const fs::FsFileId& a, const fs::FsFileId& b) const {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
};

// The bytes of one file into a target whose folder exists, then the source's read-only flag.
fs::FsStatus copy_file_body(const Path& source, const Path& target, std::optional<bool> source_readonly) {
    fs::OpenFlags read_flags;
    read_flags.read = true;
    auto in = QV_TRY(fs::open_blocking(source, read_flags));
    fs::OpenFlags write_flags;
    write_flags.write = write_flags.truncate = write_flags.create = true;
    auto out = QV_TRY(fs::open_blocking(target, write_flags));
    std::uint8_t buffer[8192];
    for (;;) {
        auto n = in->read(buffer);
        if (!n) {
            if (n.error().kind() == fs::FsErrorKind::Interrupted) continue;
            return qv::fail(n.error());
        }
        if (*n == 0) break;
        QV_CHECK(out->write_all({buffer, *n}));
    }
    in.reset();
    out.reset();
    if (!source_readonly)
        if (auto meta = fs::metadata(source)) source_readonly = meta->readonly;
    if (source_readonly) (void)fs::set_readonly(target, *source_readonly);
    return {};
}

// One tree copy: the folders being copied (to stop at a link back into them) and the folders
// written (so the copy never reads its own output).
struct TreeCopy {
    std::vector<fs::FsFileId> active;
    std::set<fs::FsFileId, FileIdLess> written;

    fs::FsStatus copy(const Path& source, const Path& target) {
        // A folder already being copied, or one this copy wrote, is never entered (nothing is
        // created for it either).
        auto meta = fs::metadata(source);
        const std::optional<fs::FsFileId> id = meta ? meta->file_id : std::nullopt;
        if (id && (written.contains(*id) || std::find(active.begin(), active.end(), *id) != active.end()))
            return qv::fail(FsError::from_os(ELOOP));
        QV_CHECK(ensure_parent_exists(target));
        auto existing = fs::metadata(target);
        if (!existing) {
            if (existing.error().kind() != fs::FsErrorKind::NotFound) return qv::fail(existing.error());
            QV_CHECK(fs::create_dir_all(target));
            existing = fs::metadata(target);
        } else if (existing->file_type != fs::FsFileType::Dir) {
            return qv::fail(FsError(fs::FsErrorKind::NotADirectory, "Destination exists and is not a directory"));
        }
        if (existing && existing->file_id) written.insert(*existing->file_id);
        if (id) active.push_back(*id);
        auto status = copy_entries(source, target);
        if (id) active.pop_back();
        if (!status) return status;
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
                QV_CHECK(copy_file_body(e.path, target / e.file_name, child.readonly));
        }
        return {};
    }
};

}  // namespace

qv::Result<std::vector<Value>, RuntimeError> gather_args(std::vector<Value> args, const BuiltinErrors& errors) {
    for (Value& v : args) {
        auto host = common::host_value(std::move(v));
        if (!host) {
            RuntimeError cause = std::move(host).error();
            auto id = cause.identifier;
            return qv::fail(errors.wrap(std::move(cause), std::string(errors.builtin()) + ": ", id));
        }
        v = std::move(host).value();
    }
    return args;
}

std::optional<std::string> value_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* sa = v.get_if<StringArray>()) {
        if (sa->data.size() == 1) return sa->data[0];
        return std::nullopt;
    }
    if (auto* c = v.get_if<CharArray>()) {
        if (c->rows == 1) return c->row_text(0);
    }
    return std::nullopt;
}

qv::Result<Path, RuntimeError> expand_home(std::string_view text, const BuiltinErrors& errors,
                                           std::optional<std::string_view> identifier) {
    auto expanded = common::path_search::path_search_expand(text, errors.builtin());
    if (!expanded) return qv::fail(errors.message(std::move(expanded).error().message, identifier));
    return std::move(expanded).value();
}

qv::Result<Path, FsError> current_folder() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return Path(std::move(buf));
        }
        if (errno != ERANGE) return qv::fail(FsError::last_os_error());
        buf.resize(buf.size() * 2);
    }
}

BuiltinResult outcome_outputs(const FsOpOutcome& outcome) {
    const OutputCount count = requested_output_count();
    if (!count) return Value(outcome.status);
    auto list = common::make_output_list(*count, {Value(outcome.status), Value(make_char_row(outcome.message)),
                                                  Value(make_char_row(outcome.message_id))});
    if (!list) return qv::fail(new_runtime_error(list.error()));
    return std::move(list).value();
}

std::vector<std::string_view> path_components(std::string_view text) {
    std::vector<std::string_view> out;
    if (!text.empty() && text[0] == '/') out.push_back("/");
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('/', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view part = text.substr(i, j - i);
        if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
        i = j + 1;
    }
    return out;
}

bool same_components(const Path& a, const Path& b) {
    return path_components(a.native()) == path_components(b.native());
}

std::optional<std::string> file_name_of(const Path& p) {
    auto parts = path_components(p.native());
    if (parts.empty()) return std::nullopt;
    std::string_view last = parts.back();
    if (last == "/" || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

Path absolute_normal(const Path& p) {
    Path abs = p;
    if (p.is_relative()) {
        if (auto cwd = current_folder()) abs = *cwd / p;
    }
    return abs.lexically_normal();
}

// ---- search path, environment and path texts ----

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> code_point_text(const Tensor& t, bool zero_rows) {
    if (t.shape.size() > 2) return std::nullopt;
    if (!t.shape.empty() && t.shape[0] != 1 && !(zero_rows && t.shape[0] == 0)) return std::nullopt;
    std::string out;
    out.reserve(t.data.size());
    for (double x : t.data) {
        if (!std::isfinite(x)) return std::nullopt;
        const double r = std::round(x);
        if (std::fabs(x - r) > 1e-6) return std::nullopt;
        if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return std::nullopt;
        const auto c = static_cast<uint32_t>(r);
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
    if (auto* t = v.get_if<Tensor>()) return code_point_text(*t, zero_rows);
    return value_text(v);
}

namespace {

qv::Result<void, RuntimeError> collect_texts(const Value& v, std::vector<std::string>& out,
                                             const BuiltinErrors& errors, size_t type_row) {
    if (auto* s = v.get_if<std::string>()) {
        out.push_back(*s);
    } else if (auto* sa = v.get_if<StringArray>()) {
        for (const std::string& e : sa->data) out.push_back(e);
    } else if (auto* c = v.get_if<CharArray>()) {
        for (uint64_t r = 0; r < c->rows; ++r) out.push_back(c->row_text(r));
    } else if (auto* t = v.get_if<Tensor>()) {
        auto text = code_point_text(*t, true);
        if (!text) return qv::fail(errors.row(type_row));
        out.push_back(std::move(*text));
    } else if (auto* cell = v.get_if<CellArray>()) {
        for (uint64_t r = 0; r < cell->rows; ++r)
            for (uint64_t k = 0; k < cell->cols; ++k) {
                auto element = cell->get(r, k);
                if (!element) return qv::fail(new_runtime_error(element.error()));
                std::vector<Value> one;
                one.push_back(std::move(*element));
                one = QV_TRY(gather_args(std::move(one), errors));
                QV_CHECK(collect_texts(one[0], out, errors, type_row));
            }
    } else {
        return qv::fail(errors.row(type_row));
    }
    return {};
}

}  // namespace

qv::Result<std::vector<std::string>, RuntimeError> collect_folder_texts(const std::vector<Value>& args,
                                                                        const BuiltinErrors& errors, size_t type_row) {
    std::vector<std::string> out;
    for (const Value& v : args) QV_CHECK(collect_texts(v, out, errors, type_row));
    return out;
}

std::string join_path_list(const std::vector<std::string>& entries) {
    std::string out;
    for (const std::string& e : entries) {
        if (e.empty()) continue;
        if (!out.empty()) out += ';';
        out += e;
    }
    return out;
}

void append_component(std::string& path, std::string_view component) {
    if (component.empty()) return;
    if (path.empty() || component.front() == '/') {
        path.assign(component);
        return;
    }
    if (path.back() != '/') path += '/';
    path.append(component);
}

qv::Result<std::string, FolderResolveFailure> resolve_folder(std::string_view text, std::string_view builtin) {
    auto expanded = common::path_search::path_search_expand(text, builtin);
    if (!expanded) return qv::fail(FolderResolveFailure{false, std::move(expanded).error().message});
    std::string joined = expanded->native();
    if (joined.empty() || joined.front() != '/') {
        auto cwd = current_folder();
        if (!cwd) return qv::fail(FolderResolveFailure{true, cwd.error().to_string()});
        std::string base = cwd->native();
        append_component(base, joined);
        joined = std::move(base);
    }
    std::vector<std::string_view> parts;
    for (std::string_view part : path_components(joined)) {
        if (part == "/" || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) out.append("/").append(part);
    if (out.empty()) out = joined.front() == '/' ? "/" : joined;
    return common::path_glob::lossy_utf8(out);
}

std::string env_lookup_text(std::string_view name) {
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return {};
    auto value = fs::environment::env_var(std::string(name).c_str());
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

class FolderWalk {
public:
    explicit FolderWalk(const std::vector<std::string>& excludes) {
        for (const std::string& e : excludes) {
            std::string key(path_entry_key(path_text(Path(e))));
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

    void visit(const std::string& canonical) {
        std::string text = common::path_glob::lossy_utf8(canonical);
        if (!visited_.insert(std::string(path_entry_key(text))).second) return;
        if (excluded(path_entry_key(text))) return;
        if (!out_.empty()) out_ += ';';
        out_ += text;
        auto entries = fs::read_dir(Path(canonical));
        if (!entries) return;
        std::vector<Sub> subs;
        for (const fs::FsDirEntry& e : *entries) {
            if (e.file_type == fs::FsFileType::File) continue;
            std::string name = common::path_glob::lossy_utf8(e.file_name);
            if (skipped_name(name)) continue;
            if (e.file_type == fs::FsFileType::Dir) {
                // A folder that is not a link lies at its canonical parent's path.
                std::string sub = canonical;
                if (sub.back() != '/') sub += '/';
                sub += e.file_name;
                subs.push_back({std::move(name), std::move(sub)});
                continue;
            }
            auto meta = fs::metadata(e.path);
            if (!meta || meta->file_type != fs::FsFileType::Dir) continue;
            auto target = fs::canonicalize(e.path);
            if (!target) continue;
            subs.push_back({std::move(name), target->native()});
        }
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
            out.append("%   ").append(search_path.substr(start, end - start)).append("\n");
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    out += "\np = '";
    for (char c : search_path) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += "';\nend\n";
    return {out.begin(), out.end()};
}

BuiltinResult pack_outputs(std::vector<Value> values) {
    const OutputCount count = requested_output_count();
    if (!count) return std::move(values[0]);
    auto list = common::make_output_list(*count, std::move(values));
    if (!list) return qv::fail(new_runtime_error(list.error()));
    return std::move(list).value();
}

// ---- copyfile and movefile ----

FsOpOutcome transfer_failure(const TransferTexts& texts, std::string_view what, std::string message) {
    return FsOpOutcome::failure(std::move(message), std::string(texts.id_prefix) + std::string(what));
}

FsOpOutcome unable_failure(const TransferTexts& texts, const Path& from, const Path& to, std::string_view reason) {
    return transfer_failure(
        texts, "OSError",
        fmt::format("Unable to {} \"{}\" to \"{}\": {}", texts.verb, path_text(from), path_text(to), reason));
}

qv::Result<std::variant<TransferRequest, FsOpOutcome>, RuntimeError> resolve_transfer(std::vector<Value> args,
                                                                                      const BuiltinErrors& errors,
                                                                                      const TransferTexts& texts) {
    args = QV_TRY(gather_args(std::move(args), errors));
    if (args.size() < 2) return qv::fail(errors.row(kNotEnoughInputs));
    if (args.size() > 3) return qv::fail(errors.row(kTooManyInputs));
    TransferRequest request;
    if (args.size() == 3) {
        auto flag = value_text(args[2]);
        if (!flag || flag->size() != 1 || (*flag != "f" && *flag != "F")) return qv::fail(errors.row(kFlagArg));
        request.force = true;
    }
    auto source = value_text(args[0]);
    if (!source) return qv::fail(errors.row(kSourceArg));
    if (source->empty()) return transfer_failure(texts, "EmptySource", "Source file or folder name must not be empty.");
    auto destination = value_text(args[1]);
    if (!destination) return qv::fail(errors.row(kDestArg));
    if (destination->empty())
        return transfer_failure(texts, "EmptyDestination", "Destination file or folder name must not be empty.");
    request.source = QV_TRY(expand_home(*source, errors));
    request.destination = QV_TRY(expand_home(*destination, errors));
    request.wildcard = common::path_glob::contains_wildcard(request.source.native());
    return request;
}

std::variant<std::vector<Path>, FsOpOutcome> wildcard_sources(const TransferRequest& request,
                                                              const TransferTexts& texts) {
    const std::string& s = request.source.native();
    const Path& d = request.destination;
    const size_t slash = s.rfind('/');
    const std::string pattern_text = slash == std::string::npos ? s : s.substr(slash + 1);
    if (pattern_text.empty() || pattern_text == "." || pattern_text == "..")
        return transfer_failure(texts, "InvalidPattern",
                                fmt::format("Invalid source pattern \"{}\": pattern has no file name", path_text(s)));
    const Path folder = slash == std::string::npos ? Path(".") : slash == 0 ? Path("/") : Path(s.substr(0, slash));
    auto pattern = common::path_glob::NamePattern::compile(pattern_text);
    if (!pattern)
        return transfer_failure(
            texts, "InvalidPattern",
            fmt::format("Invalid source pattern \"{}\": {}", path_text(s), pattern.error().message));
    auto entries = fs::read_dir(folder);
    if (!entries) return unable_failure(texts, folder, d, entries.error().to_string());
    std::vector<Path> matches;
    for (const fs::FsDirEntry& e : *entries)
        if (pattern->matches(common::path_glob::lossy_utf8(e.file_name))) matches.push_back(e.path);
    if (matches.empty())
        return transfer_failure(texts, "FileDoesNotExist", fmt::format("Source \"{}\" does not exist.", path_text(s)));
    auto dm = fs::metadata(d);
    if (!dm)
        return transfer_failure(
            texts, "DestinationNotFound",
            fmt::format("Destination folder \"{}\" must exist when {} multiple sources.", path_text(d), texts.verbing));
    if (dm->file_type != fs::FsFileType::Dir)
        return transfer_failure(texts, "DestinationNotDirectory",
                                fmt::format("Destination \"{}\" must refer to a folder.", path_text(d)));
    return matches;
}

bool same_path(const Path& a, const Path& b) {
    if (same_components(a, b)) return true;
    auto ca = fs::canonicalize(a);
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
    auto ct = canonical_prefix(t);
    if (!ct) return false;
    return starts_with(path_components(ct->native()), path_components(cs->native()));
}

fs::FsStatus copy_one_file(const Path& source, const Path& target) {
    QV_CHECK(ensure_parent_exists(target));
    return copy_file_body(source, target, std::nullopt);
}

fs::FsStatus copy_folder_tree(const Path& source, const Path& target) {
    return TreeCopy{}.copy(source, target);
}

}  // namespace marvex_runtime::builtins::io::repl_fs
