/*
 * Rounds a value of whatever kind it arrives in, under rules that the calling builtin supplies.
 * `rounding_frame` splits off a trailing 'like' pair, `parse_mode_args` turns the remaining
 * arguments into a `RoundingMode`, `round_value` dispatches on the kind of X, and
 * `apply_like_prototype` finally places the result on host or device. N and mode are parsed before
 * X is examined, so their errors win over a bad X. Host rounding to integers ends in `integral` or
 * its vector twin `integral_avx`, which must agree bit for bit because one array can pass through
 * both.
 */
#include "marvex/marvex-runtime/builtins/math/rounding/rounding_frame.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::math::rounding::frame {

namespace {

namespace unary = common::unary;
using Complex = std::complex<double>;
using Kind = RoundingMode::Kind;
using marvex_builtins::AccelProvider;
using unary::row_error;

// These are endings of row codes, which `row_error` looks up in the table of the calling builtin.
constexpr std::string_view kInvalidInput = "INVALID_INPUT";
constexpr std::string_view kInvalidArgument = "INVALID_ARGUMENT";
constexpr std::string_view kInvalidDigits = "INVALID_DIGITS";
constexpr std::string_view kInvalidMode = "INVALID_MODE";
// Raised only where `rules.like` is set, so a builtin without the option needs no such row.
constexpr std::string_view kInvalidLike = "INVALID_LIKE";
constexpr std::string_view kInternal = "INTERNAL";

// ---------------------------------------------------------------------------------------------
// Element operations

template <Op K>
double integral(double x) {
    if constexpr (K == Op::Fix) {
        // trunc(-0.3) is -0, and -0 == 0 holds, so the test turns either zero into +0. NaN fails
        // the comparison and is returned as it is.
        const double t = std::trunc(x);
        return t == 0 ? 0.0 : t;
    } else if constexpr (K == Op::Ceil) {
        return std::ceil(x);
    } else if constexpr (K == Op::Floor) {
        return std::floor(x);
    } else {
        // std::round takes halves away from zero whatever the current rounding mode, and keeps the
        // sign of a zero result: 2.5 gives 3, -0.4 gives -0.
        return std::round(x);
    }
}

// Four elements at a time with the processor's rounding instruction (exact, as the C library),
// where it has AVX; round takes the nearest of |x| (ties to even) and moves a half rounded down up.
template <Op K>
__attribute__((target("avx"))) void integral_avx(const double* in, double* out, size_t n) {
    // -0.0 has just the sign bit set, so this mask can strip the sign of x and later put it back.
    const __m256d sign_mask = _mm256_set1_pd(-0.0);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Unaligned loads and stores are needed because callers promise no 32-byte alignment. The
        // four inputs are read before the four outputs are written, which lets `in` and `out` be
        // the same buffer.
        const __m256d x = _mm256_loadu_pd(in + i);
        __m256d r;
        if constexpr (K == Op::Floor) {
            r = _mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        } else if constexpr (K == Op::Ceil) {
            r = _mm256_round_pd(x, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        } else if constexpr (K == Op::Fix) {
            // -0 + 0 = +0.
            r = _mm256_add_pd(_mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _mm256_setzero_pd());
        } else {
            // Working on |x| means that only halves rounded down need correcting. For 2.5 the
            // nearest even is 2 and 2 - 2.5 = -0.5, so 1 is added to give 3; 3.5 already goes to
            // 4, with a difference of +0.5. Adding 0.5 and taking the floor would not do:
            // 0.49999999999999994 would become 1.
            const __m256d ax = _mm256_andnot_pd(sign_mask, x);
            __m256d t = _mm256_round_pd(ax, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            // The ordered comparison is false for NaN. It is also false for infinity, where t - ax
            // is NaN, so both pass through without the added 1.
            const __m256d down = _mm256_cmp_pd(_mm256_sub_pd(t, ax), _mm256_set1_pd(-0.5), _CMP_EQ_OQ);
            t = _mm256_add_pd(t, _mm256_and_pd(down, _mm256_set1_pd(1.0)));
            // Restoring the sign bit also gives -0 for inputs such as -0.4, as std::round does.
            r = _mm256_or_pd(t, _mm256_and_pd(x, sign_mask));
        }
        _mm256_storeu_pd(out + i, r);
    }
    // The last zero to three elements go through the scalar version, so a change to either version
    // must be made in both.
    for (; i < n; ++i) out[i] = integral<K>(in[i]);
}

// The digit modes scale, round and divide back: 3.14159 with two decimals is scaled by 100 to
// 314.159, rounded to 314 and divided to 3.14. Negative digits scale down, so 1234 with -2 becomes
// 12.34, then 12, then 1200.
template <Op K>
double element(double x, RoundingMode m) {
    // This must come before the significant-digits case, where the logarithm of an infinity or NaN
    // would be converted to an integer, which is undefined.
    if (!std::isfinite(x)) return x;
    double s = 0;
    switch (m.kind) {
        case Kind::Integer: return integral<K>(x);
        case Kind::Decimals:
            if (m.digits == 0) return integral<K>(x);
            s = std::pow(10.0, m.digits);
            break;
        case Kind::Significant: {
            // Zero has no leading digit, and log10(0) is minus infinity, which cannot be converted
            // to an integer. The result is +0 for -0 as well.
            if (x == 0) return 0.0;
            // e is the decimal exponent of the leading digit. For 123456 it is 5, so two digits
            // give the power 2 - 1 - 5 = -4: 12.3456 is rounded to 12 and scaled back to 120000.
            // For 0.0012345 it is -3 and the power is 4.
            const auto e = static_cast<int64_t>(std::floor(std::log10(std::fabs(x))));
            // The subtraction is done in 64 bits because a digits value near the 32-bit maximum,
            // less a negative e, would overflow an int32_t.
            s = std::pow(10.0, static_cast<double>(int64_t{m.digits} - 1 - e));
            break;
        }
    }
    // 10^400 is infinity and 10^-400 is zero in a double; scaling and dividing by either would
    // yield NaN instead of a number. x is returned unchanged in those cases.
    if (s > 0 && s < std::numeric_limits<double>::infinity()) return integral<K>(x * s) / s;
    return x;
}

// out[i] = the rounding of in[i] (in and out may be the same buffer).
template <Op K>
void transform_as(RoundingMode m, const double* in, double* out, size_t n) {
    // Digit modes go element by element, since with significant digits the scale depends on the
    // element's own size.
    if (m.kind != Kind::Integer) {
        for (size_t i = 0; i < n; ++i) out[i] = element<K>(in[i], m);
        return;
    }
    // Asked once per instantiation and then remembered. `integral_avx` is compiled for AVX
    // whatever the rest of the build targets, so calling it on a processor without AVX would hit
    // an illegal instruction.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return integral_avx<K>(in, out, n);
    for (size_t i = 0; i < n; ++i) out[i] = integral<K>(in[i]);
}

// Turns the runtime operation into a template argument once per run, which keeps this switch out
// of the loops over elements.
void transform(Op op, RoundingMode m, const double* in, double* out, size_t n) {
    switch (op) {
        case Op::Fix: return transform_as<Op::Fix>(m, in, out, n);
        case Op::Ceil: return transform_as<Op::Ceil>(m, in, out, n);
        case Op::Floor: return transform_as<Op::Floor>(m, in, out, n);
        case Op::Round: return transform_as<Op::Round>(m, in, out, n);
    }
}

// A new buffer, appended block by block into reserved room (nothing is written twice).
std::vector<double> transformed(Op op, RoundingMode m, const double* in, size_t n) {
    std::vector<double> out;
    // Reserving without resizing avoids filling n doubles that would be overwritten at once.
    unary::reserve_output(out, n);
    alignas(16) double block[256];
    // 256 is a multiple of four, so only the last block can leave elements to the scalar loop of
    // `integral_avx`. 601 elements are done as 256, 256 and 89, with one left over.
    for (size_t i = 0; i < n; i += 256) {
        const size_t k = std::min<size_t>(256, n - i);
        transform(op, m, in + i, block, k);
        out.insert(out.end(), block, block + k);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Arguments

bool is_like_keyword(const Value& v) {
    // A value that has no text form gives an empty optional and simply is not the keyword. Case
    // and surrounding space are ignored.
    auto text = common::value_to_string(v);
    return text && ascii_lower(trim_unicode_space(*text)) == "like";
}

bool is_text(const Value& v) {
    return v.is<std::string>() || v.is<StringArray>() || v.is<CharArray>();
}

// A double N: finite and within 2^-52 of an integer; then within the 32-bit range.
qv::Result<int64_t, std::string> integral_digits(double d) {
    const double r = std::round(d);
    // The tolerance admits an N that is off by one unit in the last place at 1: 1.0000000000000002
    // differs from 1 by exactly 2^-52 and is taken as 1, while 2.5 is refused.
    if (!std::isfinite(d) || std::fabs(r - d) > 0x1p-52) return qv::fail(std::string("N must be an integer scalar"));
    if (std::fabs(r) > 0x1p63) return qv::fail(std::string("integer overflow in N"));
    return static_cast<int64_t>(r);
}

qv::Result<int32_t, RuntimeError> parse_digits(const BuiltinErrors& e, const RoundingRules& rules, const Value& v) {
    auto fail = [&](std::string detail) { return qv::fail(row_error(e, kInvalidDigits, std::move(detail))); };
    // The result starts as a failure, and a case that accepts its kind overwrites it. A kind that
    // just breaks out of the switch is therefore reported as not numeric.
    qv::Result<int64_t, std::string> n = qv::fail(std::string("N must be numeric, got ") + v.fmt_debug());
    switch (v.kind()) {
        case Value::Kind::Int: n = int64_t{v.as<IntValue>().to_i64()}; break;
        case Value::Kind::Num: n = integral_digits(v.as<double>()); break;
        case Value::Kind::Bool: n = int64_t{v.as<bool>() ? 1 : 0}; break;
        case Value::Kind::LogicalArray:
            // Without `array_digits` the preset failure stands, so floor reports [2] as not
            // numeric even though it holds one number.
            if (!rules.array_digits) break;
            // The size is tested before element 0 is read, which also refuses an empty array.
            if (v.as<LogicalArray>().data.size() != 1) return fail("N must be an integer scalar");
            n = int64_t{v.as<LogicalArray>().data[0] != 0 ? 1 : 0};
            break;
        case Value::Kind::Tensor:
            if (!rules.array_digits) break;
            if (v.as<Tensor>().data.size() != 1) return fail("N must be an integer scalar");
            n = integral_digits(v.as<Tensor>().data[0]);
            break;
        case Value::Kind::GpuTensor: {
            if (!rules.array_digits) break;
            // A failed gather is returned as it came, not as an invalid digits error. After it,
            // the host value goes through the same checks as any other N.
            Value host = QV_TRY(gather_value(v));
            return parse_digits(e, rules, host);
        }
        default: break;
    }
    if (!n) return fail(std::move(n).error());
    // The range is tested on the 64-bit value, before narrowing could wrap it: 3e9 and
    // int64(-3000000000) both fail here.
    if (*n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) {
        return fail("integer overflow in N");
    }
    return static_cast<int32_t>(*n);
}

qv::Result<Kind, RuntimeError> parse_mode(const BuiltinErrors& e, const RoundingRules& rules, const Value& v) {
    auto text = common::value_to_string(v);
    // A numeric scalar does have a text form, so a mode of 5 gets past this test and fails below
    // as the unknown word '5'; an array such as [1 2] stops here.
    if (!text) return qv::fail(row_error(e, kInvalidMode, "mode must be a character vector or string scalar"));
    const std::string word = ascii_lower(trim_unicode_space(*text));
    if (word == "significant") return Kind::Significant;
    if (std::find(rules.decimal_words.begin(), rules.decimal_words.end(), word) != rules.decimal_words.end()) {
        return Kind::Decimals;
    }
    return qv::fail(row_error(e, kInvalidMode, "unknown rounding mode '" + word + "'"));
}

// `rest` holds what follows X once a 'like' pair has been removed, so that pair does not count
// towards the limit of two.
qv::Result<RoundingMode, RuntimeError> parse_mode_args(const BuiltinErrors& e, const RoundingRules& rules,
                                                       std::span<const Value> rest) {
    switch (rest.size()) {
        case 0: return RoundingMode{};
        // N alone means decimals, even when it is 0; the mode then differs from `Integer` and
        // keeps a device array off the hook.
        case 1: return RoundingMode{Kind::Decimals, QV_TRY(parse_digits(e, rules, rest[0]))};
        case 2: {
            // N is parsed before the mode word, so when both are bad, as in 2.5 with 'bogus', the
            // error is about N.
            const int32_t n = QV_TRY(parse_digits(e, rules, rest[0]));
            const Kind kind = QV_TRY(parse_mode(e, rules, rest[1]));
            // The lower bound applies to significant digits alone; decimals accept zero and
            // negative N.
            if (kind == Kind::Significant && n < 1) {
                return qv::fail(
                    row_error(e, kInvalidDigits, "N must be a positive integer for 'significant' rounding"));
            }
            return RoundingMode{kind, n};
        }
        default: return qv::fail(row_error(e, kInvalidArgument, "too many input arguments"));
    }
}

// ---------------------------------------------------------------------------------------------
// Values

// Rounded in place when no other value shares the buffer, else into a new one; class and shape kept.
BuiltinResult round_tensor(const RoundingRules& rules, RoundingMode m, Tensor t) {
    const size_t n = t.data.size();
    // A single element comes back as a plain double whatever its class or shape, so floor of
    // single([1.5]) is the double 1.
    if (n == 1) return Value(round_element(rules.op, t.data[0], m));
    // Writing into a shared buffer would change the other values that hold it.
    if (t.data.unique()) {
        double* data = t.data.mut_data();
        transform(rules.op, m, data, data, n);
    } else {
        // Only the data is replaced; the other fields of the tensor carry over to the result.
        t.data = transformed(rules.op, m, t.data.data(), n);
    }
    return Value(std::move(t));
}

BuiltinResult round_value(const BuiltinErrors& e, const RoundingRules& rules, RoundingMode m, Value x) {
    auto scalar = [&](double v) { return Value(round_element(rules.op, v, m)); };
    switch (x.kind()) {
        // Integers are computed and returned as doubles, so the integer class is dropped and
        // values beyond 2^53 can lose low digits.
        case Value::Kind::Int: return scalar(static_cast<double>(x.as<IntValue>().to_i64()));
        case Value::Kind::Num: return scalar(x.as<double>());
        case Value::Kind::Bool: return scalar(x.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::Complex: {
            // The two parts are rounded independently, so with significant digits each gets its
            // own scale.
            const Complex z = x.as<Complex>();
            return Value(Complex(round_element(rules.op, z.real(), m), round_element(rules.op, z.imag(), m)));
        }
        case Value::Kind::LogicalArray: return round_tensor(rules, m, Tensor::from_logical(x.as<LogicalArray>()));
        // Taking the tensor out of x, instead of copying it, leaves no second holder that would
        // force `round_tensor` into a new buffer.
        case Value::Kind::Tensor: return round_tensor(rules, m, x.take<Tensor>());
        case Value::Kind::CharArray: {
            // This does not go through `round_tensor`, which would reduce a single character to a
            // scalar; 'a' stays the one-element array [97].
            Tensor t = common::binary::char_codes_tensor(x.as<CharArray>());
            std::span<double> data = t.data.mut();
            transform(rules.op, m, data.data(), data.data(), data.size());
            return Value(std::move(t));
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = x.as<ComplexTensor>();
            std::vector<Complex> out;
            unary::reserve_output(out, t.data.size());
            for (const Complex& z : t.data) {
                out.emplace_back(round_element(rules.op, z.real(), m), round_element(rules.op, z.imag(), m));
            }
            auto c = marvex_builtins::make_complex_tensor(std::move(out), t.shape);
            if (!c) return qv::fail(row_error(e, kInternal, std::move(c).error()));
            return Value(std::move(c).value());
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
            return qv::fail(row_error(e, kInvalidInput, "expected numeric or logical input"));
        case Value::Kind::GpuTensor: {
            const GpuTensorHandle& h = x.as<GpuTensorHandle>();
            // A missing provider or a failed hook is not an error: control falls through to the
            // gather below and the host does the rounding. The hook receives no digits, so the
            // other modes skip it.
            if (m.kind == Kind::Integer && rules.hook) {
                if (AccelProvider* p = marvex_builtins::accel_provider_for_device(h.device_id)) {
                    if (auto r = (p->*rules.hook)(h)) return Value(std::move(r).value());
                }
            }
            Tensor t = QV_TRY(common::gather_to_host(h));
            return round_tensor(rules, m, std::move(t));
        }
        default: {
            auto t = common::tensor::value_into_tensor(e.builtin(), std::move(x));
            if (!t) return qv::fail(row_error(e, kInvalidInput, std::move(t).error()));
            return round_tensor(rules, m, std::move(t).value());
        }
    }
}

// Where the prototype asks the result to live; its class and shape play no part.
BuiltinResult apply_like_prototype(const BuiltinErrors& e, Value r, const Value& prototype) {
    switch (prototype.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor:
        case Value::Kind::ComplexTensor:
            // A host prototype only brings a device result back. The result is not converted, so
            // int8(1) as prototype still leaves doubles.
            if (r.is<GpuTensorHandle>()) return gather_value(r);
            return r;
        case Value::Kind::GpuTensor: break;
        default:
            // Reached after X has been rounded, so an unsupported X is reported before an
            // unsupported prototype.
            return qv::fail(row_error(e, kInvalidLike,
                                      "unsupported prototype for 'like'; provide a numeric or gpuArray prototype"));
    }
    // The provider is the current one, not one looked up from the prototype's device id.
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        return qv::fail(
            row_error(e, kInvalidLike, "GPU output requested via 'like' but no acceleration provider is active"));
    }
    if (r.is<GpuTensorHandle>()) return r;
    // Past this test the result is a double or a `Tensor`, which the conversions below depend on.
    if (r.is<Complex>() || r.is<ComplexTensor>()) {
        return qv::fail(
            row_error(e, kInvalidLike,
                      "'like' GPU prototypes are only supported for real numeric outputs (got " + r.fmt_debug() + ")"));
    }
    // `upload_tensor` is given a tensor, so a scalar is first wrapped as 1-by-1.
    if (r.is<double>()) r = Value(*make_tensor({r.as<double>()}, Shape{1, 1}));
    auto up = unary::upload_tensor(*p, r.as<Tensor>());
    if (!up) return qv::fail(row_error(e, kInternal, up.error().message));
    return Value(std::move(up).value());
}

}  // namespace

double round_element(Op op, double x, RoundingMode mode) {
    switch (op) {
        case Op::Fix: return element<Op::Fix>(x, mode);
        case Op::Ceil: return element<Op::Ceil>(x, mode);
        case Op::Floor: return element<Op::Floor>(x, mode);
        case Op::Round: break;
    }
    return element<Op::Round>(x, mode);
}

BuiltinResult rounding_frame(const BuiltinErrors& e, const RoundingRules& rules, BuiltinArgs args) {
    // Without digits there is no option to parse: exactly one argument is taken.
    if (!rules.digits) {
        if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
        return round_value(e, rules, RoundingMode{}, std::move(args[0]));
    }
    if (args.empty()) return qv::fail(common::binary::at_least_error(1, 0));
    // `rest` is a view into `args`, so moving the prototype out of it empties the argument itself;
    // the view is then shortened to leave out the pair.
    std::span<Value> rest = std::span(args).subspan(1);
    std::optional<Value> prototype;
    if (rules.like && !rest.empty()) {
        // A keyword in last place has nothing after it. Testing this first means that 'like',
        // 'like' is also reported as a missing prototype.
        if (is_like_keyword(rest.back()))
            return qv::fail(row_error(e, kInvalidLike, "expected prototype after 'like'"));
        // The size test keeps the index from wrapping below zero when only one argument follows X.
        if (rest.size() >= 2 && is_like_keyword(rest[rest.size() - 2])) {
            if (is_text(rest.back())) return qv::fail(row_error(e, kInvalidLike, "unsupported prototype for 'like'"));
            prototype = std::move(rest.back());
            rest = rest.first(rest.size() - 2);
        }
    }
    const RoundingMode mode = QV_TRY(parse_mode_args(e, rules, rest));
    Value r = QV_TRY(round_value(e, rules, mode, std::move(args[0])));
    if (!prototype) return r;
    return apply_like_prototype(e, std::move(r), *prototype);
}

}  // namespace marvex_runtime::builtins::math::rounding::frame
