// rand: uniform pseudo-random doubles in [0, 1) from the process generator, double by default,
// single on request, or in the class and residency of a prototype.
#include <cstdlib>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/random_request.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/size_forms.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::builtins::array::creation::rand {

namespace {

namespace ra = common::random_args;
namespace rng = common::rng;
using marvex_builtins::ProviderPrecision;

constexpr std::string_view kName = "rand";
// Log target that goes with both kinds of fallback message, the debug notes of note_fallback and
// the warning in provider_uniform.
constexpr std::string_view kTarget = "marvex_runtime::builtins::array::creation::rand";

constexpr ParamDoc kOut[] = {{.name = "A", .description = "Uniform random array in (0,1).", .kind = ParamKind::Array}};
constexpr ParamDoc kTypename[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"double\"",
     .name = "typename",
     .description = "Class override ('double'|'single'|'gpuArray').",
     .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "A = rand()", .outputs = kOut},
    {.form = "A = rand(n)", .inputs = kSquareSize, .outputs = kOut},
    {.form = "A = rand(size_vector)", .inputs = kSizeVector, .outputs = kOut},
    {.form = "A = rand(m, n, ...)", .inputs = kDimensionSizes, .outputs = kOut},
    {.form = "A = rand(prototype)", .inputs = kPrototypeArgument, .outputs = kOut},
    {.form = "A = rand(..., typename)", .inputs = kTypename, .outputs = kOut},
    {.form = "A = rand(..., \"like\", prototype)", .inputs = kLikePrototype, .outputs = kOut},
};
// The rows stand in the order of Row below, which indexes them. A row added or moved here needs
// the same change there, or rand_like would extend the wrong message.
constexpr ErrorRow kRows[] = {
    {.code = "MX.RAND.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "rand: expected prototype after 'like'"},
    {.code = "MX.RAND.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not supported.",
     .message = "rand: unrecognised option"},
    {.code = "MX.RAND.UNSUPPORTED_PROTOTYPE",
     .condition = "A prototype type cannot be used for rand(..., 'like', prototype).",
     .message = "rand: unsupported prototype"},
    {.code = "MX.RAND.INVALID_DIMS",
     .condition = "Dimension arguments fail numeric/shape parsing.",
     .message = "rand: dimension arguments must be numeric and nonnegative"},
};
enum Row { kLikeExpectedPrototype, kUnrecognizedOption, kUnsupportedPrototype, kInvalidDims };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// These names match the two provider methods called below: random_uniform for a bare shape and
// random_uniform_like for a device prototype of the wanted shape.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "random_uniform"}, {.name = "random_uniform_like"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Delegates to provider random_uniform hooks; falls back to host sampling + upload when hooks are "
             "unavailable.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Random generation is treated as a sink and is not eligible for fusion.",
};

// Wraps a finished text as an error of this builtin. It is also handed to scan_random_request, so
// argument errors and errors raised here are built the same way.
RuntimeError rand_error(std::string message) { return kErrors.message(std::move(message)); }

// MARVEX_DEBUG_RAND_FALLBACK, read once: "1", "true" or "yes" in any letter case.
bool debug_fallback() {
    // A function-local static is initialised once, even with several threads calling, so a change
    // of the variable after the first call has no effect.
    static const bool on = [] {
        auto v = marvex_filesystem::environment::env_var("MARVEX_DEBUG_RAND_FALLBACK");
        if (!v) return false;
        // A value that yields no keyword becomes the empty string, which matches none of the
        // accepted words and leaves the notes off.
        const std::string s = common::keyword_from_value(Value::from_str(*v)).value_or("");
        return s == "1" || s == "true" || s == "yes";
    }();
    return on;
}
// Quiet unless the environment switch is on, so an ordinary fallback costs a test of the stored
// flag.
void note_fallback(std::string_view why) {
    if (debug_fallback()) ra::log_fallback(ra::LogLevel::Debug, kTarget, {"rand: host fallback: ", why});
}

