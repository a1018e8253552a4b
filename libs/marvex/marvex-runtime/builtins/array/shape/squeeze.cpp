// squeeze: drops the singleton dimensions of an N-D array; shapes of two entries are kept, and a
// single remaining extent becomes a column. Only the shape changes.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/shape_types.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::array::shape::squeeze {

namespace {

// The one spelling of the builtin's name: the registration, the GPU and fusion specs and kErrors
// all take it from here.
constexpr std::string_view kName = "squeeze";

constexpr ParamDoc kIn[] = {{.name = "A", .description = "Input array/value."}};
constexpr ParamDoc kOut[] = {
    {.name = "B", .description = "Input value with singleton dimensions removed (2-D minimum preserved)."}};
constexpr SignatureForm kForms[] = {{.form = "B = squeeze(A)", .inputs = kIn, .outputs = kOut}};
// This message is the short form. The text squeeze_builtin reports also names the rejected kind
// and lists the accepted ones.
constexpr ErrorRow kRows[] = {
    {.code = "MX.SQUEEZE.INVALID_INPUT",
     .condition = "A has an unsupported type for squeeze.",
     .message = "squeeze: unsupported input type",
     .identifier = "Marvex:squeeze:InvalidInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
// squeeze_device tries this hook first but does not depend on it: when the call fails, it relabels
// the handle itself.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "reshape"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "squeeze"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses provider reshape hook to drop singleton metadata without moving device buffers.",
    .marks = {0, 0, 2, 0, 0}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Squeeze only mutates metadata; fusion planner treats it as a no-op for kernel generation."};

// One rule for known and symbolic extents: `is_one` tells a singleton, `one` makes the filler.
template <class Extent, class IsOne>
std::vector<Extent> squeezed(const std::vector<Extent>& dims, IsOne is_one, Extent one) {
    // Shapes of at most two entries pass through even when they hold ones, so a 1-by-3 row stays a
    // row. From three entries on, [2, 1, 3] gives [2, 3] and [0, 1, 3] gives [0, 3]. Only ones are
    // dropped or added, so the element count cannot change.
    if (dims.size() <= 2) return dims;
    std::vector<Extent> kept;
    for (const Extent& d : dims) {
        if (!is_one(d)) kept.push_back(d);
    }
    // Every extent was one: [1, 1, 1] becomes [1, 1], so the result keeps two entries.
    if (kept.empty()) return {one, one};
    // The filler goes last, which makes a column: [1, 1, 3] leaves [3] and ends as [3, 1].
    if (kept.size() == 1) kept.push_back(one);
    return kept;
}

Shape squeeze_shape(const Shape& s) {
    return squeezed<uint64_t>(
        s, [](uint64_t e) { return e == 1; }, 1);
}

template <class Record>
BuiltinResult squeeze_record(Value a) {
    // The record is used by reference inside the argument, so r is valid only while a still holds
    // it. The new shape is computed before the record is moved away.
    Record& r = a.as<Record>();
    Shape shape = squeeze_shape(r.shape);
    // Nothing to drop: the argument goes back whole, without passing through the reshape helper.
    if (shape == r.shape) return a;
    auto built = common::reshaped(std::move(r), std::move(shape));
    if (!built) return qv::fail(kErrors.message("squeeze: " + built.error()));
    return Value(std::move(*built));
}

// Produces the squeezed handle without changing any element: through the provider's reshape where
// that works, otherwise by giving the same buffer a new shape.
BuiltinResult squeeze_device(const GpuTensorHandle& h) {
    Shape current = h.shape;
    // A handle may carry no extents. The shape then comes from the gathered host tensor, and a
    // failed gather ends the call with its error.
    if (current.empty()) current = QV_TRY(common::gather_to_host(h)).shape;
    Shape shape = squeeze_shape(current);
    // The comparison is with the handle's own shape, not with current. A handle without extents
    // whose gathered shape is [2, 3] therefore goes on and gets those extents.
    if (shape == h.shape) return Value(h);
    if (auto* p = marvex_builtins::current_accel_provider()) {
        if (auto moved = p->reshape(h, shape)) return Value(std::move(*moved));
    }
    // Reached without a provider or after a failed reshape. The new handle keeps the device and
    // buffer ids, so it refers to the same storage as h.
    return Value(GpuTensorHandle{std::move(shape), h.device_id, h.buffer_id});
}

// Words for the kinds squeeze_builtin refuses. A kind without its own case is reported as a
// function handle, so a newly refused kind needs a case here.
std::string_view kind_word(Value::Kind k) {
    switch (k) {
        case Value::Kind::Object: return "object";
        case Value::Kind::HandleObject: return "handle object";
        case Value::Kind::Listener: return "listener";
        case Value::Kind::OutputList: return "output list";
        case Value::Kind::ClassRef: return "class reference";
        case Value::Kind::MException: return "exception";
        default: return "function handle";
    }
}

BuiltinResult squeeze_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The argument is held by reference, so the moves below are what hand its contents on instead
    // of copying them.
    Value& a = args[0];
    switch (a.kind()) {
        case Value::Kind::Tensor: return squeeze_record<Tensor>(std::move(a));
        case Value::Kind::ComplexTensor: return squeeze_record<ComplexTensor>(std::move(a));
        case Value::Kind::LogicalArray: return squeeze_record<LogicalArray>(std::move(a));
        case Value::Kind::StringArray: return squeeze_record<StringArray>(std::move(a));
        case Value::Kind::GpuTensor: return squeeze_device(a.as<GpuTensorHandle>());
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool:
        case Value::Kind::String:
        case Value::Kind::CharArray:
        case Value::Kind::Cell:
        // Scalars and these containers are returned as they came, with no look at their shape.
        case Value::Kind::Struct: return std::move(a);
        default:
            return qv::fail(kErrors.message("squeeze: unsupported input type " + std::string(kind_word(a.kind())) +
                                            "; expected numeric, logical, string, char, cell, or gpu array"));
    }
}

Type squeeze_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    // A resolver gives a type, not an error; the wrong argument count is reported by
    // squeeze_builtin when the call runs.
    if (args.empty()) return Type::Any{};
    const Type& a = args[0];
    if (is_scalar_type(a) || a.kind() == Type::Kind::Cell) return a;
    const SymbolicShape* shape = array_shape(a);
    // Types without a symbolic shape, beyond the scalars and cells handled above, resolve to Any.
    if (!shape) return Type::Any{};
    SymbolicShape out;
    // An array of unknown shape keeps an absent shape but still resolves to its own kind, logical
    // or tensor.
    if (*shape) {
        out = squeezed<marvex_builtins::Dim>(
            **shape, [](const marvex_builtins::Dim& d) { return d == uint64_t{1}; }, uint64_t{1});
    }
    if (a.kind() == Type::Kind::Logical) return Type::Logical{out};
    return Type::Tensor{out};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove singleton dimensions while preserving MATLAB vector orientation semantics.",
    .category = "array/shape",
    .keywords = "squeeze,singleton dimensions,array reshape,gpu",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = squeeze_type,
    .implementation = squeeze_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::squeeze
