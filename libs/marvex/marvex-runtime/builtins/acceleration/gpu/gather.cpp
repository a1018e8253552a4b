// gather: host copies of its arguments, every device array inside them downloaded; one value, one
// output per input, or a 1-by-N cell when no output count is stated.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::gather {

namespace {

constexpr std::string_view kName = "gather";

constexpr ParamDoc kX[] = {{.name = "X", .description = "Input value to gather from GPU to host."}};
constexpr ParamDoc kXOut[] = {{.name = "X", .description = "Host-resident value gathered from input."}};
constexpr ParamDoc kXs[] = {
    {.name = "X1", .description = "First input value to gather."},
    {.name = "Xn", .description = "Additional input values to gather.", .repeating = true},
};
constexpr ParamDoc kXsOut[] = {
    {.name = "X", .description = "Host-resident outputs matching each gathered input.", .repeating = true}};
constexpr SignatureForm kForms[] = {
    {.form = "X = gather(X)", .inputs = kX, .outputs = kXOut},
    {.form = "[X1, X2, ...] = gather(X1, X2, ...)", .inputs = kXs, .outputs = kXsOut},
};
// The order must match the Row enumerators below, which index this table.
constexpr ErrorRow kRows[] = {
    {"MX.GATHER.NOT_ENOUGH_INPUTS", "No input arguments were provided.", "gather: not enough input arguments",
     "Marvex:gather:NotEnoughInputs"},
    {"MX.GATHER.TOO_MANY_OUTPUTS", "Requested outputs exceed one for single-input gather.",
     "gather: too many output arguments", "Marvex:gather:TooManyOutputs"},
    {"MX.GATHER.OUTPUT_COUNT_MISMATCH", "Requested output count does not match number of input arguments.",
     "gather: number of outputs must match number of inputs", "Marvex:gather:OutputCountMismatch"},
    {"MX.GATHER.INTERNAL", "Internal output container construction failed.", "gather: internal error",
     "Marvex:gather:InternalError"},
};
enum Row { kNotEnough, kTooMany, kMismatch, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "download"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "gather"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Downloads gpuArray handles via the provider's `download` hook and clears residency metadata; host "
             "inputs pass through unchanged.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a residency sink for fusion planning; always materialises host data and clears gpuArray "
             "residency tracking.",
};

// Downloads leave the device buffers and their marks as they were.
BuiltinResult gather_builtin(BuiltinArgs args) {
    // Comes before any look at the output count, so a call without inputs gets this error even
    // when zero outputs are requested.
    if (args.empty()) return qv::fail(kErrors.row(kNotEnough));
    std::vector<Value> gathered;
    gathered.reserve(args.size());
    // The first failed download returns from here, and later arguments are not tried. All
    // gathering precedes the count checks, so a download error wins over a wrong output count.
    for (const Value& v : args) gathered.push_back(QV_TRY(gather_if_needed(v)));
    // An empty count means that the caller stated none, which is not the same as a stated 0.
    const OutputCount count = requested_output_count();
    // Taken before the vector is moved from; both the cell's shape and the count checks rely on
    // it.
    const size_t n = gathered.size();
    if (!count) {
        // Without a stated count a single input comes back as the bare value; with a stated count
        // of 1 it is wrapped in an output list.
        if (n == 1) return std::move(gathered[0]);
        auto cell = make_gc_cell_value(std::move(gathered), {1, n});
        // Keeps the reason given by the cell construction in the message and takes only the
        // identifier from the table row.
        if (!cell) return qv::fail(kErrors.message("gather: " + cell.error(), kRows[kInternal].identifier));
        return std::move(cell).value();
    }
    // Has to precede the comparisons: two inputs with zero outputs would otherwise be reported as
    // a mismatch. The inputs have been downloaded by now, so their failures still show.
    if (*count == 0) return Value(OutputList{});
    // A single input gets its own error for surplus outputs instead of the mismatch error.
    if (n == 1 && *count > 1) return qv::fail(kErrors.row(kTooMany));
    // Both directions fail: three inputs with 2 or with 4 outputs.
    if (n > 1 && *count != n) return qv::fail(kErrors.row(kMismatch));
    // Here the count equals n, so each requested output has exactly one value, in argument order.
    return Value(OutputList{std::move(gathered)});
}

// Follows the result of a call with no stated count: one argument keeps its type, several give a
// cell. No arguments is an error at run time, so nothing is said about its type.
Type gather_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    if (args.size() == 1) return args[0];
    return Type::Cell{};
}

// The signature, GPU and fusion descriptions are passed by address; they are namespace-scope
// constants and last as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Gather gpuArray data back to host memory.",
    .category = "acceleration/gpu",
    .keywords = "gather,gpuArray,accelerate,download",
    .param_types = {Type::Any{}},
    .type_resolver = gather_type,
    .implementation = gather_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::acceleration::gpu::gather
