// diff: forward differences of an array along one dimension, applied `order` times.
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/lanes.hpp"

namespace marvex_runtime::builtins::math::reduction::diff {

namespace {

// Shared by the registration, the error table and the common helpers, which take it as an
// argument.
constexpr std::string_view kName = "diff";

constexpr ParamDoc kX{.name = "X", .description = "Input scalar or array.", .kind = ParamKind::Any};
// The default is applied in diff_builtin, where both a missing argument and an empty placeholder
// become order 1.
constexpr ParamDoc kN{.default_value = "1",
                      .name = "n",
                      .description = "Difference order (non-negative integer scalar or empty placeholder).",
                      .kind = ParamKind::Any};
// The empty default means that the dimension is chosen from the shape of the input.
constexpr ParamDoc kDim{.default_value = "[]",
                        .name = "dim",
                        .description = "Reduction dimension (positive integer scalar or empty placeholder).",
                        .kind = ParamKind::Any};
constexpr ParamDoc kOutput[] = {
    {.name = "B", .description = "Finite differences along the selected dimension.", .kind = ParamKind::Number}};
constexpr ParamDoc kInX[] = {kX};
constexpr ParamDoc kInXN[] = {kX, kN};
constexpr ParamDoc kInXNDim[] = {kX, kN, kDim};
constexpr SignatureForm kForms[] = {
    {.form = "B = diff(X)", .inputs = kInX, .outputs = kOutput},
    {.form = "B = diff(X, n)", .inputs = kInXN, .outputs = kOutput},
    {.form = "B = diff(X, n, dim)", .inputs = kInXNDim, .outputs = kOutput},
};
// The order of these rows matters, because Row refers to them by position.
constexpr ErrorRow kRows[] = {
    {.code = "MX.DIFF.INVALID_ARGUMENT",
     .condition = "Argument count/order/dimension/order grammar is invalid.",
     .message = "diff: invalid argument",
     .identifier = "Marvex:diff:InvalidArgument"},
    {.code = "MX.DIFF.INVALID_INPUT",
     .condition = "Input value cannot be converted to a supported diff domain.",
     .message = "diff: invalid input",
     .identifier = "Marvex:diff:InvalidInput"},
    {.code = "MX.DIFF.INTERNAL",
     .condition = "Finite-difference execution fails due to conversion, gather, allocation, or reshape operations.",
     .message = "diff: internal failure",
     .identifier = "Marvex:diff:Internal"},
};
// The enumerators are the zero-based positions of the rows in kRows and are passed to kErrors.row.
// A row inserted or moved there needs the same change here.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// Names the provider method that diff_device calls before it falls back to the host.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "diff_dim"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "finite-difference"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers surface finite-difference kernels through `diff_dim`; the device backend keeps tensors on "
        "the device.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "Fusion planner currently delegates to the runtime implementation; providers can override with custom "
        "kernels.",
};

// Predicts the result type from the argument types alone. It cannot see the value of n, so it
// promises less as soon as a second argument is present.
Type diff_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        // With one argument the order is 1 and a scalar gives a tensor. With more, the order might
        // be 0, which returns the scalar itself, so the type stays open.
        case Type::Kind::Bool: return args.size() == 1 ? Type(Type::Tensor{}) : Type(Type::Any{});
        case Type::Kind::Logical:
        case Type::Kind::Tensor: {
            const auto* l = args[0].get_if<Type::Logical>();
            // The case labels allow only Logical or Tensor, so when l is null the tensor pointer
            // is valid.
            const marvex_builtins::SymbolicShape& shape = l ? l->shape : args[0].get_if<Type::Tensor>()->shape;
            // An order of unknown value or an unknown input shape leaves no shape to report.
            if (args.size() != 1 || !shape) return Type::Tensor{};
            // Keeps the number of dimensions but not their lengths, since differencing shortens
            // one of them.
            return Type::Tensor{marvex_builtins::Dims(shape->size())};
        }
        default: return Type::Any{};
    }
}

// Wraps a detail in the invalid-argument row, so parsing failures share one identifier.
RuntimeError argument_error(std::string detail) {
    return kErrors.row(kInvalidArgument, std::move(detail));
}

