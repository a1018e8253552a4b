// ctranspose: the first two dimensions exchanged and complex elements conjugated; a complex result
// whose imaginary parts are all zero becomes real.
#include <complex>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/ops/transposition.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::ctranspose {

namespace {

namespace la = common::linalg;

// Swaps the first two dimensions of a value and conjugates it, choosing the route by where the
// data lives. Device handles go through device_ctranspose, which chains two provider operations
// and falls back to downloading, transposing and uploading again. Host values go through
// host_ctranspose, where only complex scalars and tensors need conjugation and everything else is
// a plain transposition. Complex host results collapse to real when no imaginary part remains.
constexpr std::string_view kName = "ctranspose";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::ops::ctranspose";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input scalar/array value."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "B", .description = "Input value with first two dimensions swapped and complex conjugated."}};
constexpr SignatureForm kForms[] = {{.form = "B = ctranspose(A)", .inputs = kInputs, .outputs = kOutputs}};
// The helper `internal` selects its row by position through kTransposeInternal, so reordering
// these rows would attach the wrong identifier to its errors.
constexpr ErrorRow kRows[] = {
    {"MX.CTRANSPOSE.INVALID_ARGUMENT", "Call does not provide exactly one input argument.",
     "ctranspose: invalid argument", "Marvex:ctranspose:InvalidArgument"},
    {"MX.CTRANSPOSE.INVALID_INPUT", "Input type is unsupported for conjugate transpose.",
     "ctranspose: unsupported input type", "Marvex:ctranspose:InvalidInput"},
    {"MX.CTRANSPOSE.INTERNAL", "Runtime cannot materialize conjugate-transpose output.",
     "ctranspose: internal runtime failure", "Marvex:ctranspose:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// These are the operations device_ctranspose calls: transpose below three dimensions, permute from
// three upwards, and unary_conj after either of them.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.name = "transpose"},
    {.name = "permute"},
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "unary_conj"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Transpose},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses provider transpose/permute hooks followed by unary_conj; falls back to host conjugate transpose "
             "when either hook is missing.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Conjugate transposes act as fusion boundaries so downstream kernels observe the updated layout.",
};

RuntimeError internal(const std::string& message) {
    return kErrors.message("ctranspose: " + message, kRows[kTransposeInternal].identifier);
}

// Every imaginary part's sign flipped; real (a number for one element) when every imaginary part
// is zero or there are no elements.
BuiltinResult conjugate_complex_tensor(ComplexTensor t) {
    bool real = true;
    // Takes the elements out of the tensor so they can be changed in place; t.shape stays behind
    // and is moved into whichever result is built below.
    std::vector<std::complex<double>> data = std::move(t.data).take();
    for (auto& x : data) {
        // Negative zero equals 0.0 and so still counts as real, while a NaN imaginary part does
        // not and keeps the result complex. With no elements the loop never runs and the flag
        // stays true.
        real = real && x.imag() == 0.0;
        // Negating in the same pass that tests for zero is harmless for real data, since the real
        // branch below reads only the real parts.
        x = {x.real(), -x.imag()};
    }
    if (!real) {
        auto c = marvex_builtins::make_complex_tensor(std::move(data), std::move(t.shape));
        if (!c) return qv::fail(internal(c.error()));
        return Value(std::move(c).value());
    }
    std::vector<double> re;
    re.reserve(data.size());
    for (const auto& x : data) re.push_back(x.real());
    auto r = marvex_builtins::make_tensor(std::move(re), std::move(t.shape));
    if (!r) return qv::fail(internal(r.error()));
    return la::real_value(std::move(r).value());
}

// Complex scalars need only a sign change, as there is nothing to transpose: 2+3i becomes 2-3i,
// and 2+0i becomes the plain number 2. Complex tensors are transposed first and conjugated after.
// Other values go to transpose_value, which also decides about unsupported types.
BuiltinResult host_ctranspose(Value v) {
    if (v.is<std::complex<double>>()) {
        const std::complex<double> z = v.as<std::complex<double>>();
        if (z.imag() == 0.0) return Value(z.real());
        return Value::complex(z.real(), -z.imag());
    }
    if (v.is<ComplexTensor>())
        return conjugate_complex_tensor(QV_TRY(transpose_complex_tensor(kErrors, v.take<ComplexTensor>())));
    return transpose_value(kErrors, std::move(v));
}

