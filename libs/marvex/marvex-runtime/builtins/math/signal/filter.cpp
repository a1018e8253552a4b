// filter: the IIR/FIR filter b, a over x along a dimension, from an initial state zi, with the final
// state zf as second output.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/filter_stages.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::signal::filter {

namespace {

using namespace filter_stages;

// Filters x along one dimension with the coefficients b and a, and returns the filtered signal
// and, on request, the final state. The arguments are parsed once, and the parsed form is offered
// to the device provider first and run on the host only if the provider gives no result. Both ways
// fill the same pair of outputs, so the packing by output count is shared. The type resolver looks
// at x alone.
constexpr std::string_view kName = "filter";

constexpr ParamDoc kB{.name = "b", .description = "Numerator coefficient vector."};
constexpr ParamDoc kA{.name = "a", .description = "Denominator coefficient vector."};
constexpr ParamDoc kX{.name = "x", .description = "Signal values to filter."};
// The dimension can be given only as the fifth argument, so a caller who wants a dimension but no
// starting state passes [] here.
constexpr ParamDoc kZi{
    .default_value = "[]", .name = "zi", .description = "Initial filter state (use [] for default zero state)."};
constexpr ParamDoc kDim{.default_value = "first non-singleton dimension",
                        .name = "dim",
                        .description = "Dimension to operate along.",
                        .kind = ParamKind::Number};
constexpr ParamDoc kY{.name = "y", .description = "Filtered signal output.", .kind = ParamKind::Array};
constexpr ParamDoc kZf{
    .name = "zf", .description = "Final filter state for warm-starting a subsequent call.", .kind = ParamKind::Array};
constexpr ParamDoc kIn3[] = {kB, kA, kX};
constexpr ParamDoc kIn4[] = {kB, kA, kX, kZi};
constexpr ParamDoc kIn5[] = {kB, kA, kX, kZi, kDim};
constexpr ParamDoc kOut1[] = {kY};
constexpr ParamDoc kOut2[] = {kY, kZf};
constexpr SignatureForm kForms[] = {
    {.form = "y = filter(b, a, x)", .inputs = kIn3, .outputs = kOut1},
    {.form = "y = filter(b, a, x, zi)", .inputs = kIn4, .outputs = kOut1},
    {.form = "y = filter(b, a, x, zi, dim)", .inputs = kIn5, .outputs = kOut1},
    {.form = "[y, zf] = filter(b, a, x)", .inputs = kIn3, .outputs = kOut2},
    {.form = "[y, zf] = filter(b, a, x, zi)", .inputs = kIn4, .outputs = kOut2},
    {.form = "[y, zf] = filter(b, a, x, zi, dim)", .inputs = kIn5, .outputs = kOut2},
};
// The error rows come from the shared filter stages, so what those stages report and what the
// signature lists stay the same table.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kFilterRows, .multi_output = true};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "iir_filter"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "iir-filter"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Uses the provider hook `iir_filter` when available. Complex filters or missing hooks fall back to the "
        "host implementation.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filtering is handled via dedicated runtime logic; fusion does not currently optimise IIR/FIR chains."};

// The count is checked here because the parser and the documented forms both start from b, a and
// x.
BuiltinResult filter_builtin(BuiltinArgs args) {
    if (args.size() < 3)
        return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    const FilterArgs f = QV_TRY(parse_filter_args(args));
    // There are two ways not to get a result: an empty optional means the provider did not take
    // the work, and the host is tried next, while an error leaves the method at once without a
    // host attempt.
    std::optional<FilterOutputs> out = QV_TRY(filter_on_provider(f));
    if (!out) out = QV_TRY(filter_host(f));
    const OutputCount count = requested_output_count();
    // Moving out of the pair is fine in each branch, because each one returns directly afterwards.
    if (!count) return std::move(out->y);
    // One requested output still needs a list around it, unlike the bare value above; the final
    // state is dropped.
    if (*count == 1) return Value(OutputList{{std::move(out->y)}});
    // Reached for a count of 0 or of 2 and more, so the list may be shorter or longer than the two
    // values handed over.
    auto list = common::make_output_list(*count, std::vector<Value>{std::move(out->y), std::move(out->zf)});
    if (!list) return qv::fail(kFilterErrors.message(list.error()));
    return std::move(*list);
}

// The output has the shape of x, whatever the coefficients, state or dimension are, so the third
// argument settles the type.
Type filter_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() < 3) return Type::Any{};
    const Type& x = args[2];
    switch (x.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        // Filtering a logical scalar yields a number, so it joins the numeric scalars here.
        case Type::Kind::Bool: return Type::Num{};
        case Type::Kind::Tensor: return Type::Tensor{x.get_if<Type::Tensor>()->shape};
        // The shape of a logical array is kept, but the elements become numbers, hence Tensor and
        // not Logical.
        case Type::Kind::Logical: return Type::Tensor{x.get_if<Type::Logical>()->shape};
        // Other kinds, such as complex or unknown ones, make no promise about the result.
        default: return Type::Any{};
    }
}

// As the parameters are declared Any, unsuitable values are turned away while the call runs, not
// by the declaration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Apply IIR/FIR digital filters.",
    .category = "math/signal",
    .keywords = "filter,IIR,FIR,difference equation,initial conditions,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = filter_result_type,
    .implementation = filter_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::filter
