// ge: element-wise greater-than-or-equal comparison through the comparison frame, with implicit expansion.
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/comparison_frame.hpp"

namespace marvex_runtime::builtins::logical::rel::ge {

namespace {

// Registers an ordering builtin that is true where the left operand is at least the right.
// ge_builtin only forwards to compare_frame, with kSpec supplying the error rows and the provider
// method, and Relation supplying the test on one pair. The fusion template states the same test as
// shader text, so a change to the relation has to be made in both places.
constexpr std::string_view kName = "ge";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left operand."},
    {.name = "B", .description = "Right operand."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical greater-than-or-equal result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = ge(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.GE.INVALID_INPUT", "Operands contain unsupported types or mixed numeric/string domains.",
     "ge: mixing numeric and string inputs is not supported", "Marvex:ge:InvalidInput"},
    {"MX.GE.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "ge: array sizes are not compatible for broadcasting", "Marvex:ge:SizeMismatch"},
    {"MX.GE.COMPLEX_UNSUPPORTED", "At least one operand is complex.",
     "ge: complex numbers are not supported", "Marvex:ge:ComplexNotSupported"},
};
// Each enumerator is the position of its row in kRows, so inserting or reordering rows without the
// same change here would report the wrong error.
enum Row { kInvalidInput, kSizeMismatch, kComplexUnsupported };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// Unlike eq and ne, this spec names a row for complex operands, since Relation defines no order
// for them.
constexpr common::ComparisonSpec kSpec{&kErrors, kInvalidInput, kSizeMismatch, kComplexUnsupported,
                                       &marvex_builtins::AccelProvider::elem_ge, true};

constexpr uint8_t kPrecisions[] = {0, 1};
// Not commutative: 2 >= 1 holds but 1 >= 2 does not, so the operands must reach the kernel in
// their original order.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_ge", .commutative = false}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers provider elem_ge kernels when available; otherwise inputs gather to host tensors automatically.",
    .marks = {0, 0, 0, 0, 1}};

// Operand order matters here: in[0] is the left side. Inputs "a" and "b" give select(0.0, 1.0, (a
// >= b)), which is 1.0 when the comparison holds; fewer than two inputs fail with the index of the
// first absent one.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    if (in.size() < 2) return qv::fail("missing input " + std::to_string(in.size()));
    return "select(0.0, 1.0, (" + in[0] + " >= " + in[1] + "))";
}
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Fusion emits comparison kernels that write 1 when the left operand is greater than or equal to the right.",
                                 .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit}};

// The relation over numbers and texts (byte order, no case folding).
struct Relation {
    // False whenever either side is NaN, so this is not the negation of lt: for NaN and 1 both are
    // false.
    bool operator()(double a, double b) const { return a >= b; }
    // compare is zero for equal texts and positive when the left sorts later. "a" >= "Z" holds
    // because byte 97 follows 90, and "ab" >= "abc" fails because a proper prefix sorts first.
    bool operator()(const std::string& a, const std::string& b) const { return a.compare(b) >= 0; }
};

BuiltinResult ge_builtin(BuiltinArgs args) { return common::compare_frame(std::move(args), kSpec, Relation{}); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute element-wise greater-than-or-equal comparisons.",
    .category = "logical/rel",
    .keywords = "ge,greater equal,comparison,logical,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::logical_binary_result,
    .implementation = ge_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::rel::ge