// Logs a provider step that failed, along with the error it gave. It does not stop the operation:
// device_ctranspose carries on with its host path after each call.
void warn_missing(marvex_builtins::AccelProvider& provider, std::string_view hook, const std::string& error) {
    const marvex_builtins::DeviceInfo info = provider.device_info();
    qv::log::warn(kTarget, "ctranspose: provider {} (backend: {}) missing {} hook; falling back ({})", info.name,
                  info.backend.value_or("unknown"), hook, error);
}

// The provider's transpose (or permute) and conjugation; else the host transposition of the
// downloaded data (device data is real), uploaded again where a provider takes it.
BuiltinResult device_ctranspose(const GpuTensorHandle& h) {
    // A handle without dimensions has nothing to swap, so it is returned unchanged and no provider
    // is consulted.
    if (h.shape.empty()) return Value(h);
    if (marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider()) {
        // From three dimensions on, a full order is needed to leave the trailing ones in place.
        // For rank 3 the zero-based order is 1, 0, 2, which swaps the first two and keeps the
        // third.
        const bool permute = h.shape.size() >= 3;
        auto moved = permute ? provider->permute(h, to_zero_based_order(transpose_dim_order(h.shape.size())))
                             : provider->transpose(h);
        if (!moved) {
            warn_missing(*provider, permute ? "permute" : "transpose", moved.error().message);
        } else {
            // Keeps the intermediate handle in a local, because it is needed three times: for
            // conjugation, for looking up its transpose record and for releasing it.
            const GpuTensorHandle t = *moved;
            auto conj = provider->unary_conj(t);
            // Looked up before the release below, while the intermediate handle is still valid, so
            // that the record can be carried over to the conjugated result.
            const auto entry = marvex_builtins::handle_transpose(t);
            (void)provider->free(t);  // no result refers to the intermediate
            // The intermediate has been released by this point whether conjugation succeeded or
            // not, so neither outcome leaks device memory.
            if (conj) {
                // Conjugation produces a handle of its own, so the transpose record is copied onto
                // it. Without this the information would be lost along with the intermediate.
                if (entry) marvex_builtins::record_handle_transpose(*conj, entry->first, entry->second);
                return Value(std::move(conj).value());
            }
            warn_missing(*provider, "unary_conj", conj.error().message);
        }
    }
    // Starts again from the original handle h, not from the intermediate, so this path is the same
    // whichever provider step failed or if there was no provider at all.
    Tensor host = QV_TRY(la::gather_handle(kName, h, la::Pending::Wrap));
    // A plain transposition is enough, because conjugation leaves real data unchanged.
    Tensor t = QV_TRY(transpose_tensor(kErrors, std::move(host)));
    if (marvex_builtins::AccelProvider* again = marvex_builtins::current_accel_provider()) {
        // The upload is given a pointer and length into t, so t must stay alive across the call.
        // It is also the value returned if the upload is refused, which turns that failure into a
        // warning and not an error.
        auto up = again->upload({{t.data.data(), t.data.size()}, t.shape});
        if (up) return Value(std::move(up).value());
        qv::log::warn(kTarget, "ctranspose: re-upload after host fallback failed; returning host tensor ({})",
                      up.error().message);
    }
    return la::real_value(std::move(t));
}

BuiltinResult ctranspose_builtin(BuiltinArgs args) {
    // Checks the argument count first, since both dispatch lines below index args[0] without
    // testing it.
    if (auto e = transpose_argument_error(kErrors, args.size())) return qv::fail(std::move(*e));
    if (args[0].is<GpuTensorHandle>()) return device_ctranspose(args[0].as<GpuTensorHandle>());
    return host_ctranspose(std::move(args[0]));
}

// Registers the builtin during static initialization. Type inference uses the shared
// la::transpose_result_type, so a change to the result shapes produced here has to stay in
// agreement with that resolver.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Conjugate-transpose arrays.",
    .category = "math/linalg/ops",
    .keywords = "ctranspose,conjugate transpose,hermitian,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = la::transpose_result_type,
    .implementation = ctranspose_builtin,
    .accel_tags = {AccelTag::Transpose},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::ctranspose
