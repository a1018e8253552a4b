// linsolve: X with A X = B under the option struct's hints (LT, UT, TRANSA, RCOND, ...), and the
// reciprocal condition estimate R as a second output. The provider's hook is tried first, for host
// arrays too; the host substitutes over one triangle or solves by the singular value decomposition.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/linsolve_common.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::linalg::solve::linsolve {

namespace {

namespace la = common::linalg;

// Solves a linear system for the builtin call, on the device when it can and on the host
// otherwise. The options are parsed first; real operands are then offered to the provider,
// uploaded if need be, and whatever it declines is gathered, brought to a common real or complex
// type and passed to the host solvers. Both routes deliver a Solved, which linsolve_builtin turns
// into a single value or an output list. A failed provider solve is dropped in favour of the host,
// but a failed upload ends the call.
constexpr std::string_view kName = "linsolve";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Coefficient matrix."},
    {.name = "B", .description = "Right-hand side matrix or vector."},
    {.name = "opts", .description = "Structural options (LT, UT, RECT, SYM, POSDEF, TRANSA, RCOND)."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "X", .description = "Solution to A * X = B.", .kind = ParamKind::Array},
    {.name = "R", .description = "Reciprocal condition estimate.", .kind = ParamKind::Number},
};
// The shorter forms use the leading entries of the shared tables, so opts has to stay last in
// kInputs and R last in kOutputs.
constexpr SignatureForm kForms[] = {
    {.form = "X = linsolve(A, B)", .inputs = std::span(kInputs, 2), .outputs = std::span(kOutputs, 1)},
    {.form = "X = linsolve(A, B, opts)", .inputs = kInputs, .outputs = std::span(kOutputs, 1)},
    {.form = "[X, R] = linsolve(A, B)", .inputs = std::span(kInputs, 2), .outputs = kOutputs},
    {.form = "[X, R] = linsolve(A, B, opts)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.LINSOLVE.INVALID_ARGUMENT", "Options/output count/auxiliary arguments are malformed or unsupported.",
     "linsolve: invalid argument", "Marvex:linsolve:InvalidArgument"},
    {"MX.LINSOLVE.INVALID_INPUT", "Input shape/type cannot be solved under linsolve semantics.",
     "linsolve: invalid input", "Marvex:linsolve:InvalidInput"},
    {"MX.LINSOLVE.INTERNAL", "Runtime fails while solving or executing provider fallback paths.",
     "linsolve: internal runtime failure", "Marvex:linsolve:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// The identifiers are passed with the input row first and the argument row second, the reverse of
// their order in kRows.
const SolveErrors kSolveErrors{kErrors, kRows[1].identifier, kRows[0].identifier};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "linsolve"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "solve"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers the provider linsolve hook; the GPU backend currently supports triangular solves, real "
             "single-precision TRANSA 'T' and 'C' variants, a dedicated real single-precision POSDEF path through a "
             "Cholesky factorisation and selected real single-precision QR-based square and rectangular solves, and "
             "otherwise gathers to the host solver and re-uploads the result.",
    .marks = {0, 0, 2, 1, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Linear solves are terminal operations and do not fuse with surrounding kernels.",
    .marks = {false, true},
};

bool scalar_shaped(const Shape& s) { return s.empty() || (s.size() == 1 && s[0] == 1) || s == Shape{1, 1}; }

// A real array operand on the device: a device array as it is, a host array uploaded (owned).
qv::Result<std::optional<GpuTensorHandle>, RuntimeError> device_operand(la::OwnedHandles& owned, const Value& v) {
    const auto upload = [&](const Tensor& t) -> qv::Result<std::optional<GpuTensorHandle>, RuntimeError> {
        // Uploading through owned records the handle as a temporary, so that free_all in
        // device_solve can release it.
        auto h = owned.upload(t);
        if (!h) return qv::fail(kSolveErrors.input("linsolve: " + h.error().message));
        return std::optional<GpuTensorHandle>(*h);
    };
    // A handle that is already on the device is returned without being entered in owned, so
    // releasing the temporaries leaves the caller's array alone.
    if (v.is<GpuTensorHandle>() && !scalar_shaped(v.as<GpuTensorHandle>().shape))
        return std::optional<GpuTensorHandle>(v.as<GpuTensorHandle>());
    // One-element arrays are kept off the device, but an empty array has size 0 and is still
    // uploaded.
    if (v.is<Tensor>() && v.as<Tensor>().data.size() != 1) return upload(v.as<Tensor>());
    if (v.is<LogicalArray>() && v.as<LogicalArray>().data.size() != 1)
        return upload(Tensor::from_logical(v.as<LogicalArray>()));
    // No value means that the operand does not suit the device, such as a scalar; device_solve
    // then gives up without an error.
    return std::optional<GpuTensorHandle>();
}

// The common result of the device and host routes: the solution, and the reciprocal condition
// estimate that becomes the second output.
struct Solved {
    Value x;
    double r = 0;
};

// The provider's solve; none when the operands do not suit it or the hook fails (dropped).
qv::Result<std::optional<Solved>, RuntimeError> device_solve(marvex_builtins::AccelProvider& p, const Value& a,
                                                             const Value& b, LinsolveOptions options) {
    la::OwnedHandles owned(p);
    const std::optional<GpuTensorHandle> ha = QV_TRY(device_operand(owned, a));
    if (!ha) return std::optional<Solved>();
    const std::optional<GpuTensorHandle> hb = QV_TRY(device_operand(owned, b));
    if (!hb) return std::optional<Solved>();
    auto r = p.linsolve(*ha, *hb, options);
    // The temporaries are released only after the hook has used them, and before its result is
    // examined, so success and failure both free them.
    owned.free_all();
    // The hook's error is discarded, and the host solve then decides whether the system can be
    // solved.
    if (!r) return std::optional<Solved>();
    return std::optional<Solved>(Solved{Value(r->solution), r->rcond});
}

// A gathered operand as a real or complex 2-D matrix.
qv::Result<HostMatrix, RuntimeError> host_operand(Value v) {
    v = QV_TRY(la::gather_operand(kName, std::move(v), la::Pending::Wrap));
    HostMatrix m;
    if (v.is<Complex>()) {
        // The dereference relies on the element count matching the shape: one value for a 1 by 1
        // matrix.
        m = *marvex_builtins::make_complex_tensor({v.as<Complex>()}, {1, 1});
    } else if (v.is<ComplexTensor>()) {
        m = v.take<ComplexTensor>();
    } else {
        // Each conversion feeds the next test: an integer 3 becomes the double 3.0 and then a 1 by
        // 1 tensor. Reordering these steps would send such scalars to the unsupported-type error.
        v = la::logical_as_number(std::move(v));
        if (v.is<IntValue>()) v = Value(la::int_as_double(v.as<IntValue>()));
        if (v.is<double>()) {
            m = *make_tensor({v.as<double>()}, {1, 1});
        } else if (v.is<Tensor>()) {
            m = v.take<Tensor>();
        } else {
            return qv::fail(kSolveErrors.input("linsolve: unsupported input type " + v.fmt_debug() +
                                               "; convert to numeric values first"));
        }
    }
    const Shape& shape = std::visit([](const auto& t) -> const Shape& { return t.shape; }, m);
    // Trailing dimensions of 1 pass, so [3, 2, 1] is accepted and [3, 2, 2] is refused.
    for (size_t k = 2; k < shape.size(); ++k) {
        if (shape[k] != 1) return qv::fail(kSolveErrors.input("linsolve: inputs must be 2-D matrices or vectors"));
    }
    return m;
}

// Gives each element a zero imaginary part and keeps the shape, so a real operand can be paired
// with a complex one.
ComplexTensor promoted(const Tensor& t) {
    std::vector<Complex> data;
    data.reserve(t.data.size());
    for (double x : t.data) data.emplace_back(x, 0.0);
    return *marvex_builtins::make_complex_tensor(std::move(data), t.shape);
}

qv::Result<Solved, RuntimeError> host_solve(Value a_value, Value b_value, const LinsolveOptions& options) {
    HostMatrix a = QV_TRY(host_operand(std::move(a_value)));
    HostMatrix b = QV_TRY(host_operand(std::move(b_value)));
    // Index 0 is the real alternative. Only a mixed pair is converted, and its solution stays
    // complex even when all imaginary parts are zero.
    if (a.index() != b.index()) {
        if (a.index() == 0) {
            a = promoted(std::get<Tensor>(a));
        } else {
            b = promoted(std::get<Tensor>(b));
        }
    }
    // Both operands now hold the same alternative, so testing a alone makes the std::get on b
    // succeed as well.
    if (a.index() == 0) {
        auto s = QV_TRY(linsolve_real(kSolveErrors, std::get<Tensor>(a), std::get<Tensor>(b), options));
        return Solved{la::real_value(std::move(s.x)), s.r};
    }
    auto s = QV_TRY(linsolve_complex(kSolveErrors, std::get<ComplexTensor>(a), std::get<ComplexTensor>(b), options));
    return Solved{Value(std::move(s.x)), s.r};
}

// Tested before device_solve so that a real A is not uploaded only to find that B is complex.
// Device handles are not looked into.
bool is_complex(const Value& v) { return v.is<Complex>() || v.is<ComplexTensor>(); }

BuiltinResult linsolve_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(la::too_few_arguments(2, args.size()));
    // The argument count check above is what makes subspan(2) valid.
    const LinsolveOptions options = QV_TRY(parse_linsolve_options(kSolveErrors, std::span(args).subspan(2)));
    const OutputCount count = requested_output_count();
    std::optional<Solved> solved;
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    // A request for three or more outputs skips the provider. The host solve still runs, so its
    // errors come before the one about the output count.
    if (provider && !(count && *count >= 3) && !is_complex(args[0]) && !is_complex(args[1])) {
        LinsolveOptions hinted = options;
        // Only the copy meant for the provider carries this flag; the host solve gets the parsed
        // options unchanged, since it works out R in any case.
        hinted.need_rcond = count ? *count == 2 : options.rcond_threshold.has_value();
        solved = QV_TRY(device_solve(*provider, args[0], args[1], hinted));
    }
    // The arguments are moved only here. device_solve reads them by const reference, so they are
    // intact when it declines.
    if (!solved) solved = QV_TRY(host_solve(std::move(args[0]), std::move(args[1]), options));
    // Without a requested output count the caller gets the bare solution and not a list, and R is
    // dropped.
    if (!count) return std::move(solved->x);
    if (*count >= 3) return qv::fail(kSolveErrors.argument("linsolve currently supports at most two outputs"));
    std::vector<Value> outputs;
    outputs.push_back(std::move(solved->x));
    outputs.emplace_back(solved->r);
    auto list = common::make_output_list(*count, std::move(outputs));
    if (!list) return qv::fail(kSolveErrors.argument("linsolve: " + list.error()));
    return std::move(list).value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Solve A * X = B with structural hints such as LT, UT, POSDEF, or TRANSA.",
    .category = "math/linalg/solve",
    .keywords = "linsolve,linear system,triangular,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = la::left_division_result_type,
    .implementation = linsolve_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::solve::linsolve
