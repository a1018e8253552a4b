// mkdir: creates a folder with its missing parents and reports status, message and identifier.
#include <fmt/core.h>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::mkdir {

namespace {

namespace fs = marvex_filesystem;
using common::path_glob::path_text;

constexpr std::string_view kName = "mkdir";

constexpr ParamDoc kFolderInput[] = {
    {.name = "folderName", .description = "Folder path to create.", .kind = ParamKind::Text},
};
constexpr ParamDoc kParentInputs[] = {
    {.name = "parentFolder", .description = "Parent folder path.", .kind = ParamKind::Text},
    {.name = "folderName", .description = "Child folder path under parentFolder.", .kind = ParamKind::Text},
};
constexpr ParamDoc kStatus[] = {
    {.name = "status", .description = "1 on success, 0 when creation fails.", .kind = ParamKind::Number},
};
constexpr ParamDoc kAllOutputs[] = {
    {.name = "status", .description = "1 on success, 0 when creation fails.", .kind = ParamKind::Number},
    {.name = "msg", .description = "Diagnostic message for failures.", .kind = ParamKind::Text},
    {.name = "msgID", .description = "Stable diagnostic identifier string.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = mkdir(folderName)", .inputs = kFolderInput, .outputs = kStatus},
    {.form = "status = mkdir(parentFolder, folderName)", .inputs = kParentInputs, .outputs = kStatus},
    {.form = "[status, msg, msgID] = mkdir(folderName)", .inputs = kFolderInput, .outputs = kAllOutputs},
    {.form = "[status, msg, msgID] = mkdir(parentFolder, folderName)", .inputs = kParentInputs, .outputs = kAllOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.MKDIR.NOT_ENOUGH_INPUTS", "No input arguments are provided.", "mkdir: not enough input arguments",
     "Marvex:mkdir:NotEnoughInputs"},
    {"MX.MKDIR.TOO_MANY_INPUTS", "More than two input arguments are provided.", "mkdir: too many input arguments",
     "Marvex:mkdir:TooManyInputs"},
    {"MX.MKDIR.FOLDER_ARG", "Folder argument is not a character vector or string scalar.",
     "mkdir: folder name must be a character vector or string scalar", "Marvex:mkdir:FolderArgType"},
    {"MX.MKDIR.PARENT_ARG", "Parent argument is not a character vector or string scalar.",
     "mkdir: parent folder must be a character vector or string scalar", "Marvex:mkdir:ParentArgType"},
    {"MX.MKDIR.OS_ERROR", "Directory creation fails due to filesystem error.", "mkdir: unable to create folder",
     "Marvex:mkdir:OSError"},
    {"MX.MKDIR.DIRECTORY_EXISTS", "Target directory already exists.", "Directory already exists.",
     "Marvex:mkdir:DirectoryExists"},
    {"MX.MKDIR.INVALID_PARENT", "Parent folder does not exist.", "mkdir: parent folder does not exist",
     "Marvex:mkdir:ParentDirectoryDoesNotExist"},
    {"MX.MKDIR.NOT_A_DIRECTORY", "Parent or target path exists as a non-directory entry.",
     "mkdir: target path is not a directory", "Marvex:mkdir:ParentIsNotDirectory"},
    {"MX.MKDIR.EMPTY_NAME", "Folder name is empty.", "Folder name must not be empty.",
     "Marvex:mkdir:InvalidFolderName"},
};
enum Row { kNotEnoughInputs, kTooManyInputs, kFolderArg, kParentArg };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes =
        "Host-only filesystem builtin. GPU-resident path arguments are gathered automatically before directory "
        "creation.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filesystem side-effects terminate fusion; metadata registered for completeness."};

FsOpOutcome create_folder(const Path& path) {
    const std::string text = path_text(path);
    if (auto meta = fs::metadata(path)) {
        if (meta->file_type == fs::FsFileType::Dir)
            return {1, "Directory already exists.", "Marvex:mkdir:DirectoryExists"};
        return FsOpOutcome::failure(
            fmt::format("Cannot create folder \"{}\". A file or non-directory item with the same name already exists.",
                        text),
            "Marvex:mkdir:ParentIsNotDirectory");
    }
    auto created = fs::create_dir_all(path);
    if (!created)
        return FsOpOutcome::failure(
            fmt::format("Unable to create folder \"{}\": {}", text, created.error().to_string()),
            "Marvex:mkdir:OSError");
    return FsOpOutcome::success();
}

qv::Result<FsOpOutcome, RuntimeError> mkdir_outcome(std::span<const Value> args) {
    std::optional<std::string> parent;
    if (args.size() == 2) {
        parent = value_text(args[0]);
        if (!parent) return qv::fail(kErrors.row(kParentArg));
    }
    auto folder = value_text(args.back());
    if (!folder) return qv::fail(kErrors.row(kFolderArg));
    if (folder->empty())
        return FsOpOutcome::failure("Folder name must not be empty.", "Marvex:mkdir:InvalidFolderName");
    if (!parent || parent->empty()) return create_folder(QV_TRY(expand_home(*folder, kErrors)));
    const Path parent_path = QV_TRY(expand_home(*parent, kErrors));
    const Path folder_path = QV_TRY(expand_home(*folder, kErrors));
    if (folder_path.is_absolute()) return create_folder(folder_path);
    auto meta = fs::metadata(parent_path);
    if (!meta)
        return FsOpOutcome::failure(fmt::format("Parent folder \"{}\" does not exist.", path_text(parent_path)),
                                    "Marvex:mkdir:ParentDirectoryDoesNotExist");
    if (meta->file_type != fs::FsFileType::Dir)
        return FsOpOutcome::failure(fmt::format("Parent folder \"{}\" is not a directory.", path_text(parent_path)),
                                    "Marvex:mkdir:ParentIsNotDirectory");
    return create_folder(parent_path / folder_path);
}

BuiltinResult mkdir_builtin(BuiltinArgs args) {
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.empty()) return qv::fail(kErrors.row(kNotEnoughInputs));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    return outcome_outputs(QV_TRY(mkdir_outcome(args)));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create folders with MATLAB-compatible status, message, and message ID outputs.",
    .category = "io/repl_fs",
    .keywords = "mkdir,create directory,folder,filesystem,status,message,messageid",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = mkdir_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::mkdir
