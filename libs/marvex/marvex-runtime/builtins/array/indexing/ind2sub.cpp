// ind2sub: 1-based column-major linear indices into one subscript array per dimension of a size
// vector, returned together as a 1-by-n cell.
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/index_conversion.hpp"
#include "marvex/marvex-runtime/builtins/common/lowercase_tokens.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::indexing::ind2sub {

namespace {

// Converts 1-based linear indices into subscripts by dividing by per-dimension strides, and
// registers this as a builtin with its documentation, errors and type resolver. The size vector is
// read and checked first, then a capable provider may do the whole conversion on the device. If
// that route does not apply, the indices are gathered, checked one by one and split on the host,
// and the results are uploaded again when either input came from the device. Both routes wrap one
// array per dimension in a 1-by-n cell.
constexpr std::string_view kName = "ind2sub";

constexpr ParamDoc kIn[] = {
    {.name = "sz", .description = "Size vector describing source array dimensions.", .kind = ParamKind::Dims},
    {.name = "ind", .description = "Linear indices to convert into per-dimension subscripts."},
};
constexpr ParamDoc kOut[] = {
    {.name = "subs", .description = "Cell array containing one subscript output per dimension."}};
constexpr SignatureForm kForms[] = {{.form = "subs = ind2sub(sz, ind)", .inputs = kIn, .outputs = kOut}};
constexpr ErrorRow kRows[] = {
    {.code = "MX.IND2SUB.INVALID_INPUT",
     .condition = "Size vector or linear index inputs are malformed or unsupported.",
     .message = "ind2sub: invalid input arguments",
     .identifier = "Marvex:ind2sub:InvalidInput"},
    {.code = "MX.IND2SUB.INDEX_BOUNDS",
     .condition = "At least one provided linear index exceeds array element bounds.",
     .message = "ind2sub: index exceeds array bounds",
     .identifier = "Marvex:ind2sub:IndexBounds"},
    {.code = "MX.IND2SUB.PROVIDER",
     .condition = "Provider-side ind2sub execution fails or returns malformed outputs.",
     .message = "ind2sub: provider execution failed",
     .identifier = "Marvex:ind2sub:ProviderError"},
    {.code = "MX.IND2SUB.INTERNAL",
     .condition = "Internal tensor/materialization logic fails while building outputs.",
     .message = "ind2sub: internal error",
     .identifier = "Marvex:ind2sub:InternalError"},
};
// These values index kRows in error(), so their order must match the table's.
enum Row { kInvalid, kBounds, kProvider, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "ind2sub"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "indexing"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "The provider built on the WebGPU-style device interface executes ind2sub entirely on the device; "
        "other providers fall back to the host implementation and re-upload results to preserve residency.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Index conversion is eager and does not participate in fusion today."};

RuntimeError error(Row row, std::string text) {
    return kErrors.message(std::move(text), kRows[row].identifier);
}

// Limit for the device route: sizes, strides, total and index count must all stay below 2^32, so
// that each fits in 32 unsigned bits. A size of 4294967296 goes to the host instead.
constexpr uint64_t k32 = uint64_t{1} << 32;

Built<Value> cell_row(std::vector<Value> values) {
    // Read before the call, because values is moved into it.
    const uint64_t n = values.size();
    return make_gc_cell_value(std::move(values), Shape{1, n});
}

// The converted subscripts on the device, or nothing when the provider does not take the call.
qv::Result<std::optional<Value>, RuntimeError> ind2sub_on_provider(const common::SizeVector& sizes,
                                                                   const std::vector<uint64_t>& strides, uint64_t total,
                                                                   const Value& ind) {
    auto* p = marvex_builtins::current_accel_provider();
    const auto* h = ind.get_if<GpuTensorHandle>();
    // An empty optional means the device route does not apply and the host should go on; it is not
    // an error.
    if (!p || !p->supports_ind2sub() || !h) return std::optional<Value>();
    for (size_t k = 0; k < sizes.size(); ++k) {
        if (sizes[k] >= k32 || strides[k] >= k32) return std::optional<Value>();
    }
    if (total >= k32) return std::optional<Value>();
    // A handle with no dimensions is treated as a 1-by-1 array, so it counts as one index.
    const Shape shape = h->shape.empty() ? Shape{1, 1} : h->shape;
    const auto count = marvex_builtins::checked_element_count(shape);
    // A count that can't be computed is handled like one that is too large: the host takes over.
    if (!count || *count >= k32) return std::optional<Value>();
    // From here on the provider has taken the call. A failure ends the builtin with a provider
    // error and is not retried on the host.
    auto handles = p->ind2sub(sizes, strides, *h, total, *count, shape);
    if (!handles) return qv::fail(error(kProvider, handles.error().message));
    // The cell needs one array per dimension, so a different number of handles is refused before
    // it is built.
    if (handles->size() != sizes.size()) {
        return qv::fail(error(kProvider, "ind2sub: provider returned an unexpected number of outputs."));
    }
    std::vector<Value> values(handles->begin(), handles->end());
    auto cell = cell_row(std::move(values));
    if (!cell) return qv::fail(error(kInternal, "ind2sub: " + cell.error()));
    return std::optional<Value>(std::move(*cell));
}

BuiltinResult ind2sub_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    const common::GatheredIndexValue sz = QV_TRY(common::gather_index_value(std::move(args[0])));
    // The sizes are parsed before the indices are looked at, so a bad size vector is reported even
    // when the second argument is bad too.
    const common::SizeVector sizes = QV_TRY(common::parse_size_vector(sz.value, kName));
    const std::vector<uint64_t> strides = QV_TRY(common::index_strides(sizes, kName));
    const uint64_t total = marvex_builtins::element_count(sizes);
    // args[1] is passed by reference and stays intact, so the host route below can still move from
    // it.
    if (auto done = QV_TRY(ind2sub_on_provider(sizes, strides, total, args[1]))) return std::move(*done);
    const common::GatheredIndexValue ind = QV_TRY(common::gather_index_value(std::move(args[1])));
    auto t = common::tensor::value_into_tensor(kName, ind.value);
    if (!t) return qv::fail(error(kInvalid, t.error()));
    const uint64_t m = t->data.size();
    std::vector<std::vector<double>> subs(sizes.size(), std::vector<double>(m));
    for (uint64_t i = 0; i < m; ++i) {
        const double x = t->data[i];
        const double r = std::round(x);
        // NaN and infinities fail the first test, and r < 1 rejects zero, negatives and false. The
        // tolerance is 2^-52: 1.0000000000000002 passes as 1, while 1.5 is refused. From 2 upwards
        // neighbouring doubles lie further apart than that, so just exact integers pass.
        if (!std::isfinite(x) || std::fabs(r - x) > 2.220446049250313e-16 || r < 1) {
            return qv::fail(error(kInvalid, "Linear indices must be positive integers."));
        }
        if (r > 18446744073709551616.0) {
            return qv::fail(error(kInvalid, "Index exceeds maximum supported size for this platform."));
        }
        // The check above lets exactly 2^64 through, and converting that to uint64_t would be
        // undefined. It is clamped to the largest value first, and the comparison with total then
        // decides.
        const uint64_t u = r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
        if (u > total) {
            return qv::fail(error(kBounds, "Index exceeds number of array elements. Index must not exceed " +
                                               std::to_string(total) + "."));
        }
        // With sizes [2 3 4] the strides are 1, 2 and 6. Index 7 becomes u - 1 = 6, which gives 6
        // / 1 % 2 + 1 = 1, 6 / 2 % 3 + 1 = 1 and 6 / 6 % 4 + 1 = 2. Subtracting 1 can't wrap,
        // since u is at least 1 here.
        for (size_t k = 0; k < sizes.size(); ++k) subs[k][i] = static_cast<double>((u - 1) / strides[k] % sizes[k] + 1);
    }
    const Shape shape = t->shape.empty() ? Shape{m, 1} : t->shape;
    std::vector<Tensor> tensors;
    // All tensors are built before the first upload, so a failure here leaves nothing on the
    // device.
    for (std::vector<double>& s : subs) {
        auto built = make_tensor(std::move(s), shape);
        if (!built) return qv::fail(error(kInternal, "ind2sub: " + built.error()));
        tensors.push_back(std::move(*built));
    }
    // One input from the device is enough to send the results back there, even if the other was a
    // host value.
    const bool resident = (sz.was_on_device || ind.was_on_device) && marvex_builtins::current_accel_provider();
    std::vector<Value> elements;
    for (Tensor& s : tensors) {
        auto* p = marvex_builtins::current_accel_provider();
        if (resident && p) {
            // Each upload stands alone: if one fails, that subscript stays on the host, and the
            // cell may then mix host and device arrays. The tensor is moved from just on the host
            // path, after the upload has been tried.
            if (auto up = p->upload({s.data.vec(), s.shape})) {
                elements.push_back(Value(std::move(*up)));
                continue;
            }
        }
        elements.push_back(QV_TRY(common::tensor::tensor_result_into_value(std::move(s))));
    }
    auto cell = cell_row(std::move(elements));
    if (!cell) return qv::fail(error(kInternal, "ind2sub: " + cell.error()));
    return std::move(*cell);
}

// Predicts the cell length, which equals the number of dimensions. Size values known from the
// call's tokens come first, as in [2 3 4] for length 3; otherwise the element count of the first
// argument's type is used, so a 1-by-2 tensor gives length 2.
Type ind2sub_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    std::optional<uint64_t> length;
    if (auto sizes = common::size_vector_from_token(common::lowercase_arg_tokens(ctx.tokens))) {
        length = sizes->size();
    } else {
        length = common::type_element_count(args[0]);
    }
    return Type::Cell{.length = length, .element = marvex_builtins::Box<Type>(Type::Tensor{})};
}

// Constructed during static initialization, which is what registers the builtin. The specs passed
// by pointer are namespace constants and so outlive it.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert linear indices to subscripts.",
    .category = "array/indexing",
    .keywords = "ind2sub,linear index,subscripts,column major,gpu indexing",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = ind2sub_type,
    .implementation = ind2sub_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::indexing::ind2sub
