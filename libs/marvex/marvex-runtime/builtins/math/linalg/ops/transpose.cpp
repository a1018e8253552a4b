// transpose: the first two dimensions of a value exchanged, without conjugation.
#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/ops/transposition.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::transpose {

namespace {

namespace la = common::linalg;

constexpr std::string_view kName = "transpose";
// Prefix of the warnings below; the device tests compare it letter by letter.
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::ops::transpose";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input scalar/array value."}};
constexpr ParamDoc kOutputs[] = {{.name = "B", .description = "Input value with first two dimensions swapped."}};
constexpr SignatureForm kForms[] = {{.form = "B = transpose(A)", .inputs = kInputs, .outputs = kOutputs}};
// The shared transposition code picks rows from this table by index (kTransposeInvalidArgument,
// kTransposeInvalidInput, kTransposeInternal), so the order of the rows must match those
// constants.
constexpr ErrorRow kRows[] = {
    {"MX.TRANSPOSE.INVALID_ARGUMENT", "Call does not provide exactly one input argument.", "transpose: invalid argument",
     "Marvex:transpose:InvalidArgument"},
    {"MX.TRANSPOSE.INVALID_INPUT", "Input type is unsupported for transpose.", "transpose: unsupported input type",
     "Marvex:transpose:InvalidInput"},
    {"MX.TRANSPOSE.INTERNAL", "Runtime cannot materialize transpose output.", "transpose: internal runtime failure",
     "Marvex:transpose:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "transpose"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Transpose},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses the provider transpose hook when available; otherwise gathers, transposes on the host, and "
             "uploads the result back to the GPU.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Transposes act as fusion boundaries; downstream kernels see the updated shape metadata.",
};

// The provider's transpose for a matrix; else the host transposition of the downloaded data,
// uploaded again where a provider takes it.
BuiltinResult device_transpose(const GpuTensorHandle& h) {
    // A handle without a shape list has no dimensions to exchange and comes back as it is, before
    // any provider is asked.
    if (h.shape.empty()) return Value(h);
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    // The hook is used up to rank 2 only. An array of higher rank goes straight to the host path,
    // without a warning, because no hook has failed.
    if (provider && h.shape.size() <= 2) {
        auto r = provider->transpose(h);
        if (r) return Value(std::move(r).value());
        // The device details are fetched only for the warning. A failing hook is not an error for
        // the caller, since the host path below still gives the result.
        const marvex_builtins::DeviceInfo info = provider->device_info();
        qv::log::warn(kTarget, "transpose: provider {} (backend: {}) is missing transpose support; falling back ({})",
                      info.name, info.backend.value_or("unknown"), r.error().message);
    }
    Tensor host = QV_TRY(la::gather_handle(kName, h, la::Pending::Wrap));
    // transpose_tensor takes every rank, so this one call serves both a failed matrix hook and
    // arrays of rank 3 and more.
    Tensor t = QV_TRY(transpose_tensor(kErrors, std::move(host)));
    // The current provider is looked up again after the gather, and without one the host tensor is
    // returned.
    if (marvex_builtins::AccelProvider* again = marvex_builtins::current_accel_provider()) {
        // The upload is given a pointer into t, so t has to stay alive and unmoved until the call
        // returns. It is also still needed below if the upload fails.
        auto up = again->upload({{t.data.data(), t.data.size()}, t.shape});
        if (up) return Value(std::move(up).value());
        qv::log::warn(kTarget, "transpose: re-upload after host fallback failed; returning host tensor ({})",
                      up.error().message);
    }
    return la::real_value(std::move(t));
}

BuiltinResult transpose_builtin(BuiltinArgs args) {
    // This must come first, as args[0] exists only when the count is one.
    if (auto e = transpose_argument_error(kErrors, args.size())) return qv::fail(std::move(*e));
    // Device handles have to be split off here: transpose_value has no case for them and would
    // report an unsupported input type.
    if (args[0].is<GpuTensorHandle>()) return device_transpose(args[0].as<GpuTensorHandle>());
    return transpose_value(kErrors, std::move(args[0]));
}

// The resolver states the result type ahead of the call, so a change to the shapes or kinds
// returned by transpose_builtin has to be matched in transpose_result_type.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Transpose arrays by swapping the first two dimensions without conjugation.",
    .category = "math/linalg/ops",
    .keywords = "transpose,swap rows and columns,non-conjugate",
    .param_types = {Type::Any{}},
    .type_resolver = la::transpose_result_type,
    .implementation = transpose_builtin,
    .accel_tags = {AccelTag::Transpose},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::transpose
