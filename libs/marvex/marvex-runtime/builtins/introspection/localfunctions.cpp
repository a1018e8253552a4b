// localfunctions: handles to the named functions of the running source, in definition order.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/local_functions.hpp"
#include "marvex/marvex-runtime/builtins/introspection/mfilename.hpp"

namespace marvex_runtime::builtins::introspection::localfunctions {

namespace {

constexpr ParamDoc kOutputs[] = {{.name = "handles", .description = "Cell array of visible local function handles."}};
constexpr SignatureForm kForms[] = {{.form = "handles = localfunctions()", .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.LOCALFUNCTIONS.TOO_MANY_INPUTS", "Any input argument is provided.", "localfunctions: too many input arguments",
     "Marvex:TooManyInputs"},
};
enum Row { kTooMany };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{"localfunctions", kRows};

// Filters by source id and keeps the registry's order. The entries are copied, which lets the
// caller move names out of them without touching the registry.
std::vector<common::LocalFunctionEntry> functions_of_source(const common::LocalFunctionRegistry& entries,
                                                            uint64_t source) {
    std::vector<common::LocalFunctionEntry> out;
    for (const auto& e : entries) {
        if (e.source_id == source) out.push_back(e);
    }
    return out;
}

// Leaves out blank names, anonymous functions and names with a dot: "helper" is listed, while
// "@anon1" and "Point.move" are not. Trimming serves this test alone; the handle gets the name as
// registered.
bool is_listed_local_function(const common::LocalFunctionEntry& e) {
    const std::string_view name = trim_unicode_space(e.name);
    return !name.empty() && !name.starts_with("@anon") && !name.starts_with("anonymous#") &&
           name.find('.') == std::string_view::npos;
}

BuiltinResult localfunctions_builtin(BuiltinArgs args) {
    if (!args.empty()) return qv::fail(kErrors.row(kTooMany));
    std::vector<Value> handles;
    std::optional<SourceRecord> source = current_source_snapshot();
    auto registry = common::local_function_registry();
    // Without a running source, a source id or a registry the list stays empty, and the result is
    // a 1-by-0 cell instead of an error.
    if (source && source->id && registry) {
        for (auto& e : functions_of_source(*registry, *source->id)) {
            // The name may be moved because e belongs to the filtered copy, and the filter has
            // already read it by then.
            if (is_listed_local_function(e)) handles.emplace_back(BoundFunctionHandle{std::move(e.name), e.function});
        }
    }
    // The count is taken before the vector is moved into the cell, since the size of a moved-from
    // vector cannot be relied on.
    const uint64_t n = handles.size();
    auto cell = marvex_builtins::make_cell_array_handles_2d(std::move(handles), 1, n);
    // A refusal to build the cell is reported through kErrors with the cell maker's own message.
    if (!cell) return qv::fail(kErrors.message(std::move(cell).error()));
    return Value(std::move(*cell));
}

const BuiltinRegistration kRegistration({
    .name = "localfunctions",
    .summary = "Return handles for named local functions visible in the current source.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = localfunctions_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::localfunctions
