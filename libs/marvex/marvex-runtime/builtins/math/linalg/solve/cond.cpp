// cond: the condition number in the 2-norm (largest over smallest singular value) or, as
// norm(A) * norm(inv(A)), in the 1-, infinity or Frobenius norm; singular matrices give Inf.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve::cond {

namespace {

namespace la = common::linalg;

constexpr std::string_view kName = "cond";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Input matrix."},
    {.name = "p", .description = "Norm selector (1, 2, inf, or \"fro\")."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "c", .description = "Condition number estimate of A.", .kind = ParamKind::Number}};
// Both forms share one parameter array, and the first takes just its leading entry, so A has to
// stay in front of p.
constexpr SignatureForm kForms[] = {
    {.form = "c = cond(A)", .inputs = std::span(kInputs, 1), .outputs = kOutputs},
    {.form = "c = cond(A, p)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.COND.INVALID_ARGUMENT", "Norm selector argument is malformed or unsupported.", "cond: invalid argument",
     "Marvex:cond:InvalidArgument"},
    {"MX.COND.INVALID_INPUT", "Input shape/type cannot be processed for condition-number evaluation.",
     "cond: invalid input", "Marvex:cond:InvalidInput"},
    {"MX.COND.INTERNAL", "Runtime fails while computing cond or executing fallback/upload paths.",
     "cond: internal runtime failure", "Marvex:cond:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// The input identifier comes before the argument identifier, the reverse of the table's order.
// Exchanging them would report a bad norm selector as InvalidInput.
const SolveErrors kSolveErrors{kErrors, kRows[1].identifier, kRows[0].identifier};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "cond"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "cond"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may expose a direct condition-number kernel; the reference backends gather to the host, "
             "evaluate the shared implementation, and upload the scalar result.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Not fusible; cond consumes an entire matrix and returns a scalar diagnostic.",
};

// Text is tried first, and the later branches look only at one-element arrays. A plain number is
// therefore accepted only through its text form, such as "1" or "2".
qv::Result<CondNorm, RuntimeError> cond_norm(const Value& p) {
    if (const std::optional<std::string> text = common::value_to_string(p)) {
        // Trimming and lowering happen on a copy, so " FRO " selects the Frobenius norm while the
        // error below still quotes the text as it was given.
        const std::string word = ascii_lower(trim_unicode_space(*text));
        if (word == "2" || word == "two") return CondNorm::Two;
        if (word == "1" || word == "one") return CondNorm::One;
        if (word == "inf" || word == "infinity") return CondNorm::Inf;
        if (word == "fro" || word == "frobenius") return CondNorm::Fro;
        return qv::fail(kSolveErrors.argument("cond: unrecognised norm '" + *text + "'"));
    }
    // One-element arrays are compared exactly: [2] selects the 2-norm, while [2.5], [NaN] and
    // [-Inf] match nothing and reach the error at the end.
    if (p.is<Tensor>() && p.as<Tensor>().data.size() == 1) {
        const double x = p.as<Tensor>().data[0];
        if (x == 1) return CondNorm::One;
        if (x == 2) return CondNorm::Two;
        if (x == HUGE_VAL) return CondNorm::Inf;
    }
    // A single true counts as 1; a single false falls through to the error, as 0 is no norm.
    if (p.is<LogicalArray>() && p.as<LogicalArray>().data.size() == 1 && p.as<LogicalArray>().data[0])
        return CondNorm::One;
    return qv::fail(kSolveErrors.argument("cond: norm must be 1, 2, Inf, or 'fro'"));
}

// A device array: the provider's condition number, else the host's (put back on the device when
// a provider takes it).
BuiltinResult cond_device(const GpuTensorHandle& h, CondNorm norm) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (p) {
        // An error from the provider is dropped on purpose of the fallback: whatever the reason,
        // the host computation below decides the result.
        if (auto r = p->cond(h, norm)) return Value(std::move(r).value());
    }
    // From here on failures are final: gathering, the conversion to a matrix and the computation
    // each return their error at once, and only a finished number goes to device_scalar.
    Value host = QV_TRY(la::gather_operand(kName, Value(h), la::Pending::PassThrough));
    const HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(host)));
    return device_scalar(p, QV_TRY(cond_of(kSolveErrors, a, norm)));
}

BuiltinResult cond_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    if (args.size() > 2) return qv::fail(kSolveErrors.argument("cond: too many input arguments"));
    // The selector is read before the matrix, so a bad p is reported even when A is unusable as
    // well, and no device work starts. Without p the 2-norm is used.
    const CondNorm norm = args.size() == 2 ? QV_TRY(cond_norm(args[1])) : CondNorm::Two;
    if (args[0].is<GpuTensorHandle>()) return cond_device(args[0].as<GpuTensorHandle>(), norm);
    // The device case has returned by now, so the argument can be moved out; args[0] must not be
    // read after this.
    const HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(args[0])));
    return Value(QV_TRY(cond_of(kSolveErrors, a, norm)));
}

// Constructed during static initialisation. It holds pointers to the tables above, which therefore
// need static storage. Both parameters are typed Any, so checking the kinds and the optional
// second argument is left to cond_builtin.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute matrix condition numbers.",
    .category = "math/linalg/solve",
    .keywords = "cond,condition number,norm,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = la::trace_result_type,
    .implementation = cond_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::solve::cond
