// issymmetric: whether a matrix equals its transpose (or its negated transpose), exactly or within an
// absolute tolerance.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/structure/structure.hpp"
#include "common/logging/log.hpp"

namespace marvex_runtime::builtins::math::linalg::structure::issymmetric {

namespace {

namespace la = common::linalg;

constexpr std::string_view kName = "issymmetric";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::structure::issymmetric";

constexpr ParamDoc kA{.name = "A", .description = "Input matrix."};
// In the two-argument form this slot takes either a flag or a tolerance; the value's type decides
// which.
constexpr ParamDoc kOption{
    .name = "option", .description = "Symmetry flag or tolerance scalar.", .kind = ParamKind::OptionName};
constexpr ParamDoc kFlag{.name = "flag",
                         .description = "Symmetry flag (for example \"skew\" or \"symmetric\").",
                         .kind = ParamKind::OptionName};
constexpr ParamDoc kTol{
    .name = "tol", .description = "Tolerance for element-wise symmetry checks.", .kind = ParamKind::OptionValue};
constexpr ParamDoc kIn1[] = {kA};
constexpr ParamDoc kIn2[] = {kA, kOption};
constexpr ParamDoc kIn3[] = {kA, kFlag, kTol};
constexpr ParamDoc kOut[] = {{.name = "tf",
                              .description = "True when the matrix satisfies the selected symmetry predicate.",
                              .kind = ParamKind::Logical}};
// Flag and tolerance may come in either order, at most one of each. Two flags or two tolerances
// are rejected even though the argument count is right.
constexpr SignatureForm kForms[] = {
    {.form = "tf = issymmetric(A)", .inputs = kIn1, .outputs = kOut},
    {.form = "tf = issymmetric(A, option)", .inputs = kIn2, .outputs = kOut},
    {.form = "tf = issymmetric(A, flag, tol)", .inputs = kIn3, .outputs = kOut},
    {.form = "tf = issymmetric(A, tol, flag)", .inputs = kIn3, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.ISSYMMETRIC.INVALID_ARGUMENT", "Flag/tolerance arguments are malformed, duplicated, or unsupported.",
     "issymmetric: invalid argument", "Marvex:issymmetric:InvalidArgument"},
    {"MX.ISSYMMETRIC.INVALID_INPUT", "Input shape/type cannot be interpreted as a numeric or logical 2-D matrix.",
     "issymmetric: invalid input", "Marvex:issymmetric:InvalidInput"},
    {"MX.ISSYMMETRIC.INTERNAL", "Runtime fails while creating internal tensors or coercing values.",
     "issymmetric: internal runtime failure", "Marvex:issymmetric:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// A narrower vocabulary than that of ishermitian: "hermitian" or "skew-hermitian" is an unknown
// flag here. Entries must be lowercase, because the user's text is lowercased before the lookup.
constexpr std::string_view kSkewWords[] = {"skew"};
constexpr std::string_view kPlainWords[] = {"nonskew", "symmetric"};
constexpr ModeWords kWords{kSkewWords, kPlainWords};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "issymmetric"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "structure_analysis"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may supply a symmetry predicate hook; otherwise the runtime gathers the tensor and evaluates "
             "on the host.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Returns a host logical scalar and acts as a fusion sink."};

// Follows the same path as ishermitian_builtin but calls the issymmetric hook and compares without
// conjugation. A change to the order of steps in one most likely belongs in the other.
BuiltinResult issymmetric_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    // Option errors come first, ahead of any complaint about A and before any device work.
    const StructureTestOptions o = QV_TRY(structure_test_options(kErrors, std::span(args).subspan(1), kWords));
    // The local value owns A from here, which allows a device handle to be swapped for its host
    // copy below.
    Value a = std::move(args[0]);
    if (a.is<GpuTensorHandle>()) {
        const GpuTensorHandle& h = a.as<GpuTensorHandle>();
        if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
            auto answer = p->issymmetric(h, o.skew, o.tolerance);
            // A false answer is still a successful one and is returned. The host path runs only
            // when the hook reports an error or there is no current provider.
            if (answer) return Value(*answer);
            qv::log::debug(kTarget, "issymmetric: provider path failed or panicked; falling back to host");
        }
        // The gather completes before a is overwritten, which matters because h is a reference
        // into a. A gather error is returned to the caller.
        a = Value(QV_TRY(common::gather_to_host(h)));
    }
    // After this the code no longer cares where A came from: logical arrays and scalars have
    // become real tensors, and complex input stays complex.
    const StructureOperand m =
        QV_TRY(structure_operand(kErrors, a, "expected numeric or logical matrix"));
    // Refers to the shape held inside m, so m must outlive it.
    const Shape& shape = std::holds_alternative<Tensor>(m) ? std::get<Tensor>(m).shape : std::get<ComplexTensor>(m).shape;
    // A one-dimensional shape {n} is read as n rows by 1 column, so it is square only for n equal
    // to 1. A shape such as {3,3,2} is an error, not a false result.
    const auto [rows, cols] = QV_TRY(structure_dims(kErrors, shape));
    // Transpose leaves the sign of imaginary parts alone: with 1+2i below the diagonal, the entry
    // above must be 1+2i, or -1-2i in skew mode. In plain mode the diagonal is not examined, so a
    // NaN there does not make the host test fail, unlike in ishermitian.
    return Value(structure_predicate(m, rows, cols, Symmetry::Transpose, o));
}

// Both parameters are declared as Any, and the limit of three arguments and the type checks are
// enforced inside the implementation.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Test whether a matrix is symmetric or skew-symmetric.",
    .category = "math/linalg/structure",
    .keywords = "issymmetric,symmetric,skew-symmetric,matrix structure,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = structure_test_result_type,
    .implementation = issymmetric_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::structure::issymmetric
