// dot: sum(conj(A) .* B) along one dimension, each sum in index order from +0.0.
#include <cmath>
#include <complex>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/vector_kernels.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/ops/vector_products.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/integration_common.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::dot {

namespace {

namespace la = common::linalg;

constexpr std::string_view kName = "dot";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::ops::dot";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left operand."},
    {.name = "B", .description = "Right operand."},
    {.name = "dim", .description = "Reduction dimension.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs[] = {{.name = "C", .description = "Dot product result.", .kind = ParamKind::Array}};
// The two-argument form views the first two entries of kInputs, so A and B must stay ahead of dim
// in that table.
constexpr SignatureForm kForms[] = {
    {.form = "C = dot(A, B)", .inputs = std::span(kInputs, 2), .outputs = kOutputs},
    {.form = "C = dot(A, B, dim)", .inputs = kInputs, .outputs = kOutputs},
};
// Helpers such as same_size and internal_error receive this table whole through kErrors, with no
// row number from the caller.
constexpr ErrorRow kRows[] = {
    {"MX.DOT.INVALID_ARGUMENT", "Argument count or dimension argument is invalid.", "dot: invalid argument",
     "Marvex:dot:InvalidArgument"},
    {"MX.DOT.INVALID_INPUT", "Inputs are unsupported or incompatible.", "dot: A and B must be the same size.",
     "Marvex:dot:InvalidInput"},
    {"MX.DOT.INTERNAL", "Runtime cannot materialize dot outputs.", "dot: internal runtime failure",
     "Marvex:dot:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// Names the hook that dot_builtin calls when both operands are on the device.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.kind = marvex_builtins::ProviderHookKind::Reduction, .name = "dot"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 1024, .reduction_size_u32 = 256},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Dispatches to a provider-side dot implementation when available; otherwise gathers operands and "
             "re-uploads real outputs.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Higher-level fusion currently delegates to dedicated dot kernels or host fallbacks.",
};

// The lanes along the working dimension (the given one, else the first extent that is not 1) and
// the result's shape; a dimension past the shape gives none (the elementwise product).
struct Plan {
    std::optional<la::Lanes> lanes;
    Shape shape;
};

// Splits the shape around the working dimension: `before` is the product of the extents ahead of
// it, `n` its own extent and `after` the product of those behind. Shape {2, 3, 4} with dimension 2
// gives before 2, n 3, after 4 and the result shape {2, 1, 4}. The shape is taken by value because
// it is edited into the result's shape.
qv::Result<Plan, RuntimeError> plan_of(Shape shape, std::optional<uint64_t> given) {
    // Dimensions count from 1. If every extent is 1, this default stands and the result is a
    // single lane of length 1.
    uint64_t dim = 1;
    if (given) {
        dim = *given;
    } else {
        for (size_t k = 0; k < shape.size(); ++k) {
            // An extent of 0 also counts as not 1, so a 0 x 3 operand is reduced along its first
            // dimension.
            if (shape[k] != 1) {
                dim = k + 1;
                break;
            }
        }
    }
    // Along a dimension past the shape each sum has a single term, so a 2 x 3 operand with
    // dimension 3 keeps its 2 x 3 shape.
    if (dim > shape.size()) return Plan{std::nullopt, std::move(shape)};
    la::Lanes l;
    l.before = 1;
    l.after = 1;
    // On overflow the wrapped product is replaced by UINT64_MAX, which later nonzero extents leave
    // in place, so the limit check below still sees an oversized count. A later extent of 0 brings
    // the product to 0, as it should.
    for (size_t k = 0; k + 1 < dim; ++k) l.before = __builtin_mul_overflow(l.before, shape[k], &l.before) ? UINT64_MAX : l.before;
    for (size_t k = dim; k < shape.size(); ++k) l.after = __builtin_mul_overflow(l.after, shape[k], &l.after) ? UINT64_MAX : l.after;
    // The extent must be read before the next line overwrites it with 1.
    l.n = shape[dim - 1];
    shape[dim - 1] = 1;
    uint64_t count = 0;
    // The size of the input does not bound the result: a 0 x m operand has no elements but m
    // lanes, each an empty sum. The limit therefore has to hold before dot_tensors reserves room
    // for the output.
    if (__builtin_mul_overflow(l.before, l.after, &count) || count > (uint64_t{1} << 56))
        return qv::fail(internal_error(kErrors, "result exceeds the maximum array size"));
    return Plan{l, std::move(shape)};
}

template <class T, class Record>
qv::Result<Record, RuntimeError> dot_tensors(const Record& a, const Record& b, std::optional<uint64_t> dim,
                                             Built<Record> (*build)(marvex_builtins::CowVec<T>, Shape)) {
    // Real and complex operands share this template; the element type T is deduced from the
    // signature of the `build` function passed in.
    const Shape sa = reduction::tensor_shape_or_2d(a), sb = reduction::tensor_shape_or_2d(b);
    // The plan is made from the shape of `a` alone and `b` is read with the same lanes, so their
    // sizes have to agree before either buffer is touched.
    QV_CHECK(same_size(kErrors, sa, a.data.size(), sb, b.data.size()));
    Plan plan = QV_TRY(plan_of(sa, dim));
    std::vector<T> out;
    if (plan.lanes) {
        // plan_of has already bounded this product, so it cannot overflow here.
        out.reserve(plan.lanes->before * plan.lanes->after);
        la::dot_lanes(a.data.data(), b.data.data(), *plan.lanes, out);
    } else {
        out.reserve(a.data.size());
        la::dot_elementwise(a.data.data(), b.data.data(), a.data.size(), out);
    }
    auto r = build(std::move(out), std::move(plan.shape));
    if (!r) return qv::fail(internal_error(kErrors, r.error()));
    return std::move(r).value();
}

// With a provider a real result goes to the device (a number as a 1-by-1 array); a refused upload
// keeps the host tensor.
BuiltinResult dot_upload_result(Value v) {
    if (!marvex_builtins::current_accel_provider()) return v;
    Tensor t;
    if (v.is<double>()) {
        auto one = make_tensor({v.as<double>()}, {1, 1});
        if (!one) return qv::fail(internal_error(kErrors, one.error()));
        t = std::move(one).value();
    } else if (v.is<Tensor>()) {
        t = v.take<Tensor>();
    } else {
        // What is neither a number nor a real tensor, such as a complex result, is returned as it
        // is and not uploaded.
        return v;
    }
    if (auto h = la::upload_result(t)) return Value(*h);
    return Value(std::move(t));
}

BuiltinResult dot_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(la::too_few_arguments(2, args.size()));
    if (args.size() > 3) return qv::fail(too_many_arguments(kErrors));
    std::optional<uint64_t> dim;
    // The dimension is checked before any operand is gathered or sent to the provider, so a bad
    // one fails without that work.
    if (args.size() == 3) dim = QV_TRY(vector_dimension(kErrors, args[2]));
    // These flags are taken now because the arguments are moved from below, and the last step
    // still needs to know where they came from.
    const bool device_a = args[0].is<GpuTensorHandle>(), device_b = args[1].is<GpuTensorHandle>();
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    // The hook needs both operands on the device; a device array paired with a host value goes
    // through the host kernels.
    if (device_a && device_b && provider) {
        auto r = provider->dot(args[0].as<GpuTensorHandle>(), args[1].as<GpuTensorHandle>(), dim);
        if (r) return Value(std::move(r).value());
        // The provider's error goes to the trace log and not to the caller. The arguments have
        // only been read so far, so the host path can still gather them.
        qv::log::trace(kTarget, "dot: provider dot fallback triggered: {}", r.error().message);
    }
    Value a = QV_TRY(la::gather_operand(kName, std::move(args[0]), la::Pending::PassThrough));
    Value b = QV_TRY(la::gather_operand(kName, std::move(args[1]), la::Pending::PassThrough));
    Value result;
    // One complex operand is enough to convert both, because dot_tensors needs them to be of one
    // record type.
    if (either_complex(a, b)) {
        const ComplexTensor x = QV_TRY(complex_operand(kErrors, std::move(a)));
        const ComplexTensor y = QV_TRY(complex_operand(kErrors, std::move(b)));
        result = la::complex_value(QV_TRY(dot_tensors(x, y, dim, &marvex_builtins::make_complex_tensor)));
    } else {
        const Tensor x = QV_TRY(real_operand(kErrors, std::move(a)));
        const Tensor y = QV_TRY(real_operand(kErrors, std::move(b)));
        result = la::real_value(QV_TRY(dot_tensors(x, y, dim, &marvex_builtins::make_tensor)));
    }
    // One device operand suffices to send the result back through dot_upload_result. If both came
    // from the host, the result stays there even when a provider is current.
    if (device_a || device_b) return dot_upload_result(std::move(result));
    return result;
}

// Infers the result type from the first operand, and from the dimension token if the call has a
// third argument. It does not look at the type of B.
Type dot_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    const Type& first = args[0];
    if (first.kind() == Type::Kind::Int || first.kind() == Type::Kind::Num || first.kind() == Type::Kind::Bool)
        return Type::Num{};
    if (first.kind() != Type::Kind::Logical && first.kind() != Type::Kind::Tensor) return Type::Any{};
    const marvex_builtins::SymbolicShape& shape =
        first.kind() == Type::Kind::Tensor ? first.get_if<Type::Tensor>()->shape : first.get_if<Type::Logical>()->shape;
    if (!shape) return Type::Tensor{std::nullopt};
    if (Type::is_scalar(first)) return Type::Num{};
    // Without a dimension argument the reduced dimension can be worked out from the symbolic shape
    // alone.
    if (args.size() < 3) return Type::tensor_with_shape(reduction::reduced_symbolic_shape(*shape));
    std::optional<uint64_t> d;
    if (ctx.tokens.size() > 2) {
        const marvex_builtins::ArgToken* token = &ctx.tokens[2];
        // A dimension written as a nonempty list is judged by its first entry.
        if (const auto* list = token->as_list(); list && !list->empty()) token = &list->front();
        // Accepts numbers within 1e-9 of an integer, so 2.0000000005 is read as 2. The finiteness
        // test and the lower bound come first because converting NaN, an infinity or a negative
        // value to an unsigned integer is undefined.
        if (const double* x = token->as_number(); x && std::isfinite(*x) && *x > -1e-9 && std::fabs(*x - std::round(*x)) <= 1e-9)
            d = static_cast<uint64_t>(std::round(*x));
    }
    const size_t rank = shape->size();
    // An extent that is unknown, or lies past the rank, does not count as one.
    const auto is_one = [&](size_t k) { return k < rank && (*shape)[k] && *(*shape)[k] == 1; };
    if (d) {
        if (rank == 1 || is_one(0) || is_one(1)) return Type::Num{};
        return Type::Tensor{marvex_builtins::Dims(std::max<uint64_t>(rank, *d))};
    }
    // A dimension was given but its value is not known here, so the type keeps no more than a
    // rank, which is at least 2.
    return Type::Tensor{marvex_builtins::Dims(std::max<size_t>(2, rank))};
}

// Constructed during static initialization. It stores the addresses of the tables above, which
// must therefore keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute dot products.",
    .category = "math/linalg/ops",
    .keywords = "dot,inner product,gpu,linear algebra",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = dot_result_type,
    .implementation = dot_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::dot
