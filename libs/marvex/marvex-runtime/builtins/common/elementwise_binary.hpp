// The frame of the two-operand elementwise arithmetic builtins (plus, minus, times, rdivide,
// ldivide; power and hypot use its pieces): the 'like' option grammar, the device attempt through
// the acceleration provider, host operand conversion, implicit expansion walked in contiguous
// inner runs, and the prototype step. A builtin file gives its name, its error rows (in the order
// InvalidArgument, InvalidInput, SizeMismatch, Internal), its device rules and a kernel struct:
//
//   struct Kernel {
//       static constexpr bool kKeepSingle = false;  // two single operands give a single result
//       static constexpr bool kSwap = false;        // the kernel's left operand is B (ldivide)
//       static double rr(double a, double b);
//       static Complex cr(Complex a, double b);
//       static Complex rc(double a, Complex b);
//       static Complex cc(Complex a, Complex b);     // also the two-scalar path
//   };
//   constexpr auto kLoops = common::binary::kernel_loops<Kernel>();
//   return common::binary::arithmetic_frame(kErrors, kRules, kLoops, std::move(args));
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

namespace marvex_runtime::builtins::common::binary {

using Complex = std::complex<double>;
using marvex_builtins::AccelProvider;

// The texts of an arithmetic builtin's records; ArithmeticRecords<kText> builds the records.
struct ArithmeticText {
    std::string_view name;
    std::string_view form;       // "C = plus(A, B)"
    std::string_view like_form;  // "C = plus(A, B, \"like\", prototype)"
    std::string_view a;          // operand descriptions
    std::string_view b;
    std::string_view result;
    std::string_view codes[4];  // the rows, in Row order
    std::string_view messages[4];
    std::string_view identifiers[4];
    std::span<const marvex_builtins::ProviderHook> hooks;
    std::string_view gpu_notes;
    std::string_view fusion_notes;
    marvex_builtins::FusionEmitter emitter = nullptr;
    std::string_view input_condition =
        "Operands or prototypes cannot be converted into supported numeric/logical forms.";
};

inline constexpr uint8_t kBothPrecisions[] = {0, 1};

template <const ArithmeticText& T>
struct ArithmeticRecords {
    static constexpr ParamDoc inputs[] = {
        {.name = "A", .description = T.a, .kind = ParamKind::Any},
        {.name = "B", .description = T.b, .kind = ParamKind::Any},
    };
    static constexpr ParamDoc like_inputs[] = {
        inputs[0],
        inputs[1],
        {.name = "like", .description = "Literal string \"like\".", .kind = ParamKind::Text},
        {.name = "prototype", .description = "Output class/device prototype.", .kind = ParamKind::Prototype},
    };
    static constexpr ParamDoc outputs[] = {{.name = "C", .description = T.result, .kind = ParamKind::Array}};
    static constexpr SignatureForm forms[] = {
        {.form = T.form, .inputs = inputs, .outputs = outputs},
        {.form = T.like_form, .inputs = like_inputs, .outputs = outputs},
    };
    static constexpr ErrorRow rows[] = {
        {T.codes[0], "Optional arguments are malformed or unsupported.", T.messages[0], T.identifiers[0]},
        {T.codes[1], T.input_condition, T.messages[1], T.identifiers[1]},
        {T.codes[2], "Operands are not broadcast-compatible.", T.messages[2], T.identifiers[2]},
        {T.codes[3], "Provider interaction, gather/upload, or internal tensor construction failed.", T.messages[3],
         T.identifiers[3]},
    };
    static constexpr BuiltinSignature signature{.forms = forms, .errors = rows};
    static constexpr BuiltinErrors errors{T.name, rows};
    static constexpr GpuOpSpec gpu{.name = T.name,
                                   .precisions = kBothPrecisions,
                                   .hooks = T.hooks,
                                   .notes = T.gpu_notes,
                                   .marks = {0, 0, 0, 0, 1}};
    static constexpr FusionSpec fusion{
        .name = T.name,
        .notes = T.fusion_notes,
        .elementwise = marvex_builtins::FusionTemplate{kBothPrecisions, T.emitter},
    };
};

// The rows every arithmetic builtin's table holds, in this order.
enum Row : size_t { kInvalidArgument, kInvalidInput, kSizeMismatch, kInternal };

using ElemHook = marvex_builtins::DeviceResult (AccelProvider::*)(const GpuTensorHandle&, const GpuTensorHandle&);
using ScalarHook = marvex_builtins::DeviceResult (AccelProvider::*)(const GpuTensorHandle&, double);

// What a failed download becomes: passed through error_with_builtin_defaults, left as it is, or
// wrapped as "{name}: {message}" without identifier.
enum class GatherFailure : uint8_t { Defaults, Unchanged, Wrap };

// How a one-element device operand is read for a scalar hook.
enum class ScalarRead : uint8_t { Gather, Download };

struct DeviceRules {
    ElemHook elem = nullptr;
    ScalarHook scalar_left = nullptr;   // device A, host scalar B
    ScalarHook scalar_right = nullptr;  // host scalar A, device B
    bool swap = false;                  // the elementwise hook takes (B, A)
    bool read_right_first = false;      // two device operands: B's scalar is tried before A's
    ScalarRead scalar_read = ScalarRead::Gather;
    GatherFailure scalar_read_failure = GatherFailure::Unchanged;
    GatherFailure fallback_failure = GatherFailure::Defaults;
    GatherFailure like_host_failure = GatherFailure::Defaults;
};

// Type resolver of the binary elementwise builtins.
Type binary_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// "expected at least {n} args, got {m}" (no builtin, no identifier).
RuntimeError at_least_error(size_t expected, size_t got);

// The options after the two operands: nothing, or 'like' and a prototype.
qv::Result<std::optional<Value>, RuntimeError> parse_like(const BuiltinErrors& e, std::span<Value> options);

// A real and an imaginary part of a scalar-like value (Complex, one-element ComplexTensor, or
// what scalar_from_value reads); nothing otherwise.
std::optional<Complex> complex_scalar(const Value& v);

// A failed download handled as `how` says.
RuntimeError gather_failure(const BuiltinErrors& e, GatherFailure how, RuntimeError err);

// The steps before the host: two device operands (elementwise hook, device expansion with repmat,
// scalar hooks) or one (scalar hook); a device result, or nothing once every device operand has
// been brought to the host in place.
qv::Result<std::optional<Value>, RuntimeError> device_attempt(const BuiltinErrors& e, const DeviceRules& rules,
                                                              Value& a, Value& b);

// Two device operands: the hook on equal shapes, then the expansion plan (trailing 1s, repmat of
// each operand that needs it). Nothing when neither gives a handle of the planned shape.
qv::Result<std::optional<GpuTensorHandle>, RuntimeError> device_pair(const BuiltinErrors& e, AccelProvider& p,
                                                                     ElemHook hook, const GpuTensorHandle& a,
                                                                     const GpuTensorHandle& b);

// A device operand brought to the host in place (nothing to do for a host value).
qv::Status<RuntimeError> gather_in_place(const BuiltinErrors& e, GatherFailure how, Value& v);

// Int, Num, Bool, LogicalArray, CharArray and Tensor as a real tensor; nothing for other kinds.
std::optional<Tensor> real_tensor_of(const Value& v);
// A real value made complex (one element: Complex); the InvalidInput row otherwise.
BuiltinResult to_complex_value(const BuiltinErrors& e, Value v);
// A real host value stored on the device; "{name}: failed to upload GPU result: ..." on failure.
BuiltinResult upload_real(const BuiltinErrors& e, AccelProvider& p, const Value& v);

// Host operands: a real array (class kept) or a complex array.
struct Operand {
    bool complex = false;
    Tensor real;
    ComplexTensor cplx;
    const Shape& shape() const { return complex ? cplx.shape : real.shape; }
};

// Int, Num, Bool, LogicalArray, CharArray (column-major codes), Tensor, Complex, ComplexTensor;
// the InvalidInput row with "unsupported operand type {:?}{suffix}" otherwise.
qv::Result<Operand, RuntimeError> host_operand(const BuiltinErrors& e, Value v, std::string_view suffix);

// The character codes of a char array as a column-major double tensor.
Tensor char_codes_tensor(const CharArray& c);

// The expansion plan of two shapes, or the SizeMismatch row with the broadcast text.
qv::Result<BroadcastPlan, RuntimeError> expansion_plan(const BuiltinErrors& e, const Shape& a, const Shape& b);

// The result values: Num / Tensor and Complex / ComplexTensor by element count.
BuiltinResult real_result(const BuiltinErrors& e, marvex_builtins::CowVec<double> data, Shape shape,
                          marvex_builtins::NumericDType dtype = marvex_builtins::NumericDType::F64);
BuiltinResult complex_result(const BuiltinErrors& e, marvex_builtins::CowVec<Complex> data, Shape shape);

// The 'like' step of plus, minus, times and the divisions.
BuiltinResult apply_like(const BuiltinErrors& e, GatherFailure host_failure, const std::optional<Value>& prototype,
                         Value result);

// ---------------------------------------------------------------------------------------------
// The host walk: the output in column-major order as contiguous inner runs, each operand read at
// stride 1 or 0 along the run, the outer dimensions stepped by counters (no division).

struct ExpansionLoop {
    std::vector<uint64_t> len;  // len[0] is the inner run
    std::vector<uint64_t> sa;
    std::vector<uint64_t> sb;
    uint64_t total = 0;
};

// Drops the length-1 dimensions and merges those that both operands walk contiguously.
ExpansionLoop expansion_loop(const BroadcastPlan& plan);

// The walk and the kernel loops, compiled once per vector width (vector_width.hpp).
#pragma GCC push_options
#pragma GCC optimize("tree-vectorize")
namespace baseline {
#include "marvex/marvex-runtime/builtins/common/elementwise_binary_walk.hpp"  // IWYU pragma: keep
}  // namespace baseline
#if MARVEX_HAS_AVX2_CLONES
MARVEX_AVX2_BEGIN
namespace avx2 {
#include "marvex/marvex-runtime/builtins/common/elementwise_binary_walk.hpp"  // IWYU pragma: keep
}  // namespace avx2
MARVEX_AVX2_END
#endif
#pragma GCC pop_options
using baseline::expand_apply;

// Applies `f` over the expansion of two arrays into a new buffer of the output's size.
template <class O, class A, class B, class F>
marvex_builtins::CowVec<O> expand_into(const BroadcastPlan& plan, const A* a, const B* b, F f) {
    auto out = marvex_builtins::CowVec<O>::uninit(plan.total);
    expand_apply(expansion_loop(plan), a, b, out.mut_data(), f);
    return out;
}

// Both operands converted (A before B), exchanged when `swap` is set, and their expansion plan.
struct HostPair {
    Operand x;
    Operand y;
    BroadcastPlan plan;
};
qv::Result<HostPair, RuntimeError> host_pair(const BuiltinErrors& e, Value a, Value b, std::string_view suffix,
                                             bool swap);

// A builtin's kernels as whole loops: each walks the expansion once with its kernel inlined.
template <class A, class B, class O>
using ExpansionLoopFn = void (*)(const ExpansionLoop&, const A*, const B*, O*);

struct KernelLoops {
    bool keep_single = false;  // two single operands give a single result
    bool swap = false;         // the kernel's left operand is B (ldivide)
    double (*scalar_real)(double, double) = nullptr;
    Complex (*scalar_complex)(Complex, Complex) = nullptr;
    ExpansionLoopFn<double, double, double> rr = nullptr;
    ExpansionLoopFn<Complex, double, Complex> cr = nullptr;
    ExpansionLoopFn<double, Complex, Complex> rc = nullptr;
    ExpansionLoopFn<Complex, Complex, Complex> cc = nullptr;
    ExpansionLoopFn<double, double, double> rr_wide = nullptr;  // rr's clone for the widest vector unit
};

template <class K>
constexpr KernelLoops kernel_loops() {
    return {K::kKeepSingle,
            K::kSwap,
            &K::rr,
            &K::cc,
            &baseline::kernel_loop<double, double, double, &K::rr>,
            &baseline::kernel_loop<Complex, double, Complex, &K::cr>,
            &baseline::kernel_loop<double, Complex, Complex, &K::rc>,
            &baseline::kernel_loop<Complex, Complex, Complex, &K::cc>,
#if MARVEX_HAS_AVX2_CLONES
            &avx2::kernel_loop<double, double, double, &K::rr>};
#else
            &baseline::kernel_loop<double, double, double, &K::rr>};
#endif
}

