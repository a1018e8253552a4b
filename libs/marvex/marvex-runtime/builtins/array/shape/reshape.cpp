// reshape: the same elements, in column-major order, under a new shape list; one size may be
// left to the element count with []. Column-major records hand their buffer over unchanged.
#include <algorithm>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/reshape.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/shape_types.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

namespace marvex_runtime::builtins::array::shape::reshape {

namespace {

// Reshaping is split into reading the sizes, settling them against the element count, and handing
// the value over. read_sizes produces a list in which an absent entry stands for the []
// placeholder, and resolve fills that entry and proves that the shape holds as many elements as A.
// Only then is A moved into reshape_value, which does the work for its kind. reshape_type predicts
// the resulting type from constant sizes, or failing that from the number of size arguments.
constexpr std::string_view kName = "reshape";

constexpr ParamDoc kA{.name = "A", .description = "Input array/value."};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Input array data with reshaped dimensions."}};
constexpr ParamDoc kIn1[] = {
    kA,
    {.name = "sz",
     .description = "Row/column size vector. May include one auto-sized dimension ([]).",
     .kind = ParamKind::Array},
};
constexpr ParamDoc kM{
    .name = "m", .description = "First output dimension size (or [] for auto).", .kind = ParamKind::Number};
constexpr ParamDoc kN{
    .name = "n", .description = "Second output dimension size (or [] for auto).", .kind = ParamKind::Number};
constexpr ParamDoc kIn2[] = {kA, kM, kN};
constexpr ParamDoc kIn3[] = {kA,
                             kM,
                             kN,
                             {.name = "p",
                              .description = "Additional output dimension sizes (or [] for auto).",
                              .kind = ParamKind::Number,
                              .repeating = true}};
constexpr SignatureForm kForms[] = {
    {.form = "B = reshape(A, sz)", .inputs = kIn1, .outputs = kOut},
    {.form = "B = reshape(A, m, n)", .inputs = kIn2, .outputs = kOut},
    {.form = "B = reshape(A, m, n, p...)", .inputs = kIn3, .outputs = kOut},
};
// This table serves only the signature below. Errors raised through fail_with carry their own text
// and no identifier, so editing a row here does not change what a failing call reports.
constexpr ErrorRow kRows[] = {
    {.code = "MX.RESHAPE.SIZE_MISSING",
     .condition = "No size vector/scalars are provided after A.",
     .message = "reshape: size information missing",
     .identifier = "Marvex:reshape:SizeMissing"},
    {.code = "MX.RESHAPE.INVALID_SIZE",
     .condition = "Size arguments are malformed, non-scalar where scalar required, or contain invalid values.",
     .message = "reshape: invalid size specification",
     .identifier = "Marvex:reshape:InvalidSize"},
    {.code = "MX.RESHAPE.UNSUPPORTED_INPUT",
     .condition = "Input value type is unsupported for reshape.",
     .message = "reshape: unsupported input type",
     .identifier = "Marvex:reshape:UnsupportedInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "reshape"}};
// The hook named here is the one reshape_device calls when a provider is present.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "reshape"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers update residency metadata via custom reshape hook; no kernel launches required.",
    .marks = {0, 0, 2, 0, 0}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Reshape influences fusion layout but emits no kernels; fusion planner treats it as a metadata op."};

// One size: an extent, or the [] placeholder (absent).
qv::Result<std::optional<uint64_t>, RuntimeError> read_scalar_size(const Value& v) {
    // The count stays 0 for kinds other than the two arrays, so the test below also checks the
    // kind; otherwise a plain number would be mistaken for [].
    uint64_t n = 0;
    if (const auto* t = v.get_if<Tensor>()) n = t->data.size();
    if (const auto* l = v.get_if<LogicalArray>()) n = l->data.size();
    if ((v.is<Tensor>() || v.is<LogicalArray>()) && n != 1) {
        // An empty array is the placeholder. This differs from an explicit 0, which is a real
        // extent and takes part in the product.
        if (n == 0) return std::optional<uint64_t>();
        return qv::fail(fail_with("size arguments must be scalars"));
    }
    auto d = common::tensor::scalar_dimension(kName, v, true);
    if (!d) return qv::fail(fail_with(d.error()));
    // No error but also no number means that the value is of a kind that cannot be a size, such as
    // text.
    if (!*d) return qv::fail(fail_with("size arguments must be numeric scalars, got " + v.fmt_debug()));
    return std::optional<uint64_t>(**d);
}

// Two or more arguments are read one size each, and a lone argument as a whole vector. The caller
// must pass at least one, since args[0] is read unconditionally.
qv::Result<std::vector<std::optional<uint64_t>>, RuntimeError> read_sizes(std::span<const Value> args) {
    std::vector<std::optional<uint64_t>> sizes;
    if (args.size() >= 2) {
        // This is the path on which a placeholder can arise: the entries of a lone vector are
        // plain numbers and are all present.
        for (const Value& v : args) sizes.push_back(QV_TRY(read_scalar_size(v)));
        return sizes;
    }
    const Value& v = args[0];
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            // A lone number gives a list with one size, so reshape(A, 6) asks for the
            // one-dimensional shape {6}.
            auto one = QV_TRY(read_scalar_size(v));
            return std::vector<std::optional<uint64_t>>{one};
        }
        case Value::Kind::Tensor:
        case Value::Kind::LogicalArray:
        case Value::Kind::GpuTensor: {
            // As the only argument an empty array is an error and not a placeholder, so it is
            // caught before the dimension reader sees it.
            if ((v.is<Tensor>() && v.as<Tensor>().data.empty()) ||
                (v.is<LogicalArray>() && v.as<LogicalArray>().data.empty())) {
                return qv::fail(fail_with("size vector must contain at least one element"));
            }
            auto dims = common::tensor::dimensions_from_value(v);
            // Two outcomes are kept apart: an error means that the entries are bad, whereas an
            // absent list means that the value is not laid out as a vector.
            if (!dims) return qv::fail(fail_with(dims.error()));
            if (!*dims) return qv::fail(fail_with("size vector must be a row or column vector"));
            for (uint64_t e : **dims) sizes.emplace_back(e);
            return sizes;
        }
        default: return qv::fail(fail_with("size vector must be numeric, got " + v.fmt_debug()));
    }
}

// Multiplies the given sizes and derives the open one from what remains. With 12 elements and
// sizes 3, [], 2 the product is 6, so the open size is 2 and the shape is {3, 2, 2}.
qv::Result<Shape, RuntimeError> resolve(const std::vector<std::optional<uint64_t>>& sizes, uint64_t count) {
    if (sizes.empty()) return qv::fail(fail_with("size vector must contain at least one element"));
    std::optional<size_t> open;
    uint64_t product = 1;
    Shape shape;
    for (size_t k = 0; k < sizes.size(); ++k) {
        if (!sizes[k]) {
            if (open) return qv::fail(fail_with("can only specify a single [] dimension"));
            open = k;
            // The slot is reserved to keep the position; the 1 is overwritten once the other sizes
            // have been multiplied, and it does not enter the product.
            shape.push_back(1);
            continue;
        }
        shape.push_back(*sizes[k]);
        // Once the product is 0 it stays 0, so later sizes are recorded without being multiplied
        // and cannot overflow.
        if (product != 0 && __builtin_mul_overflow(product, *sizes[k], &product)) {
            return qv::fail(fail_with("product of dimensions exceeds usize range"));
        }
    }
    const auto mismatch = [&] {
        return fail_with("product of dimensions (" + std::to_string(product) + ") must equal numel(A) (" +
                         std::to_string(count) + ")");
    };
    if (open) {
        // A zero product is handled first because the remainder would divide by zero. It fits only
        // an empty A, and the open size then becomes 0. Otherwise the count must divide evenly: 10
        // elements with sizes 4 and [] leave a remainder of 2 and fail.
        if (product == 0 ? count != 0 : count % product != 0) return qv::fail(mismatch());
        shape[*open] = product == 0 ? 0 : count / product;
    } else if (product != count) {
        return qv::fail(mismatch());
    }
    return shape;
}

// Counts a device array from the shape in its handle, so its elements need not be fetched; a
// handle with an empty shape and host values go to the shared counter.
qv::Result<uint64_t, RuntimeError> element_count_of(const Value& a) {
    if (const auto* h = a.get_if<GpuTensorHandle>(); h && !h->shape.empty()) {
        uint64_t n = 1;
        for (uint64_t e : h->shape) {
            // A zero extent returns at once, so it wins even when the product of the earlier
            // extents has already saturated.
            if (e == 0) return uint64_t{0};
            if (__builtin_mul_overflow(n, e, &n)) n = UINT64_MAX;
        }
        return n;
    }
    return common::value_numel(a);
}

BuiltinResult reshape_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() == 1) return qv::fail(fail_with("size information missing"));
    const auto sizes = QV_TRY(read_sizes(std::span<const Value>(args).subspan(1)));
    if (sizes.empty()) return qv::fail(fail_with("size vector must contain at least one element"));
    // The count has to be taken before args[0] is moved from at the end.
    const uint64_t count = QV_TRY(element_count_of(args[0]));
    Shape shape = QV_TRY(resolve(sizes, count));
    // Moving A lets the kinds that own their buffer pass it on instead of copying it.
    return reshape_value(std::move(args[0]), std::move(shape));
}

