// genpath: the folders of a tree in pre-order, joined with ";", leaving out package, class,
// private and resources folders and the excluded subtrees.
#include "common/text/utf8.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::genpath {

namespace {

// Resolves a root folder to its canonical path, turns the optional exclude list into canonical
// paths too, and hands both to folder_tree_list, whose text becomes the char row returned. The
// root has to be known first, since relative excludes are looked up beneath it. A bad root ends
// the call with an error, while an exclude that resolves to nothing is passed over.
constexpr std::string_view kName = "genpath";

constexpr ParamDoc kResult[] = {
    {.name = "pathstr", .description = "Generated recursive path string."},
};
constexpr ParamDoc kFolder[] = {
    {.name = "folder", .description = "Root folder to traverse recursively."},
};
constexpr ParamDoc kBoth[] = {
    {.name = "folder", .description = "Root folder to traverse recursively."},
    {.name = "excludes", .description = "Path-list string of folders to exclude."},
};
constexpr SignatureForm kForms[] = {
    {.form = "pathstr = genpath()", .outputs = kResult},
    {.form = "pathstr = genpath(folder)", .inputs = kFolder, .outputs = kResult},
    {.form = "pathstr = genpath(folder, excludes)", .inputs = kBoth, .outputs = kResult},
};
constexpr ErrorRow kRows[] = {
    {"MX.GENPATH.FOLDER_TYPE",
     "The folder argument is not a character vector, string scalar/array scalar, or tensor of character codes.",
     "genpath: folder must be a character vector or string scalar"},
    {"MX.GENPATH.EXCLUDES_TYPE",
     "The excludes argument is not a character vector, string scalar/array scalar, or tensor of character codes.",
     "genpath: excludes must be a character vector or string scalar"},
    {"MX.GENPATH.TOO_MANY_INPUTS", "More than two positional arguments are provided.",
     "genpath: too many input arguments"},
    {"MX.GENPATH.CWD_RESOLVE", "Current directory cannot be resolved while locating the traversal root.",
     "genpath: unable to resolve current directory"},
    {"MX.GENPATH.FOLDER_NOT_FOUND", "Requested folder path does not exist.", "genpath: folder not found"},
};
// Same order as kRows, because kErrors.row picks the row by these values.
enum Row { kFolderType, kExcludesType, kTooManyInputs, kCwdResolve, kFolderNotFound };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Filesystem traversal is a host-only operation; inputs are gathered before processing.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O-oriented builtins are not eligible for fusion; metadata registered for completeness."};

// Puts the system's reason into the current-directory row, so that root_of can hand the failure on
// unchanged.
qv::Result<std::string, RuntimeError> cwd_text() {
    auto cwd = current_folder();
    if (!cwd) return qv::fail(kErrors.row(kCwdResolve, cwd.error().to_string()));
    return cwd->native();
}

// `text` when absolute, else appended to `base`.
std::string anchored(std::string base, std::string_view text) {
    append_component(base, text);
    return base;
}

// The root's canonical path.
qv::Result<std::string, RuntimeError> root_of(std::span<const Value> args) {
    // Names the root in error messages. A given folder replaces it with the caller's own text, so
    // a failure shows what was typed and not the expanded path.
    std::string label = "current directory";
    std::string root;
    if (args.empty()) {
        root = QV_TRY(cwd_text());
    } else {
        auto text = component_text(args[0], false);
        if (!text) return qv::fail(kErrors.row(kFolderType));
        label = *text;
        // Blank text counts as a folder that is not found; it does not fall back to the current
        // folder as a call without arguments does. The trimmed text serves this test alone, and
        // the label keeps its blanks.
        if (qv::text::trim(label).empty()) return qv::fail(kErrors.row(kFolderNotFound, label));
        auto expanded = common::path_search::path_search_expand(label, kName);
        if (!expanded) return qv::fail(kErrors.row(kFolderNotFound, expanded.error().message));
        root = expanded->native();
        // Expansion runs first because it may already yield an absolute path. Only a relative
        // result needs the current folder: "src" under "/work" becomes "/work/src", while "/data"
        // works even if the current folder cannot be resolved.
        if (root.empty() || root.front() != '/') root = anchored(QV_TRY(cwd_text()), root);
    }
    // Resolves links and dot parts and fails when the path does not exist. Excludes go through the
    // same step, so one folder reached by two spellings ends up as the same text.
    auto canonical = marvex_filesystem::canonicalize(Path(root));
    if (!canonical) return qv::fail(kErrors.row(kFolderNotFound, label));
    return canonical->native();
}

// Tries the piece under the traversal root first and then under the current folder, and returns
// the first path that exists. With root "/work/src" and current folder "/work", "gen" means
// "/work/src/gen" if that is there, else "/work/gen". When both fail the result is empty, which is
// not an error.
std::optional<std::string> exclude_folder(std::string_view piece, const std::string& root) {
    if (auto expanded = common::path_search::path_search_expand(piece, kName)) {
        if (auto c = marvex_filesystem::canonicalize(Path(anchored(root, expanded->native())))) return c->native();
        auto cwd = current_folder();
        if (!cwd) return std::nullopt;
        if (auto c = marvex_filesystem::canonicalize(Path(anchored(cwd->native(), piece)))) return c->native();
    }
    return std::nullopt;
}

// Only an argument that is not text is an error here. Pieces that name no existing folder are
// dropped one by one, so a list with stale entries still excludes the rest.
qv::Result<std::vector<std::string>, RuntimeError> excludes_of(const Value& v, const std::string& root) {
    auto text = component_text(v, false);
    if (!text) return qv::fail(kErrors.row(kExcludesType));
    std::vector<std::string> out;
    for (std::string_view piece : common::path_search::split_path_list(*text))
        if (auto folder = exclude_folder(piece, root)) out.push_back(std::move(*folder));
    return out;
}

BuiltinResult genpath_builtin(BuiltinArgs args) {
    args = QV_TRY(gather_args(std::move(args), kErrors));
    // Checked before the root is resolved, so a third argument is reported even when the first
    // names no folder.
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    const std::string root = QV_TRY(root_of(args));
    std::vector<std::string> excludes;
    // Without a second argument the list stays empty and no folder is left out on its account.
    if (args.size() == 2) excludes = QV_TRY(excludes_of(args[1], root));
    return Value(make_char_row(folder_tree_list(root, excludes)));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate recursive path strings from folder trees.",
    .category = "io/repl_fs",
    .keywords = "genpath,recursive path,search path,addpath",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = genpath_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::genpath
