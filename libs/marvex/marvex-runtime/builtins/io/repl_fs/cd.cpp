// cd: returns the current folder, or changes it and returns the folder that was current before.
#include <unistd.h>

#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::cd {

namespace {

constexpr std::string_view kName = "cd";

constexpr ParamDoc kFolderInput[] = {
    {.name = "folder", .description = "Target folder path.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "folder", .description = "Previous working folder before any directory change.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "folder = cd()", .outputs = kOutputs},
    {.form = "folder = cd(folder)", .inputs = kFolderInput, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.CD.TOO_MANY_INPUTS", "More than one positional argument is provided.", "cd: too many input arguments"},
    {"MX.CD.INVALID_INPUT", "Folder argument is not a character vector or string scalar.",
     "cd: folder name must be a character vector or string scalar"},
    {"MX.CD.EMPTY_FOLDER", "Folder argument resolves to an empty string.", "cd: folder name must not be empty"},
    {"MX.CD.CHANGE_FAILED", "Target directory cannot be entered.", "cd: unable to change directory"},
    {"MX.CD.INTERNAL", "Current working directory cannot be resolved.", "cd: unable to determine current directory"},
};
// The values index kRows by position, so the enum and the table must keep the same order.
// kEmptyFolder is 2, for example, and picks the third row, "MX.CD.EMPTY_FOLDER".
enum Row { kTooManyInputs, kInvalidInput, kEmptyFolder, kChangeFailed, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes =
        "Host-only operation that updates the process working folder; GPU inputs are gathered before path "
        "resolution.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O builtins are not eligible for fusion; metadata is registered for completeness."};

// Puts the OS error text in parentheses and raises it under the kInternal row. cd_builtin calls it
// for a plain query, before a change and again after it.
qv::Result<Path, RuntimeError> read_current() {
    auto cwd = current_folder();
    if (!cwd)
        return qv::fail(
            kErrors.row(kInternal, "unable to determine current directory (" + cwd.error().to_string() + ")"));
    return std::move(cwd).value();
}

BuiltinResult cd_builtin(BuiltinArgs args) {
    // Gathering comes first because the checks below read the argument values on the host.
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.empty()) return Value(make_char_row(common::path_glob::path_text(QV_TRY(read_current()))));
    if (args.size() > 1) return qv::fail(kErrors.row(kTooManyInputs));
    // Text that is present but empty passes this check and gets its own error on the next step, so
    // a number and "" fail with different messages.
    auto text = value_text(args[0]);
    if (!text) return qv::fail(kErrors.row(kInvalidInput));
    if (text->empty()) return qv::fail(kErrors.row(kEmptyFolder));
    const Path target = QV_TRY(expand_home(*text, kErrors));
    // The old folder has to be read before chdir, since it is the return value and cannot be
    // queried afterwards. If reading it fails, the process has not moved yet.
    const Path previous = QV_TRY(read_current());
    if (::chdir(target.c_str()) != 0) {
        // The OS error is taken before the message is built, because later calls may overwrite it.
        const std::string os = FsError::last_os_error().to_string();
        // The message quotes the folder as the caller wrote it, not the expanded path: "~/missing"
        // stays "~/missing".
        return qv::fail(kErrors.row(kChangeFailed, "unable to change directory to '" + *text + "' (" + os + ")"));
    }
    // Only the failure of this call matters, its path is dropped. It confirms that the new folder
    // can be resolved before the change is reported as done.
    QV_CHECK(read_current());
    return Value(make_char_row(common::path_glob::path_text(previous)));
}

// Registration happens while this namespace-scope object is constructed. It holds addresses of the
// constants above, which work because they have static storage duration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Change or query the current working folder.",
    .category = "io/repl_fs",
    .keywords = "cd,change directory,current folder,working directory,pwd",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = cd_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::cd
