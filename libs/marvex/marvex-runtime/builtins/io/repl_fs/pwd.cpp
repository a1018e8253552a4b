// pwd: the current folder as a char row.
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::pwd {

namespace {

// Registers a builtin that takes no arguments and returns the process's current folder as a char
// row. The registration object is built during static initialisation and ties pwd_builtin to its
// signature, error table, GPU spec and fusion spec, held by pointer to constants of static
// lifetime. A call first refuses arguments, then asks current_folder, and either reports the
// operating-system error or converts the path to text.
constexpr std::string_view kName = "pwd";

constexpr ParamDoc kOutputs[] = {
    {.name = "folder", .description = "Current working folder.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {{.form = "folder = pwd()", .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.PWD.TOO_MANY_INPUTS", "One or more positional arguments are provided.", "pwd: too many input arguments"},
    {"MX.PWD.INTERNAL", "Current working directory cannot be resolved.", "pwd: unable to determine current directory"},
};
// Indexes into kRows, so the enumerators must stay in the order of its rows: kInternal is 1, the
// second row.
enum Row { kTooManyInputs, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Host-only operation that queries the process working folder; no GPU provider hooks are required.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O builtins are not eligible for fusion; metadata registered for introspection completeness."};

// Arguments are refused unseen.
BuiltinResult pwd_builtin(BuiltinArgs args) {
    if (!args.empty()) return qv::fail(kErrors.row(kTooManyInputs));
    auto cwd = current_folder();
    // The row's text is fixed, so the message is built here to carry the operating-system error in
    // parentheses. Nothing is cached, so a folder removed between calls shows up as this failure.
    if (!cwd)
        return qv::fail(
            kErrors.row(kInternal, "unable to determine current directory (" + cwd.error().to_string() + ")"));
    return Value(make_char_row(common::path_glob::path_text(*cwd)));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return the absolute path of the current working folder.",
    .category = "io/repl_fs",
    .keywords = "pwd,current directory,working folder,present working directory",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = pwd_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::pwd
