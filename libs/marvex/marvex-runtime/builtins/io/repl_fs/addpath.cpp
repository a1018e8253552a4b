// addpath: puts folders at the front (or end) of the search path, each once, and returns the
// previous path.
#include "common/text/utf8.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

#include <unordered_set>

namespace marvex_runtime::builtins::io::repl_fs::addpath {

namespace {

namespace ps = common::path_search;

constexpr std::string_view kName = "addpath";

constexpr ParamDoc kOld[] = {
    {.name = "oldpath", .description = "Previous search path string.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOne[] = {
    {.name = "folder1", .description = "Folder, path-list string, or container of folders to add."},
};
constexpr ParamDoc kMany[] = {
    {.name = "folder1", .description = "First folder argument."},
    {.name = "folderN", .description = "Additional folder arguments.", .repeating = true},
};
constexpr ParamDoc kPosition[] = {
    {.name = "folder1", .description = "First folder argument."},
    {.name = "folders", .description = "Additional folder arguments.", .repeating = true},
    {.default_value = "\"-begin\"", .name = "position", .description = "Insertion position flag: \"-begin\" or \"-end\"."},
};
constexpr ParamDoc kFrozen[] = {
    {.name = "folder1", .description = "First folder argument."},
    {.name = "folders", .description = "Additional folder arguments.", .repeating = true},
    {.default_value = "\"-frozen\"", .name = "frozen", .description = "Compatibility flag accepted but currently ignored."},
};
constexpr ParamDoc kBoth[] = {
    {.name = "folder1", .description = "First folder argument."},
    {.name = "folders", .description = "Additional folder arguments.", .repeating = true},
    {.default_value = "\"-begin\"", .name = "position", .description = "Insertion position flag: \"-begin\" or \"-end\"."},
    {.default_value = "\"-frozen\"", .name = "frozen", .description = "Compatibility flag accepted but currently ignored."},
};
constexpr SignatureForm kForms[] = {
    {.form = "oldpath = addpath(folder1)", .inputs = kOne, .outputs = kOld},
    {.form = "oldpath = addpath(folder1, folder2, ...)", .inputs = kMany, .outputs = kOld},
    {.form = "oldpath = addpath(folder1, ..., position)", .inputs = kPosition, .outputs = kOld},
    {.form = "oldpath = addpath(folder1, ..., \"-frozen\")", .inputs = kFrozen, .outputs = kOld},
    {.form = "oldpath = addpath(folder1, ..., position, \"-frozen\")", .inputs = kBoth, .outputs = kOld},
};
constexpr ErrorRow kRows[] = {
    {"MX.ADDPATH.ARG_TYPE",
     "Folder arguments are not character vectors, string scalars/arrays, tensors of character codes, or cell arrays "
     "containing those forms.",
     "addpath: folder names must be character vectors, string scalars, string arrays, or cell arrays of character "
     "vectors"},
    {"MX.ADDPATH.TOO_FEW_ARGS", "No folder arguments are provided, or all provided folder tokens are empty/options only.",
     "addpath: at least one folder must be specified"},
    {"MX.ADDPATH.POSITION_REPEATED", "A position option is repeated or multiple position options are provided.",
     "addpath: position option must be '-begin' or '-end' and may only appear once"},
    {"MX.ADDPATH.PATHDEF_UNSUPPORTED", "A pathdef token is provided; loading pathdef.m is not implemented.",
     "addpath: loading pathdef.m is not implemented yet"},
    {"MX.ADDPATH.CWD_RESOLVE", "Current directory cannot be resolved while normalizing a relative folder.",
     "addpath: unable to resolve current directory"},
    {"MX.ADDPATH.FOLDER_NOT_FOUND", "A requested folder path does not exist.", "addpath: folder not found"},
    {"MX.ADDPATH.NOT_FOLDER", "A requested path exists but is not a directory.", "addpath: path is not a folder"},
};
// These follow the order of kRows, since each enumerator selects its row. Change both together.
enum Row { kArgType, kTooFewArgs, kPositionRepeated, kPathdefUnsupported, kCwdResolve, kFolderNotFound, kNotFolder };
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

// What the arguments ask for: the folder texts in the order given, not yet resolved or checked,
// and the side to add them on. The front is the default.
struct Request {
    std::vector<std::string> folders;
    bool at_end = false;
};

// Sorts the texts into options and folders. Options are recognized at any position, not just at
// the end, so addpath('-end', 'a') and addpath('a', '-end') ask for the same thing.
qv::Result<Request, RuntimeError> tokens_of(const std::vector<std::string>& texts) {
    Request request;
    bool position_set = false;
    for (const std::string& text : texts) {
        const std::string_view token = qv::text::trim(text);
        // Blank texts are skipped without an error; if nothing else was given, the check after the
        // loop reports that a folder is needed.
        if (token.empty()) continue;
        // The lowered copy is used only to recognize options. Folders are taken from the token
        // itself, so their letter case survives.
        const std::string word = ascii_lower(token);
        if (word == "-begin" || word == "-end") {
            // Any second position option fails, even one that repeats the first, such as '-begin'
            // twice.
            if (position_set) return qv::fail(kErrors.row(kPositionRepeated));
            position_set = true;
            request.at_end = word == "-end";
        } else if (word != "-frozen") {
            // One text may be a whole path list and so add several folders. Each piece is copied
            // into its own string because the request outlives the texts it was cut from.
            for (std::string_view piece : ps::split_path_list(token)) request.folders.emplace_back(piece);
        }
    }
    if (request.folders.empty()) return qv::fail(kErrors.row(kTooFewArgs));
    return request;
}

// The entry of one folder text: resolved, and checked to be an existing folder.
qv::Result<std::string, RuntimeError> folder_entry(std::string_view given) {
    const std::string lower = ascii_lower(given);
    // Only the bare name is refused, in any letter case, and before the file system is consulted.
    // A folder of that name can still be given with a path in front, as in './pathdef'.
    if (lower == "pathdef" || lower == "pathdef.m") return qv::fail(kErrors.row(kPathdefUnsupported));
    auto resolved = resolve_folder(given, kName);
    if (!resolved) {
        // Resolving fails in two ways that get separate errors: the current folder is unavailable,
        // or the given text itself cannot be resolved.
        if (resolved.error().current_folder) return qv::fail(kErrors.row(kCwdResolve));
        return qv::fail(kErrors.row(kFolderNotFound, resolved.error().message));
    }
    auto meta = marvex_filesystem::metadata(Path(*resolved));
    // Any failure to read the metadata counts as not found, whatever its cause. The message quotes
    // the text as the user gave it, not the resolved path.
    if (!meta) return qv::fail(kErrors.row(kFolderNotFound, std::string(given)));
    if (meta->file_type != marvex_filesystem::FsFileType::Dir) return qv::fail(kErrors.row(kNotFolder, std::string(given)));
    return std::move(*resolved);
}

// The new path is put together in local lists and stored in one step at the end. If any folder
// turns out to be bad, the call fails with the search path unchanged, even when earlier folders
// were fine.
BuiltinResult addpath_builtin(BuiltinArgs args) {
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.empty()) return qv::fail(kErrors.row(kTooFewArgs));
    // Taken before anything is changed, since this text is the return value.
    const std::string old = ps::search_path_snapshot();
    const Request request = QV_TRY(tokens_of(QV_TRY(collect_folder_texts(args, kErrors, kArgType))));
    std::vector<std::string> current = ps::search_path_entries();
    std::vector<std::string> added;
    // Holds the keys of the folders already handled in this call, so that a repeated folder is
    // added once.
    std::unordered_set<std::string> placed;
    for (const std::string& text : request.folders) {
        // The text is trimmed again because pieces cut out of a path list may carry spaces of
        // their own.
        const std::string entry = QV_TRY(folder_entry(qv::text::trim(text)));
        const std::string key(path_entry_key(entry));
        // The first mention decides the place: adding A, B, A gives A, B.
        if (!placed.insert(key).second) continue;
        // A folder already on the path is taken out of its old place, so adding it again moves it.
        // Entries are compared by key, not by their plain text.
        std::erase_if(current, [&](const std::string& e) { return path_entry_key(e) == key; });
        added.push_back(entry);
    }
    // With A, B, C on the path and B, D added, the loop leaves A, C in current. At the front the
    // result is B, D, A, C; with '-end' it is A, C, B, D. In both cases the added folders keep the
    // order they were given in.
    std::vector<std::string>& first = request.at_end ? current : added;
    const std::vector<std::string>& second = request.at_end ? added : current;
    // The two references name different vectors, so inserting cannot invalidate the range being
    // copied.
    first.insert(first.end(), second.begin(), second.end());
    // The only step that changes the search path. A failure here passes on the reason given by the
    // store, behind the "addpath: " prefix.
    if (auto stored = ps::try_set_search_path(join_path_list(first)); !stored)
        return qv::fail(kErrors.message("addpath: " + stored.error().message));
    return Value(make_char_row(old));
}

// Runs during static initialization and is given pointers to the tables above, so they must keep
// static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Add folders to the MATLAB/Marvex search path for function and script resolution.",
    .category = "io/repl_fs",
    .keywords = "addpath,search path,matlab path,-begin,-end,-frozen",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = addpath_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::addpath
