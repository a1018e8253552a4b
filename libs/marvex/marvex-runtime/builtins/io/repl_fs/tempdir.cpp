// tempdir: the temporary folder, ending with "/".
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::tempdir {

namespace {

// Asks temp_folder() for the temporary folder and returns it as a char row that ends with "/", so
// a file name can be appended directly. Any argument, or an empty answer from temp_folder(), is
// raised as an error instead of giving a result.
constexpr std::string_view kName = "tempdir";

constexpr ParamDoc kFolder[] = {
    {.name = "folder",
     .description = "Absolute path to the system temporary directory with trailing separator.",
     .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {{.form = "folder = tempdir()", .outputs = kFolder}};
constexpr ErrorRow kRows[] = {
    {"MX.TEMPDIR.TOO_MANY_INPUTS", "Any positional input argument is supplied.", "tempdir: too many input arguments"},
    {"MX.TEMPDIR.UNAVAILABLE", "OS temporary directory resolution returns an empty path.",
     "tempdir: unable to determine temporary directory (OS returned empty path)"},
};
// Positions in kRows; keep both in the same order or the wrong message is raised.
enum Row { kTooManyInputs, kUnavailable };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Host-only operation that queries the environment for the temporary folder. No provider hooks are "
             "required.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O builtin that always executes on the host; fusion metadata is present for introspection "
             "completeness."};

// Arguments are refused unseen.
BuiltinResult tempdir_builtin(BuiltinArgs args) {
    // Only the count matters, so unlike setenv the arguments are not gathered first.
    if (!args.empty()) return qv::fail(kErrors.row(kTooManyInputs));
    std::string folder = temp_folder();
    // This has to come before the separator step: back() on an empty string is undefined, and
    // adding "/" to an empty text would name the root folder.
    if (folder.empty()) return qv::fail(kErrors.row(kUnavailable));
    // Added only when absent, so "/tmp" becomes "/tmp/" while "/tmp/" and "/" stay as they are.
    if (folder.back() != '/') folder += '/';
    return Value(make_char_row(folder));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return the system temporary directory path with trailing separator.",
    .category = "io/repl_fs",
    .keywords = "tempdir,temporary folder,temp directory,system temp",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = tempdir_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::tempdir
