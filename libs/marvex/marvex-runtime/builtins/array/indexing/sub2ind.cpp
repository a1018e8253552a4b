// sub2ind: per-dimension subscripts into 1-based column-major linear indices for an array of a
// given size; one-element subscripts apply at every position.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/indexing/sub2ind.hpp"
#include "marvex/marvex-runtime/builtins/common/index_conversion.hpp"
#include "marvex/marvex-runtime/builtins/common/lowercase_tokens.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::indexing::sub2ind {

namespace {

// Turns a size vector and one subscript per dimension into linear indices, for [3 4] and
// subscripts 2 and 3 giving 2 + (3 - 1) * 3 = 8. sub2ind_builtin parses the size, checks the
// subscript count and offers the work to sub2ind_on_provider, whose empty optional means that the
// host computes instead. The host path gathers the subscripts, settles their shape, has
// linear_indices fold them and wraps the outcome in host_result. The resolver predicts the
// result's type from the argument types, and the registration joins these parts under one name.
constexpr ParamDoc kIn[] = {
    {.name = "sz", .description = "Size vector describing source array dimensions.", .kind = ParamKind::Dims},
    {.name = "I1", .description = "First-dimension subscript values."},
    {.name = "In", .description = "Remaining per-dimension subscript arrays/scalars.", .repeating = true},
};
constexpr ParamDoc kOut[] = {{.name = "ind",
                              .description = "Column-major linear indices corresponding to provided subscripts.",
                              .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "ind = sub2ind(sz, I1, In...)", .inputs = kIn, .outputs = kOut}};
// kRows is also the table that error() takes its identifiers from, so the documented errors and
// the raised ones stay in step.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "sub2ind"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "indexing"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers can implement the custom `sub2ind` hook to execute on device; runtimes fall back to host "
        "computation otherwise.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Index conversion executes eagerly on the host; fusion does not apply."};

constexpr uint64_t k32 = uint64_t{1} << 32;

RuntimeError mismatch() {
    return error(kInvalid, "Subscript inputs must have the same size.");
}

// The shape of the first subscript with other than one element; [1, 1] when all have one.
template <class Count, class ShapeOf>
qv::Result<Shape, RuntimeError> common_shape(size_t n, Count count, ShapeOf shape_of) {
    std::optional<Shape> shape;
    for (size_t k = 0; k < n; ++k) {
        // One-element subscripts set no constraint, but empty ones do: 0x0 beside a single number
        // gives 0x0, while 0x0 beside 1x3 fails. Whole shapes are compared, so 1x3 and 3x1 fail
        // too.
        if (count(k) == 1) continue;
        if (!shape)
            shape = shape_of(k);
        else if (*shape != shape_of(k))
            return qv::fail(mismatch());
    }
    return shape.value_or(Shape{1, 1});
}

BuiltinResult host_result(std::vector<double> indices, Shape shape, bool resident) {
    // Neither a missing provider nor a failed upload is an error: upload gets indices and shape
    // without a move, so both are still there for the host value below.
    if (resident) {
        if (auto* p = marvex_builtins::current_accel_provider()) {
            if (auto up = p->upload({indices, shape})) return Value(std::move(*up));
        }
    }
    // A lone index is returned as a plain number instead of a 1x1 tensor.
    if (indices.size() == 1 && marvex_builtins::element_count(shape) == 1) return Value(indices[0]);
    auto t = make_tensor(std::move(indices), std::move(shape));
    if (!t) return qv::fail(error(kInternal, "Unable to construct sub2ind output: " + t.error()));
    return Value(std::move(*t));
}

// Every subscript on the device with a provider: the provider's hook, unless a count passes 32 bits.
qv::Result<std::optional<Value>, RuntimeError> sub2ind_on_provider(const common::SizeVector& sizes,
                                                                   std::span<const Value> args) {
    auto* p = marvex_builtins::current_accel_provider();
    if (!p || args.empty() || !std::ranges::all_of(args, [](const Value& v) { return v.is<GpuTensorHandle>(); })) {
        return std::optional<Value>();
    }
    std::vector<GpuTensorHandle> handles;
    std::vector<uint64_t> counts;
    for (const Value& v : args) {
        handles.push_back(v.as<GpuTensorHandle>());
        auto n = common::tensor::element_count(handles.back().shape);
        // A count that cannot be computed becomes UINT64_MAX, which is not 1, so that shape still
        // takes part in common_shape.
        counts.push_back(n ? *n : UINT64_MAX);
    }
    // Only the handles' shapes are read here, so a mismatch fails before anything runs on the
    // device.
    const Shape shape = QV_TRY(common_shape(
        handles.size(), [&](size_t k) { return counts[k]; }, [&](size_t k) { return handles[k].shape; }));
    const std::vector<uint64_t> strides = QV_TRY(common::index_strides(sizes, kName));
    const uint64_t m = marvex_builtins::element_count(shape);
    // Sizes and strides must fit in 32 bits. For [70000 70000 2] the third stride is 4900000000,
    // above 4294967295, so the host takes over.
    for (size_t k = 0; k < sizes.size(); ++k) {
        if (sizes[k] >= k32 || strides[k] >= k32) return std::optional<Value>();
    }
    if (m >= k32) return std::optional<Value>();
    std::vector<uint8_t> scalar(counts.size());
    for (size_t k = 0; k < counts.size(); ++k) scalar[k] = counts[k] == 1;
    auto out = p->sub2ind(sizes, strides, handles, scalar, m, shape);
    // Once the hook has been called its failure is final; only the checks above lead to the host
    // path.
    if (!out) return qv::fail(error(kProvider, out.error().message));
    return std::optional<Value>(Value(std::move(*out)));
}

