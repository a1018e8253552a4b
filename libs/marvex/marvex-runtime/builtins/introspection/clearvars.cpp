// clearvars: removes workspace variables by name, or all but the names after "-except".
#include <unordered_set>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"
#include "marvex/marvex-runtime/builtins/introspection/clear.hpp"

namespace marvex_runtime::builtins::introspection::clearvars {

namespace {

constexpr ParamDoc kNames[] = {{.name = "name_or_option",
                                .description = "Variable names and options such as '-except'.",
                                .kind = ParamKind::Text}};
constexpr ParamDoc kOutputs[] = {{.name = "ans", .description = "Empty 0x0 return value."}};
constexpr SignatureForm kForms[] = {
    {.form = "clearvars()", .outputs = kOutputs},
    {.form = "clearvars(name_or_option, ...)", .inputs = kNames, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.CLEARVARS.DUP_EXCEPT", "The '-except' option appears more than once.", "clearvars: duplicate -except option", {}},
    {"MX.CLEARVARS.UNSUPPORTED_OPTION", "An unknown option beginning with '-' is provided.",
     "clearvars: unsupported option", {}},
    {"MX.CLEARVARS.EXCEPT_REQUIRES_NAMES", "The '-except' option is provided without exclusion names.",
     "clearvars: -except requires at least one variable name", {}},
    {"MX.CLEARVARS.WORKSPACE_UNAVAILABLE", "Workspace snapshot is unavailable while processing '-except'.",
     "clearvars: workspace state unavailable", {}},
    {"MX.CLEARVARS.CHAR_ROWS", "Character-array argument is not a row vector.",
     "clearvars: character array inputs must be a row vector or scalar text value", {}},
    {"MX.CLEARVARS.NAME_ARG_TYPE", "An argument is not a string scalar/array or row character vector.",
     "clearvars: expected variable names as character vectors or string scalars", {}},
};
enum Row { kDupExcept, kUnsupportedOption, kExceptRequiresNames, kWorkspaceUnavailable, kCharRows, kNameArgType };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{"clearvars", kRows};

qv::Result<void, RuntimeError> remove(const std::string& name) {
    auto done = common::workspace_remove(name);
    if (!done) return qv::fail(kErrors.message(std::move(done).error()));
    return qv::Ok{};
}

BuiltinResult clearvars_builtin(BuiltinArgs args) {
    if (args.empty()) {
        auto done = common::workspace_clear();
        if (!done) return qv::fail(kErrors.message(std::move(done).error()));
        return empty_matrix_value();
    }
    const std::vector<std::string> tokens = QV_TRY(workspace_name_tokens(kErrors, {kCharRows, kNameArgType}, args));
    std::vector<std::string> targets;
    std::vector<std::string> exclusions;
    bool except = false;
    for (const std::string& token : tokens) {
        if (token.empty()) continue;
        if (ascii_lower(token) == "-except") {
            if (except) return qv::fail(kErrors.row(kDupExcept));
            except = true;
        } else if (token[0] == '-') {
            return qv::fail(kErrors.message("clearvars: unsupported option '" + token + "'"));
        } else {
            (except ? exclusions : targets).push_back(token);
        }
    }
    if (!except) {
        for (const std::string& t : targets) QV_CHECK(remove(t));
        return empty_matrix_value();
    }
    if (exclusions.empty()) return qv::fail(kErrors.row(kExceptRequiresNames));
    const std::unordered_set<std::string> excluded(exclusions.begin(), exclusions.end());
    if (targets.empty()) {
        auto snapshot = common::workspace_snapshot();
        if (!snapshot) return qv::fail(kErrors.row(kWorkspaceUnavailable));
        for (const auto& [name, value] : *snapshot) targets.push_back(name);
    }
    for (const std::string& t : targets) {
        if (!excluded.contains(t)) QV_CHECK(remove(t));
    }
    return empty_matrix_value();
}

const BuiltinRegistration kRegistration({
    .name = "clearvars",
    .summary = "Clear workspace variables with optional exclusions.",
    .category = "introspection",
    .keywords = "clearvars,workspace,variables,except",
    .param_types = {Type::Any{}},
    .implementation = clearvars_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::clearvars