Type reshape_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    SymbolicShape shape;
    // Position 1 skips A, leaving only the size arguments.
    const marvex_builtins::Dims constant = marvex_builtins::dims_from_args_at(ctx.tokens, 1);
    if (!constant.empty()) {
        shape = Type::shape_from_dims(constant);
    } else if (args.size() == 2) {
        // With one non-constant size argument the rank depends on the type of that argument.
        shape = unknown_dims_for(args[1]);
    } else if (args.size() > 2) {
        // Separate size arguments fix the rank but not the extents: four arguments give three
        // unknown dimensions.
        shape = Dims(args.size() - 1, std::nullopt);
    }
    const Type& a = args[0];
    if (is_scalar_type(a) || a.kind() == Type::Kind::Tensor) return Type::Tensor{shape};
    if (a.kind() == Type::Kind::Logical) return Type::Logical{shape};
    // The element type survives, because reshaping only rearranges the cells, but no length is
    // claimed.
    if (const auto* c = a.get_if<Type::Cell>()) return Type::Cell{.length = std::nullopt, .element = c->element};
    return Type::Any{};
}

// The resolver names fewer kinds than reshape_value accepts; char and string arrays, for example,
// are inferred as Any. A change to the result of a kind that it does name must be made in both.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Rearrange the dimensions of an array without changing its data.",
    .category = "array/shape",
    .keywords = "reshape,resize,dimensions,gpu,auto",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = reshape_type,
    .implementation = reshape_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::reshape
