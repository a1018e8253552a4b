// rcond: the reciprocal condition number of a square matrix, the smallest over the largest singular
// value (0 when singular, Inf for 0-by-0). A device array is offered to the provider's rcond hook,
// then to its linsolve hook with an identity right-hand side.
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/common/matrix/identity.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve::rcond {

namespace {

namespace la = common::linalg;

// Connects a one-argument builtin to two routes chosen by where the operand lives. A host value
// goes through host_matrix and rcond_of and comes back as a plain number. A device handle goes to
// rcond_device, which checks the shape from the handle, asks the provider, and if that yields
// nothing gathers the data and joins the host route. Numbers found on the device route pass
// through device_scalar to go up again. The tables here are constants that the registration at the
// bottom points to.
constexpr std::string_view kName = "rcond";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input square matrix."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "c", .description = "Reciprocal condition number estimate.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {{.form = "c = rcond(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.RCOND.INVALID_INPUT", "Input shape/type is unsupported for reciprocal condition estimation.",
     "rcond: invalid input", "Marvex:rcond:InvalidInput"},
    {"MX.RCOND.INTERNAL", "Runtime fails while computing rcond or executing fallback/upload paths.",
     "rcond: internal runtime failure", "Marvex:rcond:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// Row 0 of kRows supplies the identifier for bad operands, so reordering the rows would change
// what callers see. The identifier for bad arguments stays empty, as rcond takes nothing besides
// the matrix.
const SolveErrors kSolveErrors{kErrors, kRows[0].identifier};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "rcond"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "rcond"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may reuse dense solver factorizations to expose rcond; current backends gather to the host "
             "and re-upload a scalar value when possible.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Not fusible; rcond consumes an entire matrix and returns a scalar estimate.",
};

// The provider's estimate: its rcond hook, else its linsolve hook against the identity; none when
// both fail.
std::optional<Value> rcond_by_provider(marvex_builtins::AccelProvider& p, const GpuTensorHandle& h, uint64_t n) {
    // A hook result is already a device handle and is returned as it is, with no further upload.
    if (auto r = p.rcond(h)) return Value(std::move(r).value());
    la::OwnedHandles owned(p);
    // With the identity on the right-hand side the solution is the inverse, but only the estimate
    // that need_rcond asks for is used.
    auto identity = owned.upload(common::matrix::identity_real(n));
    if (!identity) return std::nullopt;
    marvex_builtins::LinsolveOptions options;
    options.need_rcond = true;
    auto solved = p.linsolve(h, *identity, options);
    // Released before the result is tested, so the identity's buffer goes back whether or not the
    // solve worked.
    owned.free_all();
    if (!solved) return std::nullopt;
    (void)p.free(solved->solution);
    return device_scalar(&p, solved->rcond);
}

BuiltinResult rcond_device(const GpuTensorHandle& h) {
    // The shape is checked before the provider is involved, so a 2-by-3 handle fails without a
    // transfer.
    auto dims = matrix_dims_2d(kName, h.shape);
    if (!dims) return qv::fail(kSolveErrors.input(std::move(dims).error()));
    if (dims->first != dims->second) return qv::fail(kSolveErrors.input("rcond: input must be a square matrix."));
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    // An empty matrix is answered before the hooks are tried. p may be null here, in which case
    // device_scalar returns the plain number.
    if (dims->first == 0) return device_scalar(p, std::numeric_limits<double>::infinity());
    if (p) {
        if (std::optional<Value> r = rcond_by_provider(*p, h, dims->first)) return std::move(*r);
    }
    // Reached with no provider or when both hooks failed; the data now takes the same kernel as a
    // host operand.
    Value host = QV_TRY(la::gather_operand(kName, Value(h), la::Pending::PassThrough));
    const HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(host)));
    const double r = QV_TRY(rcond_of(kSolveErrors, a));
    return device_scalar(marvex_builtins::current_accel_provider(), r);
}

BuiltinResult rcond_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    if (args[0].is<GpuTensorHandle>()) return rcond_device(args[0].as<GpuTensorHandle>());
    // The count check above makes args[0] valid; it is moved from here and must not be read
    // afterwards.
    const HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(args[0])));
    return Value(QV_TRY(rcond_of(kSolveErrors, a)));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Estimate the reciprocal condition number of a square matrix.",
    .category = "math/linalg/solve",
    .keywords = "rcond,condition number,reciprocal,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = la::trace_result_type,
    .implementation = rcond_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::solve::rcond
