// ishermitian: whether a matrix equals its conjugate transpose (or its negated conjugate transpose),
// exactly or within an absolute tolerance.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/structure/structure.hpp"
#include "common/logging/log.hpp"

namespace marvex_runtime::builtins::math::linalg::structure::ishermitian {

namespace {

namespace la = common::linalg;

constexpr std::string_view kName = "ishermitian";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::structure::ishermitian";

constexpr ParamDoc kA{.name = "A", .description = "Input matrix."};
constexpr ParamDoc kOption{
    .name = "option", .description = "Hermitian mode flag or tolerance scalar.", .kind = ParamKind::OptionName};
constexpr ParamDoc kFlag{.name = "flag",
                         .description = "Mode flag (for example \"hermitian\" or \"skew\").",
                         .kind = ParamKind::OptionName};
constexpr ParamDoc kTol{
    .name = "tol", .description = "Tolerance for Hermitian comparison checks.", .kind = ParamKind::OptionValue};
constexpr ParamDoc kIn1[] = {kA};
constexpr ParamDoc kIn2[] = {kA, kOption};
constexpr ParamDoc kIn3[] = {kA, kFlag, kTol};
constexpr ParamDoc kOut[] = {{.name = "tf",
                              .description = "True when the matrix satisfies the selected Hermitian predicate.",
                              .kind = ParamKind::Logical}};
// The last two forms share one input list because structure_test_options tells a flag from a
// tolerance by the value's type, not by its position.
constexpr SignatureForm kForms[] = {
    {.form = "tf = ishermitian(A)", .inputs = kIn1, .outputs = kOut},
    {.form = "tf = ishermitian(A, option)", .inputs = kIn2, .outputs = kOut},
    {.form = "tf = ishermitian(A, flag, tol)", .inputs = kIn3, .outputs = kOut},
    {.form = "tf = ishermitian(A, tol, flag)", .inputs = kIn3, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.ISHERMITIAN.INVALID_ARGUMENT", "Flag/tolerance arguments are malformed, duplicated, or unsupported.",
     "ishermitian: invalid argument", "Marvex:ishermitian:InvalidArgument"},
    {"MX.ISHERMITIAN.INVALID_INPUT", "Input shape/type cannot be interpreted as a numeric or logical 2-D matrix.",
     "ishermitian: invalid input", "Marvex:ishermitian:InvalidInput"},
    {"MX.ISHERMITIAN.INTERNAL", "Runtime fails while creating internal tensors or coercing values.",
     "ishermitian: internal runtime failure", "Marvex:ishermitian:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Compared with text that has already been trimmed and lowercased, so each entry must be lowercase
// without outer spaces or it can never match.
constexpr std::string_view kSkewWords[] = {"skew", "skewhermitian", "skew-hermitian"};
// These words select the non-skew test but still count as a flag, so passing "hermitian" and then
// "skew" is a duplicate-flag error, not an override.
constexpr std::string_view kPlainWords[] = {"nonskew", "non-skew", "hermitian", "symmetric"};
constexpr ModeWords kWords{kSkewWords, kPlainWords};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "ishermitian"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "structure_analysis"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may expose a Hermitian predicate hook; otherwise the runtime gathers the matrix and evaluates "
             "on the host.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Returns a host logical scalar and terminates fusion graphs."};

// Parses the options, lets the device provider answer if it can, and otherwise brings the matrix
// to the host, where structure_operand, structure_dims and structure_predicate run in that order.
BuiltinResult ishermitian_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    // Done before A is moved or gathered, so a malformed flag or tolerance fails without a device
    // transfer.
    const StructureTestOptions o = QV_TRY(structure_test_options(kErrors, std::span(args).subspan(1), kWords));
    // Taking A out of args gives a local value that the gathered tensor can replace later. From
    // here on args[0] is moved-from and must not be read.
    Value a = std::move(args[0]);
    if (a.is<GpuTensorHandle>()) {
        // h refers to storage inside a. The assignment that stores the gathered tensor ends its
        // life, so h must not be used after that point.
        const GpuTensorHandle& h = a.as<GpuTensorHandle>();
        if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
            auto answer = p->ishermitian(h, o.skew, o.tolerance);
            // The provider's verdict is returned as it stands. The shape checks further down have
            // not run yet, so on this path a matrix that is not square or not 2-D is the
            // provider's to judge.
            if (answer) return Value(*answer);
            qv::log::debug(kTarget, "ishermitian: provider hook unavailable, falling back to host: {}",
                           answer.error().message);
        }
        a = Value(QV_TRY(common::gather_to_host(h)));
    }
    // Whatever the source, the operand is now a real or a complex tensor; a plain scalar has
    // become a 1x1 matrix. Types that cannot be converted fail here.
    const StructureOperand m =
        QV_TRY(structure_operand(kErrors, a, "expected numeric or logical matrix"));
    const Shape& shape = std::holds_alternative<Tensor>(m) ? std::get<Tensor>(m).shape : std::get<ComplexTensor>(m).shape;
    // Only extra dimensions other than 1 are an error. A 2x3 matrix gets through and makes
    // structure_predicate return false.
    const auto [rows, cols] = QV_TRY(structure_dims(kErrors, shape));
    // ConjugateTranspose compares each upper entry with the conjugate of its mirror. If the lower
    // entry is 1-2i, the upper one must be 1+2i, or -1-2i in skew mode. Diagonal entries are
    // checked too, so a complex diagonal needs an imaginary part within the tolerance in plain
    // mode.
    return Value(structure_predicate(m, rows, cols, Symmetry::ConjugateTranspose, o));
}

// The registration keeps the structure_test_result_type resolver, which promises a Bool for
// numeric and logical inputs, so each successful path of the implementation has to return a
// logical scalar.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Determine whether a matrix is Hermitian or skew-Hermitian.",
    .category = "math/linalg/structure",
    .keywords = "ishermitian,hermitian,skew-hermitian,matrix structure,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = structure_test_result_type,
    .implementation = ishermitian_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::structure::ishermitian
