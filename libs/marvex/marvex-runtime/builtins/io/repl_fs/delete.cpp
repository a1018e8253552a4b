// delete: removes files named by texts, string arrays, char rows or cells of them (with "*" and
// "?" patterns), or deletes handle objects and listeners. Every failure is raised.
#include <fmt/core.h>

#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/delete.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::delete_files {

namespace {

namespace fs = marvex_filesystem;
namespace glob = common::path_glob;

constexpr ParamDoc kOneInput[] = {
    {.name = "filename",
     .description = "Filename/pattern string, string array, char matrix, cell array of path strings, or handle input."},
};
constexpr ParamDoc kManyInputs[] = {
    {.name = "filename1", .description = "First filename/pattern/handle input."},
    {.name = "filenameN", .description = "Additional filename/pattern/handle inputs."},
};
constexpr ParamDoc kStatus[] = {
    {.name = "status",
     .description = "Always 0 on success; function primarily acts as a sink.",
     .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = delete(filename)", .inputs = kOneInput, .outputs = kStatus},
    {.form = "status = delete(filename1, filename2, ...)", .inputs = kManyInputs, .outputs = kStatus},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Host-only filesystem operation. GPU-resident path values are gathered automatically before deletion.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filesystem side-effects are executed immediately; metadata registered for completeness."};

// Shared by the names as given and by a path that turns out empty after home expansion, so both
// report the same error.
RuntimeError empty_name() {
    return fail("delete: filename cannot be empty", kEmptyFilename);
}

bool is_handle(const Value& v) {
    return v.is<HandleRef>() || v.is<Listener>();
}

// True when no leaf is anything but a handle, which also holds for a value without leaves, because
// all_of accepts an empty range. Such an argument does not stop a call from going to
// delete_handles.
bool is_all_handles(const Value& v) {
    const auto leaves = cell_leaves(v);
    return std::all_of(leaves.begin(), leaves.end(), [](const Value* p) { return is_handle(*p); });
}

// Finds a single handle at any depth of a cell, which is enough to refuse a mixed call.
bool has_any_handle(const Value& v) {
    const auto leaves = cell_leaves(v);
    return std::any_of(leaves.begin(), leaves.end(), [](const Value* p) { return is_handle(*p); });
}

// Appends the file names held by one value that is not a cell: a string gives one name, a string
// array one for each element, a char array one for each row. An empty name is an error, not
// something to skip.
Status collect_names(const Value& v, std::vector<std::string>& names) {
    if (auto* s = v.get_if<std::string>()) {
        if (s->empty()) return qv::fail(empty_name());
        names.push_back(*s);
        return {};
    }
    if (auto* sa = v.get_if<StringArray>()) {
        for (const std::string& s : sa->data) {
            if (s.empty()) return qv::fail(empty_name());
            names.push_back(s);
        }
        return {};
    }
    if (auto* c = v.get_if<CharArray>()) {
        // A char array without rows or columns adds no names and is no error, unlike an empty
        // string.
        if (c->rows == 0 || c->cols == 0) return {};
        for (uint64_t r = 0; r < c->rows; ++r) {
            // Rows of a char array share one width, so shorter names are padded at the end. With
            // rows "a.txt" and "b.c  " n ends as 5 and 3. Leading blanks are kept as part of the
            // name, and a row with nothing but blanks counts as empty.
            uint64_t n = c->cols;
            while (n > 0 && marvex_builtins::is_unicode_space(c->data[r * c->cols + n - 1])) --n;
            if (n == 0) return qv::fail(empty_name());
            // The characters are stored row by row, so row r starts at r * cols; with 5 columns,
            // row 1 starts at index 5.
            names.push_back(marvex_builtins::encode_utf8({c->data.begin() + r * c->cols, n}));
        }
        return {};
    }
    return qv::fail(fail(
        "delete: filename must be a character vector, string scalar, string array, or cell array of character vectors",
        kInvalidInput));
}

Status collect_delete_names(const Value& v, std::vector<std::string>& names) {
    for (const Value* leaf : cell_leaves(v)) QV_CHECK(collect_names(*leaf, names));
    return {};
}

// An unmatched close, or an open left at the end; a backslash skips the next character.
bool has_unbalanced_pair(std::string_view text, char open, char close) {
    // Depth counts the pairs still open. "a]b[" fails at once because "]" arrives at depth 0,
    // while "a[b" fails at the end with depth 1. Each call looks at one kind of pair, so "[{]}"
    // passes for both kinds.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // Together with the step of the loop this moves past the escaped character, so "\["
            // does not open a pair. After a trailing backslash the loop simply ends.
            ++i;
            continue;
        }
        if (c == open) ++depth;
        if (c == close) {
            if (depth == 0) return true;
            --depth;
        }
    }
    return depth != 0;
}

// `path` is what gets removed and `text` is what the messages show; they differ after home
// expansion or for a match. The metadata lookup comes first so that a missing file, a folder and
// any other problem each get their own message.
Status delete_one_file(const Path& path, const std::string& text) {
    auto meta = fs::metadata(path);
    if (!meta) {
        if (meta.error().kind() == fs::FsErrorKind::NotFound)
            return qv::fail(fail("delete: cannot delete '" + text + "' because it does not exist", kFileNotFound));
        return qv::fail(
            fail("delete: unable to delete '" + text + "' (" + meta.error().to_string() + ")", kPermissionDenied));
    }
    // Folders are refused before the removal is tried, so the message can point to rmdir.
    if (meta->file_type == fs::FsFileType::Dir)
        return qv::fail(
            fail("delete: cannot delete '" + text + "' because it is a directory (use rmdir instead)", kDirectories));
    // The removal can still fail after a good lookup, for instance when the file disappears in
    // between; the OS text is then added to the message.
    auto removed = fs::remove_file(path);
    if (!removed)
        return qv::fail(
            fail("delete: unable to delete '" + text + "' (" + removed.error().to_string() + ")", kPermissionDenied));
    return {};
}

// Checks and compiles the pattern, lists all matches and only then deletes, so an invalid pattern
// or a failed listing removes nothing for this name.
Status delete_pattern(const Path& expanded, const std::string& name) {
    const std::string& pattern_text = expanded.native();
    // Runs on the expanded text, but the error quotes the name as the caller gave it.
    if (has_unbalanced_pair(pattern_text, '[', ']') || has_unbalanced_pair(pattern_text, '{', '}'))
        return qv::fail(fail("delete: invalid wildcard pattern '" + name + "'", kInvalidPattern));
    auto pattern = glob::PathPattern::compile(pattern_text);
    if (!pattern)
        return qv::fail(
            fail("delete: invalid wildcard pattern '" + name + "' (" + pattern.error().message + ")", kInvalidPattern));
    auto matches = pattern->matches();
    if (!matches)
        return qv::fail(fail("delete: unable to delete '" + glob::path_text(matches.error().folder) + "' (" +
                                 matches.error().error.to_string() + ")",
                             kPermissionDenied));
    // A pattern without matches fails with the same identifier as a plain name that does not
    // exist.
    if (matches->empty())
        return qv::fail(fail("delete: cannot delete '" + name + "' because it does not exist", kFileNotFound));
    // The path is built from the matched name itself; the lossy conversion serves only the
    // message, so a name that is not valid UTF-8 can still be deleted. A matching folder raises an
    // error and ends the loop, and files deleted before it stay deleted.
    for (const std::string& m : *matches) QV_CHECK(delete_one_file(m, glob::lossy_utf8(m)));
    return {};
}

BuiltinResult delete_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(fail("delete: missing filename input", kInvalidInput));
    args = QV_TRY(gather_args(std::move(args), kErrors));
    // The handle route is taken only if every argument passes, so one file name anywhere sends the
    // call on to the mix check below.
    if (std::all_of(args.begin(), args.end(), is_all_handles)) {
        return delete_handles(args);
    }
    // Refused before anything is deleted, including a handle next to a name inside one cell.
    if (std::any_of(args.begin(), args.end(), has_any_handle))
        return qv::fail(fail("delete: cannot mix handle and filename inputs", kInvalidHandle));
    std::vector<std::string> names;
    // All names are collected before the first deletion, so an empty name or a wrong type in the
    // last argument leaves every file in place.
    for (const Value& v : args) QV_CHECK(collect_delete_names(v, names));
    for (const std::string& name : names) {
        // Expansion and deletion go name by name. If the third name fails, the first two are
        // already gone and the error is raised for the third.
        const Path expanded = QV_TRY(expand_home(name, kErrors, kInvalidInput));
        if (expanded.empty()) return qv::fail(empty_name());
        if (glob::contains_wildcard(expanded.native()))
            QV_CHECK(delete_pattern(expanded, name));
        else
            QV_CHECK(delete_one_file(expanded, name));
    }
    // Reached only when every name was handled without error, so the status is 0 whenever a value
    // is returned from this route.
    return Value(0.0);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove files.",
    .category = "io/repl_fs",
    .keywords = "delete,remove file,wildcard delete,cleanup,temporary files,MATLAB delete",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = delete_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::delete_files
