// randn: standard normal pseudo-random numbers from the process generator by Box-Muller pairs,
// double by default, single on request, or in the class and residency of a prototype.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/random_request.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/size_forms.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::builtins::array::creation::randn {

namespace {

namespace ra = common::random_args;
namespace rng = common::rng;

constexpr std::string_view kName = "randn";
// Target passed along with the fallback warning in randn_double.
constexpr std::string_view kTarget = "marvex_runtime::builtins::array::creation::randn";

constexpr ParamDoc kOut[] = {
    {.name = "A", .description = "Normal random array (mean 0, variance 1).", .kind = ParamKind::Array}};
constexpr ParamDoc kTypename[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"double\"",
     .name = "typename",
     .description = "Class override ('double'|'single'|'gpuArray').",
     .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "A = randn()", .outputs = kOut},
    {.form = "A = randn(n)", .inputs = kSquareSize, .outputs = kOut},
    {.form = "A = randn(size_vector)", .inputs = kSizeVector, .outputs = kOut},
    {.form = "A = randn(m, n, ...)", .inputs = kDimensionSizes, .outputs = kOut},
    {.form = "A = randn(prototype)", .inputs = kPrototypeArgument, .outputs = kOut},
    {.form = "A = randn(..., typename)", .inputs = kTypename, .outputs = kOut},
    {.form = "A = randn(..., \"like\", prototype)", .inputs = kLikePrototype, .outputs = kOut},
};
// The order of these rows must match the Row enum below, which is used to index them.
constexpr ErrorRow kRows[] = {
    {.code = "MX.RANDN.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "randn: expected prototype after 'like'"},
    {.code = "MX.RANDN.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not supported.",
     .message = "randn: unrecognised option"},
    {.code = "MX.RANDN.UNSUPPORTED_PROTOTYPE",
     .condition = "A prototype type cannot be used for randn(..., 'like', prototype).",
     .message = "randn: unsupported prototype"},
    {.code = "MX.RANDN.INVALID_DIMS",
     .condition = "Dimension arguments fail numeric/shape parsing.",
     .message = "randn: dimension arguments must be numeric and nonnegative"},
};
// Each enumerator is a position in kRows: kUnsupportedPrototype is 2, and randn_like takes its
// message text from that row.
enum Row { kLikeExpectedPrototype, kUnrecognizedOption, kUnsupportedPrototype, kInvalidDims };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The first hook takes a shape. The second takes a device handle and is used only when the output
// has the same shape as that handle.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "random_normal"}, {.name = "random_normal_like"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Uses the provider's random_normal hooks when available; otherwise samples on the host and uploads "
             "once so the result stays on the device.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Random generation is treated as a sink and is excluded from fusion planning.",
};

// Also handed to scan_random_request, so that errors found while parsing arguments are built in
// the same way as those raised here.
RuntimeError randn_error(std::string message) { return kErrors.message(std::move(message)); }

// Yields the number of elements, or an error when checked_allocation refuses the shape. Callers
// run it before they allocate or draw, so a refused size leaves the generator untouched. The byte
// size is 8 for a double and 16 for a complex pair.
qv::Result<uint64_t, RuntimeError> count_of(const Shape& shape, uint64_t element_bytes) {
    auto n = ra::checked_allocation(kName, shape, element_bytes);
    if (!n) return qv::fail(randn_error(std::move(n).error()));
    return *n;
}

// Samples are drawn as doubles for both classes, so single and double requests consume the stream
// alike.
BuiltinResult host_normal(const Shape& shape, bool single) {
    std::vector<double> values = QV_TRY(rng::normal_samples(QV_TRY(count_of(shape, 8)), kName));
    if (single) {
        // Each sample is rounded to float once and widened back, because the tensor stores doubles
        // and marks single precision only through its dtype.
        for (double& x : values) x = static_cast<double>(static_cast<float>(x));
    } else if (values.size() == 1) {
        // One double becomes a plain scalar. A single result skips this branch, since a bare
        // scalar would lose the F32 dtype.
        return Value(values[0]);
    }
    auto t = make_tensor_with_dtype(std::move(values), shape, single ? NumericDType::F32 : NumericDType::F64);
    if (!t) return qv::fail(randn_error(ra::join_text({"randn: ", t.error()})));
    return Value(std::move(t).value());
}

