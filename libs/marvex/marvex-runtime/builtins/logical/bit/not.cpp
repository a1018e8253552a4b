// not: element-wise logical negation; non-zero (NaN included) becomes false.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/logical_frame.hpp"

namespace marvex_runtime::builtins::logical::bit::not_ {

namespace {

constexpr std::string_view kName = "not";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input operand."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "tf", .description = "Logical element-wise negation result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = not(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.NOT.INVALID_INPUT",
     "The input is not logical, numeric, complex, character, or gpuArray with gatherable numeric data.",
     "not: unsupported input type; expected logical, numeric, complex, or character data", "Marvex:not:InvalidInput"},
};
// Indexes kRows, so its order must follow the table.
enum Row { kInvalidInput };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// The last slot is the size mismatch row in the two-operand case. A single operand has no other
// shape to disagree with, so the invalid input row fills it.
constexpr common::LogicalOperatorSpec kSpec{&kErrors, kInvalidInput, kInvalidInput};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "logical_not"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Dispatches to the provider `logical_not` hook when available; otherwise the runtime gathers to host "
             "and performs the negation on the CPU.",
    .marks = {0, 0, 0, 0, 1}};

qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    if (in.empty()) return qv::fail(std::string("missing input 0"));
    // The outcomes are swapped compared with a truth test: select returns its second argument when
    // the condition holds, so 3 gives 0.0 and 0 gives 1.0.
    return "select(1.0, 0.0, (" + in[0] + " != 0.0))";
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion kernels treat any non-zero input as true and write 0/1 outputs, matching MATLAB logical semantics.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit}};

// Tries three routes in order: the provider, a direct pass over doubles, then a general route that
// turns the operand into a mask and flips it.
BuiltinResult not_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // An empty result means the device did not handle the value, and the host routes below take
    // over.
    if (auto r = common::device_unary(args[0], &marvex_builtins::AccelProvider::logical_not)) return std::move(*r);
    if (auto* t = args[0].get_if<Tensor>()) {  // doubles: one pass
        // The buffer starts uninitialised, so the pass must write each element. Comparing with
        // zero covers the edge cases: NaN is unequal to 0 and gives 0, while negative zero equals
        // 0 and gives 1.
        auto out = marvex_builtins::CowVec<uint8_t>::uninit(t->data.size());
        common::map_elements(t->data.data(), out.mut_data(), out.size(), [](double x) -> uint8_t { return x == 0; });
        return common::logical_operator_result(std::move(out), t->shape, kSpec);
    }
    auto a = common::logical_operand(args[0], kSpec);
    if (!a) return qv::fail(std::move(a).error());
    // Only the mask is moved out here; the shape stays in place because it is still read below and
    // moved at the end.
    marvex_builtins::CowVec<uint8_t> out = std::move(a->mask);
    // A shape with a zero dimension has no elements, so the buffer is cleared to match it.
    if (marvex_builtins::element_count(a->shape) == 0) out = {};
    // Flipping the lowest bit negates only bytes that are 0 or 1: 1 becomes 0, but a byte of 2
    // would become 3 and still count as true.
    for (uint8_t& b : out.mut()) b ^= 1;
    return common::logical_operator_result(std::move(out), std::move(a->shape), kSpec);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute element-wise logical negation.",
    .category = "logical/bit",
    .keywords = "logical,not,boolean,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = common::logical_unary_result,
    .implementation = not_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::bit::not_
