/*
 * Carries a one-operand builtin from its argument to its result, driven by a UnaryRules table of
 * function pointers and options. unary_frame checks the argument count and unary_value dispatches
 * on the value's kind: complex and char values have their own paths, device arrays try the
 * provider hook and fall back to a gather, and the rest is converted to a real tensor. Host paths
 * end in the rules' kernels, which can use the result builders here to collapse one-element
 * results. Failures go through the row and report helpers, so the rules decide their wording. The
 * other pieces build shader expressions, submit the builtin's records and parse the trailing
 * 'like' arguments.
 */
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

#include <sys/mman.h>

#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::common::unary {

using marvex_builtins::error_with_builtin;
using marvex_builtins::error_with_builtin_defaults;
using marvex_builtins::make_complex_tensor;

EmitError missing_operand(uint32_t index) {
    return {EmitError::Kind::MissingOperand, index};
}
EmitError unsupported_scalar_type(uint8_t code) {
    return {EmitError::Kind::UnsupportedScalarType, code};
}
std::string emit_error_text(const EmitError& e) {
    if (e.kind == EmitError::Kind::MissingOperand) return "missing input " + std::to_string(e.value);
    return "unsupported scalar type " + std::to_string(e.value);
}
// An empty operand list becomes missing operand 0; emit_call and emit_parenthesised pass that
// error on through QV_TRY.
qv::Result<std::string, EmitError> first_operand(std::span<const std::string> in) {
    if (in.empty()) return qv::fail(missing_operand(0));
    return in[0];
}
// The scalar type is unused but must stay in the parameter list, so that the function fits
// UnaryEmitter. The parentheses keep the operand one unit inside a larger expression.
EmitResult emit_parenthesised(std::span<const std::string> in, uint8_t) {
    const std::string x = QV_TRY(first_operand(in));
    return "(" + x + ")";
}
EmitResult emit_call(std::span<const std::string> in, std::string_view fn) {
    const std::string x = QV_TRY(first_operand(in));
    return std::string(fn) + "(" + x + ")";
}
qv::Result<std::string, EmitError> typed_literal(std::string_view literal, uint8_t scalar_type) {
    if (scalar_type == kF32) return std::string(literal);
    if (scalar_type == kF64) return "f64(" + std::string(literal) + ")";
    return qv::fail(unsupported_scalar_type(scalar_type));
}

// The signature and the specs are handed on by address. The template constructor passes static
// constexpr members of UnaryRecords, which live for the whole program; a caller using this
// overload directly has to consider their lifetime too.
UnaryRegistration::UnaryRegistration(const UnaryText& t, const BuiltinSignature& signature, const GpuOpSpec& gpu,
                                     const FusionSpec& fusion, marvex_builtins::BuiltinImpl body, bool trailing) {
    auto submit = [&](std::initializer_list<Type> params) {
        marvex_builtins::submit_builtin({
            .name = t.name,
            .summary = t.summary,
            .category = t.category,
            .keywords = t.keywords,
            .param_types = params,
            .type_resolver = unary_result_type,
            .implementation = body,
            .accel_tags = {AccelTag::Unary},
            .signature = &signature,
            .gpu = t.gpu_spec ? &gpu : nullptr,
            .fusion = t.fusion_spec ? &fusion : nullptr,
        });
    };
    if (trailing) {
        submit({Type::Any{}, Type::Any{}});
    } else {
        submit({Type::Any{}});
    }
}

Type unary_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    return Type::elementwise_unary_result(args);
}

namespace {
// The row whose code ends in ".{word}"; the last row when none does.
size_t row_index(const BuiltinErrors& e, std::string_view word) {
    size_t i = 0;
    // Comparing i + 1 with the size avoids the wraparound that size() - 1 would give on an empty
    // table, where the result is 0. The last row is not tested, since it is the fallback anyway.
    while (i + 1 < e.rows().size()) {
        const std::string_view code = e.rows()[i].code;
        // The size test comes first so that the index of the dot cannot wrap. For
        // "MX.ABS.INTERNAL" (15 characters) and "INTERNAL" (8) the index is 15 - 8 - 1 = 6, the
        // second dot. Without the dot test a longer last word that merely ends in the same letters
        // would match.
        if (code.size() > word.size() && code.ends_with(word) && code[code.size() - word.size() - 1] == '.') break;
        ++i;
    }
    return i;
}
}  // namespace

