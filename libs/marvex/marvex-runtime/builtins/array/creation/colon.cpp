// colon: start:stop and start:step:stop as a row, with a count tolerance scaled to the operands'
// magnitudes and the last element pinned to stop; a char row when both ends are characters.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/sequence_rows.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/sequence_gpu.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::creation::colon {

namespace {

// Builds the row start:step:stop from two or three scalar operands. colon_builtin reads each
// operand into a Parsed, lets element_count derive the length and a tolerance, and replaces the
// last element by stop when the two are within that tolerance. Two character ends lead to
// char_row; other operands lead to numeric_row, which tries the provider's generator, then an
// upload of the host row, then the host row itself. colon_type works apart from this and predicts
// the shape from constant operands.
constexpr std::string_view kName = "colon";

constexpr ParamDoc kOut[] = {{.name = "x",
                              .description = "Arithmetic progression row vector (numeric or character).",
                              .kind = ParamKind::Array}};
constexpr ParamDoc kStart = {.name = "start", .description = "Start scalar value.", .kind = ParamKind::Number};
constexpr ParamDoc kTwo[] = {
    kStart, {.name = "stop", .description = "Stop scalar value (implicit step = 1).", .kind = ParamKind::Number}};
constexpr ParamDoc kThree[] = {
    kStart,
    {.name = "step", .description = "Non-zero increment.", .kind = ParamKind::Number},
    {.name = "stop", .description = "Stop scalar value.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "x = colon(start, stop)", .inputs = kTwo, .outputs = kOut},
    {.form = "x = colon(start, step, stop)", .inputs = kThree, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.COLON.ARG_COUNT",
     .condition = "More than three input arguments are provided.",
     .message = "colon: expected two or three input arguments"},
    {.code = "MX.COLON.ZERO_INCREMENT",
     .condition = "The explicit increment is zero.",
     .message = "colon: increment must be nonzero",
     .identifier = "Marvex:IndexStepZero"},
    {.code = "MX.COLON.NON_SCALAR_INPUT",
     .condition = "At least one input is not scalar.",
     .message = "colon: expected scalar input"},
    {.code = "MX.COLON.NON_FINITE_INPUT",
     .condition = "At least one input scalar is non-finite.",
     .message = "colon: inputs must be finite numeric scalars"},
    {.code = "MX.COLON.COMPLEX_IMAGINARY_NONZERO",
     .condition = "Complex inputs have non-zero imaginary parts.",
     .message = "colon: complex inputs must have zero imaginary part"},
    {.code = "MX.COLON.UNSUPPORTED_STRING_INPUT",
     .condition = "String-like values are used as scalar bounds/step.",
     .message = "colon: inputs must be real scalar values; received a string-like argument"},
    {.code = "MX.COLON.CHAR_NON_INTEGER_CODEPOINT",
     .condition = "Character sequence values are non-integer.",
     .message = "colon: character sequence requires integer code points"},
    {.code = "MX.COLON.CHAR_CODEPOINT_RANGE",
     .condition = "Character sequence values are outside valid Unicode range.",
     .message = "colon: character code point out of range"},
    {.code = "MX.COLON.SEQUENCE_RANGE",
     .condition = "Computed progression span/ratio is non-finite.",
     .message = "colon: sequence length exceeds representable range"},
    {.code = "MX.COLON.SEQUENCE_LIMIT",
     .condition = "Computed progression length exceeds platform limits.",
     .message = "colon: sequence length exceeds platform limits"},
    {.code = "MX.COLON.INTERNAL",
     .condition = "Internal tensor/character output construction failed.",
     .message = "colon: internal error"},
};
// These values select entries of kRows through kErrors, so both lists must keep the same order; a
// row inserted in one alone shifts the messages after it.
enum Row {
    kArgCount,
    kZeroIncrement,
    kNonScalar,
    kNonFinite,
    kComplexImaginary,
    kStringInput,
    kCharNonInteger,
    kCharRange,
    kSequenceRange,
    kSequenceLimit,
    kInternal,
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "linspace"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Falls back to uploading the host-generated vector when provider linspace kernels are unavailable.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Sequence generation is treated as a sink; it does not participate in fusion.",
};

// The distance from 1.0 to the next double, 2^-52. The tolerances in element_count are multiples
// of it.
constexpr double kEps = 2.220446049250313e-16;

// One operand reduced to a double, with the two facts about its source that decide the kind and
// place of the result. from_device is set only for device arrays and is_char only for a single
// character.
struct Parsed {
    double value = 0.0;
    bool from_device = false;
    bool is_char = false;
};

qv::Failure<RuntimeError> fail_row(Row r) {
    return qv::fail(kErrors.row(r));
}
// Rows raised by the scalar reader and the builders carry the builtin name but no identifier.
qv::Failure<RuntimeError> fail_text(std::string_view text) {
    return qv::fail(kErrors.message(std::string(text)));
}

// NaN and infinities stop here, which lets element_count assume finite operands.
qv::Result<Parsed, RuntimeError> finite(double x) {
    if (!std::isfinite(x)) return fail_row(kNonFinite);
    return Parsed{x};
}
// Drops an imaginary part that is negligible beside the real part. The limit is 32 epsilon times
// the larger of |real| and 1, so 1+1e-16i is read as 1 while 1+2i is refused.
qv::Result<Parsed, RuntimeError> real_part(std::complex<double> z) {
    const double limit = std::max(std::fabs(z.real()), 1.0) * 7.105427357601002e-15;
    // The negated comparison is deliberate in effect: a NaN imaginary part compares false and is
    // therefore refused, where a plain "greater than" test would let it through.
    if (!(std::fabs(z.imag()) <= limit)) return fail_row(kComplexImaginary);
    return finite(z.real());
}

qv::Result<Parsed, RuntimeError> parse_real_scalar(const Value& v) {
    switch (v.kind()) {
        // Integers need no finiteness check, but beyond 2^53 the conversion to double may round.
        case Value::Kind::Int: return Parsed{static_cast<double>(v.as<IntValue>().to_i64())};
        case Value::Kind::Num: return finite(v.as<double>());
        case Value::Kind::Complex: return real_part(v.as<std::complex<double>>());
        case Value::Kind::Bool: return Parsed{v.as<bool>() ? 1.0 : 0.0};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.size() != 1) return fail_row(kNonScalar);
            return Parsed{l.data[0] ? 1.0 : 0.0};
        }
        case Value::Kind::String:
        case Value::Kind::StringArray: return fail_row(kStringInput);
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // An empty char array fails this test as well as a longer one, so data[0] exists
            // below.
            if (c.rows * c.cols != 1) return fail_row(kNonScalar);
            return Parsed{static_cast<double>(c.data[0]), false, true};
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.size() != 1) return fail_row(kNonScalar);
            return finite(t.data[0]);
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& c = v.as<ComplexTensor>();
            if (c.data.size() != 1) return fail_row(kNonScalar);
            return real_part(c.data[0]);
        }
        case Value::Kind::GpuTensor: {
            // The array is fetched to the host before its size is known to be 1, and a failed
            // fetch is passed on as the error.
            const Tensor t = QV_TRY(common::gather_to_host(v.as<GpuTensorHandle>()));
            if (t.data.size() != 1) return fail_row(kNonScalar);
            Parsed p = QV_TRY(finite(t.data[0]));
            p.from_device = true;
            return p;
        }
        default: return fail_text("colon: inputs must be real scalar values; received " + v.fmt_debug());
    }
}

