// cellfun's arguments: the callback, the name-value options and the cells.

#include "marvex/marvex-runtime/builtins/cells/core/cellfun.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/on_off_text.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::cells::core::cellfun {

namespace {

// Any nonzero number counts as true, so 2 switches uniform mode on just as 1 does. Text must be a
// word that parse_on_off_text accepts.
Checked<bool> uniform_flag(const Value& v) {
    constexpr std::string_view kBad = "cellfun: UniformOutput must be logical true or false";
    if (auto* i = v.get_if<IntValue>()) return i->to_i64() != 0;
    if (auto* d = v.get_if<double>()) return *d != 0;
    if (auto* b = v.get_if<bool>()) return *b;
    std::optional<std::string> text;
    if (auto* s = v.get_if<std::string>()) text = *s;
    // A char array with several rows leaves text unset and reaches the last error, which also
    // shows the value.
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) text = c->row_text(0);
    if (text) {
        if (auto on = common::parse_on_off_text(*text)) return *on;
        return qv::fail(uniform_error(std::string(kBad)));
    }
    return qv::fail(uniform_error(std::string(kBad) + ", got " + v.fmt_debug()));
}

}  // namespace

// Needs at least one argument, because args[0] is read at once. The plan's cells point into args,
// so args must outlive the plan and keep its elements in place.
Checked<Plan> read_arguments(BuiltinArgs& args) {
    Plan plan{QV_TRY(callable_from_value(args[0]))};
    size_t end = args.size();
    // Options are peeled off in pairs from the end. For (f, C, "UniformOutput", false) end goes
    // from 4 to 2 and the loop stops. When a key is repeated, the leftmost pair is read last and
    // wins.
    while (end - 1 > 1) {
        auto name = common::value_as_text(args[end - 2]);
        // A non-text value in the name position ends the options, and what is left counts as cells
        // and extra arguments. Text in that position must be a known key.
        if (!name) break;
        const std::string key = ascii_lower(*name);
        const Value& value = args[end - 1];
        if (key == "uniformoutput")
            plan.uniform = QV_TRY(uniform_flag(value));
        else if (key == "errorhandler")
            plan.handler = QV_TRY(callable_from_value(value));
        else
            return qv::fail(input_error("cellfun: unknown name-value argument '" + key + "'"));
        end -= 2;
    }
    for (size_t i = 1; i < end; ++i) {
        if (auto* c = args[i].get_if<CellArray>()) {
            // Callbacks receive the cells' elements first and the extras after them, so a cell
            // that follows an extra would lose its place.
            if (!plan.extras.empty())
                return qv::fail(input_error("cellfun: cell array inputs must precede extra arguments"));
            plan.cells.push_back(c);
        } else {
            plan.extras.push_back(std::move(args[i]));
        }
    }
    if (plan.cells.empty()) return qv::fail(input_error("cellfun: expected at least one cell array input"));
    for (size_t i = 1; i < plan.cells.size(); ++i) {
        if (plan.cells[i]->shape != plan.cells[0]->shape) {
            return qv::fail(input_error("cellfun: cell array input " + std::to_string(i + 1) +
                                        " does not match the size of the first input"));
        }
    }
    // Extras are brought to the host once here, as they are the same for each element.
    for (Value& x : plan.extras) x = QV_TRY(common::host_value(std::move(x)));
    return plan;
}

}  // namespace marvex_runtime::builtins::cells::core::cellfun