// Turns a shape into its element count, or into an error when checked_allocation refuses the size.
// Callers run it before drawing, so a refused size leaves the generator where it was. The byte
// width is 8 for a double and 16 for a complex element.
qv::Result<uint64_t, RuntimeError> element_count_of(const Shape& shape, uint64_t element_bytes) {
    auto n = ra::checked_allocation(kName, shape, element_bytes);
    if (!n) return qv::fail(rand_error(std::move(n).error()));
    return *n;
}

// n host draws as a double array of the shape, each rounded to single precision when asked.
BuiltinResult host_uniform(const Shape& shape, bool single) {
    // Eight bytes hold for single as well, because single values are stored here as doubles
    // already rounded to float.
    const uint64_t n = QV_TRY(element_count_of(shape, 8));
    marvex_builtins::CowVec<double> values = QV_TRY(rng::rng_uniform_buffer(n, kName));
    if (single) {
        // The trip through float leaves a double that a float can represent exactly. The number of
        // draws does not change, so single and double requests move the generator equally.
        for (double& x : values.mut()) x = static_cast<double>(static_cast<float>(x));
    }
    // One element of whatever shape comes back as a plain number. A scalar carries no dtype, so a
    // single request shows there just in the rounded value.
    if (n == 1) return Value(values[0]);
    auto t = make_tensor_with_dtype(std::move(values), shape, single ? NumericDType::F32 : NumericDType::F64);
    if (!t) return qv::fail(rand_error(ra::join_text({"rand: ", t.error()})));
    return Value(std::move(t).value());
}

// The device result of a provider hook: the handle's precision recorded, the host generator
// advanced past the values the device drew.
BuiltinResult device_result(GpuTensorHandle h, ProviderPrecision p, const Shape& shape) {
    marvex_builtins::set_handle_precision(h, p);
    // One host step per element keeps later draws in step with a host run: after a 2-by-3 device
    // result the generator has moved by 6. If the advance fails, the call returns that error and
    // the device values are dropped.
    QV_TRY(rng::rng_advance(marvex_builtins::element_count(shape), kName));
    return Value(std::move(h));
}

// The provider's uniform values when its precision is the requested one; nothing for the host.
std::optional<BuiltinResult> provider_uniform(const Shape& shape, bool single) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    const ProviderPrecision wanted = single ? ProviderPrecision::F32 : ProviderPrecision::F64;
    // The precision has to match exactly, since the values are not converted on the device. A
    // single request with a double provider therefore goes to the host.
    if (!p || p->precision() != wanted) {
        note_fallback(p ? "provider precision differs" : "no provider");
        return std::nullopt;
    }
    auto h = p->random_uniform(shape);
    if (!h) {
        // A failing hook is logged as a warning without asking the debug switch, unlike the
        // expected fallbacks above. The generator has not moved yet, so the host path draws the
        // values it would have drawn without a provider.
        ra::log_fallback(ra::LogLevel::Warn, kTarget,
                         {"rand: provider random_uniform failed (", h.error().message,
                          "); falling back to host tensor path"});
        return std::nullopt;
    }
    return device_result(std::move(h).value(), wanted, shape);
}

// An empty optional sends the work to the host. An optional that holds an error, such as a failed
// advance after a successful device draw, is returned as it is and does not trigger a host draw.
BuiltinResult rand_real(const Shape& shape, bool single) {
    if (auto device = provider_uniform(shape, single)) return std::move(*device);
    return host_uniform(shape, single);
}

// Real and imaginary parts alternate in the sequence, 2n draws under one holding of the lock.
BuiltinResult rand_complex(const Shape& shape) {
    // Each element is two doubles, hence 16 bytes.
    const uint64_t n = QV_TRY(element_count_of(shape, 16));
    std::vector<std::complex<double>> values(n);
    {
        // The lock lives for this inner block, so it is released before the tensor is built, while
        // the 2n draws remain one unbroken run of the sequence.
        rng::RngLock lock;
        if (lock.broken()) return qv::fail(rng::rng_lock_error(kName));
        for (auto& z : values) {
            // The real part is drawn in its own statement so that the order is plain: element k
            // takes draws 2k and 2k+1, counted from 0.
            const double re = rng::rng_next_uniform(lock.state());
            z = {re, rng::rng_next_uniform(lock.state())};
        }
    }
    if (n == 1) return Value(values[0]);
    auto t = marvex_builtins::make_complex_tensor(std::move(values), shape);
    if (!t) return qv::fail(rand_error(ra::join_text({"rand: ", t.error()})));
    return Value(std::move(t).value());
}

