// Readers, conversions, downloads, error wrappers and result types of the Fourier-transform builtins.
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::math::fft {

namespace common_detail {

// The caller must pass a value that is neither negative nor NaN, as length_from_scalar does. The
// limit is 2^64 itself, because converting a double that large to uint64_t is undefined;
// UINT64_MAX has no exact double, so comparing with it would mean comparing with 2^64 anyway.
uint64_t saturating_count(double r) {
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Turns the plain text error of a tensor construction into a RuntimeError that carries the
// builtin's name.
Fallible<FftInput> real_input(marvex_builtins::Built<Tensor> t, std::string_view name) {
    if (!t) return qv::fail(named_error(name, t.error()));
    return FftInput::of(std::move(*t));
}

}  // namespace common_detail

using common_detail::real_input;
using common_detail::saturating_count;

// The name goes in twice, as a prefix of the text, as in "fft: length must be finite", and as a
// separate field of the error.
RuntimeError named_error(std::string_view name, std::string_view text) {
    return marvex_builtins::build_runtime_error(std::string(name) + ": " + std::string(text), name);
}

// The complex flag tells which of the two vectors holds the data; the other stays empty. Real data
// is thus kept as doubles until a step needs complex values.
FftInput FftInput::of(Tensor t) {
    return FftInput{.real = std::move(t.data), .values = {}, .shape = std::move(t.shape), .complex = false};
}

FftInput FftInput::of(ComplexTensor t) {
    return FftInput{.real = {}, .values = std::move(t.data), .shape = std::move(t.shape), .complex = true};
}

// Scalars become 1x1 inputs, and tensors are taken out of v, which is why it is passed by value.
Fallible<FftInput> value_to_complex_tensor(Value v, std::string_view name) {
    switch (v.kind()) {
        case Value::Kind::Int:
            // The integer passes through a double, so magnitudes above 2^53 can lose their low
            // bits.
            return real_input(make_tensor({static_cast<double>(v.as<IntValue>().to_i64())}, {1, 1}), name);
        case Value::Kind::Num: return real_input(make_tensor({v.as<double>()}, {1, 1}), name);
        case Value::Kind::Bool: return real_input(make_tensor({v.as<bool>() ? 1.0 : 0.0}, {1, 1}), name);
        case Value::Kind::Complex:
            // One element with shape 1x1 always agrees, so this is built directly and has no error
            // to pass on.
            return FftInput{.real = {}, .values = std::vector{v.as<Complex>()}, .shape = {1, 1}, .complex = true};
        case Value::Kind::LogicalArray: return FftInput::of(Tensor::from_logical(v.as<LogicalArray>()));
        case Value::Kind::Tensor: return FftInput::of(v.take<Tensor>());
        case Value::Kind::ComplexTensor: return FftInput::of(v.take<ComplexTensor>());
        default:
            return qv::fail(
                named_error(name, "unsupported input type " + v.fmt_debug() + "; expected numeric or complex data"));
    }
}

Fallible<ComplexTensor> tensor_to_complex_tensor(FftInput in, std::string_view name) {
    std::vector<Complex> data;
    if (in.complex) {
        data = std::move(in.values).take();
    } else {
        // Assigning doubles to complex elements gives each a zero imaginary part: [1, 2] becomes
        // [1+0i, 2+0i].
        data.assign(in.real.begin(), in.real.end());
    }
    auto t = marvex_builtins::make_complex_tensor(std::move(data), std::move(in.shape));
    if (!t) return qv::fail(named_error(name, t.error()));
    return std::move(*t);
}

// Complex host data arrives as interleaved pairs, so [1, 2, 3, 4] becomes 1+2i and 3+4i, with half
// as many elements as doubles. Real data skips the pairing and keeps its shape as given.
Fallible<FftInput> host_tensor_to_complex_tensor(marvex_builtins::HostTensor host, std::string_view name) {
    if (!host.complex) return real_input(make_tensor(std::move(host.data), std::move(host.shape)), name);
    // The loop below reads element i + 1, so an odd count has to be refused first.
    if (host.data.size() % 2 != 0) return qv::fail(named_error(name, "provider tensor has mismatched real/imag data"));
    if (host.shape.empty()) host.shape = {1};
    std::vector<Complex> pairs;
    pairs.reserve(host.data.size() / 2);
    for (size_t i = 0; i < host.data.size(); i += 2) pairs.emplace_back(host.data[i], host.data[i + 1]);
    auto t = marvex_builtins::make_complex_tensor(std::move(pairs), std::move(host.shape));
    if (!t) return qv::fail(named_error(name, t.error()));
    return FftInput::of(std::move(*t));
}

// Imaginary parts are dropped without a check, so the caller must already know that they carry
// nothing it needs.
Fallible<Value> complex_tensor_real_part(ComplexTensor t, std::string_view name) {
    std::vector<double> re;
    re.reserve(t.data.size());
    for (const Complex& z : t.data) re.push_back(z.real());
    auto out = make_tensor(std::move(re), std::move(t.shape));
    if (!out) return qv::fail(named_error(name, out.error()));
    return Value(std::move(*out));
}

Fallible<FftInput> download_complex_tensor(const GpuTensorHandle& h, std::string_view name) {
    // The provider of the handle's own device comes first, and the current one is a fallback when
    // that device has none. The handle is not freed here and remains the caller's.
    marvex_builtins::AccelProvider* p = marvex_builtins::accel_provider_for_device(h.device_id);
    if (!p) p = marvex_builtins::current_accel_provider();
    if (!p) return qv::fail(named_error(name, "no acceleration provider registered"));
    auto host = p->download(h);
    if (!host) return qv::fail(named_error(name, host.error().message));
    return host_tensor_to_complex_tensor(std::move(*host), name);
}

Fallible<FftInput> download_provider_result(marvex_builtins::AccelProvider& p, const GpuTensorHandle& h,
                                            std::string_view name, bool free_after) {
    auto host = p.download(h);
    if (!host) return qv::fail(named_error(name, host.error().message));
    // The buffer is released only after the download has succeeded. The outcome of the free is
    // ignored, since the data is already on the host.
    if (free_after) (void)p.free(h);
    return host_tensor_to_complex_tensor(std::move(*host), name);
}

// Guards intermediate results that may share a buffer with a handle still in use. Only buffer ids
// are compared, so the kept ids must belong to the same provider as h.
void free_unless(marvex_builtins::AccelProvider& p, const GpuTensorHandle& h, uint64_t keep_a, uint64_t keep_b) {
    if (h.buffer_id != keep_a && h.buffer_id != keep_b) (void)p.free(h);
}

Fallible<uint64_t> length_from_scalar(double x, std::string_view name) {
    // This stops NaN as well as the infinities, so the comparisons and the rounding below work on
    // ordinary numbers.
    if (!std::isfinite(x)) return qv::fail(named_error(name, "length must be finite"));
    if (x < 0) return qv::fail(named_error(name, "length must be non-negative"));
    const double r = std::round(x);
    // A value within kRealTolerance of a whole number is accepted as that number. For 2.5, r is 3
    // and the distance of 0.5 is what gets tested.
    if (std::fabs(r - x) > kRealTolerance) return qv::fail(named_error(name, "length must be an integer"));
    return saturating_count(r);
}

// An unset Length means that no length was chosen and comes from an empty array; it differs from a
// length of 0, which is a set value. Logical and text values fall to the default case and are
// refused.
Fallible<Length> parse_length_argument(const Value& v, std::string_view name) {
    // The true result has no meaning of its own; the return type lets QV_CHECK pass the error on.
    const auto imaginary_check = [&](double im) -> Fallible<bool> {
        if (std::fabs(im) > kRealTolerance) return qv::fail(named_error(name, "length must be real-valued"));
        return true;
    };
    switch (v.kind()) {
        case Value::Kind::Int: {
            // Integers skip the rounding and tolerance of length_from_scalar, so large lengths
            // stay exact.
            const int64_t n = v.as<IntValue>().to_i64();
            if (n < 0) return qv::fail(named_error(name, "length must be non-negative"));
            return Length(static_cast<uint64_t>(n));
        }
        case Value::Kind::Num: return Length(QV_TRY(length_from_scalar(v.as<double>(), name)));
        case Value::Kind::Complex: {
            const Complex z = v.as<Complex>();
            QV_CHECK(imaginary_check(z.imag()));
            return Length(QV_TRY(length_from_scalar(z.real(), name)));
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.empty()) return Length();
            if (t.data.size() > 1) return qv::fail(named_error(name, "length must be a scalar"));
            return Length(QV_TRY(length_from_scalar(t.data[0], name)));
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            if (t.data.empty()) return Length();
            if (t.data.size() > 1) return qv::fail(named_error(name, "length must be a scalar"));
            // The imaginary part is tested before the real part is read as a length, so 8+1i is
            // not silently taken as 8.
            QV_CHECK(imaginary_check(t.data[0].imag()));
            return Length(QV_TRY(length_from_scalar(t.data[0].real(), name)));
        }
        default: return qv::fail(named_error(name, "length must be numeric"));
    }
}

// An empty vector leaves both lengths unset, [8] gives 8 and 8, and [8, 16] gives 8 and 16. Each
// number is wrapped as a Value so that it meets the same checks as a length given alone.
Fallible<std::pair<Length, Length>> parse_size_pair(std::span<const double> values, std::string_view name) {
    if (values.size() > 2) return qv::fail(named_error(name, "size vector must contain at most two elements"));
    if (values.empty()) return std::pair<Length, Length>();
    const Length first = QV_TRY(parse_length_argument(Value(values[0]), name));
    if (values.size() == 1) return std::pair(first, first);
    return std::pair(first, QV_TRY(parse_length_argument(Value(values[1]), name)));
}

// There are three outcomes: a flag value for a known word, an empty optional for something that is
// not a single piece of text, and an error for other text. Callers can therefore tell a numeric
// argument from a misspelled option.
Fallible<std::optional<bool>> parse_symflag(const Value& v, std::string_view name) {
    std::string text;
    if (const auto* s = v.get_if<std::string>()) {
        text = *s;
    } else if (const auto* a = v.get_if<StringArray>(); a && a->data.size() == 1) {
        text = a->data[0];
    } else if (const auto* c = v.get_if<CharArray>(); c && c->rows == 1) {
        text = c->row_text(0);
    } else {
        return std::optional<bool>();
    }
    // Outer spaces and ASCII case do not matter, so " Symmetric " is accepted. The error quotes
    // the trimmed text in its original case, and trimmed is a view that needs text to stay alive.
    const std::string_view trimmed = trim_unicode_space(text);
    const std::string lower = ascii_lower(trimmed);
    if (lower == "symmetric") return std::optional<bool>(true);
    if (lower == "nonsymmetric") return std::optional<bool>(false);
    return qv::fail(named_error(name, "unrecognized option '" + std::string(trimmed) + "'"));
}

// The returned rest is a view into the caller's arguments, so they must outlive it. For (8,
// "symmetric"), symmetric is true and rest holds just the 8; for (8), symmetric is unset and rest
// is unchanged.
Fallible<SymflagSplit> split_final_symflag(std::span<const Value> optional, std::string_view name,
                                           const SymflagErrors& errors) {
    if (optional.empty()) return SymflagSplit{};
    // Errors from parse_symflag are wrapped in the calling builtin's own error before they leave.
    const auto read = [&](const Value& v) -> Fallible<std::optional<bool>> {
        auto flag = parse_symflag(v, name);
        if (!flag) return qv::fail(errors.wrap(std::move(flag).error()));
        return *flag;
    };
    const std::optional<bool> last = QV_TRY(read(optional.back()));
    const std::span<const Value> before = last ? optional.first(optional.size() - 1) : optional;
    for (const Value& v : before) {
        // This tests whether a flag was found, not its value, so an early "nonsymmetric" is
        // refused too. Unrecognised text in an earlier position already fails inside read.
        if (QV_TRY(read(v))) {
            // The wording depends on whether the last argument was also a flag: a repeated flag is
            // told to appear once, a misplaced one to come last.
            return qv::fail(errors.detail(last ? "symmetry flag must appear once at the end"
                                               : "symmetry flag must appear as the final argument"));
        }
    }
    return SymflagSplit{.symmetric = last, .rest = before};
}

Fallible<uint64_t> parse_transform_dimension(const Value& v, std::string_view name,
                                             RuntimeError (*fail)(std::string detail)) {
    auto d = common::tensor::scalar_dimension(name, v, false);
    if (!d) return qv::fail(fail(std::move(d).error()));
    // scalar_dimension can succeed and still find no dimension; that becomes an error showing the
    // value received. The caller supplies fail, so both failures carry its own error row.
    if (!*d) return qv::fail(fail("received " + v.fmt_debug()));
    return **d;
}

// Runs the forward transform on the host and attaches any inner error to the fft row. The false
// argument is what separates it from ifft_host, which passes true.
Fallible<ComplexTensor> fft_host(FftInput in, Length n, Length dim) {
    auto r = fft_along_dimension(std::move(in), n, dim, false, "fft");
    if (!r) return qv::fail(error_with_context("fft", kFftInternal, "transform failed", std::move(r).error()));
    return r;
}

Fallible<ComplexTensor> ifft_host(FftInput in, Length n, Length dim) {
    auto r = fft_along_dimension(std::move(in), n, dim, true, "ifft");
    if (!r) return qv::fail(error_with_context("ifft", kIfftInternal, "transform failed", std::move(r).error()));
    return r;
}

// A single element is returned as a complex scalar, even if its imaginary part is zero; an empty
// result stays a tensor.
Value complex_output(ComplexTensor t) {
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

// The message joins the row's text and the context, while the inner error is attached as the
// source and not merged into the text. The identifier is set last, and only if the row has one.
RuntimeError error_with_context(std::string_view builtin, const ErrorRow& row, std::string_view context,
                                RuntimeError inner) {
    std::string message(row.message);
    message += ": ";
    message += context;
    RuntimeError e = marvex_builtins::error_with_builtin(new_runtime_error(message), builtin);
    e = error_with_source(std::move(e), std::move(inner));
    return row.identifier ? error_with_identifier(std::move(e), *row.identifier) : e;
}

namespace common_detail {

Type transform_result_type(std::span<const Type> args, size_t min_rank) {
    // With no argument types there is nothing to infer from, so the result is left open.
    if (args.empty()) return Type::Any{};
    const Type& t = args[0];
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Type::Num{};
        case Type::Kind::Tensor:
        case Type::Kind::Logical: {
            const marvex_builtins::SymbolicShape& s =
                t.kind() == Type::Kind::Tensor ? t.get_if<Type::Tensor>()->shape : t.get_if<Type::Logical>()->shape;
            // An unknown input shape gives a tensor of unknown shape, as even the rank cannot be
            // stated.
            if (!s) return Type::Tensor{std::nullopt};
            marvex_builtins::Dims dims = *s;
            // A length or dimension argument may change a size that cannot be known from types, so
            // only the rank is kept. A 3x4 input with a second argument gives rank 2 with both
            // sizes open.
            if (args.size() > 1) return Type::Tensor{marvex_builtins::Dims(std::max(dims.size(), min_rank))};
            while (dims.size() < min_rank) dims.emplace_back(1);
            // Without further arguments the sizes carry over, padded with ones up to min_rank: [5]
            // stays [5] for rank 1 and becomes 5x1 for rank 2.
            return Type::tensor_with_shape(std::move(dims));
        }
        default: return Type::Any{};
    }
}

}  // namespace common_detail

using common_detail::transform_result_type;

Type fft_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return transform_result_type(args, 1);
}

// Asks for at least two dimensions because the transform runs along two of them.
Type fft2_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return transform_result_type(args, 2);
}

}  // namespace marvex_runtime::builtins::math::fft
