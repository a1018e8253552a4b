// rmdir: removes an empty folder, or with "s" a folder and everything in it; reports status,
// message and identifier.
#include <fmt/core.h>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::rmdir {

namespace {

namespace fs = marvex_filesystem;

constexpr std::string_view kName = "rmdir";

constexpr ParamDoc kFolderInput[] = {
    {.name = "folderName", .description = "Folder path to remove.", .kind = ParamKind::Text},
};
constexpr ParamDoc kFlagInputs[] = {
    {.name = "folderName", .description = "Folder path to remove.", .kind = ParamKind::Text},
    {.default_value = "s",
     .name = "flag",
     .description = "Recursive flag; only \"s\" is accepted.",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kStatus[] = {
    {.name = "status", .description = "1 on success, 0 when removal fails.", .kind = ParamKind::Number},
};
constexpr ParamDoc kAllOutputs[] = {
    {.name = "status", .description = "1 on success, 0 when removal fails.", .kind = ParamKind::Number},
    {.name = "msg", .description = "Diagnostic message for failures.", .kind = ParamKind::Text},
    {.name = "msgID", .description = "Stable diagnostic identifier string.", .kind = ParamKind::Text},
};
// Two input lists combined with two output lists: with or without the flag, and status alone or
// all three outputs.
constexpr SignatureForm kForms[] = {
    {.form = "status = rmdir(folderName)", .inputs = kFolderInput, .outputs = kStatus},
    {.form = "status = rmdir(folderName, flag)", .inputs = kFlagInputs, .outputs = kStatus},
    {.form = "[status, msg, msgID] = rmdir(folderName)", .inputs = kFolderInput, .outputs = kAllOutputs},
    {.form = "[status, msg, msgID] = rmdir(folderName, flag)", .inputs = kFlagInputs, .outputs = kAllOutputs},
};
// The first four rows must stay in the order of the Row enumerators, which select them. The
// conditions in the later rows are reported by remove_folder as outcomes with their identifiers
// written out there, so a changed identifier must be changed in both places.
constexpr ErrorRow kRows[] = {
    {"MX.RMDIR.NOT_ENOUGH_INPUTS", "No input arguments are provided.", "rmdir: not enough input arguments",
     "Marvex:rmdir:NotEnoughInputs"},
    {"MX.RMDIR.TOO_MANY_INPUTS", "More than two input arguments are provided.", "rmdir: too many input arguments",
     "Marvex:rmdir:TooManyInputs"},
    {"MX.RMDIR.FOLDER_ARG", "Folder argument is not a character vector or string scalar.",
     "rmdir: folder name must be a character vector or string scalar", "Marvex:rmdir:FolderArgType"},
    {"MX.RMDIR.FLAG_ARG", "Flag argument is not the scalar character 's'.",
     "rmdir: flag must be the character 's' supplied as a char vector or string scalar", "Marvex:rmdir:FlagArgType"},
    {"MX.RMDIR.OS_ERROR", "Folder removal fails due to filesystem error.", "rmdir: unable to remove folder",
     "Marvex:rmdir:OSError"},
    {"MX.RMDIR.DIRECTORY_NOT_FOUND", "Target folder does not exist.", "rmdir: directory not found",
     "Marvex:rmdir:DirectoryNotFound"},
    {"MX.RMDIR.NOT_A_DIRECTORY", "Target path exists but is not a directory.", "rmdir: target is not a directory",
     "Marvex:rmdir:NotADirectory"},
    {"MX.RMDIR.DIRECTORY_NOT_EMPTY", "Non-recursive removal is requested on a non-empty directory.",
     "rmdir: directory is not empty", "Marvex:rmdir:DirectoryNotEmpty"},
    {"MX.RMDIR.EMPTY_NAME", "Folder name is empty.", "Folder name must not be empty.",
     "Marvex:rmdir:InvalidFolderName"},
};
// Names the positions of the first four entries of kRows; inserting a row before or among them
// without a matching enumerator would make calls report the wrong error.
enum Row { kNotEnoughInputs, kTooManyInputs, kFolderArg, kFlagArg };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes =
        "Host-only filesystem builtin. GPU-resident path and flag arguments are gathered automatically before "
        "removal.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filesystem side-effects materialise immediately; metadata registered for completeness."};

// A folder argument that is not text, or a failed home expansion, is a RuntimeError. Everything
// after that, from an empty name to a refused removal, becomes an FsOpOutcome, so the caller gets
// a status and a message instead of an error.
qv::Result<FsOpOutcome, RuntimeError> remove_folder(const Value& folder, bool recursive) {
    auto text = value_text(folder);
    if (!text) return qv::fail(kErrors.row(kFolderArg));
    // Trimming decides only whether the name is blank. The untrimmed text is used for the path, so
    // "  " is refused while " a" keeps its leading space.
    if (trim_unicode_space(*text).empty())
        return FsOpOutcome::failure("Folder name must not be empty.", "Marvex:rmdir:InvalidFolderName");
    const Path path = QV_TRY(expand_home(*text, kErrors));
    const std::string shown = common::path_glob::path_text(path);
    // Shared by the check before the removal and the one after it, so both report the same text
    // and identifier.
    auto missing = [&] {
        return FsOpOutcome::failure(fmt::format("Folder \"{}\" does not exist.", shown),
                                    "Marvex:rmdir:DirectoryNotFound");
    };
    auto os_failure = [&](const FsError& e) {
        return FsOpOutcome::failure(fmt::format("Unable to remove folder \"{}\": {}", shown, e.to_string()),
                                    "Marvex:rmdir:OSError");
    };
    // Looking at the target first allows separate answers for a missing path, a path that is not a
    // folder and other filesystem errors.
    auto meta = fs::metadata(path);
    if (!meta) return meta.error().kind() == fs::FsErrorKind::NotFound ? missing() : os_failure(meta.error());
    // Stops before either removal call, so a plain file is left alone even with the recursive
    // flag.
    if (meta->file_type != fs::FsFileType::Dir)
        return FsOpOutcome::failure(fmt::format("Cannot remove \"{}\": target is not a directory.", shown),
                                    "Marvex:rmdir:NotADirectory");
    // Without the flag the plain call is used, and a folder that still has entries is reported
    // below instead of being emptied.
    auto removed = recursive ? fs::remove_dir_all(path) : fs::remove_dir(path);
    if (removed) return FsOpOutcome::success();
    // The folder can disappear between the metadata call and the removal, so this case is tested
    // again.
    if (removed.error().kind() == fs::FsErrorKind::NotFound) return missing();
    // Limited to the plain removal, where leftover content is the expected reason for refusal. The
    // same error during a recursive removal falls through to the general OS failure with the
    // system's text.
    if (!recursive && removed.error().kind() == fs::FsErrorKind::DirectoryNotEmpty)
        return FsOpOutcome::failure(fmt::format("Cannot remove folder \"{}\": directory is not empty.", shown),
                                    "Marvex:rmdir:DirectoryNotEmpty");
    return os_failure(removed.error());
}

BuiltinResult rmdir_builtin(BuiltinArgs args) {
    // Arguments are gathered before anything reads them, so the checks below work on the gathered
    // values.
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.empty()) return qv::fail(kErrors.row(kNotEnoughInputs));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    bool recursive = false;
    if (args.size() == 2) {
        auto flag = value_text(args[1]);
        if (!flag) return qv::fail(kErrors.row(kFlagArg));
        // The flag is trimmed and either case is accepted, so " S " works like "s". Any other text
        // is an error, raised before the filesystem is touched.
        std::string_view f = trim_unicode_space(*flag);
        if (f != "s" && f != "S") return qv::fail(kErrors.row(kFlagArg));
        recursive = true;
    }
    // QV_TRY passes a RuntimeError straight on to the caller; an outcome, success or failure, goes
    // to outcome_outputs to become the builtin's result.
    return outcome_outputs(QV_TRY(remove_folder(args[0], recursive)));
}

// Constructed when the program's static objects are initialised. rmdir_builtin has internal
// linkage, so code elsewhere reaches it through the pointer given here. The signature and the GPU
// and fusion specs are passed by address, which works because they are namespace-scope constants
// that last for the whole program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove folders and return MATLAB-style status, message, and message ID outputs.",
    .category = "io/repl_fs",
    .keywords = "rmdir,remove directory,delete folder,filesystem,status,message,messageid,recursive",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = rmdir_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::rmdir
