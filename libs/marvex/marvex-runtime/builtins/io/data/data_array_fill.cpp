// DataArray.fill: every element of an array set to one number.
#include "marvex/marvex-runtime/builtins/io/data/array_values.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/data/array_io.hpp"

namespace marvex_runtime::builtins::io::data::data_array_fill {

namespace {

// The repeating options entry lets trailing name/value arguments through. The implementation reads
// only args[0] and args[1], so they have no effect on the result.
constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "DataArray receiver object.", .kind = ParamKind::Any},
    {.name = "value", .description = "Fill value.", .kind = ParamKind::Any},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = DataArray.fill(arr, value, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Builds a full payload in memory, stores it, then commits the manifest. Failures before the
// commit step return without calling it. The array is looked up before the value is checked, so a
// missing array is reported even when the value is bad too.
BuiltinResult data_array_fill_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    auto handle = resolve_data_array_handle(args[0], "DataArray.fill");
    if (!handle) return qv::fail(std::move(handle.error()));
    const auto& [dataset, name] = *handle;
    auto manifest = marvex_runtime::data::dataset_manifest_read(dataset);
    if (!manifest) return qv::fail(data_error(manifest.error().message));
    // The entry points into *manifest, so it must not be used once that object is gone or the
    // array is removed from it.
    const auto* entry = marvex_runtime::data::find_array_entry(*manifest, name);
    if (!entry) return qv::fail(data_error("DataArray.fill: array '" + name + "' not found"));
    double number = 0;
    if (const auto* i = args[1].get_if<IntValue>()) {
        // Each integer width is converted to double, so magnitudes above 2^53 can round:
        // 9007199254740993 becomes 9007199254740992.
        std::visit([&](auto x) { number = static_cast<double>(x); }, i->variant());
    } else if (const auto* d = args[1].get_if<double>()) {
        number = *d;
    } else {
        // Logicals and tensors end here, even a 1x1 tensor.
        return qv::fail(data_error("expected numeric scalar"));
    }
    marvex_runtime::data::DataArrayPayload payload{entry->dtype, entry->shape, {}};
    const std::uint64_t count = marvex_runtime::data::element_count(entry->shape);
    // The limit is tested before assign, which allocates count doubles at once.
    if (count > kMaxBuiltElements) return qv::fail(data_error("DataArray.fill: array is too large"));
    payload.values.v.assign(count, number);
    const std::uint64_t generation = marvex_runtime::data::next_generation(*manifest);
    // The payload is stored before the manifest is committed, so a failed store returns with the
    // commit not attempted.
    if (auto st = store_array_payload(*manifest, dataset, name, payload, generation); !st)
        return qv::fail(std::move(st.error()));
    if (auto st = commit_manifest_change(*manifest, dataset, {&name, 1}); !st) return qv::fail(std::move(st.error()));
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = "DataArray.fill",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = data_array_fill_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_array_fill