// plus, minus, times, rdivide and ldivide: arity, options, device, host (scalar path, conversion,
// expansion, kernels), prototype.
BuiltinResult arithmetic_frame(const BuiltinErrors& e, const DeviceRules& rules, const KernelLoops& kernels,
                               BuiltinArgs args);

// Fusion kernel texts: "(" a op b ")" and fn "(" a ", " b ")", needing two inputs.
qv::Result<std::string, std::string> fusion_infix(std::span<const std::string> in, std::string_view op, bool swap);
qv::Result<std::string, std::string> fusion_call(std::span<const std::string> in, std::string_view fn);

// Smith's scaled complex division with C99's recovery of infinite and zero parts.
Complex complex_divide(Complex n, Complex d);

// The provider hooks of rdivide and ldivide.
inline constexpr marvex_builtins::ProviderHook kDivideHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_div", .commutative = false},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_div"},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_rdiv"},
};

// The quotient kernel of rdivide and, with the operands exchanged, of ldivide.
template <bool Swap>
struct DivideKernel {
    static constexpr bool kKeepSingle = false;
    static constexpr bool kSwap = Swap;
    static double rr(double n, double d) { return n / d; }
    static Complex cr(Complex n, double d) { return complex_divide(n, Complex(d, 0.0)); }
    static Complex rc(double n, Complex d) { return complex_divide(Complex(n, 0.0), d); }
    static Complex cc(Complex n, Complex d) { return complex_divide(n, d); }
};

}  // namespace marvex_runtime::builtins::common::binary
