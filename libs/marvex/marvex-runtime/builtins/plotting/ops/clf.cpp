// clf: resets figures to their new state.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/figure_handles.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::clf {

namespace {

constexpr std::string_view kName = "clf";

constexpr ParamDoc kOutputs0[] = {
    {.name = "result", .description = "Cleared handle for single-target calls or count for multi/all clears.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "targets", .description = "Figure handle(s) or mode tokens ('all', 'reset').", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "result", .description = "Cleared handle for single-target calls or count for multi/all clears.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "result = clf()", .outputs = kOutputs0},
    {.form = "result = clf(targets...)", .inputs = kInputs1, .outputs = kOutputs1},
};
constexpr ErrorRow kRows[] = {
    {"MX.CLF.INVALID_ARGUMENT", "One or more clear targets are invalid.", "clf: invalid argument", "Marvex:clf:InvalidArgument"},
    {"MX.CLF.INTERNAL", "Internal figure clear operation fails.", "clf: internal operation failed", "Marvex:clf:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// Reads all arguments before it clears anything, so a bad handle in last place fails the call
// while the figures named before it are still untouched.
BuiltinResult clf_builtin(BuiltinArgs args) {
    std::vector<FigureHandle> targets;
    bool all = false;
    for (const Value& v : args) {
        if (auto text = trimmed_text_arg(v)) {
            const std::string word = ascii_lower(*text);
            // Adds no target, so clf('reset') ends in the same branch as clf().
            if (word.empty() || word == "reset") continue;
            if (word == "all") {
                // The loop goes on after 'all', so a bad argument behind it still fails the call.
                all = true;
                continue;
            }
            targets.push_back(QV_TRY(parse_figure_handle_text(word, kName)));
        } else {
            const auto handles = QV_TRY(parse_figure_handles(v, kName));
            targets.insert(targets.end(), handles.begin(), handles.end());
        }
    }
    if (all) {
        // A figure closed meanwhile is skipped.
        const auto open = all_figure_handles();
        // Figures named beside 'all' need no step of their own. The result counts the figures
        // listed as open, including one that was skipped.
        for (FigureHandle h : open) (void)clear_figure(h);
        return Value(static_cast<double>(open.size()));
    }
    if (targets.empty()) return Value(static_cast<double>(QV_TRY(clf_figure(std::nullopt))));
    // unique drops only neighbouring equals, so the sort must come first. clf(3, 1, 3) becomes 1,
    // 3 and returns the count 2, while clf(3, 3) becomes the single target 3 and returns the
    // handle 3.
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    // Unlike the 'all' branch, a failure here ends the call, and figures cleared earlier in the
    // loop stay cleared.
    for (FigureHandle h : targets) QV_CHECK(clf_figure(h));
    // The number alone does not tell a handle from a count: clf(2) and clf(1, 3) both return 2.
    return Value(static_cast<double>(targets.size() == 1 ? targets[0] : targets.size()));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Clear figure contents.",
    .category = "plotting",
    .keywords = "clf,clear figure,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = clf_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::clf