// The nearest integer of a non-negative number within 2^-52, saturating; else the detail.
qv::Result<uint64_t, std::string> order_from_number(double x) {
    // Rejects infinities and NaN first. A NaN would slip through the comparisons below, as each of
    // them is false for it.
    if (!std::isfinite(x)) return qv::fail(std::string("diff: order must be finite"));
    const double r = std::round(x);
    // Tiny rounding noise is accepted: 1 + 2^-52 counts as 1, while 1.5 is 0.5 away from its
    // rounded value and fails. Negative zero is not below 0 and becomes order 0.
    if (x < 0 || std::fabs(x - r) > 2.220446049250313e-16) {
        return qv::fail(std::string("diff: order must be a non-negative integer scalar"));
    }
    // The constant is 2^64, one more than the largest uint64_t. Converting a double that large
    // would be undefined behaviour, so the order is capped instead.
    if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

// Absent for an empty tensor (order 1).
qv::Result<std::optional<uint64_t>, RuntimeError> parse_diff_order(const Value& v) {
    // Starts as a failure only because the result type needs a value. The branches that reach the
    // check after the chain have replaced it.
    qv::Result<uint64_t, std::string> n = qv::fail(std::string());
    if (const auto* i = v.get_if<IntValue>()) {
        // Integer values skip the rounding test and need only the sign check.
        const int64_t k = i->to_i64();
        if (k < 0) return qv::fail(argument_error("diff: order must be a non-negative integer scalar"));
        return static_cast<uint64_t>(k);
    }
    if (const auto* x = v.get_if<double>()) {
        n = order_from_number(*x);
    } else if (const auto* b = v.get_if<bool>()) {
        // true means order 1, and false means order 0, which returns the input unchanged.
        return uint64_t{*b ? 1u : 0u};
    } else if (const auto* t = v.get_if<Tensor>(); t && t->data.size() <= 1) {
        // An empty tensor is the placeholder: the absent result lets the caller apply the default
        // of 1.
        if (t->data.empty()) return std::optional<uint64_t>();
        n = order_from_number(t->data[0]);
    } else {
        // Tensors with more than one element also end here, because the condition above admits at
        // most one.
        return qv::fail(argument_error("diff: order must be a non-negative integer scalar, got " + v.fmt_debug()));
    }
    if (!n) return qv::fail(argument_error(n.error()));
    return std::optional<uint64_t>(*n);
}

// Reduces the argument to a scalar for the shared dimension parser. An empty tensor gives an
// absent dimension, which leaves the choice to the code that differences the data.
qv::Result<std::optional<uint64_t>, RuntimeError> parse_diff_dim(const Value& v) {
    const Value* scalar = &v;
    // Declared at function level because scalar may point to it until the parser has run.
    Value element;
    if (const auto* t = v.get_if<Tensor>()) {
        if (t->data.empty()) return std::optional<uint64_t>();
        if (t->data.size() > 1) {
            return qv::fail(argument_error("diff: dimension must be a positive integer scalar, got " + v.fmt_debug()));
        }
        element = Value(t->data[0]);
        scalar = &element;
    } else if (!v.is<IntValue>() && !v.is<double>()) {
        // Logical values are refused here, although parse_diff_order accepts them as 0 or 1.
        return qv::fail(argument_error("diff: dimension must be a positive integer scalar, got " + v.fmt_debug()));
    }
    auto d = common::parse_dimension_argument(*scalar, kName);
    if (!d) return qv::fail(argument_error(d.error()));
    return std::optional<uint64_t>(*d);
}

// Adds the builtin's name to the detail, which the messages from building and gathering tensors
// are passed in without.
RuntimeError internal_error(std::string_view text) {
    return kErrors.row(kInternal, "diff: " + std::string(text));
}

// The end point for real, logical, character and gathered device data. An error from
// forward_differences counts as an invalid argument, while a failure to build the result counts as
// internal.
BuiltinResult diff_tensor(const Tensor& t, uint64_t order, std::optional<uint64_t> dim) {
    auto r =
        QV_TRY(forward_differences(std::span<const double>(t.data.data(), t.data.size()), t.shape, order, dim, kName)
                   .map_error([](std::string e) { return argument_error(std::move(e)); }));
    // The helper returns the data together with their shape, so the shortened dimension is not
    // worked out again here.
    auto built = make_tensor(std::move(r.first), std::move(r.second));
    if (!built) return qv::fail(internal_error(built.error()));
    return common::tensor::tensor_result_into_value(std::move(*built));
}

// Same steps and same error mapping as diff_tensor, on complex elements.
BuiltinResult diff_complex_tensor(const ComplexTensor& t, uint64_t order, std::optional<uint64_t> dim) {
    auto r = QV_TRY(forward_differences(std::span<const std::complex<double>>(t.data.data(), t.data.size()), t.shape,
                                        order, dim, kName)
                        .map_error([](std::string e) { return argument_error(std::move(e)); }));
    auto built = marvex_builtins::make_complex_tensor(std::move(r.first), std::move(r.second));
    if (!built) return qv::fail(internal_error(built.error()));
    return common::tensor::complex_tensor_into_value(std::move(*built));
}

// Characters as their code points, each at its own row and column.
BuiltinResult diff_char_array(const CharArray& c, uint64_t order, std::optional<uint64_t> dim) {
    std::vector<double> data(c.rows * c.cols);
    for (uint64_t r = 0; r < c.rows; ++r) {
        // Characters are stored row by row and tensors column by column. In a 2-by-3 array, the
        // character in the second row and first column moves from index 1 * 3 + 0 = 3 to 1 + 2 * 0
        // = 1.
        for (uint64_t k = 0; k < c.cols; ++k) data[r + c.rows * k] = static_cast<double>(c.data[r * c.cols + k]);
    }
    auto t = make_tensor(std::move(data), {c.rows, c.cols});
    if (!t) return qv::fail(internal_error(t.error()));
    return diff_tensor(*t, order, dim);
}

// Lets the provider compute the differences and otherwise downloads the data. The fallback is
// silent: a failing hook does not reach the caller as an error.
BuiltinResult diff_device(const GpuTensorHandle& h, uint64_t order, std::optional<uint64_t> dim) {
    // Settled once from the handle's shape, so that the provider and the host fallback work along
    // the same dimension.
    const uint64_t d = dim.value_or(first_long_dim(h.shape));
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        // Dimensions count from 1 in this code and from 0 in the hook.
        if (auto r = p->diff_dim(h, order, d - 1)) return Value(std::move(*r));
    }
    auto t = common::gather_to_host(h);
    if (!t) return qv::fail(internal_error(t.error().message));
    return diff_tensor(*t, order, d);
}

