// conv: one-dimensional linear convolution of the column-major elements of two operands, with the
// shapes 'full', 'same' and 'valid'; the result's orientation follows the operands.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::conv {

namespace {

// Convolves two operands as flat element sequences and returns a scalar, a row or a column.
// conv_builtin settles the argument count and the shape word first, then offers the pair to
// on_provider, whose empty optional sends the call on to the host path. There
// conv_input_from_value turns each operand into elements plus an orientation, convolve computes
// and crops, and conv_output_value picks the real or complex result. conv_result_type predicts the
// result from the argument types with the same orientation rule, so the two must change together.
constexpr std::string_view kName = "conv";

constexpr ParamDoc kA{.name = "A", .description = "First input vector/scalar."};
constexpr ParamDoc kB{.name = "B", .description = "Second input vector/scalar."};
// conv_builtin does not read this default; it starts from ConvShape::Full on its own, so a change
// here needs the same change there.
constexpr ParamDoc kShape{.default_value = "full",
                          .name = "shape",
                          .description = "Output shape: \"full\", \"same\", or \"valid\".",
                          .kind = ParamKind::Text};
constexpr ParamDoc kOut[] = {{.name = "C", .description = "Convolution result.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn2[] = {kA, kB};
constexpr ParamDoc kIn3[] = {kA, kB, kShape};
constexpr SignatureForm kForms[] = {
    {.form = "C = conv(A, B)", .inputs = kIn2, .outputs = kOut},
    {.form = "C = conv(A, B, shape)", .inputs = kIn3, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.CONV.SHAPE_INVALID", "Third argument is missing or not one of full/same/valid.",
     "conv: third argument must be the string 'full', 'same', or 'valid'", "Marvex:conv:ShapeInvalid"},
    {"MX.CONV.ARG_COUNT", "More than three input arguments are provided.",
     "conv: expected at most three input arguments", "Marvex:conv:ArgCount"},
    {"MX.CONV.INVALID_INPUT", "An input value is not numeric/logical scalar/vector/tensor compatible.",
     "conv: unsupported input type", "Marvex:conv:InvalidInput"},
    {"MX.CONV.CONVERSION", "Input conversion from logical/gpu tensor into host numeric domain fails.",
     "conv: input conversion failed", "Marvex:conv:Conversion"},
    {"MX.CONV.GATHER_FAILED", "GPU input cannot be gathered for host fallback normalization.",
     "conv: failed to gather GPU input", "Marvex:conv:GatherFailed"},
    {"MX.CONV.BUILD_OUTPUT", "Output tensor allocation fails.", "conv: failed to build tensor",
     "Marvex:conv:BuildOutput"},
    {"MX.CONV.BUILD_COMPLEX_OUTPUT", "Output complex tensor allocation fails.", "conv: failed to build complex tensor",
     "Marvex:conv:BuildComplexOutput"},
};
// Positions in kRows, so the enumerators must keep the order of its entries: kGatherFailed is 4
// and selects MX.CONV.GATHER_FAILED.
enum Row { kShapeInvalid, kArgCount, kInvalidInput, kConversion, kGatherFailed, kBuildOutput, kBuildComplex };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "conv1d"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "conv1d"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may implement `conv1d` to keep results on the device; when unavailable the runtime gathers "
        "inputs and runs on the CPU.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Convolution boundaries terminate fusion plans; intermediate expressions run on the host today."};

// One operand after conversion to host elements. The orientation is kept beside the data because
// flattening loses it and the result's direction depends on it.
struct ConvInput {
    SignalData data;
    // The one-element cases of conv_input_from_value rely on this default; the array cases pass
    // what classify returns.
    VectorOrientation orientation = VectorOrientation::Scalar;
};

// Takes the elements in storage order, so a 2x3 matrix takes part as a sequence of six, and its
// extents live on just as the orientation.
ConvInput from_tensor(const Tensor& t) {
    return {{.real = t.data.vec(), .values = {}, .complex = false}, classify(t.data.size(), t.rows, t.cols)};
}

Fallible<ConvInput> conv_input_from_value(const Value& v) {
    switch (v.kind()) {
        // The integer goes through a signed 64-bit value to double, so a magnitude above 2^53 may
        // be rounded.
        case Value::Kind::Int: return ConvInput{{.real = {static_cast<double>(v.as<IntValue>().to_i64())}}};
        case Value::Kind::Num: return ConvInput{{.real = {v.as<double>()}}};
        case Value::Kind::Bool: return ConvInput{{.real = {v.as<bool>() ? 1.0 : 0.0}}};
        case Value::Kind::Complex: return ConvInput{{.real = {}, .values = {v.as<Complex>()}, .complex = true}};
        case Value::Kind::LogicalArray: return from_tensor(Tensor::from_logical(v.as<LogicalArray>()));
        case Value::Kind::Tensor: return from_tensor(v.as<Tensor>());
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return ConvInput{{.real = {}, .values = t.data.vec(), .complex = true},
                             classify(t.data.size(), t.rows, t.cols)};
        }
        case Value::Kind::GpuTensor: {
            auto host = common::gather_to_host(v.as<GpuTensorHandle>());
            if (!host) {
                // The gather error first gets this builtin's defaults, then becomes the source of
                // the GatherFailed error, which also repeats its message as detail. The row is
                // built before the cause is moved.
                RuntimeError cause = marvex_builtins::error_with_builtin_defaults(std::move(host).error(), kName);
                RuntimeError e = kErrors.row(kGatherFailed, cause.message);
                return qv::fail(error_with_source(std::move(e), std::move(cause)));
            }
            return from_tensor(*host);
        }
        default: return qv::fail(kErrors.row(kInvalidInput, v.fmt_debug() + "; expected numeric or logical values"));
    }
}

// Wraps the elements as a vector along the chosen direction. A complex result stays complex if
// keeps_imaginary finds a part worth keeping; otherwise the real parts alone are returned.
BuiltinResult conv_output_value(SignalData result, bool column) {
    // The count must be taken before the element vectors are moved from below.
    const uint64_t n = result.size();
    Shape shape = column ? Shape{n, 1} : Shape{1, n};
    if (result.complex && keeps_imaginary(result.values)) {
        if (n == 1) return Value(result.values[0]);
        auto t = marvex_builtins::make_complex_tensor(std::move(result.values), std::move(shape));
        if (!t) return qv::fail(kErrors.row(kBuildComplex, t.error()));
        return Value(std::move(*t));
    }
    std::vector<double> real = std::move(result.real);
    // The real parts are appended to result.real, which has to be empty for a complex result or
    // the count would no longer match the shape.
    if (result.complex) {
        real.reserve(n);
        for (const Complex& z : result.values) real.push_back(z.real());
    }
    // A single element comes back as a plain number, not as a 1x1 array.
    if (n == 1) return Value(real[0]);
    auto t = make_tensor(std::move(real), std::move(shape));
    if (!t) return qv::fail(kErrors.row(kBuildOutput, t.error()));
    return Value(std::move(*t));
}

// Tries the provider when both operands already live on the device. An empty optional means that
// the host path should do the work, not that the call failed.
std::optional<BuiltinResult> on_provider(const Value& a, const Value& b, ConvShape shape) {
    auto* p = marvex_builtins::current_accel_provider();
    const auto* ha = a.get_if<GpuTensorHandle>();
    const auto* hb = b.get_if<GpuTensorHandle>();
    if (!p || !ha || !hb) return std::nullopt;
    const auto [na, oa] = shape_orientation(ha->shape);
    const auto [nb, ob] = shape_orientation(hb->shape);
    const auto vector = [](VectorOrientation o) {
        return o != VectorOrientation::Other && o != VectorOrientation::Empty;
    };
    // Matrices, empty operands and a 'valid' request with a shorter first operand, such as 3
    // elements against 5, are left to the host path.
    if (na == 0 || nb == 0 || !vector(oa) || !vector(ob) || (shape == ConvShape::Valid && na < nb)) return std::nullopt;
    // The same direction rule as in conv_builtin, shorter because Other and Empty were turned away
    // above.
    const bool column =
        oa == VectorOrientation::Column || (oa == VectorOrientation::Scalar && ob == VectorOrientation::Column);
    auto r = p->conv1d(*ha, *hb, column, static_cast<uint8_t>(shape));
    if (r) return BuiltinResult(Value(std::move(*r)));
    // A provider error is logged and dropped, so the caller sees the host path's outcome instead.
    log_fallback(0, "marvex_runtime::builtins::math::signal::conv",
                 "conv: provider conv1d unavailable, falling back to host: " + r.error().message);
    return std::nullopt;
}

BuiltinResult conv_builtin(BuiltinArgs args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    if (args.size() > 3) return qv::fail(kErrors.row(kArgCount));
    ConvShape shape = ConvShape::Full;
    if (args.size() == 3) {
        const std::optional<std::string> text = common::value_to_string(args[2]);
        // A third argument that is not text and a word that is not a known shape end in the same
        // error.
        const std::optional<ConvShape> word = text ? conv_shape_from_text(*text) : std::nullopt;
        if (!word) return qv::fail(kErrors.row(kShapeInvalid));
        shape = *word;
    }
    // Must come before the conversions below, which would gather device arrays to the host.
    if (auto device = on_provider(args[0], args[1], shape)) return std::move(*device);
    const ConvInput a = QV_TRY(conv_input_from_value(args[0]));
    const ConvInput b = QV_TRY(conv_input_from_value(args[1]));
    // The first operand decides the direction unless it is a scalar or empty; then the second
    // does. A matrix counts as a column. A 1x3 row with a 4x1 column thus gives a row, 1x6 for
    // 'full', while a scalar with that column gives a column.
    bool column = a.orientation == VectorOrientation::Column || a.orientation == VectorOrientation::Other;
    if (a.orientation == VectorOrientation::Scalar || a.orientation == VectorOrientation::Empty) {
        column = b.orientation == VectorOrientation::Column || b.orientation == VectorOrientation::Other;
    }
    return conv_output_value(convolve(a.data, b.data, shape), column);
}

Type conv_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() < 2) return Type::Any{};
    if (Type::is_scalar(args[0]) && Type::is_scalar(args[1])) return Type::Num{};
    const std::optional<uint64_t> na = common::type_element_count(args[0]);
    const std::optional<uint64_t> nb = common::type_element_count(args[1]);
    // With a third argument the length is left open, since the shape word's text is not looked at
    // here and it decides how much is cropped.
    const bool determined = args.size() == 2 && na && nb;
    const VectorOrientation oa = type_orientation(args[0]), ob = type_orientation(args[1]);
    bool column = oa == VectorOrientation::Column || oa == VectorOrientation::Other;
    if (oa == VectorOrientation::Scalar || oa == VectorOrientation::Empty) {
        column = ob == VectorOrientation::Column || ob == VectorOrientation::Other;
    }
    // The 'full' length: 4 and 3 elements give 6. The sum is tested first because two empty
    // operands would make the unsigned subtraction wrap.
    return vector_result_type(determined, determined && *na + *nb > 0 ? *na + *nb - 1 : 0, column);
}

// Holds pointers to the tables above, which works because they are namespace-scope constants that
// last as long as the program. The third parameter type stands for the optional shape word.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute one-dimensional linear convolution.",
    .category = "math/signal",
    .keywords = "conv,convolution,signal processing,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = conv_result_type,
    .implementation = conv_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::conv
