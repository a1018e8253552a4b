// inv: the inverse of a square matrix (closed-form cofactors up to order 4, LU above); an exactly
// singular matrix is an error. A device array is offered to the provider's inv hook first.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/solve/solvers.hpp"

namespace marvex_runtime::builtins::math::linalg::solve::inv {

namespace {

namespace la = common::linalg;

// Inverts one square matrix for the builtin call and picks the route by the kind of operand. A
// device array goes to inv_device, which tries the provider and then falls back to a gathered host
// inverse; other operands become a real or complex HostMatrix for inv_real or inv_complex. The
// constant tables describe the builtin and are tied together by the registration object at the
// end.
constexpr std::string_view kName = "inv";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input square matrix."}};
constexpr ParamDoc kOutputs[] = {{.name = "X", .description = "Inverse of A.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "X = inv(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.INV.INVALID_INPUT", "Input shape/type is unsupported or matrix is singular for inversion.",
     "inv: invalid input", "Marvex:inv:InvalidInput"},
    {"MX.INV.INTERNAL", "Runtime fails while executing inversion or fallback/upload paths.",
     "inv: internal runtime failure", "Marvex:inv:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// Shape and singularity failures raised inside the shared solvers carry the identifier of row 0,
// so the invalid-input row has to stay first in kRows.
const SolveErrors kSolveErrors{kErrors, kRows[0].identifier};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "inv"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "inv"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may implement a native inverse; the reference GPU backend gathers to the host implementation "
             "and re-uploads the result.",
    .marks = {0, 0, 2, 1, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Matrix inversion is a terminal operation and does not participate in fusion pipelines.",
    .marks = {false, true},
};

// A device array: the provider's inverse, else the host's (put back on the device when a
// provider takes it).
BuiltinResult inv_device(const GpuTensorHandle& h) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (p) {
        // A failed hook is not reported: control falls through to the host, which decides afresh
        // whether the matrix can be inverted.
        if (auto r = p->inv(h)) return Value(std::move(r).value());
    }
    const Tensor a = QV_TRY(la::gather_handle(kName, h, la::Pending::PassThrough));
    Tensor x = QV_TRY(inv_real(kSolveErrors, a));
    // x is not moved into the upload, so when the device refuses it the same tensor is still there
    // to be returned as a host value.
    if (p) {
        if (auto up = la::upload_result(x)) return Value(*up);
    }
    return la::real_value(std::move(x));
}

BuiltinResult inv_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The device test comes before host_matrix, which takes args[0] by move.
    if (args[0].is<GpuTensorHandle>()) return inv_device(args[0].as<GpuTensorHandle>());
    HostMatrix a = QV_TRY(host_matrix(kSolveErrors, std::move(args[0])));
    // A null pointer here means the real alternative is held, which is what lets std::get on the
    // next line succeed.
    if (const ComplexTensor* z = std::get_if<ComplexTensor>(&a)) return inv_complex(kSolveErrors, *z);
    return la::real_value(QV_TRY(inv_real(kSolveErrors, std::get<Tensor>(a))));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute the inverse of a square matrix.",
    .category = "math/linalg/solve",
    .keywords = "inv,matrix inverse,linear solve,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = la::mpower_result_type,
    .implementation = inv_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::solve::inv