RuntimeError row_error(const BuiltinErrors& e, std::string_view word, std::string detail) {
    return e.row(row_index(e, word), std::move(detail));
}

RuntimeError bare_row_error(const BuiltinErrors& e, std::string_view word) {
    return e.row(row_index(e, word));
}

// `row` matters only for Report::Row; the prefixed form ignores it and puts the builtin's name in
// front of the text.
RuntimeError report(const BuiltinErrors& e, Report how, std::string_view row, std::string text) {
    if (how == Report::Row) return row_error(e, row, std::move(text));
    return error_with_builtin(new_runtime_error(std::string(e.builtin()) + ": " + text), e.builtin());
}

RuntimeError gather_failure(const BuiltinErrors& e, GatherFailure how, RuntimeError err) {
    switch (how) {
        // Only the message of the download error survives here; the rest of the error is replaced
        // by the row's.
        case GatherFailure::InternalRow: return row_error(e, kInternal, err.message);
        case GatherFailure::Defaults: return error_with_builtin_defaults(std::move(err), e.builtin());
        case GatherFailure::Unchanged: break;
    }
    return err;
}

namespace {
template <class T>
void reserve_huge(std::vector<T>& out, uint64_t n) {
    out.reserve(n);
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    // The start is rounded up and the end down to 2 MiB, so the advice covers only whole huge
    // pages inside the buffer. An 8 MiB buffer at 5 MiB ends at 13 MiB and gives the range 6 to 12
    // MiB.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(out.data()) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(out.data()) + n * sizeof(T)) & ~(kHuge - 1);
    // At least two whole huge pages are required. The sum on the right also handles small buffers,
    // where `end` can lie below `begin` and a subtraction would wrap. The advice is only a hint,
    // so its result is dropped; it is given before the new elements are written because it works
    // best on untouched pages.
    if (end >= begin + 2 * kHuge) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
}  // namespace

void reserve_output(std::vector<double>& out, uint64_t n) {
    reserve_huge(out, n);
}
void reserve_output(std::vector<Complex>& out, uint64_t n) {
    reserve_huge(out, n);
}

BuiltinResult real_result(const BuiltinErrors& e, Report how, marvex_builtins::CowVec<double> data, Shape shape) {
    // The element count alone decides, so a single element loses its shape whatever its rank.
    // Empty data is not collapsed and goes on to make_tensor with its shape.
    if (data.size() == 1) return Value(data[0]);
    auto t = make_tensor(std::move(data), std::move(shape));
    if (!t) return qv::fail(report(e, how, kInternal, std::move(t).error()));
    return Value(std::move(t).value());
}

BuiltinResult complex_result(const BuiltinErrors& e, Report how, marvex_builtins::CowVec<Complex> data, Shape shape,
                             bool collapse) {
    if (collapse && data.size() == 1) return Value(data[0]);
    auto t = make_complex_tensor(std::move(data), std::move(shape));
    if (!t) return qv::fail(report(e, how, kInternal, std::move(t).error()));
    return Value(std::move(t).value());
}

BuiltinResult promoted_result(const BuiltinErrors& e, Report how, marvex_builtins::CowVec<Complex> pairs, Shape shape,
                              bool nan_is_complex, bool collapse) {
    bool complex = false;
    for (const Complex& z : pairs) {
        // NaN != 0.0 is true, so a NaN imaginary part passes the first test and `nan_is_complex`
        // settles it. A part of -0.0 compares equal to zero and does not make the result complex.
        if (z.imag() != 0.0 && (nan_is_complex || !std::isnan(z.imag()))) {
            complex = true;
            break;
        }
    }
    // `collapse` reaches only the complex result; real_result collapses one element regardless. No
    // pairs at all count as real.
    if (complex) return complex_result(e, how, std::move(pairs), std::move(shape), collapse);
    const size_t n = pairs.size();
    // The buffer starts uninitialised, so the loop below has to write all n elements before it is
    // read.
    auto real = marvex_builtins::CowVec<double>::uninit(n);
    double* d = real.mut_data();
    const Complex* z = pairs.data();
    for (size_t i = 0; i < n; ++i) d[i] = z[i].real();
    return real_result(e, how, std::move(real), std::move(shape));
}

// The unused first parameter gives this the signature of UnaryRules::real, so it can serve
// directly as a rule's real path.
BuiltinResult collapse_tensor(const BuiltinErrors&, Tensor t) {
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

bool is_non_numeric(const Value& v) {
    const auto k = v.kind();
    // This depends on the order of the Kind enumerators: a kind added after GpuTensor counts as
    // non-numeric without any change here.
    return k == Value::Kind::Cell || k == Value::Kind::Struct || k > Value::Kind::GpuTensor;
}

namespace {

// The downloaded minimum of a device array; nothing when a step fails. The minimum's handle is
// released whatever the download gave.
std::optional<std::vector<double>> device_minimum(AccelProvider& p, const GpuTensorHandle& h) {
    auto m = p.reduce_min(h);
    if (!m) return std::nullopt;
    auto host = p.download(*m);
    (void)p.free(*m);
    if (!host) return std::nullopt;
    return std::move(host->data);
}

// Whether the hook may compute the array on the device.
bool device_domain_ok(AccelProvider& p, const GpuTensorHandle& h, MinCheck check) {
    // Returning first spares the builtins without a domain limit a reduction and a download.
    if (check == MinCheck::None) return true;
    auto values = device_minimum(p, h);
    if (!values) return false;
    for (double v : *values) {
        if (std::isnan(v)) return false;
        // The minimum stands for the whole array: if it is not below 0, no element is. A minimum
        // of -0.0 shows the difference between the checks: SignBit refuses it, while Below0
        // accepts it because -0.0 < 0.0 is false.
        if (check == MinCheck::SignBit ? std::signbit(v) : v < 0.0) return false;
    }
    return true;
}

BuiltinResult char_path(const BuiltinErrors& e, const UnaryRules& r, const CharArray& c) {
    Tensor codes = binary::char_codes_tensor(c);
    // The shape is copied before `codes` is moved into the real path, because the rewrapping below
    // still needs it.
    Shape shape = codes.shape;
    Value out = QV_TRY(r.real(e, std::move(codes)));
    // Undoes the collapse of a single character: the real path may return a bare number, which is
    // put back into a tensor of the original shape. Results of other kinds pass unchanged.
    if (r.chars == CharRule::Tensor && out.is<double>()) {
        auto t = make_tensor({out.as<double>()}, std::move(shape));
        if (!t) return qv::fail(report(e, r.conversion, kInternal, std::move(t).error()));
        return Value(std::move(t).value());
    }
    return out;
}

}  // namespace

// A `break` in this switch means that no rule claimed the value, which then goes to the general
// conversion below. The cases that move out of `x` return at once, so the conversion never sees a
// moved-from value.
BuiltinResult unary_value(const BuiltinErrors& e, const UnaryRules& r, Value x) {
    switch (x.kind()) {
        case Value::Kind::Complex:
            if (r.complex_scalar) return r.complex_scalar(e, x.as<Complex>());
            break;
        case Value::Kind::ComplexTensor:
            if (r.complex_array) return r.complex_array(e, x.take<ComplexTensor>());
            break;
        case Value::Kind::CharArray:
            if (r.chars != CharRule::Refuse) return char_path(e, r, x.as<CharArray>());
            break;
        case Value::Kind::String:
        case Value::Kind::StringArray:
            // `text_bare` takes precedence over `text_detail`, which is not empty by default.
            if (r.text_bare) return qv::fail(bare_row_error(e, kInvalidInput));
            if (!r.text_detail.empty()) return qv::fail(row_error(e, kInvalidInput, std::string(r.text_detail)));
            break;
        case Value::Kind::GpuTensor: {
            const GpuTensorHandle h = x.as<GpuTensorHandle>();
            if (AccelProvider* p = marvex_builtins::accel_provider_for_device(h.device_id)) {
                // The order keeps costs down: without a hook nothing is read from the device, and
                // `device_check` runs only once the minimum has passed.
                if (r.hook && device_domain_ok(*p, h, r.min_check) && (!r.device_check || r.device_check(*p, h))) {
                    // A hook failure is not reported; control falls through to the gather and the
                    // host kernel computes the result.
                    if (auto d = ((*p).*r.hook)(h)) return Value(std::move(d).value());
                }
            }
            auto t = gather_to_host(h);
            if (!t) return qv::fail(gather_failure(e, r.gather, std::move(t).error()));
            return r.real(e, std::move(t).value());
        }
        default:
            if (!r.unsupported_suffix.empty() && is_non_numeric(x)) {
                return qv::fail(row_error(
                    e, kInvalidInput, "unsupported input type " + x.fmt_debug() + std::string(r.unsupported_suffix)));
            }
            break;
    }
    auto t = tensor::value_into_tensor(e.builtin(), std::move(x));
    if (!t) return qv::fail(report(e, r.conversion, kInvalidInput, std::move(t).error()));
    return r.real(e, std::move(t).value());
}

BuiltinResult unary_frame(const BuiltinErrors& e, const UnaryRules& r, BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    return unary_value(e, r, std::move(args[0]));
}

qv::Result<std::optional<Value>, RuntimeError> parse_like(const BuiltinErrors& e, size_t row, const LikeTexts& texts,
                                                          std::span<Value> options) {
    auto is_like = [&](const Value& v) {
        auto word = keyword_from_value(v);
        // A value that yields no keyword is simply not 'like', so numbers and other kinds get the
        // ordinary error texts.
        return word && (texts.trim ? trim_unicode_space(*word) : std::string_view(*word)) == "like";
    };
    // This comes before the switch so that `count_row` wins over the general text. With three
    // options and `word_first` set, a first option other than 'like' gives `two_other`; otherwise
    // the count row is reported.
    if (texts.count_row && options.size() > 2) {
        if (texts.word_first && !is_like(options[0])) return qv::fail(e.row(row, std::string(texts.two_other)));
        return qv::fail(e.row(*texts.count_row));
    }
    switch (options.size()) {
        case 0: return std::optional<Value>();
        case 1:
            return qv::fail(
                e.row(row, is_like(options[0]) ? "expected prototype after 'like'" : std::string(texts.one_other)));
        case 2:
            if (!is_like(options[0])) return qv::fail(e.row(row, std::string(texts.two_other)));
            // The prototype is moved out of the caller's span, so options[1] must not be read
            // afterwards.
            return std::optional<Value>(std::move(options[1]));
        // Reached only when `count_row` is unset, since the test above has otherwise returned for
        // more than two options.
        default: return qv::fail(e.row(row, "too many input arguments"));
    }
}

void round_to_single(std::span<double> xs) {
    for (double& x : xs) x = to_single(x);
}

void round_to_single(std::span<Complex> zs) {
    // A complex number is laid out as its real and imaginary parts.
    round_to_single(std::span<double>(reinterpret_cast<double*>(zs.data()), 2 * zs.size()));
}

BuiltinResult host_result(const BuiltinErrors& e, Value r) {
    // A value already on the host returns before any gather, so callers can pass either kind.
    if (!r.is<GpuTensorHandle>()) return r;
    auto host = gather_value(r);
    if (!host) return qv::fail(error_with_builtin_defaults(std::move(host).error(), e.builtin()));
    return std::move(host).value();
}

marvex_builtins::DeviceResult upload_tensor(AccelProvider& p, const Tensor& t) {
    // Only the elements and the shape are passed on; the tensor's class does not go with them.
    return p.upload(marvex_builtins::HostTensorView{t.data.vec(), t.shape});
}

}  // namespace marvex_runtime::builtins::common::unary
