// gpuDevice: the active device's information struct; a device index must name the active device,
// and a reset request is refused.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/acceleration/gpu/device_info.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::gpudevice {

namespace {

constexpr std::string_view kName = "gpuDevice";

constexpr ParamDoc kOut[] = {
    {.name = "info", .description = "Struct describing active GPU provider/device metadata."}};
constexpr ParamDoc kArg[] = {{.name = "arg", .description = "Device index selector or reset-like argument."}};
constexpr SignatureForm kForms[] = {
    {.form = "info = gpuDevice()", .outputs = kOut},
    {.form = "info = gpuDevice(arg)", .inputs = kArg, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kGpuDeviceRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "device-info"},
    .name = kName,
    .notes = "Pure metadata query; does not enqueue GPU kernels. Returns an error when no provider is registered.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Not eligible for fusion; the builtin returns a host-resident struct.",
};

// kSignature lists this same table, so an error raised here carries the message and identifier
// that the signature documents.
RuntimeError row_error(GpuDeviceRow r) { return gpu_device_error(kGpuDeviceRows[r]); }

// The index a number names: within 1e-9 of a whole number, saturating at 2^63 - 1.
qv::Result<int64_t, RuntimeError> number_index(double x) {
    // NaN and infinities have to stop here. The difference taken below would be NaN, its
    // comparison with 1e-9 would be false, and the value would slip through to the cast.
    if (!std::isfinite(x)) return qv::fail(row_error(kGpuDeviceInvalidIndex));
    const double r = std::round(x);
    // Rounding noise is forgiven but fractions are not: 2.0000000001 lies 1e-10 from 2 and names
    // index 2, while 2.5 rounds to 3, differs by 0.5 and fails.
    if (std::fabs(r - x) > 1e-9) return qv::fail(row_error(kGpuDeviceInvalidIndex));
    // As a double the literal is 2^63, one past INT64_MAX, so values from there up are replaced
    // before a cast that could not represent them.
    return r >= 9223372036854775807.0 ? INT64_MAX : static_cast<int64_t>(r);
}

// The requested index; nothing for a reset request (refused by the caller).
qv::Result<std::optional<int64_t>, RuntimeError> selector(const Value& v) {
    // A logical true counts as index 1. False is an invalid index at once instead of becoming 0.
    const auto truth = [](bool b) -> qv::Result<std::optional<int64_t>, RuntimeError> {
        if (!b) return qv::fail(row_error(kGpuDeviceInvalidIndex));
        return std::optional<int64_t>(1);
    };
    switch (v.kind()) {
        // No range check happens here; zero and negative integers pass through and are turned away
        // by gpudevice_builtin.
        case Value::Kind::Int: return std::optional<int64_t>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return std::optional<int64_t>(QV_TRY(number_index(v.as<double>())));
        case Value::Kind::Bool: return truth(v.as<bool>());
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            // An empty array, logical or numeric, is read as a reset request, which is why the
            // result is an empty optional and not an error.
            if (l.data.empty()) return std::optional<int64_t>();
            if (l.data.size() > 1) return qv::fail(row_error(kGpuDeviceInvalidIndex));
            return truth(l.data[0] != 0);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.empty()) return std::optional<int64_t>();
            if (t.data.size() > 1) return qv::fail(row_error(kGpuDeviceInvalidIndex));
            return std::optional<int64_t>(QV_TRY(number_index(t.data[0])));
        }
        case Value::Kind::String:
        case Value::Kind::CharArray: {
            const CharArray* c = v.get_if<CharArray>();
            // c is null for a plain string. For a char array the row count is tested first, so
            // row_text(0) below has a row to read.
            if (c && c->rows != 1) return qv::fail(row_error(kGpuDeviceUnsupportedArgument));
            const std::string text = c ? c->row_text(0) : v.as<std::string>();
            if (ascii_lower(trim_unicode_space(text)) == "reset") return std::optional<int64_t>();
            return qv::fail(row_error(kGpuDeviceUnsupportedArgument));
        }
        default: return qv::fail(row_error(kGpuDeviceUnsupportedArgument));
    }
}

// Reads back the one-based index that gpu_device_info_struct stored. A missing field, another type
// or an unusable number falls back to 1, so this never fails.
uint64_t active_index(const StructValue& s) {
    const Value* v = s.fields.find("index");
    if (!v) return 1;
    if (auto* i = v->get_if<IntValue>()) {
        // Going through double gives each integer type the same range test, and every value up to
        // 4294967295 is exact in a double.
        const auto n = std::visit([](auto x) { return static_cast<double>(x); }, i->variant());
        return n >= 0 && n <= 4294967295.0 ? static_cast<uint64_t>(n) : 1;
    }
    if (auto* x = v->get_if<double>()) {
        const double r = std::round(*x);
        if (!std::isfinite(*x) || *x < 0 || std::fabs(r - *x) > 1e-9) return 1;
        return static_cast<uint64_t>(std::clamp(r, 0.0, 4294967295.0));
    }
    return 1;
}

BuiltinResult gpudevice_builtin(BuiltinArgs args) {
    if (args.size() > 1) return qv::fail(row_error(kGpuDeviceTooManyInputs));
    if (args.empty()) return Value(QV_TRY(gpu_device_info_struct()));
    // The argument is decoded before the provider is consulted, so a malformed selector or a reset
    // request gets its own error even when no provider is registered.
    const std::optional<int64_t> index = QV_TRY(selector(args[0]));
    if (!index) return qv::fail(row_error(kGpuDeviceResetNotSupported));
    // The lower bound makes the unsigned conversion below valid, and the upper one matches the
    // 32-bit index field: 0 and 4294967296 are both invalid, not merely unavailable.
    if (*index < 1 || *index > 4294967295LL) return qv::fail(row_error(kGpuDeviceInvalidIndex));
    StructValue info = QV_TRY(gpu_device_info_struct());
    // The index only confirms the active device and never switches to another. With device_id 0
    // the struct holds index 1, so gpuDevice(1) returns it and gpuDevice(2) reports that device as
    // not available.
    if (static_cast<uint64_t>(*index) == active_index(info)) return Value(std::move(info));
    return qv::fail(BuiltinErrors(kName).message("gpuDevice: GPU device with index " + std::to_string(*index) +
                                                     " not available",
                                                 kGpuDeviceRows[kGpuDeviceNotAvailable].identifier));
}

// Names the fields gpu_device_info_struct can insert. backend and memory_bytes are listed although
// a provider may leave them out, so a field added there belongs here too.
Type gpudevice_type(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Struct{std::vector<std::string>{"backend", "device_id", "index", "memory_bytes", "name", "precision",
                                                 "supports_double", "vendor"}};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Query active GPU device metadata.",
    .category = "acceleration/gpu",
    .keywords = "gpu,gpuDevice,device,info,accelerate",
    .example = "info = gpuDevice();",
    .param_types = {Type::Any{}},
    .type_resolver = gpudevice_type,
    .implementation = gpudevice_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::acceleration::gpu::gpudevice
