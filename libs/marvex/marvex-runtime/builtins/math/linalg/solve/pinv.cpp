// pinv: the Moore-Penrose pseudo-inverse by the singular value decomposition, singular values not
// above the tolerance (default max(m, n) * eps(largest)) counted as zero.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve::pinv {

namespace {

namespace la = common::linalg;

// Computes a pseudo-inverse on the device when the provider can, otherwise on the host.
// pinv_builtin validates the optional tolerance first, then sends device arrays to pinv_device and
// host arrays to the real or the complex solver. The tolerance travels as an optional all the way,
// so an omitted one stays distinguishable from a given value. Apart from the evaluation,
// pinv_result_type predicts the result's type from the argument types alone.
constexpr std::string_view kName = "pinv";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Input matrix."},
    {.name = "tol", .description = "Singular-value threshold.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs[] = {{.name = "X", .description = "Pseudoinverse of A.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "X = pinv(A)", .inputs = std::span(kInputs, 1), .outputs = kOutputs},
    {.form = "X = pinv(A, tol)", .inputs = kInputs, .outputs = kOutputs},
};
// Rows 0 and 1 are picked by index for kSolveErrors, so their order matters.
constexpr ErrorRow kRows[] = {
    {"MX.PINV.INVALID_ARGUMENT", "Optional tolerance argument is malformed or outside accepted bounds.",
     "pinv: invalid argument", "Marvex:pinv:InvalidArgument"},
    {"MX.PINV.INVALID_INPUT", "Input shape/type cannot be processed for pseudoinverse evaluation.",
     "pinv: invalid input", "Marvex:pinv:InvalidInput"},
    {"MX.PINV.INTERNAL", "Runtime fails while computing pseudoinverse or executing fallback/upload paths.",
     "pinv: internal runtime failure", "Marvex:pinv:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// Takes the input identifier first and the argument identifier second, opposite to the table.
const SolveErrors kSolveErrors{kErrors, kRows[1].identifier, kRows[0].identifier};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "pinv"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "pinv"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may implement a native GPU pseudoinverse; the reference GPU backend gathers to the host SVD "
             "and re-uploads the result.",
    .marks = {0, 0, 2, 1, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Pseudoinverses are standalone solves and do not participate in fusion plans.",
    .marks = {false, true},
};

// [m, n, ...] as [n, m]; one determined element the number type.
Type pinv_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& a = args[0];
    switch (a.kind()) {
        // The pseudo-inverse of a scalar is a scalar.
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Type::Num{};
        case Type::Kind::Logical:
        case Type::Kind::Tensor: {
            const auto& shape = a.kind() == Type::Kind::Tensor ? a.get_if<Type::Tensor>()->shape
                                                               : a.get_if<Type::Logical>()->shape;
            // With no shape known, only the fact that the result is a tensor can be stated.
            if (!shape) return Type::Tensor{std::nullopt};
            uint64_t product = 1;
            bool one = true;
            // Multiplies the dimensions while all of them are known. An unknown dimension or an
            // overflow clears the flag, and the short circuit then skips the rest, so product
            // means something only while the flag is true.
            for (const auto& d : *shape) one = one && d && !__builtin_mul_overflow(product, *d, &product);
            // [1, 1] has product 1 and becomes a number. [1, unknown] clears the flag and stays a
            // tensor, since it might hold more than one element.
            if (one && product == 1) return Type::Num{};
            marvex_builtins::Dims swapped = la::swap_symbolic_shape(*shape);
            // Only two dimensions are kept, because the result is a matrix: [4, 3] gives [3, 4].
            swapped.resize(2);
            return Type::tensor_with_shape(std::move(swapped));
        }
        default: return Type::Any{};
    }
}

// A device array: the provider's pseudo-inverse, else the host's (put back on the device when a
// provider takes it).
BuiltinResult pinv_device(const GpuTensorHandle& h, std::optional<double> tolerance) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (p) {
        // If the hook fails, its error is dropped and the host computes the answer.
        if (auto r = p->pinv(h, tolerance)) return Value(std::move(r).value());
    }
    // The gathered data is a real Tensor, so only pinv_real is needed on this path.
    const Tensor a = QV_TRY(la::gather_handle(kName, h, la::Pending::Wrap));
    Tensor x = QV_TRY(pinv_real(kSolveErrors, a, tolerance));
    if (p) {
        // A failed upload is not an error either. x is not moved into the upload, so it is still
        // whole for the host return below.
        if (auto up = la::upload_result(x)) return Value(*up);
    }
    return la::real_value(std::move(x));
}

BuiltinResult pinv_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    // The emptiness check above must come first, as subspan(1) needs at least one argument. A bad
    // tolerance is reported before A is examined or any device work begins.
    auto tolerance = optional_tolerance(kName, std::span(args).subspan(1));
    // optional_tolerance fails with a bare message; this adds pinv's argument identifier.
    if (!tolerance) return qv::fail(kSolveErrors.argument(std::move(tolerance).error()));
    if (args[0].is<GpuTensorHandle>()) return pinv_device(args[0].as<GpuTensorHandle>(), *tolerance);
    HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(args[0])));
    // z points into a, so a has to stay alive until pinv_complex returns.
    if (const ComplexTensor* z = std::get_if<ComplexTensor>(&a))
        return la::complex_value(QV_TRY(pinv_complex(kSolveErrors, *z, *tolerance)));
    // Reached only when a does not hold a ComplexTensor, which is what std::get relies on; on the
    // wrong alternative it would throw.
    return la::real_value(QV_TRY(pinv_real(kSolveErrors, std::get<Tensor>(a), *tolerance)));
}

// Uses its own type resolver because the result is a matrix with swapped dimensions and not a
// scalar.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute Moore-Penrose pseudoinverses using SVD-based tolerance rules.",
    .category = "math/linalg/solve",
    .keywords = "pinv,pseudoinverse,svd,least squares,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = pinv_result_type,
    .implementation = pinv_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::solve::pinv