// Parses the order and dimension before looking at the kind of the input, so a bad option is
// reported even when the input is unsupported as well.
BuiltinResult diff_builtin(BuiltinArgs args) {
    // This check also protects args[0] below. Its error is built directly and not from a row of
    // kRows.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 3) return qv::fail(argument_error("diff: unsupported arguments"));
    uint64_t order = 1;
    std::optional<uint64_t> dim;
    // An empty placeholder for n falls back to order 1, the same as leaving it out.
    if (args.size() >= 2) order = QV_TRY(parse_diff_order(args[1])).value_or(1);
    if (args.size() == 3) dim = QV_TRY(parse_diff_dim(args[2]));
    Value& x = args[0];
    // Order 0 hands the input back with its class intact, before any conversion to double. It also
    // skips the kind check, so inputs that the switch would refuse pass through.
    if (order == 0) return std::move(x);
    switch (x.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: {
            // Converts scalars and logical arrays to a double tensor. x is moved from here and not
            // used again in this branch.
            auto t = common::tensor::value_into_tensor(kName, std::move(x));
            if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
            return diff_tensor(*t, order, dim);
        }
        case Value::Kind::Tensor: return diff_tensor(x.as<Tensor>(), order, dim);
        case Value::Kind::CharArray: return diff_char_array(x.as<CharArray>(), order, dim);
        case Value::Kind::Complex: {
            // A complex scalar becomes a 1-by-1 tensor so that one function serves both complex
            // kinds.
            auto c = marvex_builtins::make_complex_tensor({x.as<std::complex<double>>()}, {1, 1});
            if (!c) return qv::fail(internal_error(c.error()));
            return diff_complex_tensor(*c, order, dim);
        }
        case Value::Kind::ComplexTensor: return diff_complex_tensor(x.as<ComplexTensor>(), order, dim);
        // The absent dimension is passed on as it is, since diff_device picks its own from the
        // handle's shape.
        case Value::Kind::GpuTensor: return diff_device(x.as<GpuTensorHandle>(), order, dim);
        default:
            return qv::fail(kErrors.row(kInvalidInput, "diff: unsupported input type " + x.fmt_debug() +
                                                           "; expected numeric, logical, or character data"));
    }
}

// Constructing this object at namespace scope ties the name to the resolver, the implementation
// and the tables above, which it holds by address. They are constexpr objects at namespace scope
// and so outlive it.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute forward finite differences.",
    .category = "math/reduction",
    .keywords = "diff,difference,finite difference,nth difference,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = diff_type,
    .implementation = diff_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::diff
