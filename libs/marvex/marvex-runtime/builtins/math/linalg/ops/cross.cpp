// cross: vector cross products along a dimension of extent 3, at every position of the others.
#include <cmath>
#include <complex>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/vector_kernels.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/ops/vector_products.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/integration_common.hpp"

namespace marvex_runtime::builtins::math::linalg::ops::cross {

namespace {

namespace la = common::linalg;

// Computes cross products of two equally sized arrays, on the device when possible and on the host
// otherwise. cross_builtin offers the pair to the provider only if both operands live there; in
// other cases it gathers them, widens both to complex if either is, and runs cross_tensors. That
// helper checks sizes, asks cross_dimension for the memory layout and hands the raw data to the
// lane kernel. Real results go back to the device if at least one operand came from it.
// cross_result_type predicts the result type separately, from symbolic shapes.
constexpr std::string_view kName = "cross";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::ops::cross";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left operand."},
    {.name = "B", .description = "Right operand."},
    {.name = "dim", .description = "Dimension with extent 3.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs[] = {{.name = "C", .description = "Cross product result.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {
    {.form = "C = cross(A, B)", .inputs = std::span(kInputs, 2), .outputs = kOutputs},
    {.form = "C = cross(A, B, dim)", .inputs = kInputs, .outputs = kOutputs},
};
// input_error picks its row by position through kVectorInvalidInput, so the order of these rows is
// part of the contract and cannot be changed alone.
constexpr ErrorRow kRows[] = {
    {"MX.CROSS.INVALID_ARGUMENT", "Argument count or dimension argument is invalid.", "cross: invalid argument",
     "Marvex:cross:InvalidArgument"},
    {"MX.CROSS.INVALID_INPUT", "Inputs are unsupported or incompatible for cross product.",
     "cross: A and B must be the same size.", "Marvex:cross:InvalidInput"},
    {"MX.CROSS.INTERNAL", "Runtime cannot materialize cross outputs.", "cross: internal runtime failure",
     "Marvex:cross:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "cross"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "cross"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Dispatches to a provider-side cross implementation when available; otherwise gathers inputs, "
             "evaluates on the host, and re-uploads real-valued outputs.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Cross products allocate a fresh tensor and terminate fusion graphs.",
};

RuntimeError input_error(std::string message) {
    return kErrors.message(std::move(message), kRows[kVectorInvalidInput].identifier);
}

// The working dimension: the given one (within the shape, of extent 3), else the first of extent 3.
qv::Result<la::Lanes, RuntimeError> cross_dimension(const Shape& shape, std::optional<uint64_t> given) {
    // Dimensions are counted from 1 here, which leaves 0 free to mean that none has been found
    // yet.
    uint64_t dim = 0;
    if (given) {
        dim = *given;
        // Must come before the extent test, which indexes the shape with dim - 1 and would
        // otherwise read past its end.
        if (dim > shape.size())
            return qv::fail(input_error("cross: dimension " + std::to_string(dim) +
                                        " exceeds the number of array dimensions (" + std::to_string(shape.size()) +
                                        ")"));
        if (shape[dim - 1] != 3) return qv::fail(input_error("cross: dimension " + std::to_string(dim) + " must have length 3"));
    } else {
        // The `!dim` condition stops the loop at the first match: a 3x3 input works along
        // dimension 1, down its columns, unless the caller names dimension 2.
        for (size_t k = 0; k < shape.size() && !dim; ++k) {
            if (shape[k] == 3) dim = k + 1;
        }
        if (!dim) return qv::fail(input_error("cross: inputs must have a dimension of length 3"));
    }
    la::Lanes l;
    l.n = 3;
    // Splits the shape around the working dimension. For 2x3x4 with dim 2, before is 2 and after
    // is 4, so the kernel handles 8 vectors of three elements. The second loop starts at index dim
    // because, counted from zero, that is already the dimension after the working one.
    for (size_t k = 0; k + 1 < dim; ++k) l.before *= shape[k];
    for (size_t k = dim; k < shape.size(); ++k) l.after *= shape[k];
    return l;
}

// Shared by the real and complex paths. T is deduced from the build function passed in, and Record
// from the operands, so both operands must already have the same tensor type. The result takes the
// shape of a.
template <class T, class Record>
qv::Result<Record, RuntimeError> cross_tensors(const Record& a, const Record& b, std::optional<uint64_t> dim,
                                               Built<Record> (*build)(marvex_builtins::CowVec<T>, Shape)) {
    const Shape sa = reduction::tensor_shape_or_2d(a), sb = reduction::tensor_shape_or_2d(b);
    // The kernel receives bare pointers and a single layout derived from a, so equal sizes have to
    // be established first; otherwise it could read beyond the end of b.
    QV_CHECK(same_size(kErrors, sa, a.data.size(), sb, b.data.size()));
    const la::Lanes l = QV_TRY(cross_dimension(sa, dim));
    std::vector<T> out;
    out.reserve(a.data.size());
    la::cross_lanes(a.data.data(), b.data.data(), l, out);
    auto r = build(std::move(out), sa);
    // The inputs have already passed their checks by now, so a failure to build the tensor is
    // reported as internal and not as invalid input.
    if (!r) return qv::fail(internal_error(kErrors, r.error()));
    return std::move(r).value();
}

// With a provider a real result goes to the device; a refused upload keeps the host value.
Value cross_upload_result(Tensor t) {
    // The tensor is passed without a move because a refused upload falls through to the next line,
    // which still needs its data.
    if (auto h = la::upload_result(t)) return Value(*h);
    return la::real_value(std::move(t));
}

BuiltinResult cross_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(la::too_few_arguments(2, args.size()));
    if (args.size() > 3) return qv::fail(too_many_arguments(kErrors));
    std::optional<uint64_t> dim;
    // Parsed ahead of the device branch, so the provider and the host path work with the same
    // dimension and a malformed one fails before any work starts.
    if (args.size() == 3) dim = QV_TRY(vector_dimension(kErrors, args[2]));
    // Recorded now because the gathering below moves the arguments away, while the return at the
    // end still has to know where they came from.
    const bool device_a = args[0].is<GpuTensorHandle>(), device_b = args[1].is<GpuTensorHandle>();
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    // A mixed pair, one operand on the device and one on the host, skips the provider and is
    // evaluated on the host.
    if (device_a && device_b && provider) {
        auto r = provider->cross(args[0].as<GpuTensorHandle>(), args[1].as<GpuTensorHandle>(), dim);
        if (r) return Value(std::move(r).value());
        // A provider error is only traced, not returned. The arguments have not been moved yet, so
        // the host path can start over from them and report its own error if the input really is
        // invalid.
        qv::log::trace(kTarget, "cross: provider cross fallback triggered: {}", r.error().message);
    }
    Value a = QV_TRY(la::gather_operand(kName, std::move(args[0]), la::Pending::PassThrough));
    Value b = QV_TRY(la::gather_operand(kName, std::move(args[1]), la::Pending::PassThrough));
    // One complex operand is enough to widen both, since cross_tensors takes a single element
    // type. This branch returns a host value even when the operands came from the device.
    if (either_complex(a, b)) {
        const ComplexTensor x = QV_TRY(complex_operand(kErrors, std::move(a)));
        const ComplexTensor y = QV_TRY(complex_operand(kErrors, std::move(b)));
        return la::complex_value(QV_TRY(cross_tensors(x, y, dim, &marvex_builtins::make_complex_tensor)));
    }
    const Tensor x = QV_TRY(real_operand(kErrors, std::move(a)));
    const Tensor y = QV_TRY(real_operand(kErrors, std::move(b)));
    Tensor t = QV_TRY(cross_tensors(x, y, dim, &marvex_builtins::make_tensor));
    if (device_a || device_b) return cross_upload_result(std::move(t));
    return la::real_value(std::move(t));
}

// Gives the first operand's shape when a dimension of extent 3 can be established, and falls back
// to Any when it cannot. It raises no errors; those are left to the run-time checks in
// cross_dimension.
Type cross_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    const Type& first = args[0];
    if (first.kind() != Type::Kind::Logical && first.kind() != Type::Kind::Tensor) return Type::Any{};
    const marvex_builtins::SymbolicShape& shape =
        first.kind() == Type::Kind::Tensor ? first.get_if<Type::Tensor>()->shape : first.get_if<Type::Logical>()->shape;
    // Logical and numeric operands both yield a numeric tensor, so an unknown shape still settles
    // the kind of the result.
    if (!shape) return Type::Tensor{std::nullopt};
    // An extent that is not known counts as not being 3. The bounds test comes first, so an index
    // past the last dimension is simply false.
    const auto three = [&](uint64_t k) { return k < shape->size() && (*shape)[k] && *(*shape)[k] == 3; };
    if (ctx.tokens.size() > 2) {
        const marvex_builtins::ArgToken* token = &ctx.tokens[2];
        // A dimension written as a list is represented by its first element; an empty list keeps
        // the original token.
        if (const auto* list = token->as_list(); list && !list->empty()) token = &list->front();
        // Accepts values within 1e-9 of a whole number, so 2.0000000001 is read as 2. The lower
        // bound keeps the unsigned conversion from seeing a negative number, and a result of 0 is
        // then turned away by the `d >= 1` test. A token that fails here is ignored in favour of
        // the scan below.
        if (const double* x = token->as_number();
            x && std::isfinite(*x) && *x > -1e-9 && std::fabs(*x - std::round(*x)) <= 1e-9) {
            const auto d = static_cast<uint64_t>(std::round(*x));
            if (d >= 1 && three(d - 1)) return Type::Tensor{shape};
            return Type::Any{};
        }
    }
    // Which dimension matches makes no difference to the answer, because a cross product keeps the
    // shape of its operands.
    for (uint64_t k = 0; k < shape->size(); ++k) {
        if (three(k)) return Type::Tensor{shape};
    }
    return Type::Any{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute vector cross products.",
    .category = "math/linalg/ops",
    .keywords = "cross,vector product,3d vector,gpu,linear algebra",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = cross_result_type,
    .implementation = cross_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::ops::cross