// The element count for finite a, b, c with b != 0, and the tolerance used to pin the last element.
struct Count {
    uint64_t n = 0;
    double tol = 0.0;
};
// Counts the elements by flooring (c - a) / b after adding a small slack, since rounding can leave
// the quotient just under a whole number. For 0:0.1:0.3 the quotient is 2.9999999999999996; the
// slack of about 1.07e-13 lifts it past 3, and the count is 4.
qv::Result<Count, RuntimeError> element_count(double a, double b, double c) {
    const double span = std::max({std::fabs(a), std::fabs(c), std::fabs(c - a)});
    // The tolerance grows with the step and with the largest of the end magnitudes and their
    // distance. For 0:1:3 it is 16 + 32 * 3 = 112 epsilon, about 2.5e-14.
    const double tol = std::max(16 * kEps * std::max(std::fabs(b), 1.0) + 32 * kEps * std::max(span, 1.0), kEps);
    // A step pointing away from stop gives an empty row, not an error. Within the tolerance the
    // ends count as equal, so 0:0.1:-1e-17 still has one element.
    if ((b > 0 && a > c + tol) || (b < 0 && a < c - tol)) return Count{0, tol};
    double q = (c - a) / b;
    // Finite operands can still overflow here: for -1e308:1e308 the difference c - a is already
    // infinite.
    if (!std::isfinite(q)) return fail_row(kSequenceRange);
    // This is the tolerance expressed in steps. The lower bound keeps some allowance when steps
    // are large, and the upper bound stops a tiny step from stretching the allowance beyond 1e-9
    // of a step.
    const double slack = std::min(std::max(tol / std::fabs(b), 1.7763568394002505e-15), 1e-9);
    q += slack;
    // A quotient still negative but no further below zero than the slack is treated as zero, which
    // leaves the start element alone in the row.
    if (q < 0) {
        if (std::fabs(q) > slack) return Count{0, tol};
        q = 0;
    }
    if (std::isinf(q) || q > 1.8446744073709552e19) return fail_row(kSequenceLimit);
    const double whole = std::floor(q);
    // The literal is the largest double below 2^64. Refusing anything above it keeps both the cast
    // and the added 1 within 64 bits.
    if (whole > 1.844674407370955e19) return fail_row(kSequenceLimit);
    // The quotient counts steps, so one more is added for the start element.
    return Count{static_cast<uint64_t>(whole) + 1, tol};
}

