// The frame of the one-operand elementwise builtins (abs, sign, angle, conj, real, imag, exp, expm1,
// the logarithms, sqrt, pow2, nextpow2, the trigonometric and hyperbolic functions; gamma, factorial,
// the casts and the 'like' step of the trigonometry family use its pieces): the records
// built from a builtin's texts, the kernel emitter contract, the device attempt through the
// builtin's provider hook, the gather and host dispatch by kind, and the result collapse.
//
// A builtin file gives its texts and rows, its rules and its kernels:
//
//   constexpr unary::UnaryText kText{.name = "abs", ...};
//   using Records = unary::UnaryRecords<kText>;
//   constexpr unary::UnaryRules kRules{.hook = &AccelProvider::unary_abs,
//                                      .real = unary::real_map<kernel>, ...};
//   return unary::unary_frame(Records::errors, kRules, std::move(args));
//
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

namespace marvex_runtime::builtins::common::unary {

using Complex = std::complex<double>;
using marvex_builtins::AccelProvider;
using UnaryHook = marvex_builtins::DeviceResult (AccelProvider::*)(const GpuTensorHandle&);

// ---------------------------------------------------------------------------------------------
// Kernel emitters: operand expressions and the kernel's scalar type (0 f32, 1 f64) in, one WGSL
// expression or an error out.

inline constexpr uint8_t kF32 = 0;
inline constexpr uint8_t kF64 = 1;

struct EmitError {
    enum class Kind : uint8_t { MissingOperand, UnsupportedScalarType };
    Kind kind = Kind::MissingOperand;
    uint32_t value = 0;  // the operand index or the scalar type code
    bool operator==(const EmitError&) const = default;
};
using EmitResult = qv::Result<std::string, EmitError>;
using UnaryEmitter = EmitResult (*)(std::span<const std::string> operands, uint8_t scalar_type);

EmitError missing_operand(uint32_t index = 0);
EmitError unsupported_scalar_type(uint8_t code);
std::string emit_error_text(const EmitError& e);
// fn "(" operand ")"; the missing-operand error without an operand.
EmitResult emit_call(std::span<const std::string> in, std::string_view fn);
// "(" operand ")": the identity kernel of conj, real and double.
EmitResult emit_parenthesised(std::span<const std::string> in, uint8_t scalar_type);
// The first operand, or the missing-operand error.
qv::Result<std::string, EmitError> first_operand(std::span<const std::string> in);
// A scalar literal in the kernel's type: "0.0" (f32) or "f64(0.0)" (f64); other types fail.
qv::Result<std::string, EmitError> typed_literal(std::string_view literal, uint8_t scalar_type);

// The registry's emitter form takes operand texts only; the registered kernels are f64 kernels.
template <UnaryEmitter E>
qv::Result<std::string, std::string> registered_emitter(std::span<const std::string> in) {
    auto r = E(in, kF64);
    if (!r) return qv::fail(emit_error_text(r.error()));
    return std::move(r).value();
}

// Whether a builtin has an emitter, decided by matching the template argument: a null test of a
// function's address is not a constant expression under every compiler mode (address sanitizing).
template <UnaryEmitter E>
inline constexpr bool emitter_present = true;
template <>
inline constexpr bool emitter_present<nullptr> = false;
template <UnaryEmitter E>
inline constexpr auto registered_emitter_or_null = &registered_emitter<E>;
template <>
inline constexpr qv::Result<std::string, std::string> (*registered_emitter_or_null<nullptr>)(
    std::span<const std::string>) = nullptr;

// ---------------------------------------------------------------------------------------------
// Records

inline constexpr uint8_t kBothPrecisions[] = {0, 1};
inline constexpr uint8_t kDoublePrecision[] = {1};

struct UnaryText {
    std::string_view name;
    std::string_view summary;
    std::string_view keywords;
    std::string_view form;       // "Y = abs(X)"
    std::string_view like_form;  // "Y = gamma(X, \"like\", prototype)" or empty
    std::string_view input = "Numeric, logical, char, or complex input.";
    std::string_view output_name = "Y";
    std::string_view output;
    ParamKind output_kind = ParamKind::Array;
    std::string_view category = "math/elementwise";
    // The inputs of the like form after X.
    std::string_view like_keyword = "Literal string \"like\".";
    std::optional<std::string_view> like_keyword_default;
    std::string_view prototype_name = "prototype";
    std::string_view prototype = "Output class/device prototype.";
    std::span<const ErrorRow> rows;
    std::string_view hook;  // the unary hook's name; empty for none
    std::string_view gpu_notes;
    std::string_view fusion_notes;
    UnaryEmitter emitter = nullptr;
    std::span<const uint8_t> gpu_precisions = kBothPrecisions;
    std::span<const uint8_t> fusion_precisions = kBothPrecisions;
    bool fusion_flag = false;
    // Whether the builtin registers a GPU spec and a fusion spec.
    bool gpu_spec = true;
    bool fusion_spec = true;
};

template <const UnaryText& T>
struct UnaryRecords {
    static constexpr ParamDoc inputs[] = {{.name = "X", .description = T.input, .kind = ParamKind::Any}};
    static constexpr ParamDoc like_inputs[] = {
        inputs[0],
        {.default_value = T.like_keyword_default,
         .name = "like",
         .description = T.like_keyword,
         .kind = ParamKind::Text},
        {.name = T.prototype_name, .description = T.prototype, .kind = ParamKind::Prototype},
    };
    static constexpr ParamDoc outputs[] = {{.name = T.output_name, .description = T.output, .kind = T.output_kind}};
    static constexpr SignatureForm forms[] = {
        {.form = T.form, .inputs = inputs, .outputs = outputs},
        {.form = T.like_form, .inputs = like_inputs, .outputs = outputs},
    };
    static constexpr BuiltinSignature signature{.forms = std::span(forms, T.like_form.empty() ? 1 : 2),
                                                .errors = T.rows};
    static constexpr BuiltinErrors errors{T.name, T.rows};
    static constexpr marvex_builtins::ProviderHook hooks[] = {
        {.kind = marvex_builtins::ProviderHookKind::Unary, .name = T.hook}};
    static constexpr GpuOpSpec gpu{.op_kind = {.tag = GpuOpKindTag::Elementwise},
                                   .name = T.name,
                                   .precisions = T.gpu_precisions,
                                   .hooks = std::span(hooks, T.hook.empty() ? 0 : 1),
                                   .notes = T.gpu_notes,
                                   .marks = {0, 0, 0, 0, 1}};
    static constexpr FusionSpec fusion{
        .name = T.name,
        .notes = T.fusion_notes,
        .elementwise = marvex_builtins::FusionTemplate{emitter_present<T.emitter> ? T.fusion_precisions
                                                                                  : std::span<const uint8_t>{},
                                                       registered_emitter_or_null<T.emitter>},
        .marks = {false, T.fusion_flag},
    };
};

// Submits a unary builtin's records from its texts: the function record (category
// "math/elementwise", the unary tag, one parameter or the operand and a trailing list), its
// documentation record, GPU and fusion specs.
struct UnaryRegistration {
    template <const UnaryText& T>
    UnaryRegistration(const UnaryRecords<T>&, marvex_builtins::BuiltinImpl body, bool trailing = false)
        : UnaryRegistration(T, UnaryRecords<T>::signature, UnaryRecords<T>::gpu, UnaryRecords<T>::fusion, body,
                            trailing) {}
    UnaryRegistration(const UnaryText& t, const BuiltinSignature& signature, const GpuOpSpec& gpu,
                      const FusionSpec& fusion, marvex_builtins::BuiltinImpl body, bool trailing);
};

// Type resolver of the one-operand builtins.
Type unary_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// ---------------------------------------------------------------------------------------------
// Failures

// The rows are found by the last word of their codes ("MX.ABS.INTERNAL").
inline constexpr std::string_view kInvalidInput = "INVALID_INPUT";
inline constexpr std::string_view kInternal = "INTERNAL";
RuntimeError row_error(const BuiltinErrors& e, std::string_view word, std::string detail);
// The row's message alone.
RuntimeError bare_row_error(const BuiltinErrors& e, std::string_view word);

// How a failure to convert or build is reported: the builtin's row with the text as detail, or
// "{name}: {text}" with the builtin's name and no identifier.
enum class Report : uint8_t { Row, Prefixed };
RuntimeError report(const BuiltinErrors& e, Report how, std::string_view row, std::string text);

// What a failed download becomes: the Internal row with its text, error_with_builtin_defaults,
// or the error as it is.
enum class GatherFailure : uint8_t { InternalRow, Defaults, Unchanged };
RuntimeError gather_failure(const BuiltinErrors& e, GatherFailure how, RuntimeError err);

// ---------------------------------------------------------------------------------------------
// Host kernels and results

// A one-element real result is a Num, any other a Tensor (class double).
BuiltinResult real_result(const BuiltinErrors& e, Report how, marvex_builtins::CowVec<double> data, Shape shape);
// A complex result, collapsed to Complex for one element when `collapse` is set.
BuiltinResult complex_result(const BuiltinErrors& e, Report how, marvex_builtins::CowVec<Complex> data, Shape shape,
                             bool collapse);
// Pairs whose imaginary parts are all zero (NaN counting as nonzero when `nan_is_complex`) as a
// real result compacted in place; otherwise the complex result (collapsed for one element when
// `collapse`).
BuiltinResult promoted_result(const BuiltinErrors& e, Report how, marvex_builtins::CowVec<Complex> pairs, Shape shape,
                              bool nan_is_complex, bool collapse = true);
// A real tensor as it is (class kept), or a Num for one element: conj and real of real data.
BuiltinResult collapse_tensor(const BuiltinErrors& e, Tensor t);

// Room for n elements, on huge pages when large, left empty (appending writes each element once).
void reserve_output(std::vector<double>& out, uint64_t n);
void reserve_output(std::vector<Complex>& out, uint64_t n);

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize")
template <class In, class Out, auto F>
void map_run(const In* __restrict x, Out* __restrict o, size_t n) {
    for (size_t i = 0; i < n; ++i) o[i] = F(x[i]);
}
#if MARVEX_HAS_AVX2_CLONES
MARVEX_AVX2_BEGIN
template <class In, class Out, auto F>
void map_run_wide(const In* __restrict x, Out* __restrict o, size_t n) {
    for (size_t i = 0; i < n; ++i) o[i] = F(x[i]);
}
MARVEX_AVX2_END
#endif
#pragma GCC pop_options

// F over every element into a new buffer, each output element written once; real elements go
// through the clone of the active vector width.
template <class In, class Out, auto F>
marvex_builtins::CowVec<Out> map_elements(std::span<const In> in) {
    const size_t n = in.size();
    auto out = marvex_builtins::CowVec<Out>::uninit(n);
#if MARVEX_HAS_AVX2_CLONES
    if constexpr (std::is_same_v<In, double> && std::is_same_v<Out, double>) {
        if (simd::wide()) {
            map_run_wide<In, Out, F>(in.data(), out.mut_data(), n);
            return out;
        }
    }
#endif
    map_run<In, Out, F>(in.data(), out.mut_data(), n);
    return out;
}

// Element function over a real tensor into a new double tensor of its shape, then the collapse.
template <double (*F)(double), Report How = Report::Row>
BuiltinResult real_map(const BuiltinErrors& e, Tensor t) {
    return real_result(e, How, map_elements<double, double, F>(t.data.vec()), std::move(t.shape));
}

// Element function over a complex tensor, collapsed to Complex for one element when `Collapse`.
template <Complex (*F)(Complex), bool Collapse, Report How = Report::Row>
BuiltinResult complex_map(const BuiltinErrors& e, ComplexTensor t) {
    return complex_result(e, How, map_elements<Complex, Complex, F>(t.data.vec()), std::move(t.shape), Collapse);
}

// A real function of complex elements: a Num for a scalar, the real result for an array.
template <double (*F)(Complex)>
BuiltinResult complex_to_real_scalar(const BuiltinErrors&, Complex z) {
    return Value(F(z));
}
template <double (*F)(Complex), Report How = Report::Row>
BuiltinResult complex_to_real_map(const BuiltinErrors& e, ComplexTensor t) {
    return real_result(e, How, map_elements<Complex, double, F>(t.data.vec()), std::move(t.shape));
}

// Real elements whose result may be complex (logarithms, sqrt): when no element needs a complex
// result, the real path `Real`; otherwise `Pair` gives every element's (re, im) and the imaginary
// parts decide (NaN counting as nonzero when `NanIsComplex`).
template <BuiltinResult (*Real)(const BuiltinErrors&, Tensor), Complex (*Pair)(double), bool (*NeedsComplex)(double),
          bool NanIsComplex, Report How>
BuiltinResult promoting_map(const BuiltinErrors& e, Tensor t) {
    const double* x = t.data.data();
    const size_t n = t.data.size();
    bool complex = false;
    for (size_t i = 0; i < n; ++i) complex |= NeedsComplex(x[i]);
    if (!complex) return Real(e, std::move(t));
    return promoted_result(e, How, map_elements<double, Complex, Pair>(t.data.vec()), std::move(t.shape), NanIsComplex);
}

// Real elements whose result may be complex, on the real path of one element function F: the check
// rides in the mapping loop, so the input is read from memory once and its reads stay spread out for
// the prefetcher. An element that needs a complex result drops what was mapped (at the end of its
// block) and takes `Pair` as promoting_map does.
inline constexpr size_t kCheckedBlock = 2048;
#pragma GCC push_options
#pragma GCC optimize("tree-vectorize")
// F over x[0, n) into o; false, with o partly written, after the first block holding an element that
// needs a complex result.
template <double (*F)(double), bool (*NeedsComplex)(double)>
bool checked_run(const double* __restrict x, double* __restrict o, size_t n) {
    for (size_t begin = 0; begin < n; begin += kCheckedBlock) {
        const size_t end = n - begin < kCheckedBlock ? n : begin + kCheckedBlock;
        unsigned complex = 0;
        for (size_t i = begin; i < end; ++i) {
            complex |= NeedsComplex(x[i]);
            o[i] = F(x[i]);
        }
        if (complex) return false;
    }
    return true;
}
#pragma GCC pop_options

template <double (*F)(double), Complex (*Pair)(double), bool (*NeedsComplex)(double), bool NanIsComplex, Report How>
BuiltinResult promoting_real_map(const BuiltinErrors& e, Tensor t) {
    const size_t n = t.data.size();
    auto out = marvex_builtins::CowVec<double>::uninit(n);
    const double* x = t.data.data();
    double* o = out.mut_data();
    if (simd::run_wide([&] { return checked_run<F, NeedsComplex>(x, o, n); })) {
        return real_result(e, How, std::move(out), std::move(t.shape));
    }
    out = {};
    return promoted_result(e, How, map_elements<double, Complex, Pair>(t.data.vec()), std::move(t.shape), NanIsComplex);
}

// ---------------------------------------------------------------------------------------------
// The body

enum class CharRule : uint8_t {
    Collapse,  // codes, then the real path (one element gives a Num)
    Tensor,    // codes, then the real path, the result always a Tensor
    Refuse,    // left to the conversion, which refuses it
};

// Device check of the logarithms and sqrt: the minimum downloaded; when it may need a complex
// result (or the check fails) the array is gathered instead of handed to the hook.
enum class MinCheck : uint8_t {
    None,
    SignBit,  // a value with its sign bit set (negative or -0) or NaN sends the array to the host
    Below0,   // a value below 0 or NaN does
};

struct UnaryRules {
    UnaryHook hook = nullptr;
    // The real path of a real tensor: kernel, class and collapse.
    BuiltinResult (*real)(const BuiltinErrors&, Tensor) = nullptr;
    // Complex kinds; nothing: left to the conversion, which refuses them.
    BuiltinResult (*complex_scalar)(const BuiltinErrors&, Complex) = nullptr;
    BuiltinResult (*complex_array)(const BuiltinErrors&, ComplexTensor) = nullptr;
    CharRule chars = CharRule::Collapse;
    // The detail of the InvalidInput row for String and StringArray; empty: left to the conversion.
    std::string_view text_detail = "expected numeric input";
    // Cells, structs and the kinds after GpuTensor refused on the InvalidInput row with
    // "unsupported input type {:?}" + this suffix; empty: left to the conversion.
    std::string_view unsupported_suffix;
    Report conversion = Report::Row;
    GatherFailure gather = GatherFailure::InternalRow;
    MinCheck min_check = MinCheck::None;
    // String and StringArray refused with the InvalidInput row's message alone.
    bool text_bare = false;
    // A device array goes to the hook only when this holds (the builtin's domain on the device).
    bool (*device_check)(AccelProvider&, const GpuTensorHandle&) = nullptr;
};

// The rules of the exponentials, logarithms and sqrt: conversion and build failures
// "{name}: {text}", a failed gather completed with the builtin's defaults.
constexpr UnaryRules prefixed_rules(UnaryHook hook, BuiltinResult (*real)(const BuiltinErrors&, Tensor),
                                    BuiltinResult (*scalar)(const BuiltinErrors&, Complex),
                                    BuiltinResult (*array)(const BuiltinErrors&, ComplexTensor),
                                    MinCheck check = MinCheck::None, CharRule chars = CharRule::Collapse,
                                    std::string_view text_detail = "expected numeric input") {
    return {.hook = hook,
            .real = real,
            .complex_scalar = scalar,
            .complex_array = array,
            .chars = chars,
            .text_detail = text_detail,
            .conversion = Report::Prefixed,
            .gather = GatherFailure::Defaults,
            .min_check = check};
}

// Arity (exactly one), dispatch by kind, device attempt, gather, host kernels.
BuiltinResult unary_frame(const BuiltinErrors& e, const UnaryRules& rules, BuiltinArgs args);
// The body past the arity check, on one argument.
BuiltinResult unary_value(const BuiltinErrors& e, const UnaryRules& rules, Value x);

// Kinds after Struct in the value order, Cell and Struct: the non-numeric kinds.
bool is_non_numeric(const Value& v);

// ---------------------------------------------------------------------------------------------
// The 'like' grammar of gamma, factorial, double and single.

struct LikeTexts {
    std::string_view one_other;  // one further argument that is not 'like'
    std::string_view two_other;  // two further arguments, the first not 'like'
    // Three or more further arguments: the message alone of this row when set, whatever they hold
    // (or, with `word_first`, once the first is 'like'); else `row` with "too many input arguments".
    std::optional<size_t> count_row;
    bool word_first = false;
    bool trim = false;  // the word is trimmed of white space before it is compared
};
// Nothing, or the prototype; the InvalidArgument row (at `row`) on a malformed list.
qv::Result<std::optional<Value>, RuntimeError> parse_like(const BuiltinErrors& e, size_t row, const LikeTexts& texts,
                                                          std::span<Value> options);

// Rounded once to single precision.
inline double to_single(double x) {
    return static_cast<double>(static_cast<float>(x));
}

// Each value rounded once to single precision, in place. Complex lists go through their flat parts:
// gcc 12's SLP vectoriser drops the float round trip on a (real, imag) pair.
void round_to_single(std::span<double> xs);
void round_to_single(std::span<Complex> zs);

// A device result brought to the host for a host 'like' prototype, as it comes (one element is not
// collapsed); a failed download completed by error_with_builtin_defaults. Host results unchanged.
BuiltinResult host_result(const BuiltinErrors& e, Value r);

// A real host tensor placed on the device by `upload`.
marvex_builtins::DeviceResult upload_tensor(AccelProvider& p, const Tensor& t);

}  // namespace marvex_runtime::builtins::common::unary
