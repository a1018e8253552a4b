// movefile: moves or renames a file, a folder or the matches of a wildcard, one rename each, and
// reports status, message and identifier; between devices a move copies and then deletes.
#include <fmt/core.h>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::movefile {

namespace {

namespace fs = marvex_filesystem;
using common::path_glob::path_text;

constexpr std::string_view kName = "movefile";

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
    {.name = "status", .description = "1 on success, 0 when move fails.", .kind = ParamKind::Number},
};
constexpr ParamDoc kAllOutputs[] = {
    {.name = "status", .description = "1 on success, 0 when move fails.", .kind = ParamKind::Number},
    {.name = "msg", .description = "Diagnostic message for failures.", .kind = ParamKind::Text},
    {.name = "msgID", .description = "Stable diagnostic identifier string.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = movefile(source, destination)", .inputs = kTwoInputs, .outputs = kStatus},
    {.form = "status = movefile(source, destination, flag)", .inputs = kThreeInputs, .outputs = kStatus},
    {.form = "[status, msg, msgID] = movefile(source, destination)", .inputs = kTwoInputs, .outputs = kAllOutputs},
    {.form = "[status, msg, msgID] = movefile(source, destination, flag)",
     .inputs = kThreeInputs,
     .outputs = kAllOutputs},
};
// The first five rows are raised (TransferRow); the others document status failures.
constexpr ErrorRow kRows[] = {
    {"MX.MOVEFILE.NOT_ENOUGH_INPUTS", "Fewer than two input arguments are provided.",
     "movefile: not enough input arguments", "Marvex:movefile:NotEnoughInputs"},
    {"MX.MOVEFILE.TOO_MANY_INPUTS", "More than three input arguments are provided.",
     "movefile: too many input arguments", "Marvex:movefile:TooManyInputs"},
    {"MX.MOVEFILE.SOURCE_ARG", "Source argument is not a character vector or string scalar.",
     "movefile: source must be a character vector or string scalar", "Marvex:movefile:SourceArgType"},
    {"MX.MOVEFILE.DEST_ARG", "Destination argument is not a character vector or string scalar.",
     "movefile: destination must be a character vector or string scalar", "Marvex:movefile:DestinationArgType"},
    {"MX.MOVEFILE.FLAG_ARG", "Flag argument is not the scalar character 'f'.",
     "movefile: flag must be the character 'f' supplied as a char vector or string scalar",
     "Marvex:movefile:FlagArgType"},
    {"MX.MOVEFILE.OS_ERROR", "Filesystem move operation fails.", "movefile: unable to move", "Marvex:movefile:OSError"},
    {"MX.MOVEFILE.SOURCE_NOT_FOUND", "Source path or wildcard match does not exist.", "movefile: source not found",
     "Marvex:movefile:FileDoesNotExist"},
    {"MX.MOVEFILE.DEST_EXISTS", "Destination already exists and overwrite is not requested.",
     "movefile: destination already exists", "Marvex:movefile:DestinationExists"},
    {"MX.MOVEFILE.DEST_MISSING", "Destination directory is missing for wildcard source moves.",
     "movefile: destination folder not found", "Marvex:movefile:DestinationNotFound"},
    {"MX.MOVEFILE.DEST_NOT_DIR", "Destination must be a directory for wildcard move mode.",
     "movefile: destination is not a directory", "Marvex:movefile:DestinationNotDirectory"},
    {"MX.MOVEFILE.EMPTY_SOURCE", "Source path is empty.", "Source file or folder name must not be empty.",
     "Marvex:movefile:EmptySource"},
    {"MX.MOVEFILE.EMPTY_DEST", "Destination path is empty.", "Destination file or folder name must not be empty.",
     "Marvex:movefile:EmptyDestination"},
    {"MX.MOVEFILE.PATTERN_ERROR", "Source wildcard pattern is invalid.", "movefile: invalid source pattern",
     "Marvex:movefile:InvalidPattern"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr TransferTexts kTexts{"Marvex:movefile:", "move", "moving"};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes =
        "Host-only filesystem builtin. GPU-resident path and flag arguments are gathered automatically before "
        "moving files.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filesystem side-effects materialise immediately; metadata registered for completeness."};

struct MovePlanEntry {
    Path source;
    Path target;
    bool replace_existing = false;
    bool existing_is_dir = false;
};
using Plan = std::vector<MovePlanEntry>;

FsOpOutcome already_exists(const Path& t) {
    return transfer_failure(kTexts, "DestinationExists",
                            fmt::format("Cannot move to \"{}\": destination already exists.", path_text(t)));
}

// An existing target replaced by force: never the source itself written differently, never a
// folder that holds the source.
std::optional<FsOpOutcome> plan_replace(Plan& plan, const Path& s, const Path& t, bool existing_is_dir) {
    if (same_path(s, t)) return std::nullopt;
    if (existing_is_dir && is_strict_descendant(t, s))
        return unable_failure(kTexts, s, t, "Destination folder contains the source");
    plan.push_back({s, t, true, existing_is_dir});
    return std::nullopt;
}

// The move of `s` to `t` inside a folder destination.
std::optional<FsOpOutcome> plan_into(Plan& plan, const Path& s, const Path& t, bool force) {
    if (same_components(s, t)) return std::nullopt;
    auto existing = fs::metadata(t);
    if (!existing) {
        if (existing.error().kind() != fs::FsErrorKind::NotFound)
            return unable_failure(kTexts, s, t, existing.error().to_string());
        plan.push_back({s, t});
        return std::nullopt;
    }
    if (!force) return already_exists(t);
    return plan_replace(plan, s, t, existing->file_type == fs::FsFileType::Dir);
}

std::optional<FsOpOutcome> plan_single(Plan& plan, const TransferRequest& r) {
    const Path &s = r.source, &d = r.destination;
    if (!fs::metadata(s))
        return transfer_failure(kTexts, "FileDoesNotExist", fmt::format("Source \"{}\" does not exist.", path_text(s)));
    if (same_components(s, d)) return std::nullopt;
    auto dm = fs::metadata(d);
    if (!dm) {
        plan.push_back({s, d});
        return std::nullopt;
    }
    if (dm->file_type != fs::FsFileType::Dir) {
        if (!r.force) return already_exists(d);
        return plan_replace(plan, s, d, false);
    }
    auto name = file_name_of(s);
    if (!name) return unable_failure(kTexts, s, d, "Cannot determine source file name");
    return plan_into(plan, s, d / *name, r.force);
}

std::optional<FsOpOutcome> plan_wildcard(Plan& plan, const TransferRequest& r) {
    auto sources = wildcard_sources(r, kTexts);
    if (auto* failed = std::get_if<FsOpOutcome>(&sources)) return *failed;
    for (const Path& m : std::get<std::vector<Path>>(sources)) {
        if (!fs::metadata(m))
            return transfer_failure(kTexts, "FileDoesNotExist",
                                    fmt::format("Source \"{}\" does not exist.", path_text(m)));
        auto name = file_name_of(m);
        if (!name) return unable_failure(kTexts, m, r.destination, "Cannot determine source name");
        if (auto failed = plan_into(plan, m, r.destination / *name, r.force)) return failed;
    }
    return std::nullopt;
}

// Between devices the entry is copied, then the source removed; a failed copy removes what it
// wrote and leaves the source as it was.
fs::FsStatus move_across_devices(const MovePlanEntry& e, const FsError& rename_error) {
    auto kind = fs::symlink_metadata(e.source);
    if (!kind || kind->file_type == fs::FsFileType::Symlink) return qv::fail(rename_error);
    const bool folder = kind->file_type == fs::FsFileType::Dir;
    auto copied = folder ? copy_folder_tree(e.source, e.target) : copy_one_file(e.source, e.target);
    if (!copied) {
        (void)(folder ? fs::remove_dir_all(e.target) : fs::remove_file(e.target));
        return copied;
    }
    return folder ? fs::remove_dir_all(e.source) : fs::remove_file(e.source);
}

FsOpOutcome execute_move_plan(const Plan& plan) {
    for (const MovePlanEntry& e : plan) {
        if (e.replace_existing) {
            auto removed = e.existing_is_dir ? fs::remove_dir_all(e.target) : fs::remove_file(e.target);
            if (!removed && removed.error().kind() != fs::FsErrorKind::NotFound)
                return unable_failure(kTexts, e.source, e.target, removed.error().to_string());
        }
        auto moved = fs::filesystem_provider()->rename(e.source, e.target);
        if (!moved && moved.error().kind() == fs::FsErrorKind::CrossesDevices)
            moved = move_across_devices(e, moved.error());
        if (!moved) return unable_failure(kTexts, e.source, e.target, moved.error().to_string());
    }
    return FsOpOutcome::success();
}

BuiltinResult movefile_builtin(BuiltinArgs args) {
    auto resolved = QV_TRY(resolve_transfer(std::move(args), kErrors, kTexts));
    if (auto* outcome = std::get_if<FsOpOutcome>(&resolved)) return outcome_outputs(*outcome);
    const TransferRequest& request = std::get<TransferRequest>(resolved);
    Plan plan;
    auto failed = request.wildcard ? plan_wildcard(plan, request) : plan_single(plan, request);
    return outcome_outputs(failed ? *failed : execute_move_plan(plan));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Move or rename files and folders.",
    .category = "io/repl_fs",
    .keywords = "movefile,rename,move file,filesystem,status,message,messageid,force,overwrite",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = movefile_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::movefile