// A double-precision provider draws double results of any size; the host stream stays put.
BuiltinResult randn_double(const Shape& shape) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    // The default class is double, so a provider with another precision is passed over and the
    // host draws instead.
    if (p && p->precision() == marvex_builtins::ProviderPrecision::F64) {
        auto h = p->random_normal(shape);
        if (h) return Value(std::move(h).value());
        // A failed hook is not an error for the caller. The host result is returned as it is,
        // without the upload that randn_like_device tries.
        ra::log_fallback(ra::LogLevel::Warn, kTarget,
                         {"randn: provider random_normal failed (", h.error().message,
                          "); falling back to host tensor path"});
    }
    return host_normal(shape, false);
}

// One pair per element, the real part first.
BuiltinResult randn_complex(const Shape& shape) {
    // The buffer is sized before the lock is taken, so a refused shape returns early and the lock
    // covers only the draws.
    std::vector<std::complex<double>> values(QV_TRY(count_of(shape, 16)));
    {
        // The lock is held across the whole loop, so draws from other threads cannot fall between
        // the pairs. The inner scope releases it before the tensor is built.
        rng::RngLock lock;
        if (lock.broken()) return qv::fail(rng::rng_lock_error(kName));
        for (auto& z : values) {
            // Each call advances the shared state by two draws, so n complex elements use 2n.
            const auto [re, im] = rng::next_normal_pair(lock.state());
            z = {re, im};
        }
    }
    if (values.size() == 1) return Value(values[0]);
    auto t = marvex_builtins::make_complex_tensor(std::move(values), shape);
    if (!t) return qv::fail(randn_error(ra::join_text({"randn: ", t.error()})));
    return Value(std::move(t).value());
}

// Declared early because randn_like and randn_like_device call each other: a gathered prototype
// goes back through the class switch.
BuiltinResult randn_like(const Value& prototype, const Shape& shape);

BuiltinResult randn_like_device(const GpuTensorHandle& h, const Shape& shape) {
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        // The prototype's own shape allows the handle-based hook. A different size, as in randn(3,
        // "like", G) with a 2 by 2 G, needs the hook that takes a shape.
        auto made = shape == h.shape ? p->random_normal_like(h) : p->random_normal(shape);
        if (made) return Value(std::move(made).value());
        std::vector<double> values = QV_TRY(rng::normal_samples(QV_TRY(count_of(shape, 8)), kName));
        auto t = make_tensor(std::move(values), shape);
        if (!t) return qv::fail(randn_error(ra::join_text({"randn: ", t.error()})));
        // Host samples are sent to the device so that the result lives where the prototype does.
        // If no upload comes back, control falls through to the gathered route below.
        if (std::optional<Value> up = ra::upload_tensor(*p, Value(std::move(t).value()))) return std::move(*up);
    }
    // Reached without a provider or without an upload. The gathered host value then picks the
    // class, while the shape already worked out is kept.
    auto host = ra::gathered(Value(h));
    if (!host) return qv::fail(randn_error(ra::join_text({"randn: ", host.error()})));
    return randn_like(*host, shape);
}

BuiltinResult randn_like(const Value& prototype, const Shape& shape) {
    switch (prototype.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::CharArray:
        // These kinds give the output only their shape, and the values are double: a true
        // prototype yields an ordinary number.
        case Value::Kind::Cell: return randn_double(shape);
        case Value::Kind::Tensor:
            // Single prototypes go straight to the host sampler, whatever provider is active.
            if (prototype.as<Tensor>().dtype == NumericDType::F32) return host_normal(shape, true);
            return randn_double(shape);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return randn_complex(shape);
        case Value::Kind::GpuTensor: return randn_like_device(prototype.as<GpuTensorHandle>(), shape);
        default:
            return qv::fail(randn_error(ra::join_text({kRows[kUnsupportedPrototype].message, " ", prototype.fmt_debug()})));
    }
}

// Arguments become a request first, which settles shape and class before a number is drawn, so
// malformed input fails with the stream unchanged.
BuiltinResult randn_builtin(BuiltinArgs args) {
    const RandomRequest r = QV_TRY(scan_random_request(args, kName, randn_error));
    const Shape shape = r.shape();
    switch (r.cls) {
        case RandomRequest::Class::Single: return host_normal(shape, true);
        case RandomRequest::Class::Like: return randn_like(r.prototype, shape);
        // Covers both an explicit "double" and no class at all. A bare randn() lands here with
        // shape 1 by 1.
        default: return randn_double(shape);
    }
}

// Constructing this object at static initialization registers the builtin. The specs are passed by
// address, so they must keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Standard normal random numbers.",
    .category = "array/creation",
    .keywords = "randn,random,normal,gaussian,gpu,like",
    .param_types = {Type::Any{}},
    .type_resolver = ra::creation_type_resolver,
    .implementation = randn_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::randn
