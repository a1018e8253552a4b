// rmpath: removes folders from the search path, matched as written or as resolved, and returns
// the previous path.
#include "common/text/utf8.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

#include <unordered_set>

namespace marvex_runtime::builtins::io::repl_fs::rmpath {

namespace {

namespace ps = common::path_search;

// Works on a private copy of the search path entries and stores it only after every requested
// folder has been matched, so a failing call leaves the active path as it was. Arguments are
// gathered, turned into texts and split into single folders. Each folder is first compared by key
// with the entries as written, and only if that finds nothing is it resolved and compared again. A
// folder that matches neither way ends the call with an error chosen from what is on disk. On
// success the path text from before the change is returned.
constexpr std::string_view kName = "rmpath";

constexpr ParamDoc kOld[] = {
    {.name = "oldpath", .description = "Previous search path string.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOne[] = {
    {.name = "folder1", .description = "Folder, path-list string, or container of folders to remove."},
};
constexpr ParamDoc kMany[] = {
    {.name = "folder1", .description = "First folder argument."},
    {.name = "folderN", .description = "Additional folder arguments.", .repeating = true},
};
constexpr SignatureForm kForms[] = {
    {.form = "oldpath = rmpath(folder1)", .inputs = kOne, .outputs = kOld},
    {.form = "oldpath = rmpath(folder1, folder2, ...)", .inputs = kMany, .outputs = kOld},
};
constexpr ErrorRow kRows[] = {
    {"MX.RMPATH.ARG_TYPE",
     "Folder arguments are not character vectors, string scalars/arrays, tensors of character codes, or cell arrays "
     "containing those forms.",
     "rmpath: folder names must be character vectors, string scalars, string arrays, or cell arrays of character "
     "vectors"},
    {"MX.RMPATH.TOO_FEW_ARGS", "No folder arguments are provided, or all provided folder tokens are empty.",
     "rmpath: at least one folder must be specified"},
    {"MX.RMPATH.CWD_RESOLVE", "Current directory cannot be resolved while normalizing a relative folder.",
     "rmpath: unable to resolve current directory"},
    {"MX.RMPATH.NOT_FOLDER", "The requested path exists but is not a folder.", "rmpath: path is not a folder"},
    {"MX.RMPATH.NOT_ON_PATH", "The requested folder exists but is not on the active search path.",
     "rmpath: folder not on search path"},
    {"MX.RMPATH.FOLDER_NOT_FOUND", "The requested folder path does not exist.", "rmpath: folder not found"},
};
// Values are positions in kRows, so the two lists must keep the same order; inserting a row in one
// alone makes kErrors.row pick the wrong message.
enum Row { kArgType, kTooFewArgs, kCwdResolve, kNotFolder, kNotOnPath, kFolderNotFound };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Search-path manipulation is a host-only operation; GPU inputs are gathered before processing.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "IO builtins are not eligible for fusion; metadata registered for completeness."};

// Removes the entries with the key; whether any went.
bool remove_key(std::vector<std::string>& entries, std::string_view key) {
    // Every entry with an equal key goes, not just the first: removing /gone from
    // "/gone;a;/gone;b" leaves "a;b".
    return std::erase_if(entries, [&](const std::string& e) { return path_entry_key(e) == key; }) > 0;
}

// Why a folder that matched no entry cannot be removed.
RuntimeError no_match(const std::string& resolved, std::string_view given) {
    // Runs only after both comparisons failed, so an existing folder here can only mean that it is
    // not on the path. Failed metadata is reported as not found, whatever the cause.
    auto meta = marvex_filesystem::metadata(Path(resolved));
    if (!meta) return kErrors.row(kFolderNotFound, std::string(given));
    if (meta->file_type == marvex_filesystem::FsFileType::Dir) return kErrors.row(kNotOnPath, std::string(given));
    return kErrors.row(kNotFolder, std::string(given));
}

BuiltinResult rmpath_builtin(BuiltinArgs args) {
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.empty()) return qv::fail(kErrors.row(kTooFewArgs));
    std::vector<std::string> folders;
    // One argument may hold several folders, so "a;b" adds two. Pieces are copied into owned
    // strings because they are kept beyond this loop.
    for (const std::string& text : QV_TRY(collect_folder_texts(args, kErrors, kArgType)))
        for (std::string_view piece : ps::split_path_list(text)) folders.emplace_back(piece);
    // Arguments may be present and still name nothing: " ; " splits into no folders and gets the
    // same error as a call without arguments.
    if (folders.empty()) return qv::fail(kErrors.row(kTooFewArgs));
    // Taken before anything is stored, since this is the text the caller gets back.
    const std::string old = ps::search_path_snapshot();
    std::vector<std::string> current = ps::search_path_entries();
    std::unordered_set<std::string> handled;
    for (const std::string& given : folders) {
        const std::string key(path_entry_key(given));
        // A repeated folder has to be skipped: its entry is already gone from the copy, so a
        // second pass would end in the "not on search path" error. Keys are of the written form,
        // so "/t/a" and "/t/a/" are not caught here, and the second of them does fail.
        if (!handled.insert(key).second) continue;
        // Matching the written form first lets an entry be removed even when its folder no longer
        // exists on disk.
        if (remove_key(current, key)) continue;
        auto resolved = resolve_folder(given, kName);
        if (!resolved) {
            // Failing to find the current folder is told apart from a bad folder name, as it says
            // nothing about the argument itself.
            if (resolved.error().current_folder) return qv::fail(kErrors.row(kCwdResolve));
            return qv::fail(kErrors.row(kFolderNotFound, resolved.error().message));
        }
        if (remove_key(current, path_entry_key(*resolved))) continue;
        return qv::fail(no_match(*resolved, given));
    }
    // The only step that changes shared state. Removing the last entry joins to an empty text,
    // which empties the path.
    if (auto stored = ps::try_set_search_path(join_path_list(current)); !stored)
        return qv::fail(kErrors.message("rmpath: " + stored.error().message));
    return Value(make_char_row(old));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove folders from the active MATLAB search path.",
    .category = "io/repl_fs",
    .keywords = "rmpath,search path,matlab path,remove folder",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = rmpath_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::rmpath
