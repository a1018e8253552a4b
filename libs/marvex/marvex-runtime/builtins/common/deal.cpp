// deal: hands its inputs to its outputs.
#include "marvex/marvex-runtime/builtins/common/deal.hpp"

#include <new>
#include <stdexcept>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::common {

// Takes the values by value and resizes that vector in place, so the results that are kept are
// never copied one by one.
Built<Value> make_output_list(uint64_t n, std::vector<Value> values) {
    if (values.size() > n) values.resize(n);
    if (values.size() < n) {
        // The count comes from the caller and may be huge. Growing the vector then throws
        // bad_alloc, or length_error beyond max_size; both become an ordinary failure.
        try {
            values.resize(n, Value(0.0));
        } catch (const std::bad_alloc&) {
            return qv::fail("output list of " + std::to_string(n) + " values is too large for memory");
        } catch (const std::length_error&) {
            return qv::fail("output list of " + std::to_string(n) + " values is too large for memory");
        }
    }
    return Value(OutputList{std::move(values)});
}

namespace deal {

namespace {

constexpr std::string_view kName = "deal";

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

// With two or more outputs requested, deal(1, 2, 3) hands out 1 and 2 for a count of 2. With one
// output, or no known count, it returns a single 1-by-3 cell holding all the inputs.
BuiltinResult deal_builtin(std::vector<Value> args) {
    const OutputCount count = requested_output_count();
    // An absent count compares unequal to 0, so it falls through to the cell case.
    if (count == 0u) return Value(OutputList{});
    if (count && *count >= 2) {
        auto list = make_output_list(*count, std::move(args));
        if (!list) return qv::fail(builtin_error_with_id(kName, "deal: " + list.error()));
        return std::move(list).value();
    }
    // Read before args is moved into the cell.
    const uint64_t n = args.size();
    auto cell = make_gc_cell_value(std::move(args), {1, n});
    if (!cell) return qv::fail(builtin_error_with_id(kName, "deal: " + cell.error()));
    return std::move(cell).value();
}

// Holds a pointer to kSignature, which therefore needs static storage.
const BuiltinRegistration kRegistration(
    {
        .name = kName,
        .summary = "Runtime builtin function",
        .category = "general",
        .param_types = {Type::Any{}},
        .return_type = Type::Any{},
        .implementation = deal_builtin,
        .signature = &kSignature,
    },
    {.name = kName});

}  // namespace

}  // namespace deal

}  // namespace marvex_runtime::builtins::common
