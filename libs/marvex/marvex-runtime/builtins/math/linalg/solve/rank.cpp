// rank: the number of singular values above the tolerance (default max(m, n) * eps(largest)).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve::rank {

namespace {

namespace la = common::linalg;

// Estimates a matrix's rank, on the device through the provider's hook or on the host through
// rank_of. rank_builtin checks the argument count and the tolerance, then chooses the path by
// whether A is a device handle. Both paths end in the same rank_of call when the host does the
// work, so the tolerance rule is the same for them. They differ in where the answer goes: the
// device path hands it to device_scalar, the host path returns a plain value.
constexpr std::string_view kName = "rank";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Input matrix."},
    {.name = "tol", .description = "Singular-value threshold.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs[] = {{.name = "k", .description = "Estimated matrix rank.", .kind = ParamKind::Number}};
// The short form shows only the first entry of kInputs, so A must remain first.
constexpr SignatureForm kForms[] = {
    {.form = "k = rank(A)", .inputs = std::span(kInputs, 1), .outputs = kOutputs},
    {.form = "k = rank(A, tol)", .inputs = kInputs, .outputs = kOutputs},
};
// kSolveErrors refers to rows 0 and 1 by index, so new rows belong at the end.
constexpr ErrorRow kRows[] = {
    {"MX.RANK.INVALID_ARGUMENT", "Optional tolerance argument is malformed or outside accepted bounds.",
     "rank: invalid argument", "Marvex:rank:InvalidArgument"},
    {"MX.RANK.INVALID_INPUT", "Input shape/type cannot be processed for rank evaluation.", "rank: invalid input",
     "Marvex:rank:InvalidInput"},
    {"MX.RANK.INTERNAL", "Runtime fails while computing rank or executing fallback/upload paths.",
     "rank: internal runtime failure", "Marvex:rank:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// Input errors use row 1 and argument errors row 0; swapping the two would still compile but would
// report the wrong identifiers.
const SolveErrors kSolveErrors{kErrors, kRows[1].identifier, kRows[0].identifier};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "rank"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "matrix-rank"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may keep the computation on-device via the `rank` hook; the reference backend gathers to the "
             "host and re-uploads a scalar.",
    .marks = {0, 0, 2, 0, 1},
};
// No marks are given, so that member keeps its default, unlike in the norm and pinv specs.
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "`rank` terminates fusion plans and executes eagerly via an SVD.",
};

// A device array: the provider's rank, else the host's (put back on the device when a provider
// takes it).
BuiltinResult rank_device(const GpuTensorHandle& h, std::optional<double> tolerance) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (p) {
        // Success returns at once with the provider's result. Failure is ignored, and the array is
        // gathered instead.
        if (auto r = p->rank(h, tolerance)) return Value(std::move(r).value());
    }
    // Gathers to a general Value, not directly to a Tensor, so the array then passes through
    // host_matrix like a host argument and meets the same shape and type checks.
    Value host = QV_TRY(la::gather_operand(kName, Value(h), la::Pending::PassThrough));
    const HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(host)));
    // p may be null if no provider is current, and is passed on as it is.
    return device_scalar(p, QV_TRY(rank_of(kSolveErrors, a, tolerance)));
}

BuiltinResult rank_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    // Covers everything after A, so surplus arguments are also left to optional_tolerance. This
    // runs before A is touched, and a bad tolerance costs no device transfer.
    auto tolerance = optional_tolerance(kName, std::span(args).subspan(1));
    // Wraps the bare message in rank's argument identifier.
    if (!tolerance) return qv::fail(kSolveErrors.argument(std::move(tolerance).error()));
    if (args[0].is<GpuTensorHandle>()) return rank_device(args[0].as<GpuTensorHandle>(), *tolerance);
    // args[0] is moved from here and must not be used afterwards.
    const HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(args[0])));
    return Value(QV_TRY(rank_of(kSolveErrors, a, *tolerance)));
}

// Constructed at static initialisation with pointers to the tables above, which live as long as
// the program. The type resolver is the shared one that norm also uses, as both return a scalar.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute a matrix's numerical rank using SVD-based tolerance rules.",
    .category = "math/linalg/solve",
    .keywords = "rank,svd,tolerance,matrix,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = la::trace_result_type,
    .implementation = rank_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::solve::rank
