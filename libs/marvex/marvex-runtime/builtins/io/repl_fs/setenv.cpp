// setenv: sets, or with an empty value removes, one environment variable; refusals are reported
// through status and message.
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::setenv {

namespace {

namespace env = marvex_filesystem::environment;

// Turns two arguments into a name and a value, then sets the variable, or removes it when the
// value is empty. Wrong counts or types are raised as errors through kErrors. Once both texts are
// read, update() does the checking and the change, and its optional message decides the outputs:
// no message gives status 0 and an empty text, a message gives status 1. Its checks all come
// before the environment is touched, so a refused name or value changes nothing.
constexpr std::string_view kName = "setenv";

constexpr ParamDoc kInputs[] = {
    {.name = "NAME", .description = "Environment variable name.", .kind = ParamKind::Text},
    {.name = "VALUE", .description = "Environment variable value (empty clears variable).", .kind = ParamKind::Text},
};
constexpr ParamDoc kStatus[] = {
    {.name = "status", .description = "0 on success, 1 on failure.", .kind = ParamKind::Number},
};
constexpr ParamDoc kBoth[] = {
    {.name = "status", .description = "0 on success, 1 on failure.", .kind = ParamKind::Number},
    {.name = "message", .description = "Failure message text, or empty on success.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = setenv(NAME, VALUE)", .inputs = kInputs, .outputs = kStatus},
    {.form = "[status, message] = setenv(NAME, VALUE)", .inputs = kInputs, .outputs = kBoth},
};
constexpr ErrorRow kRows[] = {
    {"MX.SETENV.TOO_FEW_INPUTS", "Fewer than two positional inputs are supplied.", "setenv: not enough input arguments"},
    {"MX.SETENV.TOO_MANY_INPUTS", "More than two positional inputs are supplied.", "setenv: too many input arguments"},
    {"MX.SETENV.NAME_TYPE", "NAME input is not a string scalar, char row, or string-array scalar.",
     "setenv: NAME must be a string scalar or character vector"},
    {"MX.SETENV.VALUE_TYPE", "VALUE input is not a string scalar, char row, or string-array scalar.",
     "setenv: VALUE must be a string scalar or character vector"},
};
// Indexes kRows by position, so both must keep the same order. env_text_arg takes one of these to
// report a bad NAME and a bad VALUE differently.
enum Row { kTooFewInputs, kTooManyInputs, kNameType, kValueType };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes =
        "Host-only environment mutation. GPU-resident arguments are gathered automatically before invoking the OS APIs.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Environment updates terminate fusion; metadata registered for completeness."};

// Char rows lose their trailing blanks; strings are taken as they are.
qv::Result<std::string, RuntimeError> env_text_arg(const Value& v, Row row) {
    // Char values are settled here and do not fall through to value_text. The trimming matters for
    // values: two blanks in a char row become empty and remove the variable, while a string of two
    // blanks sets it to those blanks.
    if (auto* c = v.get_if<CharArray>()) {
        // Exactly one row is required; a matrix of several rows has no single text.
        if (c->rows == 1) return char_row_name(*c, 0);
        return qv::fail(kErrors.row(row));
    }
    auto text = value_text(v);
    if (!text) return qv::fail(kErrors.row(row));
    return std::move(*text);
}

// The failure message, or none when the variable was updated.
std::optional<std::string> update(const std::string& name, const std::string& value) {
    // The first failing check supplies the message, so a name holding both '=' and NUL is reported
    // for the '='.
    if (name.empty()) return "Environment variable name must not be empty.";
    // The environment stores NAME=VALUE entries, so an '=' inside the name would make the split
    // ambiguous.
    if (name.find('=') != std::string::npos) return "Environment variable names must not contain '='.";
    // The system calls take NUL-terminated text and would silently stop at an embedded NUL, acting
    // on a shorter name. The same holds for the value below.
    if (name.find('\0') != std::string::npos) return "Environment variable names must not contain null characters.";
    if (value.find('\0') != std::string::npos) return "Environment variable values must not contain null characters.";
    // An empty value means removal, so this builtin cannot leave a variable set to an empty text.
    auto done = value.empty() ? env::remove_env_var(name) : env::set_env_var(name, value);
    // The system's own message is preferred; the fixed wording keeps the text from ending after
    // the colon when there is none.
    if (!done)
        return "Unable to update environment variable: " +
               (done.error().message.empty() ? std::string("operation failed") : done.error().message);
    return std::nullopt;
}

BuiltinResult setenv_builtin(BuiltinArgs args) {
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.size() < 2) return qv::fail(kErrors.row(kTooFewInputs));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    // NAME is read before VALUE, so when both have a wrong type the error is about NAME.
    const std::string name = QV_TRY(env_text_arg(args[0], kNameType));
    const std::string value = QV_TRY(env_text_arg(args[1], kValueType));
    const auto failure = update(name, value);
    // Both outputs are always built, with an empty message on success; pack_outputs receives the
    // pair whatever happened.
    return pack_outputs({Value(failure ? 1.0 : 0.0), Value(make_char_row(failure.value_or("")))});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set or clear environment variables with status outputs.",
    .category = "io/repl_fs",
    .keywords = "setenv,environment variable,status,message,unset",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = setenv_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::setenv