BuiltinResult sub2ind_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const common::GatheredIndexValue sz = QV_TRY(common::gather_index_value(std::move(args[0])));
    const common::SizeVector sizes = QV_TRY(common::parse_size_vector(sz.value, kName));
    const std::span<const Value> rest = std::span<const Value>(args).subspan(1);
    // Later loops index sizes, strides and subscripts with the same k, so this check has to come
    // before both paths.
    if (rest.size() != sizes.size()) {
        return qv::fail(error(
            kInvalid, "The number of subscripts supplied must equal the number of dimensions in the size vector."));
    }
    if (auto done = QV_TRY(sub2ind_on_provider(sizes, rest))) return std::move(*done);
    // One device input is enough to send the result back to the device, even if it is only the
    // size vector.
    bool resident = sz.was_on_device;
    std::vector<Tensor> subs;
    for (const Value& v : rest) {
        const common::GatheredIndexValue g = QV_TRY(common::gather_index_value(v));
        resident = resident || g.was_on_device;
        auto t = common::tensor::value_into_tensor(kName, g.value);
        if (!t) return qv::fail(error(kInvalid, t.error()));
        subs.push_back(std::move(*t));
    }
    Shape shape = QV_TRY(common_shape(
        subs.size(), [&](size_t k) { return subs[k].data.size(); }, [&](size_t k) { return subs[k].shape; }));
    // After common_shape all subscripts with other than one element have equal counts, so it does
    // not matter which one is written last: counts 1, 6, 1 give 6.
    uint64_t m = 1;
    for (const Tensor& s : subs) {
        if (s.data.size() != 1) m = s.data.size();
    }
    // Returning here skips the range checks, so an out-of-range single subscript beside an empty
    // one raises no error.
    if (m == 0) return host_result({}, std::move(shape), resident);
    const std::vector<uint64_t> strides = QV_TRY(common::index_strides(sizes, kName));
    // The fold for the first dimension writes each position without reading it, so the buffer's
    // initial contents do not matter.
    std::vector<double> out = marvex_builtins::sized_buffer<double>(m);
    QV_CHECK(linear_indices(subs, sizes, strides, out));
    return host_result(std::move(out), std::move(shape), resident);
}

Type sub2ind_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.size() < 2) return Type::Any{};
    // When the size vector can be read from the argument tokens, a subscript count that disagrees
    // with it leaves the type open.
    if (auto sizes = common::size_vector_from_token(common::lowercase_arg_tokens(ctx.tokens))) {
        if (sizes->size() != args.size() - 1) return Type::Any{};
    }
    const std::span<const Type> subs = args.subspan(1);
    if (std::ranges::all_of(subs, [](const Type& t) { return Type::is_scalar(t); })) return Type::Num{};
    // The first subscript known to hold two or more elements gives the result its shape. Known
    // single elements are passed over because they spread over the others, and if nothing decides,
    // the result is a tensor of unknown shape.
    for (const Type& t : subs) {
        if (t.kind() != Type::Kind::Logical && t.kind() != Type::Kind::Tensor) continue;
        auto n = common::type_element_count(t);
        if (n && *n >= 2)
            return Type::Tensor{
                *(t.kind() == Type::Kind::Tensor ? t.get_if<Type::Tensor>()->shape : t.get_if<Type::Logical>()->shape)};
    }
    return Type::Tensor{};
}

// Constructed during static initialization; the tables it points to have static storage, so the
// pointers stay valid.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert N-D subscripts to MATLAB-style column-major linear indices.",
    .category = "array/indexing",
    .keywords = "sub2ind,linear index,column major,gpu indexing",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = sub2ind_type,
    .implementation = sub2ind_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::indexing::sub2ind