BuiltinResult char_row(double a, double b, double last, uint64_t n) {
    std::vector<char32_t> chars(n);
    for (uint64_t k = 0; k < n; ++k) {
        // The final element is the value handed in, already pinned to stop, and is not recomputed
        // from the step.
        const double x = k + 1 == n ? last : static_cast<double>(k) * b + a;
        const double r = std::round(x);
        // A millionth of deviation is tolerated as rounding. For 'a':0.5:'c' the second value is
        // 97.5, which is 0.5 away from 98, and the call fails.
        if (std::fabs(x - r) > 1e-6) return fail_row(kCharNonInteger);
        // The range is tested on the double because converting an out-of-range value to uint32_t
        // is undefined.
        if (r < 0 || r > 4294967295.0) return fail_row(kCharRange);
        const auto cp = static_cast<uint32_t>(r);
        // Surrogates are not characters, so a range that merely crosses them fails: from U+D7FF
        // the next element is U+D800.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return fail_row(kCharRange);
        chars[k] = static_cast<char32_t>(cp);
    }
    auto built = marvex_builtins::make_char_array(std::move(chars), 1, n);
    if (!built) return fail_text("colon: " + built.error());
    return Value(std::move(built).value());
}

// Provider errors are not reported from here; each one leads to the next fallback. The caller
// passes last already pinned, and it must match n.
BuiltinResult numeric_row(double a, double b, double last, uint64_t n, bool device) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    // The empty row is settled first, because the code below writes x[n - 1]. It goes to the
    // device only if an operand came from there.
    if (n == 0) {
        if (device && p) {
            if (auto up = upload_row({})) return std::move(*up);
        }
        return row_tensor(kErrors, {});
    }
    // Length and operand origin both enter the decision, but without a provider the row stays on
    // the host whatever the answer.
    const bool gpu = common::sequence_gpu_decision(n, common::SequenceKind::Colon, device).prefer_gpu && p;
    if (gpu) {
        // The generator receives the ends and the count, not the step, so the pinned value of last
        // becomes the end of the device row.
        if (auto h = p->linspace(a, last, n)) return Value(std::move(h).value());
    }
    std::vector<double> x = QV_TRY(linear_row(kErrors, n, a, b));
    // Overwrites the computed end to remove accumulated rounding: in 0:0.1:0.3 the product 3 * 0.1
    // is 0.30000000000000004 and becomes 0.3.
    x[n - 1] = last;
    if (gpu) {
        // x is passed without a move, since the host result below still needs it when the upload
        // fails.
        if (auto up = upload_row(x)) return std::move(*up);
    }
    // A single host element is returned as a plain number, not as a 1x1 array.
    if (n == 1) return Value(last);
    return row_tensor(kErrors, std::move(x));
}

