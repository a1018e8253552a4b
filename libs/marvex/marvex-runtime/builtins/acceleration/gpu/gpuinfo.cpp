// gpuInfo: a one-line summary of the active acceleration device, or "GPU[no provider]"; also the
// device-information struct and the summary formatter that gpuDevice shares.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/display.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/acceleration/gpu/device_info.hpp"

namespace marvex_runtime::builtins::acceleration::gpu {

// Looked up by GpuDeviceRow values, so the order of the rows must match those enumerators; moving
// a row would silently attach the wrong message to an error.
const ErrorRow kGpuDeviceRows[6] = {
    {"MX.GPU_DEVICE.NO_PROVIDER", "No acceleration provider is registered.",
     "gpuDevice: no acceleration provider registered", "Marvex:gpuDevice:NoProvider"},
    {"MX.GPU_DEVICE.TOO_MANY_INPUTS", "More than one input argument was supplied.",
     "gpuDevice: too many input arguments", "Marvex:gpuDevice:TooManyInputs"},
    {"MX.GPU_DEVICE.UNSUPPORTED_ARGUMENT", "Argument does not map to a valid device selector/reset operation.",
     "gpuDevice: unsupported input argument", "Marvex:gpuDevice:UnsupportedArgument"},
    {"MX.GPU_DEVICE.RESET_NOT_SUPPORTED", "Reset was requested but active provider does not support reset.",
     "gpuDevice: reset is not supported by the active provider", "Marvex:gpuDevice:ResetNotSupported"},
    {"MX.GPU_DEVICE.INVALID_INDEX", "Device index is not a positive integer scalar.",
     "gpuDevice: device index must be a positive integer", "Marvex:gpuDevice:InvalidIndex"},
    {"MX.GPU_DEVICE.DEVICE_NOT_AVAILABLE",
     "Requested device index does not match the currently active provider index.",
     "gpuDevice: requested device index is not available", "Marvex:gpuDevice:DeviceNotAvailable"},
};

// Only the row's message and identifier reach the error. It is raised under the name gpuDevice
// even when gpuInfo made the query.
RuntimeError gpu_device_error(const ErrorRow& row) { return BuiltinErrors("gpuDevice").message(std::string(row.message), row.identifier); }

// Queries the provider afresh on each call and keeps no cache. The sole failure is the missing
// provider, which gpuDevice passes on and gpuInfo turns into text.
qv::Result<StructValue, RuntimeError> gpu_device_info_struct() {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return qv::fail(gpu_device_error(kGpuDeviceRows[kGpuDeviceNoProvider]));
    marvex_builtins::DeviceInfo info = p->device_info();
    // Anything other than F32 counts as double precision, and this one flag feeds both precision
    // and supports_double, so the two fields cannot disagree.
    const bool dbl = p->precision() != marvex_builtins::ProviderPrecision::F32;
    StructValue s = make_struct_value();
    s.fields.reserve(8);
    s.insert("device_id", Value(IntValue::u32(info.device_id)));
    // Device ids start at 0 and indices at 1, so id 0 becomes index 1 and id 3 becomes 4. The
    // largest id keeps its value, because adding one would wrap to 0, which gpuDevice rejects as
    // an index.
    s.insert("index", Value(IntValue::u32(info.device_id == UINT32_MAX ? UINT32_MAX : info.device_id + 1)));
    // info is a local object that is not read for these strings again, so they can be moved out.
    s.insert("name", Value(std::move(info.name)));
    s.insert("vendor", Value(std::move(info.vendor)));
    // An optional detail the provider does not report gets no field at all, so callers must test
    // for its presence, and the gpuInfo summary simply omits it.
    if (info.backend) s.insert("backend", Value(std::move(*info.backend)));
    if (info.memory_bytes) s.insert("memory_bytes", Value(IntValue::u64(*info.memory_bytes)));
    s.insert("precision", Value(std::string(dbl ? "double" : "single")));
    s.insert("supports_double", Value(dbl));
    return s;
}

namespace {

// Renders one field for the summary. Arrays, structs and other kinds without a short one-line form
// give nothing, which tells format_device_summary to skip the field.
std::optional<std::string> piece_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int:
            return std::visit([](auto x) { return std::to_string(x); }, v.as<IntValue>().variant());
        case Value::Kind::Num: return marvex_builtins::display_text(v);
        case Value::Kind::Bool: return std::string(v.as<bool>() ? "true" : "false");
        case Value::Kind::String: {
            std::string out = "'";
            // An embedded quote is doubled so that the closing quote stays unambiguous: O'Neil is
            // written as 'O''Neil'.
            for (char c : v.as<std::string>()) out += c == '\'' ? "''" : std::string(1, c);
            return out + "'";
        }
        default: return std::nullopt;
    }
}

}  // namespace

// A null pointer means there is no provider, which differs from a map without printable fields:
// that one gives "GPU[]".
std::string format_device_summary(const FieldMap* fields) {
    if (!fields) return "GPU[no provider]";
    std::string out = "GPU[";
    bool first = true;
    for (const auto& [key, value] : *fields) {
        std::optional<std::string> text = piece_value(value);
        // Skipping happens before the separator is written and before first changes, so an
        // unprintable field leaves no stray comma. Fields index 1 and supports_double true give
        // "GPU[index=1, supports_double=true]".
        if (!text) continue;
        out += (first ? "" : ", ") + key + "=" + *text;
        first = false;
    }
    return out + "]";
}

namespace gpuinfo {

namespace {

constexpr std::string_view kName = "gpuInfo";

constexpr ParamDoc kOut[] = {{.name = "summary",
                              .description = "Formatted text summary for the active provider/device.",
                              .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {{.form = "summary = gpuInfo()", .outputs = kOut}};
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "device-summary"},
    .name = kName,
    .notes = "Formats metadata reported by the active provider; no GPU kernels are launched.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Not eligible for fusion\xE2\x80\x94returns a host-resident string.",
};

// Having no provider is a normal answer here, so a script can print the status without handling an
// error.
BuiltinResult gpuinfo_builtin(BuiltinArgs args) {
    if (!args.empty()) return qv::fail(argument_count_error(0, args.size()));
    auto info = gpu_device_info_struct();
    if (info) return Value(format_device_summary(&info->fields));
    // Just the no-provider identifier is turned into text; a failure with any other identifier
    // goes to the caller unchanged. The test relies on gpu_device_error copying the identifier
    // from the same row.
    if (info.error().identifier != kGpuDeviceRows[kGpuDeviceNoProvider].identifier) return qv::fail(std::move(info).error());
    return Value(format_device_summary(nullptr));
}

// Success and the no-provider case both yield a string, so the result type is fixed as String
// without looking at arguments. The specs are passed by address, which works because they have
// static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return formatted GPU provider status.",
    .category = "acceleration/gpu",
    .keywords = "gpu,gpuInfo,device,info,accelerate",
    .example = "disp(gpuInfo())",
    .param_types = {},
    .type_resolver = resolve_as<Type::String>,
    .implementation = gpuinfo_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace gpuinfo

}  // namespace marvex_runtime::builtins::acceleration::gpu
