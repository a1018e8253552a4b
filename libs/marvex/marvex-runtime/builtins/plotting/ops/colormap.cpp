// colormap: the colormap of the current axes and its surfaces.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::colormap {

namespace {

constexpr std::string_view kName = "colormap";

constexpr ParamDoc kInputs0[] = {
    {.name = "name", .description = "Colormap name.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs0[] = {
    {.name = "ok", .description = "True on successful colormap update.", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "ok = colormap(name)", .inputs = kInputs0, .outputs = kOutputs0},
};
constexpr ErrorRow kRows[] = {
    {"MX.COLORMAP.INVALID_ARGUMENT", "Colormap name is missing, non-string, or unknown.", "colormap: invalid argument", "Marvex:colormap:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// row(0) below picks a row of kRows by position, so a new row placed in front of the first would
// change which error is raised.
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult colormap_builtin(BuiltinArgs args) {
    // The empty test comes first so that args[0] is not read when there is none. A missing name
    // and a non-text one both end as nullopt and give the same error without detail.
    const auto text = args.empty() ? std::nullopt : lowercase_text_arg(args[0]);
    if (!text) return qv::fail(kErrors.row(0));
    const std::string word(trim_unicode_space(*text));
    auto map = parse_colormap_name(word, kName);
    // The parser's own error is replaced by the row with the name added. The name appears trimmed
    // and in lower case, so ' FOO ' is reported as 'foo'.
    if (!map) return qv::fail(kErrors.row(0, "unknown colormap '" + word + "'"));
    // Reached only with a known name, so a failed call does not change the colormap.
    set_current_axes_colormap(*map);
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set the active colormap.",
    .category = "plotting",
    .keywords = "colormap,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = colormap_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::colormap