// Declared ahead because the two functions call each other: a device prototype goes to
// rand_like_device, which may come back here with the gathered host value.
BuiltinResult rand_like(const Value& prototype, const Shape& shape);

// The provider's hooks, else host draws uploaded, else the gathered prototype's host class.
BuiltinResult rand_like_device(const GpuTensorHandle& h, const Shape& shape) {
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        // The precision recorded on the prototype wins. The provider's own precision stands in
        // when the handle has none.
        const ProviderPrecision prec = marvex_builtins::handle_precision(h).value_or(p->precision());
        // The like hook receives just the handle, so it fits when the wanted shape is the
        // prototype's. Another shape, as in rand(4, 'like', G) with a 2-by-2 G, goes through
        // random_uniform.
        auto made = shape == h.shape ? p->random_uniform_like(h) : p->random_uniform(shape);
        if (made) return device_result(std::move(made).value(), prec, shape);
        note_fallback("provider random hook failed");
        const uint64_t n = QV_TRY(element_count_of(shape, 8));
        // Drawing on the host moves the generator by n by itself, so this path must not call
        // device_result, which would advance it a second time.
        std::vector<double> values = QV_TRY(rng::rng_uniform_vec(n, kName));
        auto t = make_tensor(std::move(values), shape);
        if (!t) return qv::fail(rand_error(ra::join_text({"rand: ", t.error()})));
        if (std::optional<Value> up = ra::upload_tensor(*p, Value(std::move(t).value()))) {
            marvex_builtins::set_handle_precision(up->as<GpuTensorHandle>(), prec);
            return std::move(*up);
        }
        note_fallback("upload failed");
    }
    // Reached without a provider or after a failed upload. The gathered value decides the class of
    // the result, while the shape still comes from the caller.
    auto host = ra::gathered(Value(h));
    if (!host) return qv::fail(rand_error(ra::join_text({"rand: ", host.error()})));
    return rand_like(*host, shape);
}

// Picks the class of the result from the prototype's kind; its element values play no part, and
// the shape has been settled by the caller.
BuiltinResult rand_like(const Value& prototype, const Shape& shape) {
    switch (prototype.kind()) {
        // Integer, logical, character and cell prototypes have no matching class of random values
        // here and give doubles.
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::CharArray:
        case Value::Kind::Cell: return rand_real(shape, false);
        // A tensor passes on single precision when its dtype is F32; every other dtype gives
        // double.
        case Value::Kind::Tensor: return rand_real(shape, prototype.as<Tensor>().dtype == NumericDType::F32);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return rand_complex(shape);
        case Value::Kind::GpuTensor: return rand_like_device(prototype.as<GpuTensorHandle>(), shape);
        // The table's text is extended by the debug form of the value, so the string abc gives:
        // rand: unsupported prototype String("abc").
        default: return qv::fail(rand_error(ra::join_text({kRows[kUnsupportedPrototype].message, " ", prototype.fmt_debug()})));
    }
}

// Entry point for all forms. The request is parsed completely before anything is drawn, so a bad
// option or size leaves the sequence unchanged.
BuiltinResult rand_builtin(BuiltinArgs args) {
    const RandomRequest r = QV_TRY(scan_random_request(args, kName, rand_error));
    const Shape shape = r.shape();
    switch (r.cls) {
        case RandomRequest::Class::Single: return rand_real(shape, true);
        case RandomRequest::Class::Like: return rand_like(r.prototype, shape);
        // Whatever is neither an explicit single nor a prototype request ends as double.
        default: return rand_real(shape, false);
    }
}

// Constructed during static initialisation. The signature, GPU and fusion records are passed by
// address, so they need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate uniformly distributed pseudorandom numbers on the open interval (0, 1).",
    .category = "array/creation",
    .keywords = "rand,random,uniform,gpu,like",
    .param_types = {Type::Any{}},
    .type_resolver = ra::creation_type_resolver,
    .implementation = rand_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::rand
