// mrdivide: X = A / B = (B^T \ A^T)^T; a scalar B divides each element of A.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/ops/division.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::mrdivide {

namespace {

constexpr std::string_view kName = "mrdivide";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left-hand side matrix or scalar."},
    {.name = "B", .description = "Right coefficient matrix or scalar."},
};
constexpr ParamDoc kOutputs[] = {{.name = "X", .description = "Solution to X * B = A.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "X = mrdivide(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.MRDIVIDE.INVALID_INPUT", "Inputs are unsupported or incompatible for right division.",
     "mrdivide: invalid input", "Marvex:mrdivide:InvalidInput"},
    {"MX.MRDIVIDE.INTERNAL", "Runtime cannot materialize right-division outputs.", "mrdivide: internal runtime failure",
     "Marvex:mrdivide:Internal"},
};
// Signature and kErrors are built over the same kRows table, so the documented error rows and the
// ones used when raising cannot drift apart.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "mrdivide"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "solve"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers the provider mrdivide hook; the GPU backend currently supports selected real single-precision, "
             "device-resident square and rectangular solves, and otherwise performs the solve on the host and "
             "re-uploads the result.",
    .marks = {0, 0, 2, 1, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Right-division is a terminal operation and does not fuse with surrounding kernels.",
    .marks = {false, true},
};

// A scalar A keeps B's type, a scalar B A's; otherwise rows(A) by rows(B).
Type mrdivide_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    // With fewer than two types args[1] would be out of range, so the generic matrix rule answers
    // instead.
    if (args.size() < 2) return Type::matrix_result(args);
    const Type &a = args[0], &b = args[1];
    // A is tested first, so for two scalars the result type comes from B.
    if (Type::is_scalar(a)) return Type::numeric_result(b);
    if (Type::is_scalar(b)) return Type::numeric_result(a);
    const std::optional<marvex_builtins::Dims> da = Type::shape_dims(a), db = Type::shape_dims(b);
    // Nothing known about either shape gives Any; one known shape is enough to promise an array,
    // though not its size.
    if (!da && !db) return Type::Any{};
    if (!da || !db) return Type::Tensor{std::nullopt};
    for (const marvex_builtins::Dims* d : {&*da, &*db}) {
        for (size_t k = 2; k < d->size(); ++k) {
            // A dimension past the second must be known and equal to 1. Shapes 2x3 and 2x3x1 pass,
            // while 2x3x4 or an unknown third dimension gives a tensor of unknown shape.
            if (!(*d)[k] || *(*d)[k] != 1) return Type::Tensor{std::nullopt};
        }
    }
    // An empty dimension list counts as one row, which also keeps d[0] from being read on it.
    const auto first = [](const marvex_builtins::Dims& d) { return d.empty() ? marvex_builtins::Dim(1) : d[0]; };
    // For X * B = A with A 4x3 and B 2x3, X is 4x2. The column counts are not compared here, and
    // an unknown row count is passed on as unknown.
    return Type::tensor_with_shape({first(*da), first(*db)});
}

// The argument count is not checked here; the whole list moves on to the shared division code,
// with kErrors supplying this builtin's name and rows.
BuiltinResult mrdivide_builtin(BuiltinArgs args) {
    return division::divide(kErrors, division::Side::Right, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Solve linear systems using right division.",
    .category = "math/linalg/ops",
    .keywords = "mrdivide,matrix division,linear algebra,least squares,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = mrdivide_result_type,
    .implementation = mrdivide_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::mrdivide
