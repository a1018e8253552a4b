// clear: removes the named variables from the host's workspace, or all of them ("all" or no name).
#include "marvex/marvex-runtime/builtins/introspection/clear.hpp"

#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"

namespace marvex_runtime::builtins::introspection {

qv::Result<std::vector<std::string>, RuntimeError> workspace_name_tokens(const BuiltinErrors& errors, NameTokenRows rows,
                                                                         std::span<const Value> args) {
    std::vector<std::string> names;
    for (const Value& v : args) {
        if (auto* s = v.get_if<std::string>()) {
            names.emplace_back(trim_unicode_space(*s));
        } else if (auto* sa = v.get_if<StringArray>()) {
            for (const std::string& e : sa->data) names.emplace_back(trim_unicode_space(e));
        } else if (auto* c = v.get_if<CharArray>()) {
            if (c->rows > 1) return qv::fail(errors.row(rows.char_rows));
            names.emplace_back(trim_unicode_space(c->rows == 1 ? c->row_text(0) : std::string()));
        } else {
            return qv::fail(errors.row(rows.name_arg_type));
        }
    }
    return names;
}

namespace clear {

namespace {

constexpr ParamDoc kNames[] = {
    {.name = "name", .description = "Variable names to clear. 'all' clears entire workspace.", .kind = ParamKind::Text}};
constexpr ParamDoc kOutputs[] = {{.name = "ans", .description = "Empty 0x0 return value."}};
constexpr SignatureForm kForms[] = {
    {.form = "clear()", .outputs = kOutputs},
    {.form = "clear(name, ...)", .inputs = kNames, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.CLEAR.CHAR_ROWS", "Character-array argument is not a row vector.",
     "clear: character array inputs must be a row vector or scalar text value", {}},
    {"MX.CLEAR.NAME_ARG_TYPE", "A target argument is not a string scalar/array or row character vector.",
     "clear: expected variable names as character vectors or string scalars", {}},
};
enum Row { kCharRows, kNameArgType };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{"clear", kRows};

BuiltinResult clear_builtin(BuiltinArgs args) {
    const std::vector<std::string> names = QV_TRY(workspace_name_tokens(kErrors, {kCharRows, kNameArgType}, args));
    const bool everything =
        names.empty() || std::any_of(names.begin(), names.end(), [](const std::string& n) { return ascii_lower(n) == "all"; });
    if (everything) {
        auto done = common::workspace_clear();
        if (!done) return qv::fail(kErrors.message(std::move(done).error()));
        return empty_matrix_value();
    }
    for (const std::string& name : names) {
        auto done = common::workspace_remove(name);
        if (!done) return qv::fail(kErrors.message(std::move(done).error()));
    }
    return empty_matrix_value();
}

const BuiltinRegistration kRegistration({
    .name = "clear",
    .summary = "Clear variables from the active workspace.",
    .category = "introspection",
    .keywords = "clear,workspace,variables",
    .param_types = {Type::Any{}},
    .implementation = clear_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace clear

}  // namespace marvex_runtime::builtins::introspection