BuiltinResult colon_builtin(BuiltinArgs args) {
    if (args.size() < 2) {
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    }
    // The count is tested before an operand is read, so four arguments give this error even if
    // some are of a bad kind.
    if (args.size() > 3) return fail_row(kArgCount);
    const Parsed start = QV_TRY(parse_real_scalar(args[0]));
    Parsed step{1.0};
    if (args.size() == 3) {
        step = QV_TRY(parse_real_scalar(args[1]));
        // A zero step is refused before stop is read, and element_count depends on this because it
        // divides by the step.
        if (step.value == 0) return fail_row(kZeroIncrement);
    }
    const Parsed stop = QV_TRY(parse_real_scalar(args.back()));
    // Only the two ends decide. 'a':2:'e' is a char row, while 'a':101 is a row of doubles.
    const bool is_char = start.is_char && stop.is_char;
    // A character result stays on the host even when its step was a device value.
    const bool device = !is_char && (start.from_device || step.from_device || stop.from_device);
    const double a = start.value, b = step.value, c = stop.value;
    const Count count = QV_TRY(element_count(a, b, c));
    const uint64_t n = count.n;
    // For an empty row n - 1 would wrap around in unsigned arithmetic, so stop stands in; neither
    // row builder uses it then.
    double last = n > 0 ? a + static_cast<double>(n - 1) * b : c;
    // For 0:1:2.99999999999999 the computed end is 3, within the tolerance of stop, so the row
    // ends in stop itself.
    if (std::fabs(last - c) <= count.tol) last = c;
    if (is_char) return char_row(a, b, last, n);
    return numeric_row(a, b, last, n, device);
}

// Constant numeric operands fix the count (rounding within 1e-9); else the shared row rule.
Type colon_type(std::span<const Type>, const marvex_builtins::ResolverContext& ctx) {
    const auto& tokens = ctx.tokens;
    if (tokens.size() == 2 || tokens.size() == 3) {
        bool all_numbers = true;
        for (const auto& t : tokens) all_numbers = all_numbers && t.as_number() != nullptr;
        if (all_numbers) {
            const double a = *tokens.front().as_number(), c = *tokens.back().as_number();
            const double b = tokens.size() == 3 ? *tokens[1].as_number() : 1.0;
            // A zero step cannot be divided by here and falls through to the shared rule; the
            // error itself is raised when the call runs.
            if (b != 0) {
                const double span = (c - a) / b;
                if (std::isfinite(span)) {
                    const double r = std::round(span);
                    // A quotient near a whole number is rounded, others are floored: 0:0.1:0.3
                    // gives 3 steps and four elements, 0:0.4:1 gives 2.5, so 2 steps and three
                    // elements.
                    const double k = std::fabs(span - r) <= 1e-9 ? r : std::floor(span);
                    // A negative step count means stop lies behind start, and the type becomes
                    // 1x0.
                    const uint64_t count = k < 0 ? 0 : static_cast<uint64_t>(k) + 1;
                    return Type::Tensor{marvex_builtins::Dims{1, count}};
                }
            }
        }
    }
    return common::dims_from_size_argument(tokens);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate arithmetic progressions with MATLAB colon semantics.",
    .category = "array/creation",
    .keywords = "colon,sequence,range,step,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = colon_type,
    .implementation = colon_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::colon
