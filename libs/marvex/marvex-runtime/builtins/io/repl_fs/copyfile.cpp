// copyfile: copies a file, a folder tree or the matches of a wildcard to a destination and
// reports status, message and identifier; everything is checked and planned before the first copy.
#include <fmt/core.h>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::copyfile {

namespace {

namespace fs = marvex_filesystem;
using common::path_glob::path_text;

constexpr std::string_view kName = "copyfile";

constexpr ParamDoc kTwoInputs[] = {
    {.name = "source", .description = "Source file/folder path or wildcard pattern.", .kind = ParamKind::Text},
    {.name = "destination", .description = "Destination path.", .kind = ParamKind::Text},
};
constexpr ParamDoc kThreeInputs[] = {
    {.name = "source", .description = "Source file/folder path or wildcard pattern.", .kind = ParamKind::Text},
    {.name = "destination", .description = "Destination path.", .kind = ParamKind::Text},
    {.default_value = "\"f\"",
     .name = "flag",
     .description = "Overwrite flag; only \"f\" is accepted.",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kStatus[] = {
    {.name = "status", .description = "1 on success, 0 when copy fails.", .kind = ParamKind::Number},
};
constexpr ParamDoc kAllOutputs[] = {
    {.name = "status", .description = "1 on success, 0 when copy fails.", .kind = ParamKind::Number},
    {.name = "msg", .description = "Diagnostic message for failures.", .kind = ParamKind::Text},
    {.name = "msgID", .description = "Stable diagnostic identifier string.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = copyfile(source, destination)", .inputs = kTwoInputs, .outputs = kStatus},
    {.form = "status = copyfile(source, destination, flag)", .inputs = kThreeInputs, .outputs = kStatus},
    {.form = "[status, msg, msgID] = copyfile(source, destination)", .inputs = kTwoInputs, .outputs = kAllOutputs},
    {.form = "[status, msg, msgID] = copyfile(source, destination, flag)",
     .inputs = kThreeInputs,
     .outputs = kAllOutputs},
};
// The first five rows are raised (TransferRow); the others document status failures.
constexpr ErrorRow kRows[] = {
    {"MX.COPYFILE.NOT_ENOUGH_INPUTS", "Fewer than two input arguments are provided.",
     "copyfile: not enough input arguments", "Marvex:copyfile:NotEnoughInputs"},
    {"MX.COPYFILE.TOO_MANY_INPUTS", "More than three input arguments are provided.",
     "copyfile: too many input arguments", "Marvex:copyfile:TooManyInputs"},
    {"MX.COPYFILE.SOURCE_ARG", "Source argument is not a character vector or string scalar.",
     "copyfile: source must be a character vector or string scalar", "Marvex:copyfile:SourceArgType"},
    {"MX.COPYFILE.DEST_ARG", "Destination argument is not a character vector or string scalar.",
     "copyfile: destination must be a character vector or string scalar", "Marvex:copyfile:DestinationArgType"},
    {"MX.COPYFILE.FLAG_ARG", "Flag argument is not the scalar character 'f'.",
     "copyfile: flag must be the character 'f' supplied as a char vector or string scalar",
     "Marvex:copyfile:FlagArgType"},
    {"MX.COPYFILE.OS_ERROR", "Filesystem copy operation fails.", "copyfile: unable to copy", "Marvex:copyfile:OSError"},
    {"MX.COPYFILE.SOURCE_NOT_FOUND", "Source path or wildcard match does not exist.", "copyfile: source not found",
     "Marvex:copyfile:FileDoesNotExist"},
    {"MX.COPYFILE.DEST_EXISTS", "Destination already exists and overwrite is not requested.",
     "copyfile: destination already exists", "Marvex:copyfile:DestinationExists"},
    {"MX.COPYFILE.DEST_MISSING", "Destination directory is missing for wildcard source copies.",
     "copyfile: destination folder not found", "Marvex:copyfile:DestinationNotFound"},
    {"MX.COPYFILE.DEST_NOT_DIR", "Destination must be a directory for wildcard or directory copy modes.",
     "copyfile: destination is not a directory", "Marvex:copyfile:DestinationNotDirectory"},
    {"MX.COPYFILE.EMPTY_SOURCE", "Source path is empty.", "Source file or folder name must not be empty.",
     "Marvex:copyfile:EmptySource"},
    {"MX.COPYFILE.EMPTY_DEST", "Destination path is empty.", "Destination file or folder name must not be empty.",
     "Marvex:copyfile:EmptyDestination"},
    {"MX.COPYFILE.PATTERN_ERROR", "Source wildcard pattern is invalid.", "copyfile: invalid source pattern",
     "Marvex:copyfile:InvalidPattern"},
    {"MX.COPYFILE.SAME_PATH", "Source and destination resolve to the same path.",
     "copyfile: source and destination are the same", "Marvex:copyfile:SourceEqualsDestination"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// The first text is the prefix that completes the short identifiers passed to the failure helpers,
// so "DestinationExists" is reported as "Marvex:copyfile:DestinationExists". The identifiers used
// below must therefore match the endings in kRows.
constexpr TransferTexts kTexts{"Marvex:copyfile:", "copy", "copying"};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes =
        "Host-only filesystem operation. GPU-resident path and flag arguments are gathered automatically before "
        "performing the copy.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filesystem side effects materialise immediately; metadata is registered for completeness."};

// One pending copy with every decision already taken. Planning fills the entries without touching
// the disk, and execute_copy_plan follows them without repeating the checks.
struct CopyPlanEntry {
    Path source;
    Path target;
    // Chooses between copying a whole tree and copying one file.
    bool source_is_dir = false;
    // Set only when the target existed during planning and the overwrite flag was given. The
    // target is then removed before the copy.
    bool replace_existing = false;
    // Read only when replace_existing is set, to choose between removing a tree and removing one
    // file.
    bool existing_is_dir = false;
};
using Plan = std::vector<CopyPlanEntry>;

FsOpOutcome onto_itself(const Path& s) {
    return transfer_failure(kTexts, "SourceEqualsDestination",
                            fmt::format("Cannot copy \"{}\" onto itself.", path_text(s)));
}
// Used for a target below the source folder, where the tree being copied would also be receiving
// the copy. It is reported under the general "OSError" identifier.
FsOpOutcome descendant() {
    return transfer_failure(kTexts, "OSError", "Cannot copy a folder into one of its descendants.");
}
FsOpOutcome not_a_folder(const Path& d) {
    return transfer_failure(kTexts, "DestinationNotDirectory",
                            fmt::format("Destination \"{}\" must refer to a folder.", path_text(d)));
}
FsOpOutcome already_exists(const Path& t) {
    return transfer_failure(kTexts, "DestinationExists",
                            fmt::format("Cannot copy to \"{}\": destination already exists.", path_text(t)));
}

// A target inside a folder destination: the checks of the copy of `s` to `t`, then its plan entry.
std::optional<FsOpOutcome> plan_into(Plan& plan, const Path& s, bool s_is_dir, const Path& t, bool force) {
    // This comes before the overwrite logic, so the flag can never lead to a plan that removes the
    // source to make room for its own copy.
    if (same_path(s, t)) return onto_itself(s);
    // Needs no existing target: copying "x" to "x/y/z" is refused even though "z" is not there
    // yet.
    if (s_is_dir && is_strict_descendant(s, t)) return descendant();
    auto existing = fs::metadata(t);
    if (!existing) {
        // Only NotFound means that the target is free. Any other error leaves its state unknown,
        // so planning stops instead of assuming there is nothing to replace.
        if (existing.error().kind() != fs::FsErrorKind::NotFound)
            return unable_failure(kTexts, s, t, existing.error().to_string());
        // The two remaining fields keep their false defaults, because nothing has to be removed
        // first.
        plan.push_back({s, t, s_is_dir});
        return std::nullopt;
    }
    if (!force) return already_exists(t);
    const bool existing_is_dir = existing->file_type == fs::FsFileType::Dir;
    // A folder that holds the source is never removed to make room for it.
    if (existing_is_dir && is_strict_descendant(t, s))
        return unable_failure(kTexts, s, t, "Destination folder contains the source");
    // An existing folder is replaced, not merged. Copying folder "x" into "d" with the flag
    // removes an existing "d/x" with all its contents before the new tree is written.
    plan.push_back({s, t, s_is_dir, true, existing_is_dir});
    return std::nullopt;
}

// The destination decides the target. If its lookup fails, the destination path itself is the
// target; if it is a file, only a file may replace it, and only with the flag; if it is a folder,
// the source goes inside under its own name. So "a.txt" copied to folder "x" becomes "x/a.txt". An
// empty result means that the plan is ready.
std::optional<FsOpOutcome> plan_single(Plan& plan, const TransferRequest& r) {
    const Path &s = r.source, &d = r.destination;
    auto sm = fs::metadata(s);
    if (!sm)
        return transfer_failure(kTexts, "FileDoesNotExist", fmt::format("Source \"{}\" does not exist.", path_text(s)));
    const bool s_is_dir = sm->file_type == fs::FsFileType::Dir;
    // Checked before the destination is looked up, so naming the source twice gives this failure
    // and not "destination already exists".
    if (same_path(s, d)) return onto_itself(s);
    auto dm = fs::metadata(d);
    if (!dm) {
        // The folder-into-itself check is needed here as well, because this branch adds its entry
        // without going through plan_into.
        if (s_is_dir && is_strict_descendant(s, d)) return descendant();
        plan.push_back({s, d, s_is_dir});
        return std::nullopt;
    }
    if (dm->file_type != fs::FsFileType::Dir) {
        // A folder never replaces a file, whatever the flag says, so this test precedes the one
        // for the flag.
        if (s_is_dir) return not_a_folder(d);
        if (!r.force) return already_exists(d);
        // The source is a file, the target must be removed first, and that target is not a folder.
        plan.push_back({s, d, false, true, false});
        return std::nullopt;
    }
    // Without a last path component there is no name to give the copy inside the folder.
    auto name = file_name_of(s);
    if (!name) return unable_failure(kTexts, s, d, "Cannot determine source file name");
    return plan_into(plan, s, s_is_dir, d / *name, r.force);
}

// Plans one entry for each match, with the target named after the match inside the destination
// folder. The first failing match ends planning, and since nothing has been copied by then, one
// bad match stops the whole operation.
std::optional<FsOpOutcome> plan_wildcard(Plan& plan, const TransferRequest& r) {
    auto sources = wildcard_sources(r, kTexts);
    // The variant holds either a finished failure or the list of matches; a failure is passed on
    // unchanged.
    if (auto* failed = std::get_if<FsOpOutcome>(&sources)) return *failed;
    for (const Path& m : std::get<std::vector<Path>>(sources)) {
        // A match can disappear between the listing and this lookup, so its metadata is checked
        // again here.
        auto mm = fs::metadata(m);
        if (!mm)
            return transfer_failure(kTexts, "FileDoesNotExist",
                                    fmt::format("Source \"{}\" does not exist.", path_text(m)));
        auto name = file_name_of(m);
        if (!name) return unable_failure(kTexts, m, r.destination, "Cannot determine source name");
        if (auto failed = plan_into(plan, m, mm->file_type == fs::FsFileType::Dir, r.destination / *name, r.force))
            return failed;
    }
    return std::nullopt;
}

// Works through the entries in plan order and stops at the first failure. Copies made by earlier
// entries stay in place; there is no rollback.
FsOpOutcome execute_copy_plan(const Plan& plan) {
    for (const CopyPlanEntry& e : plan) {
        if (e.replace_existing) {
            // The old target goes first, so that files found only in an old folder do not survive
            // among the new ones.
            auto removed = e.existing_is_dir ? fs::remove_dir_all(e.target) : fs::remove_file(e.target);
            // NotFound is accepted because the target is already gone, which is the state the copy
            // needs.
            if (!removed && removed.error().kind() != fs::FsErrorKind::NotFound)
                return unable_failure(kTexts, e.source, e.target, removed.error().to_string());
        }
        auto copied = e.source_is_dir ? copy_folder_tree(e.source, e.target) : copy_one_file(e.source, e.target);
        if (!copied) return unable_failure(kTexts, e.source, e.target, copied.error().to_string());
    }
    return FsOpOutcome::success();
}

// Bad arguments are raised through QV_TRY, while file system problems come back as status, message
// and identifier. A caller can thus test the status instead of catching an error.
BuiltinResult copyfile_builtin(BuiltinArgs args) {
    auto resolved = QV_TRY(resolve_transfer(std::move(args), kErrors, kTexts));
    // An outcome at this point means that the request was already settled while it was being
    // resolved, so there is nothing to plan.
    if (auto* outcome = std::get_if<FsOpOutcome>(&resolved)) return outcome_outputs(*outcome);
    // This refers into `resolved`, which has to stay alive until planning ends.
    const TransferRequest& request = std::get<TransferRequest>(resolved);
    Plan plan;
    auto failed = request.wildcard ? plan_wildcard(plan, request) : plan_single(plan, request);
    // The plan runs only when planning returned no failure, which is what keeps a refused request
    // from changing anything on disk.
    return outcome_outputs(failed ? *failed : execute_copy_plan(plan));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Copy files or folders.",
    .category = "io/repl_fs",
    .keywords = "copyfile,copy file,copy folder,filesystem,status,message,messageid,force,overwrite",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = copyfile_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::copyfile
