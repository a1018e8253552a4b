// savepath: writes the search path into a pathdef.m file; failures to place or write it are
// reported through status, message and identifier.
#include <fmt/format.h>

#include "common/text/utf8.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::savepath {

namespace {

namespace fs = marvex_filesystem;
namespace ps = common::path_search;

// Picks a target file, renders the current search path as pathdef source and writes it there. The
// target comes from the argument, or without one from MARVEX_PATHDEF or the home folder. Misuse of
// the arguments is raised as an error, while trouble with placing or writing the file travels as
// an FsOpOutcome and becomes status, message and identifier. Target resolution therefore returns a
// variant holding either the path or a finished failure, and writing starts only when it holds a
// path.
constexpr std::string_view kName = "savepath";
constexpr std::string_view kCannotResolve = "Marvex:savepath:cannotResolveFile";
constexpr std::string_view kCannotWrite = "Marvex:savepath:cannotWriteFile";

constexpr ParamDoc kFilename[] = {
    {.default_value = "\"pathdef.m\"",
     .name = "filename",
     .description = "Target file or target directory for persisted pathdef output."},
};
constexpr ParamDoc kStatus[] = {
    {.name = "status", .description = "0 on success, 1 on failure.", .kind = ParamKind::Number},
};
constexpr ParamDoc kAll[] = {
    {.name = "status", .description = "0 on success, 1 on failure.", .kind = ParamKind::Number},
    {.name = "message", .description = "Failure message text, or empty on success.", .kind = ParamKind::Text},
    {.name = "message_id", .description = "Failure identifier, or empty on success.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = savepath()", .outputs = kStatus},
    {.form = "status = savepath(filename)", .inputs = kFilename, .outputs = kStatus},
    {.form = "[status, message, message_id] = savepath()", .outputs = kAll},
    {.form = "[status, message, message_id] = savepath(filename)", .inputs = kFilename, .outputs = kAll},
};
constexpr ErrorRow kRows[] = {
    {"MX.SAVEPATH.ARG_TYPE",
     "Filename input is not a character vector, string scalar/array scalar, or tensor of character codes.",
     "savepath: filename must be a character vector or string scalar"},
    {"MX.SAVEPATH.EMPTY_FILENAME", "Explicit filename argument is empty.", "savepath: filename must not be empty"},
    {"MX.SAVEPATH.TOO_MANY_INPUTS", "More than one positional input argument is provided.",
     "savepath: too many input arguments"},
    {"MX.SAVEPATH.CANNOT_WRITE", "Pathdef file could not be written.", "savepath: unable to write file", kCannotWrite},
    {"MX.SAVEPATH.CANNOT_RESOLVE", "Pathdef output path could not be resolved.",
     "savepath: unable to resolve output path", kCannotResolve},
};
// Names only the leading rows of kRows, the ones that are raised. The two rows after them describe
// failures delivered as outputs, so no index is needed. The order must still match the table.
enum Row { kArgType, kEmptyFilename, kTooManyInputs };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Filesystem persistence executes on the host; GPU-resident filenames are gathered before writing "
             "pathdef.m.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filesystem side-effects are not eligible for fusion; metadata registered for completeness."};

// Status 1 marks failure; the matching success value is {0, "", ""} in write_pathdef.
FsOpOutcome failed(std::string message, std::string_view id) { return {1, std::move(message), std::string(id)}; }

// The target of a text: "~" expanded, and pathdef.m inside it when it names a folder.
std::variant<std::string, FsOpOutcome> resolve_target(std::string_view text) {
    // A "~" that cannot be expanded is an outcome with status 1, not a raised error.
    auto expanded = ps::path_search_expand(text, kName);
    if (!expanded) return failed(expanded.error().message, kCannotResolve);
    std::string target = expanded->native();
    // A trailing "/" is enough to mean a folder, even one that does not exist yet: "out/" becomes
    // "out/pathdef.m". Without the slash the disk decides, so "out" is a folder only if one exists
    // and is otherwise the file to write. The slash is looked for in the text as given, not in its
    // expanded form.
    const bool folder = text.ends_with('/') || (!target.empty() && [&] {
                            auto meta = fs::metadata(Path(target));
                            return meta && meta->file_type == fs::FsFileType::Dir;
                        }());
    if (folder) append_component(target, "pathdef.m");
    return target;
}

std::variant<std::string, FsOpOutcome> default_target() {
    // A variable that is unset or not valid UTF-8 is passed over in favour of the home folder.
    if (auto env = fs::environment::env_var("MARVEX_PATHDEF"); env && qv::text::is_valid_utf8(*env)) {
        // A set but blank variable is a failure and does not fall back to the home folder.
        // Trimming serves this test only; the value is resolved untrimmed.
        if (qv::text::trim(*env).empty()) return failed("savepath: MARVEX_PATHDEF is empty", kCannotResolve);
        return resolve_target(*env);
    }
    auto home = ps::home_dir();
    if (!home) return failed("savepath: unable to determine default pathdef location", kCannotResolve);
    // With home /home/u the target is /home/u/.marvex/pathdef.m. The .marvex folder need not
    // exist, since write_pathdef creates missing parents.
    std::string target = *home;
    append_component(target, ".marvex");
    append_component(target, "pathdef.m");
    return target;
}

FsOpOutcome write_pathdef(const std::string& target) {
    // The raw path text is saved, not the trimmed entries. The length 3 in the check below is
    // needed because a view built from the bare literal would stop at the NUL and leave it out of
    // the search.
    const std::string text = ps::search_path_snapshot();
    // All write failures share this wording and identifier, with the target quoted so the user
    // sees where a default led.
    auto unable = [&](std::string_view why) {
        return failed(fmt::format("savepath: unable to write \"{}\": {}", target, why), kCannotWrite);
    };
    // Entries land in comments and a quoted text: a line break would turn them into code.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return unable("search path entries must not contain line breaks or NUL characters");
    const Path path(target);
    // A bare file name such as "mine.m" has an empty parent, for which there is nothing to create.
    if (const Path parent = path.parent_path(); !parent.empty())
        if (auto made = fs::create_dir_all(parent); !made) return unable(made.error().to_string());
    // Reached only after the line break check, so a refused path neither creates a folder nor
    // touches an existing file.
    auto written = fs::write(path, pathdef_text(text));
    if (!written) return unable(written.error().to_string());
    return {0, "", ""};
}

BuiltinResult savepath_builtin(BuiltinArgs args) {
    args = QV_TRY(gather_args(std::move(args), kErrors));
    // Counted first, so two arguments give this error whatever their types.
    if (args.size() > 1) return qv::fail(kErrors.row(kTooManyInputs));
    std::variant<std::string, FsOpOutcome> target;
    if (args.empty()) {
        target = default_target();
    } else {
        auto text = component_text(args[0], true);
        if (!text) return qv::fail(kErrors.row(kArgType));
        // An explicit empty name is an error; only leaving the argument out selects the default
        // target.
        if (text->empty()) return qv::fail(kErrors.row(kEmptyFilename));
        target = resolve_target(*text);
    }
    // A failure to resolve is already a complete outcome and is returned without attempting a
    // write.
    if (auto* failure = std::get_if<FsOpOutcome>(&target)) return outcome_outputs(*failure);
    return outcome_outputs(write_pathdef(std::get<std::string>(target)));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write the current MATLAB search path to pathdef.m with status outputs.",
    .category = "io/repl_fs",
    .keywords = "savepath,pathdef,search path,marvex path,persist path",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = savepath_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::savepath
