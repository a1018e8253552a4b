// conv2: two-dimensional convolution of a matrix with a kernel, given whole or as a column and a row
// factor, with the shapes 'full', 'same' and 'valid'.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal::conv2 {

namespace {

// Convolves a matrix with a kernel that is passed whole or as two vectors whose outer product
// forms it. conv2_builtin first strips a trailing shape word; the number of arguments left then
// selects the form. The two-operand form tries on_provider and falls back to the host, while the
// separable form goes straight to the host. Host operands become column-major Matrix values
// through conv2_matrix_from_value, pass through outer_product or convolve2d, and leave through
// conv2_output_value. conv2_result_type works out the extents from the types alone.
constexpr std::string_view kName = "conv2";

constexpr ParamDoc kA{.name = "A", .description = "First matrix input."};
constexpr ParamDoc kB{.name = "B", .description = "Second matrix input."};
// conv2_builtin does not read this default; it sets ConvShape::Full itself, so the two have to be
// changed together.
constexpr ParamDoc kShape{.default_value = "full",
                          .name = "shape",
                          .description = "Output shape: \"full\", \"same\", or \"valid\".",
                          .kind = ParamKind::Text};
constexpr ParamDoc kHcol{.name = "hcol", .description = "Column vector kernel component."};
constexpr ParamDoc kHrow{.name = "hrow", .description = "Row vector kernel component."};
constexpr ParamDoc kInput{.name = "A", .description = "Input matrix."};
constexpr ParamDoc kOut[] = {{.name = "C", .description = "2-D convolution result.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kA, kB};
constexpr ParamDoc kIn2[] = {kA, kB, kShape};
constexpr ParamDoc kIn3[] = {kHcol, kHrow, kInput};
constexpr ParamDoc kIn4[] = {kHcol, kHrow, kInput, kShape};
// The second and third forms both have three arguments; conv2_builtin tells them apart by whether
// the last one is text.
constexpr SignatureForm kForms[] = {
    {.form = "C = conv2(A, B)", .inputs = kIn1, .outputs = kOut},
    {.form = "C = conv2(A, B, shape)", .inputs = kIn2, .outputs = kOut},
    {.form = "C = conv2(hcol, hrow, A)", .inputs = kIn3, .outputs = kOut},
    {.form = "C = conv2(hcol, hrow, A, shape)", .inputs = kIn4, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.CONV2.ARG_COUNT", "More than four input arguments are provided.",
     "conv2: expected at most four input arguments", "Marvex:conv2:ArgCount"},
    {"MX.CONV2.SHAPE_INVALID", "Shape argument is not one of full/same/valid.",
     "conv2: shape argument must be the string 'full', 'same', or 'valid'", "Marvex:conv2:ShapeInvalid"},
    {"MX.CONV2.INVALID_INPUT", "An operand is not numeric/logical scalar/vector/matrix compatible.",
     "conv2: unsupported input type", "Marvex:conv2:InvalidInput"},
    {"MX.CONV2.VECTOR_REQUIRED", "Separable hcol/hrow inputs are not vectors.", "conv2: vector input required",
     "Marvex:conv2:VectorRequired"},
    {"MX.CONV2.MATRIX_REQUIRED", "Input matrix has non-singleton dimensions beyond 2-D.", "conv2: input must be 2-D",
     "Marvex:conv2:MatrixRequired"},
    {"MX.CONV2.CONVERSION", "Input conversion from logical/gpu tensor into host matrix domain fails.",
     "conv2: input conversion failed", "Marvex:conv2:Conversion"},
    {"MX.CONV2.GATHER_FAILED", "GPU input cannot be gathered for host fallback normalization.",
     "conv2: failed to gather GPU input", "Marvex:conv2:GatherFailed"},
    {"MX.CONV2.BUILD_OUTPUT", "Output tensor allocation fails.", "conv2: failed to build tensor",
     "Marvex:conv2:BuildOutput"},
    {"MX.CONV2.BUILD_COMPLEX_OUTPUT", "Output complex tensor allocation fails.",
     "conv2: failed to build complex tensor", "Marvex:conv2:BuildComplexOutput"},
};
// Positions in kRows, so a new row needs its enumerator at the same place. The order differs from
// the one in conv, where the shape error comes first.
enum Row {
    kArgCount,
    kShapeInvalid,
    kInvalidInput,
    kVectorRequired,
    kMatrixRequired,
    kConversion,
    kGatherFailed,
    kBuildOutput,
    kBuildComplex
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "conv2d"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "conv2d"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers can keep results on-device by implementing a conv2d custom hook; absent that, the builtin "
        "gathers to the host for CPU execution.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Currently implemented as a standalone op; future work may add FFT-backed or fused variants."};

// Accepts trailing singleton extents: 2x3x1 passes and 2x3x2 fails with the operand's label and
// shape in the message. The returned true carries no information; callers look at the error alone.
Fallible<bool> check_2d(const Shape& shape, std::string_view label) {
    for (size_t k = 2; k < shape.size(); ++k) {
        if (shape[k] > 1) {
            return qv::fail(kErrors.row(kMatrixRequired, "conv2: " + std::string(label) + " received shape " +
                                                             marvex_builtins::debug_shape(shape)));
        }
    }
    return true;
}

// The dimension check has to come first, because the Matrix keeps just rows and cols and could not
// describe further pages of data.
Fallible<Matrix> from_tensor(const Tensor& t, std::string_view label) {
    QV_CHECK(check_2d(t.shape, label));
    return Matrix{{.real = t.data.vec()}, t.rows, t.cols};
}

// Brings an operand to a host matrix, with scalars as 1x1. The label names the operand in error
// messages and has no effect on the conversion.
Fallible<Matrix> conv2_matrix_from_value(const Value& v, std::string_view label) {
    switch (v.kind()) {
        // Going through a signed 64-bit value to double may round magnitudes above 2^53.
        case Value::Kind::Int: return Matrix{{.real = {static_cast<double>(v.as<IntValue>().to_i64())}}, 1, 1};
        case Value::Kind::Num: return Matrix{{.real = {v.as<double>()}}, 1, 1};
        case Value::Kind::Bool: return Matrix{{.real = {v.as<bool>() ? 1.0 : 0.0}}, 1, 1};
        case Value::Kind::Complex: return Matrix{{.real = {}, .values = {v.as<Complex>()}, .complex = true}, 1, 1};
        case Value::Kind::LogicalArray: return from_tensor(Tensor::from_logical(v.as<LogicalArray>()), label);
        case Value::Kind::Tensor: return from_tensor(v.as<Tensor>(), label);
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            QV_CHECK(check_2d(t.shape, label));
            return Matrix{{.real = {}, .values = t.data.vec(), .complex = true}, t.rows, t.cols};
        }
        case Value::Kind::GpuTensor: {
            auto host = common::gather_to_host(v.as<GpuTensorHandle>());
            if (!host) {
                // The original gather error is kept as the source of the GatherFailed error, and
                // its message is copied into the new one before it is moved.
                RuntimeError cause = marvex_builtins::error_with_builtin_defaults(std::move(host).error(), kName);
                RuntimeError e = kErrors.row(kGatherFailed, cause.message);
                return qv::fail(error_with_source(std::move(e), std::move(cause)));
            }
            // The gathered array takes the same path as a host tensor, so the two-dimensional
            // check applies to device operands too.
            return from_tensor(*host, label);
        }
        default:
            return qv::fail(kErrors.row(
                kInvalidInput,
                "conv2/" + std::string(label) + ": expected numeric or logical values, got " + v.fmt_debug()));
    }
}

// Reads a separable factor. Its direction is not checked, so hcol may be given as a row and hrow
// as a column; outer_product uses the element order alone.
Fallible<SignalData> conv2_vector_from_value(const Value& v, std::string_view label) {
    Matrix m = QV_TRY(conv2_matrix_from_value(v, label));
    // Just a true matrix is refused: 1x5, 5x1 and 1x1 pass, 2x2 does not.
    if (m.rows >= 2 && m.cols >= 2) {
        return qv::fail(kErrors.row(kVectorRequired, "conv2: " + std::string(label) + " got " + std::to_string(m.rows) +
                                                         "x" + std::to_string(m.cols)));
    }
    return std::move(m.data);
}

// Turns a host result into a value, dropping the imaginary parts when keeps_imaginary finds none
// worth keeping. The data must hold rows times cols elements in column-major order.
BuiltinResult conv2_output_value(Matrix m) {
    Shape shape{m.rows, m.cols};
    if (m.data.complex && keeps_imaginary(m.data.values)) {
        if (m.data.values.size() == 1) return Value(m.data.values[0]);
        auto t = marvex_builtins::make_complex_tensor(std::move(m.data.values), std::move(shape));
        if (!t) return qv::fail(kErrors.row(kBuildComplex, t.error()));
        return Value(std::move(*t));
    }
    std::vector<double> real = std::move(m.data.real);
    // The real parts are appended, so m.data.real must be empty when the result is complex.
    if (m.data.complex) {
        real.reserve(m.data.values.size());
        for (const Complex& z : m.data.values) real.push_back(z.real());
    }
    // A one-element result is returned as a plain number, as in the complex branch above.
    if (real.size() == 1) return Value(real[0]);
    auto t = make_tensor(std::move(real), std::move(shape));
    if (!t) return qv::fail(kErrors.row(kBuildOutput, t.error()));
    return Value(std::move(*t));
}

// Rows and columns of a device array that is two-dimensional.
std::optional<std::pair<uint64_t, uint64_t>> handle_matrix_dims(const Shape& shape) {
    // No extents means a scalar, and a single extent n means an n-by-1 column. Both cases must be
    // handled before shape[1] is read at the end.
    if (shape.empty()) return std::pair<uint64_t, uint64_t>(1, 1);
    if (shape.size() == 1) return std::pair<uint64_t, uint64_t>(shape[0], 1);
    for (size_t k = 2; k < shape.size(); ++k) {
        // An array with further pages yields no dimensions, which makes on_provider decline it;
        // the host path then does its own check and reports any error.
        if (shape[k] != 1) return std::nullopt;
    }
    return std::pair(shape[0], shape[1]);
}

// Offers the pair to the provider when both operands are device arrays. An empty optional tells
// conv2_builtin to carry on with the host path.
std::optional<BuiltinResult> on_provider(const Value& a, const Value& b, ConvShape shape) {
    auto* p = marvex_builtins::current_accel_provider();
    const auto* ha = a.get_if<GpuTensorHandle>();
    const auto* hb = b.get_if<GpuTensorHandle>();
    if (!p || !ha || !hb) return std::nullopt;
    const auto da = handle_matrix_dims(ha->shape), db = handle_matrix_dims(hb->shape);
    // A column times a row with 'full' is declined on purpose: conv2_builtin has a direct outer
    // product for that case, with the same condition on the extents.
    if (!da || !db || (shape == ConvShape::Full && da->second == 1 && db->first == 1)) return std::nullopt;
    auto r = p->conv2d(*ha, *hb, static_cast<uint8_t>(shape));
    if (r) return BuiltinResult(Value(std::move(*r)));
    // The provider's error goes to the log and no further; the host computation decides what the
    // caller gets.
    log_fallback(0, "marvex_runtime::builtins::math::signal::conv2",
                 "conv2: provider conv2d unavailable, falling back to host: " + r.error().message);
    return std::nullopt;
}

BuiltinResult conv2_builtin(BuiltinArgs args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    // Counts the arguments after the first two. Once a shape word is taken off, 0 means conv2(A,
    // B) and 1 means conv2(hcol, hrow, A).
    size_t extra = args.size() - 2;
    ConvShape shape = ConvShape::Full;
    if (extra > 0) {
        // The last argument is a shape word if it reads as text; otherwise it stays counted as an
        // operand. So conv2(A, B, 'same') ends with extra at 0 and conv2(u, v, A) with 1.
        if (const std::optional<std::string> text = common::value_to_string(args.back())) {
            const std::optional<ConvShape> word = conv_shape_from_text(*text);
            if (!word) return qv::fail(kErrors.row(kShapeInvalid));
            shape = *word;
            --extra;
        }
    }
    // Tested after the shape word is removed, so four arguments are accepted if the last is text,
    // but four operands leave extra at 2 and fail. An unknown word in last place is reported
    // before the count.
    if (extra > 1) return qv::fail(kErrors.row(kArgCount));
    if (extra == 0) {
        // Tried before the conversions, which would copy device operands to the host.
        if (auto device = on_provider(args[0], args[1], shape)) return std::move(*device);
        const Matrix a = QV_TRY(conv2_matrix_from_value(args[0], "A"));
        const Matrix b = QV_TRY(conv2_matrix_from_value(args[1], "B"));
        // The full convolution of a column with a row has one product per element, so a 3x1 and a
        // 1x4 operand give the 3x4 outer product directly. 'same' and 'valid' still need the
        // cropping in convolve2d.
        if (shape == ConvShape::Full && a.cols == 1 && b.rows == 1)
            return conv2_output_value(outer_product(a.data, b.data));
        return conv2_output_value(convolve2d(a, b, shape));
    }
    // The matrix is the third argument here. It is converted first, so an error in it is reported
    // ahead of one in either factor.
    const Matrix a = QV_TRY(conv2_matrix_from_value(args[2], "A"));
    const SignalData hcol = QV_TRY(conv2_vector_from_value(args[0], "H column"));
    const SignalData hrow = QV_TRY(conv2_vector_from_value(args[1], "H row"));
    // The factors are expanded to a whole kernel, 3 and 2 elements making a 3x2 one, and the
    // matrix stays the first operand.
    return conv2_output_value(convolve2d(a, outer_product(hcol, hrow), shape));
}

// Rows and columns of a type, each known or open.
std::pair<marvex_builtins::Dim, marvex_builtins::Dim> type_matrix_dims(const Type& t) {
    // A default pair has both extents unknown; it is the answer for kinds and shapes that cannot
    // be settled here.
    const std::pair<marvex_builtins::Dim, marvex_builtins::Dim> open;
    const marvex_builtins::SymbolicShape* s = nullptr;
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return {1, 1};
        case Type::Kind::Tensor: s = &t.get_if<Type::Tensor>()->shape; break;
        case Type::Kind::Logical: s = &t.get_if<Type::Logical>()->shape; break;
        default: return open;
    }
    if (!*s) return open;
    const marvex_builtins::Dims& d = **s;
    for (size_t k = 2; k < d.size(); ++k) {
        // An unknown trailing extent also differs from 1, so the type counts as a matrix only if
        // the further extents are known to be 1.
        if (d[k] != 1u) return open;
    }
    if (d.empty()) return {1, 1};
    if (d.size() == 1) return {d[0], 1};
    return {d[0], d[1]};
}

Type conv2_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() < 2) return Type::Any{};
    const auto [r1, c1] = type_matrix_dims(args[0]);
    const auto [r2, c2] = type_matrix_dims(args[1]);
    // Two open extents; the parentheses matter, as braces would make a list with the single extent
    // 2. A third argument also leads here, because the types alone do not settle the form or the
    // crop.
    if (args.size() != 2 || !r1 || !c1 || !r2 || !c2) return Type::Tensor{marvex_builtins::Dims(2)};
    // The 'full' extent along one dimension, so 5x5 with 3x3 gives 7x7. Two zero extents give 0,
    // where the plain subtraction would wrap.
    const auto extent = [](uint64_t a, uint64_t b) { return a + b > 0 ? a + b - 1 : 0; };
    return Type::Tensor{marvex_builtins::Dims{extent(*r1, *r2), extent(*c1, *c2)}};
}

// The tables are passed by address and must therefore stay at namespace scope. The resolver
// supplies a narrower result type than the Any given as return_type.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute two-dimensional convolution.",
    .category = "math/signal",
    .keywords = "conv2,2d convolution,image filtering,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = conv2_result_type,
    .implementation = conv2_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::signal::conv2
