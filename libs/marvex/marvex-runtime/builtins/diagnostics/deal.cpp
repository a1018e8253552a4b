// deal: hands its inputs to its outputs.
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::diagnostics::deal {

namespace {

constexpr std::string_view kName = "deal";
// Built without rows, matching the empty error list in kSignature: failures carry the text
// returned by the helper that failed.
constexpr BuiltinErrors kErrors{kName};

constexpr ParamDoc kInputs[] = {
    {.name = "varargin", .description = "Input values to distribute.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "varargout", .description = "Distributed output values.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "[varargout] = deal(varargin)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = {}, .multi_output = true};

BuiltinResult deal_builtin(BuiltinArgs args) {
    const OutputCount count = requested_output_count();
    // An unknown count does not equal 0, so it passes this test and the next one and ends in the
    // cell branch, as a count of 1 does.
    if (count == 0u) return Value(OutputList{});
    if (count && *count >= 2) {
        // The count goes along with the values, so make_output_list can judge whether they match.
        auto list = common::make_output_list(*count, std::move(args));
        if (!list) return qv::fail(kErrors.message("deal: " + list.error()));
        return std::move(list).value();
    }
    // Must be read before args is moved on the next line. Three inputs give a 1-by-3 cell.
    const uint64_t n = args.size();
    auto cell = make_gc_cell_value(std::move(args), {1, n});
    if (!cell) return qv::fail(kErrors.message("deal: " + cell.error()));
    return std::move(cell).value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}},
    .implementation = deal_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::diagnostics::deal
