// complex: complex values from a real part and an optional imaginary part; the result is always
// complex. Host only, no options.
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::math::elementwise::complex {

namespace {

using Complex = std::complex<double>;

constexpr std::string_view kName = "complex";

constexpr ParamDoc kOneInput[] = {
    {.name = "A", .description = "Real numeric input to lift into complex storage.", .kind = ParamKind::Any},
};
constexpr ParamDoc kTwoInputs[] = {
    {.name = "A", .description = "Real part operand.", .kind = ParamKind::Any},
    {.name = "B", .description = "Imaginary part operand.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "Z", .description = "Complex result.", .kind = ParamKind::Array},
};
// The two call forms; complex_builtin enforces their argument counts itself.
constexpr SignatureForm kForms[] = {
    {.form = "Z = complex(A)", .inputs = kOneInput, .outputs = kOutputs},
    {.form = "Z = complex(A, B)", .inputs = kTwoInputs, .outputs = kOutputs},
};
// Each value is an index into kRows, so a row added or moved there needs the same change here;
// otherwise errors carry the wrong identifier.
enum Row : size_t { kInvalidArgument, kInvalidInput, kSizeMismatch, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.COMPLEX.INVALID_ARGUMENT", "Argument arity is invalid.", "complex: invalid argument",
     "Marvex:complex:InvalidArgument"},
    {"MX.COMPLEX.INVALID_INPUT", "Input value cannot be converted into real numeric tensor inputs.",
     "complex: invalid input", "Marvex:complex:InvalidInput"},
    {"MX.COMPLEX.SIZE_MISMATCH", "Real and imaginary parts are not compatible for scalar expansion.",
     "complex: size mismatch", "Marvex:complex:SizeMismatch"},
    {"MX.COMPLEX.INTERNAL", "Internal complex tensor construction failed.", "complex: internal error",
     "Marvex:complex:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The resolver context is not needed, because the result type follows from the argument types
// alone. Two 1x3 tensors resolve to 1x3, while a 1x3 with a 3x1 resolves to Any, since complex has
// no common shape for them.
Type complex_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return Type::complex_result(args);
}

// Turns one operand into a real tensor, or fails with the InvalidInput row. Complex, string and
// char kinds are refused by name before the conversion, so each gets its own message; the
// remaining kinds are left to value_into_tensor, whose error text is passed on.
qv::Result<Tensor, RuntimeError> real_tensor_operand(Value v) {
    switch (v.kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(kErrors.row(kInvalidInput, "inputs must be real"));
        case Value::Kind::String:
        case Value::Kind::StringArray:
            return qv::fail(kErrors.row(kInvalidInput, "expected numeric input, got string"));
        case Value::Kind::CharArray: return qv::fail(kErrors.row(kInvalidInput, "expected numeric input, got char"));
        default: {
            auto t = common::tensor::value_into_tensor(kName, std::move(v));
            if (!t) return qv::fail(kErrors.row(kInvalidInput, std::move(t).error()));
            return std::move(t).value();
        }
    }
}

// Gives the result its final form. One element becomes a complex scalar whatever its shape, even
// 1x1x1, and a zero imaginary part is kept, so 3 gives 3+0i. If the tensor cannot be built from
// the pairs and the shape, the Internal row is reported.
BuiltinResult pack(std::vector<Complex> pairs, Shape shape) {
    auto t = marvex_builtins::make_complex_tensor(std::move(pairs), std::move(shape));
    if (!t) return qv::fail(kErrors.row(kInternal, std::move(t).error()));
    if (t->data.size() == 1) return Value(t->data[0]);
    return Value(std::move(t).value());
}

BuiltinResult complex_builtin(BuiltinArgs args) {
    // Too few arguments give a plain error without an identifier, whereas too many use the
    // InvalidArgument row; the tests check both forms.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) {
        return qv::fail(
            kErrors.row(kInvalidArgument, "expected 1 or 2 input arguments, got " + std::to_string(args.size())));
    }
    if (args.size() == 1) {
        // Complex input is returned unchanged, and this must come before real_tensor_operand,
        // which rejects it. Since pack is skipped, a one-element complex array stays an array.
        if (args[0].is<Complex>() || args[0].is<ComplexTensor>()) return std::move(args[0]);
        const Tensor a = QV_TRY(real_tensor_operand(std::move(args[0])));
        // Each double converts to a complex number with imaginary part 0.
        return pack(std::vector<Complex>(a.data.begin(), a.data.end()), a.shape);
    }
    // The operands are converted in order, so when both are bad the error of the first is the one
    // reported.
    const Tensor a = QV_TRY(real_tensor_operand(std::move(args[0])));
    const Tensor b = QV_TRY(real_tensor_operand(std::move(args[1])));
    std::vector<Complex> pairs;
    // Equal shapes pair the elements by position. Two scalars also end here, as 1x1 with 1x1, and
    // pack turns the single pair back into a scalar.
    if (a.shape == b.shape) {
        const size_t n = std::min(a.data.size(), b.data.size());
        pairs.reserve(n);
        for (size_t k = 0; k < n; ++k) pairs.emplace_back(a.data[k], b.data[k]);
        return pack(std::move(pairs), a.shape);
    }
    // A one-element real part is repeated for each imaginary element, and the result takes the
    // shape of b. With 5 and a 0x3 array the loop adds nothing and the result is an empty 0x3. The
    // element count is tested and not the shape, so a 1x1x1 array also expands.
    if (a.data.size() == 1) {
        for (double im : b.data) pairs.emplace_back(a.data[0], im);
        return pack(std::move(pairs), b.shape);
    }
    // The mirror case: [1 2 3] with 5 gives 1+5i, 2+5i and 3+5i in the shape of a.
    if (b.data.size() == 1) {
        for (double re : a.data) pairs.emplace_back(re, b.data[0]);
        return pack(std::move(pairs), a.shape);
    }
    // Only scalars expand here. A 1x2 with a 2x1 fails, although plus would broadcast the same
    // pair to 2x2.
    return qv::fail(
        kErrors.row(kSizeMismatch, "real and imaginary parts must have the same size, unless one input is scalar"));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Construct complex values from real and imaginary parts.",
    .category = "math/elementwise",
    .keywords = "complex,construct,imaginary,real,elementwise",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = complex_result_type,
    .implementation = complex_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::complex
