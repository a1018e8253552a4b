// det: the determinant of a square matrix by LU with partial pivoting; a device array through the
// provider's LU factors, its real determinant put back on the device.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve::det {

namespace {

namespace la = common::linalg;
using marvex_builtins::AccelProvider;

constexpr std::string_view kName = "det";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input matrix."}};
constexpr ParamDoc kOutputs[] = {{.name = "d", .description = "Determinant of A.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {{.form = "d = det(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.DET.INVALID_INPUT", "Input shape/type or numeric domain is unsupported for determinant evaluation.",
     "det: invalid input", "Marvex:det:InvalidInput"},
    {"MX.DET.INTERNAL", "Runtime fails while evaluating determinant or device fallback paths.",
     "det: internal runtime failure", "Marvex:det:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// The input row comes first in this table, unlike in cond's. No argument identifier is given
// because det takes no option, and a wrong argument count has its own error.
const SolveErrors kSolveErrors{kErrors, kRows[0].identifier};

constexpr uint8_t kPrecisions[] = {1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "lu"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "det"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Real inputs re-upload their determinant to preserve residency; complex inputs currently return host "
             "scalars when LU hooks are available.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Determinant evaluation is a terminal scalar operation and does not participate in fusion plans.",
};

// The marker is the whole message, without the "det: " prefix, because it is recognised by
// comparing the complete text.
RuntimeError interaction_pending() { return kErrors.message(std::string(la::kInteractionPending)); }

// The determinant of a host value: a real one as a number, a complex one as a complex number.
BuiltinResult det_host(Value a) {
    switch (a.kind()) {
        // A complex scalar is a 1-by-1 matrix, so it is its own determinant.
        case Value::Kind::Complex: return a;
        case Value::Kind::ComplexTensor: return Value(QV_TRY(det_complex(kSolveErrors, a.as<ComplexTensor>())));
        default: {
            HostMatrix m = QV_TRY(host_matrix(kSolveErrors, std::move(a)));
            // std::get throws if the variant holds the complex alternative, so complex arrays have
            // to be handled by the case above before this one is reached.
            return Value(QV_TRY(det_real(kSolveErrors, std::get<Tensor>(m))));
        }
    }
}

// The host result of a device array, a real one put back on the device when a provider takes it.
BuiltinResult det_fallback(const GpuTensorHandle& h) {
    Value host = QV_TRY(gather_value(Value(h)));
    Value d = QV_TRY(det_host(std::move(host)));
    // Only a real determinant is offered to the device; a complex one is returned as a host value.
    if (d.is<double>()) return device_scalar(marvex_builtins::current_accel_provider(), d.as<double>());
    return d;
}

// The provider's factors: U's diagonal and the pivots' sign; none when anything about them fails.
// Only a download that waits on an interaction is an error.
qv::Result<std::optional<Value>, RuntimeError> det_from_factors(const marvex_builtins::ProviderLuResult& f, uint64_t n) {
    // Separates the one failure that must reach the caller from those that merely lead to the host
    // fallback. It matches the exact text that interaction_pending produces.
    const auto pending = [](const RuntimeError& e) { return e.message == la::kInteractionPending; };
    HostMatrix u;
    // U is first fetched as a real tensor. If that fails for another reason than a pending
    // interaction, the general gather gets a second try, since it can also deliver complex data.
    auto real_u = common::gather_to_host(f.upper);
    if (real_u) {
        u = std::move(real_u).value();
    } else {
        if (pending(real_u.error())) return qv::fail(interaction_pending());
        auto any_u = gather_value(Value(f.upper));
        if (!any_u) {
            if (pending(any_u.error())) return qv::fail(interaction_pending());
            return std::optional<Value>();
        }
        if (any_u->is<Tensor>()) {
            u = any_u->take<Tensor>();
        } else if (any_u->is<ComplexTensor>()) {
            u = any_u->take<ComplexTensor>();
        } else if (any_u->is<double>()) {
            // A 1-by-1 factor may arrive as a bare number; wrapping it lets the diagonal product
            // below treat it like any other U.
            u = *make_tensor({any_u->as<double>()}, {1, 1});
        } else {
            return std::optional<Value>();
        }
    }
    auto pivots = common::gather_to_host(f.perm_vector);
    if (!pivots) {
        if (pending(pivots.error())) return qv::fail(interaction_pending());
        return std::optional<Value>();
    }
    // Each row exchange flips the determinant's sign, so the pivots give +1 or -1. L is never
    // read, which relies on its diagonal being ones. For [0 1; 1 0] one exchange leaves U as the
    // identity, and the determinant is 1 * -1 = -1.
    auto sign = det_pivot_sign({pivots->data.data(), pivots->data.size()}, n);
    if (!sign) return std::optional<Value>();
    if (const Tensor* t = std::get_if<Tensor>(&u)) {
        auto product = det_diagonal_product_real(*t, n);
        if (!product) return std::optional<Value>();
        auto up = la::upload_result(*make_tensor({*product * *sign}, {1, 1}));
        // A refused upload discards the finished product, and det_device then computes the
        // determinant again on the host.
        if (!up) return std::optional<Value>();
        return std::optional<Value>(Value(*up));
    }
    auto product = det_diagonal_product_complex(std::get<ComplexTensor>(u), n);
    if (!product) return std::optional<Value>();
    // The sign is real, so it scales both parts. The result is returned as a host number, without
    // an upload.
    return std::optional<Value>(Value(Complex(product->real() * *sign, product->imag() * *sign)));
}

BuiltinResult det_device(const GpuTensorHandle& h) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return det_fallback(h);
    // The order comes from the handle's shape alone, so a shape that is refused ends here before
    // the provider factors anything.
    const uint64_t n = QV_TRY(det_order(kSolveErrors, h.shape));
    // The determinant of an empty matrix is the empty product, 1. It is uploaded directly, and a
    // failed upload is an error here, not a reason to fall back.
    if (n == 0) {
        const double one[] = {1.0};
        const uint64_t shape[] = {1, 1};
        auto up = p->upload({one, shape});
        if (!up) return qv::fail(kErrors.message("det: " + up.error().message, kRows[0].identifier));
        return Value(std::move(up).value());
    }
    auto factors = p->lu(h);
    // Any failure of the factorisation leads to the host path, which gathers the original array.
    if (!factors) return det_fallback(h);
    // Declared outside the block so that the result outlives the factors. It is a host number or a
    // newly uploaded handle, never one of the five released below.
    std::optional<Value> d;
    {
        // The five factors are released before det goes on, whatever it found.
        la::OwnedHandles owned(*p);
        // All five handles are adopted although only U and the pivot vector are read, because each
        // of them would otherwise stay allocated on the device.
        for (const GpuTensorHandle& f :
             {factors->combined, factors->lower, factors->upper, factors->perm_matrix, factors->perm_vector})
            owned.adopt(f);
        // A pending interaction returns from inside the block, and the destructor of owned still
        // releases the factors on that way out.
        d = QV_TRY(det_from_factors(*factors, n));
    }
    if (d) return std::move(*d);
    // Reached when the factors gave no usable result; h itself was not among the released handles,
    // so it can still be gathered.
    return det_fallback(h);
}

// The count is checked before args[0] is touched, so an empty list is never indexed. Device arrays
// go through the provider, everything else straight to the host computation.
BuiltinResult det_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    if (args[0].is<GpuTensorHandle>()) return det_device(args[0].as<GpuTensorHandle>());
    return det_host(std::move(args[0]));
}

// Uses the same result type rule as cond, as both reduce a matrix to one value. The parameter is
// typed Any, so unsupported kinds are refused when the builtin runs.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute determinants of square matrices.",
    .category = "math/linalg/solve",
    .keywords = "det,determinant,linear algebra,matrix,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = la::trace_result_type,
    .implementation = det_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::solve::det
