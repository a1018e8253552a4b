// Shared pieces of the folder and file builtins: arguments, texts, paths and outputs.
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::io::repl_fs {

namespace fs = marvex_filesystem;

// Gives the folder and file builtins their common steps, from raw arguments to packed outputs.
// Arguments are gathered to the host, read as text and expanded into paths; errors on the way are
// reworded through the calling builtin's BuiltinErrors. Paths are compared as component lists, so
// spelling differences such as doubled separators vanish without touching the disk. The helpers
// keep no state of their own, but relative paths depend on the process's current folder.
qv::Result<std::vector<Value>, RuntimeError> gather_args(std::vector<Value> args, const BuiltinErrors& errors) {
    for (Value& v : args) {
        auto host = common::host_value(std::move(v));
        if (!host) {
            RuntimeError cause = std::move(host).error();
            // Copied before the cause is moved into wrap, which still needs the identifier as a
            // separate argument.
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
        // An empty or longer array has no single text, so it gives none instead of its first
        // element.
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
    // getcwd reports ERANGE when the path does not fit, so the buffer doubles and the call
    // repeats, 4096 bytes becoming 8192. Any other errno ends the loop as an error.
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            // The string still has its full buffer length; it is cut at the terminating NUL so
            // that no padding enters the path.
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

// The views point into `text`, which must outlive them. "/a//b/./c" gives "/", "a", "b", "c",
// while "./a" keeps its leading "." and so differs from "a".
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
        // When the current folder cannot be read, the path stays relative and is only normalised,
        // so callers cannot count on an absolute result.
        if (auto cwd = current_folder()) abs = *cwd / p;
    }
    return abs.lexically_normal();
}

}  // namespace marvex_runtime::builtins::io::repl_fs
