// hypot: elementwise sqrt(|x|^2 + |y|^2) without undue overflow or underflow, with implicit
// expansion; complex operands enter by their magnitudes.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::math::elementwise::hypot {

namespace {

namespace binary = common::binary;
using binary::AccelProvider;

constexpr std::string_view kName = "hypot";

constexpr ParamDoc kInputs[] = {
    {.name = "X", .description = "Left operand.", .kind = ParamKind::Any},
    {.name = "Y", .description = "Right operand.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "R", .description = "Elementwise Euclidean norm result.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "R = hypot(X, Y)", .inputs = kInputs, .outputs = kOutputs},
};
// The values index kRows through kErrors.row, so the enumerators and the rows must stay in the
// same order: kSizeMismatch is 1 and picks the second row. Inserting a row without its enumerator
// would report errors under the wrong identifier.
enum Row : size_t { kInvalidInput, kSizeMismatch, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.HYPOT.INVALID_INPUT", "Input value cannot be converted to supported numeric form.", "hypot: invalid input",
     "Marvex:hypot:InvalidInput"},
    {"MX.HYPOT.SIZE_MISMATCH", "Operands are not broadcast-compatible.", "hypot: size mismatch",
     "Marvex:hypot:SizeMismatch"},
    {"MX.HYPOT.INTERNAL", "Internal gather/provider/tensor construction failed.", "hypot: internal error",
     "Marvex:hypot:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Shared by the GPU spec and the fusion template below, so both advertise the same precisions.
constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_hypot", .commutative = true},
};
constexpr GpuOpSpec kGpuSpec{
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers can execute hypot in a single binary kernel; the runtime gathers to host when the hook is "
        "unavailable or shapes require implicit expansion.",
    .marks = {0, 0, 0, 0, 1},
};
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    return binary::fusion_call(in, "hypot");
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion emits WGSL hypot(a, b); providers may override via elem_hypot.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit},
};

// The real number standing for a one-element value (a complex one by its magnitude).
std::optional<double> scalar_magnitude(const Value& v) {
    // For a value with zero imaginary part this yields |re|, so -3 becomes 3. Losing the sign does
    // no harm, because the outer hypot ignores signs as well.
    if (auto c = binary::complex_scalar(v)) return std::hypot(c->real(), c->imag());
    return std::nullopt;
}

// Turns one host operand into a real tensor whose elements can go straight into hypot. Complex
// data is reduced to magnitudes here, while real data keeps its signs. It takes the value by
// ownership so that the fallback conversion can consume it.
qv::Result<Tensor, RuntimeError> hypot_operand(Value v) {
    auto magnitudes = [](std::span<const binary::Complex> z, Shape shape) {
        std::vector<double> out(z.size());
        for (size_t i = 0; i < z.size(); ++i) out[i] = std::hypot(z[i].real(), z[i].imag());
        // The result is unwrapped without a test, which relies on the shape describing exactly
        // z.size() elements: one for the 1x1 scalar case, and the tensor's own shape otherwise.
        return *make_tensor(std::move(out), std::move(shape));
    };
    switch (v.kind()) {
        case Value::Kind::Complex: return magnitudes({&v.as<binary::Complex>(), 1}, Shape{1, 1});
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return magnitudes(t.data.vec(), t.shape);
        }
        case Value::Kind::CharArray: return binary::char_codes_tensor(v.as<CharArray>());
        // hypot_builtin gathers both operands before calling hypot_values, so a device handle
        // arriving here means that order was broken. It is reported as an internal error, not as
        // bad user input.
        case Value::Kind::GpuTensor: return qv::fail(kErrors.row(kInternal, "internal error converting GPU tensor"));
        default: {
            auto t = common::tensor::value_into_tensor(kName, std::move(v));
            if (!t) return qv::fail(kErrors.row(kInvalidInput, std::move(t).error()));
            return std::move(t).value();
        }
    }
}

BuiltinResult hypot_values(Value x, Value y) {
    // The shortcut needs both operands to be scalar. When just one is, its magnitude is dropped
    // and the value converted again below, which works because scalar_magnitude takes it by const
    // reference and leaves it intact.
    if (auto mx = scalar_magnitude(x)) {
        if (auto my = scalar_magnitude(y)) return Value(std::hypot(*mx, *my));
    }
    const Tensor a = QV_TRY(hypot_operand(std::move(x)));
    const Tensor b = QV_TRY(hypot_operand(std::move(y)));
    // Shapes are compared after conversion, so a scalar beside an array takes part as 1x1. A 3x1
    // and a 1x4 operand expand to 3x4, while 2x3 against 3x2 ends in the size mismatch row.
    auto plan = common::broadcast_shapes(a.shape, b.shape);
    if (!plan) return qv::fail(kErrors.row(kSizeMismatch, std::move(plan).error()));
    // Nesting the magnitudes gives the full norm: 3+4i against 12 arrives as p = 5 and q = 12 and
    // yields 13. std::hypot avoids the overflow that squaring p and q directly would cause for
    // large values.
    marvex_builtins::CowVec<double> out = binary::expand_into<double>(
        *plan, a.data.data(), b.data.data(), [](double p, double q) { return std::hypot(p, q); });
    auto t = make_tensor(std::move(out), plan->output_shape);
    if (!t) return qv::fail(kErrors.row(kInternal, std::move(t).error()));
    // A one-element result is returned as a plain scalar, matching the shortcut at the top. Empty
    // results stay tensors and keep their expanded shape.
    if (t->data.size() == 1) return Value(t->data[0]);
    return Value(std::move(t).value());
}

BuiltinResult hypot_builtin(BuiltinArgs args) {
    // The count is checked before args[0] and args[1] are touched.
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    Value x = std::move(args[0]);
    Value y = std::move(args[1]);
    if (x.is<GpuTensorHandle>() && y.is<GpuTensorHandle>()) {
        AccelProvider* p = marvex_builtins::current_accel_provider();
        const GpuTensorHandle& hx = x.as<GpuTensorHandle>();
        const GpuTensorHandle& hy = y.as<GpuTensorHandle>();
        // The device path demands identical shapes, because the hook gets no expansion plan. A
        // scalar handle beside an array handle, or one device and one host operand, goes through
        // the host.
        if (p && hx.shape == hy.shape) {
            // A provider failure is not returned to the caller. hx and hy merely refer to x and y,
            // which still hold their handles, so execution falls through to the gather and
            // computes on the host.
            if (auto r = p->elem_hypot(hx, hy)) return Value(std::move(r).value());
        }
    }
    QV_CHECK(binary::gather_in_place(kErrors, binary::GatherFailure::Defaults, x));
    QV_CHECK(binary::gather_in_place(kErrors, binary::GatherFailure::Defaults, y));
    return hypot_values(std::move(x), std::move(y));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute element-wise Euclidean norms with hypot.",
    .category = "math/elementwise",
    .keywords = "hypot,euclidean norm,distance,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = hypot_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::hypot
