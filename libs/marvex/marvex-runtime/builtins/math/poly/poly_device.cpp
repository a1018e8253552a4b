/*
 * Offers polynomial work to the current acceleration provider and turns its answer into runtime
 * values. Nearly every path has the same shape: find a provider, call its hook, and on a missing
 * provider or an error return an empty optional so the caller can keep or compute a host result.
 * The exception is a fit that the provider reports as successful but whose sizes do not agree,
 * which becomes a failure. No state is kept between calls; the provider is looked up anew each
 * time.
 */
#include "marvex/marvex-runtime/builtins/math/poly/poly_device.hpp"

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"

namespace marvex_runtime::builtins::math::poly {

namespace {

constexpr std::string_view kPolyval = "marvex_runtime::builtins::math::poly::polyval";
constexpr std::string_view kPolyint = "marvex_runtime::builtins::math::poly::polyint";
constexpr std::string_view kPolyder = "marvex_runtime::builtins::math::poly::polyder";
constexpr std::string_view kPolyfit = "marvex_runtime::builtins::math::poly::polyfit";

// The current provider when every argument is a device array.
marvex_builtins::AccelProvider* all_on_device(std::span<const Value> args) {
    // One host argument is enough to give up the device path. An empty span passes this loop, so
    // callers that index into args must ensure the arguments exist.
    for (const Value& v : args)
        if (!v.is<GpuTensorHandle>()) return nullptr;
    return marvex_builtins::current_accel_provider();
}

}  // namespace

// Takes host spans, not handles, so both inputs are uploaded here and owned here until they are
// freed. If the second upload fails, the first buffer has to be released before returning.
std::optional<Value> device_polyval(std::span<const double> c, std::span<const double> x, const Shape& shape,
                                    std::optional<std::pair<double, double>> mu) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    // The coefficients go up as a 1 x n row whatever their original orientation; the points keep
    // their own shape.
    const uint64_t row[] = {1, c.size()};
    auto hc = p->upload({c, row});
    if (!hc) {
        qv::log::debug(kPolyval, "polyval: GPU upload of coefficients failed, falling back: {}", hc.error().message);
        return std::nullopt;
    }
    auto hx = p->upload({x, shape});
    if (!hx) {
        qv::log::debug(kPolyval, "polyval: GPU upload of evaluation points failed, falling back: {}", hx.error().message);
        (void)p->free(*hc);
        return std::nullopt;
    }
    // Both inputs are released before y is examined, so success and failure share the same
    // cleanup. The handle in y is a separate buffer that passes to the caller.
    auto y = p->polyval(*hc, *hx, {mu});
    (void)p->free(*hc);
    (void)p->free(*hx);
    if (!y) {
        qv::log::debug(kPolyval, "polyval: GPU kernel execution failed, falling back: {}", y.error().message);
        return std::nullopt;
    }
    return Value(std::move(y).value());
}

std::optional<Value> device_polyint(const GpuTensorHandle& h, double constant) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    auto r = p->polyint(h, constant);
    if (r) return Value(std::move(r).value());
    qv::log::trace(kPolyint, "polyint: provider hook unavailable, falling back to host: {}", r.error().message);
    return std::nullopt;
}

std::optional<Value> reupload_polyint(std::span<const double> data, const Shape& shape) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        qv::log::trace(kPolyint, "polyint: no provider available to re-upload result");
        return std::nullopt;
    }
    auto h = p->upload({data, shape});
    if (h) return Value(std::move(h).value());
    // Logged as a warning, unlike the trace for a missing provider: here a device was present but
    // the result still stays on the host.
    qv::log::warn(kPolyint, "polyint: provider upload failed, keeping result on host: {}", h.error().message);
    return std::nullopt;
}

// Expects one or two arguments. Any count other than one takes the product branch and reads
// args[1].
std::optional<Value> device_polyder(std::span<const Value> args) {
    marvex_builtins::AccelProvider* p = all_on_device(args);
    if (!p) return std::nullopt;
    const auto& a = args[0].as<GpuTensorHandle>();
    auto h = args.size() == 1 ? p->polyder_single(a) : p->polyder_product(a, args[1].as<GpuTensorHandle>());
    if (h) return Value(std::move(h).value());
    qv::log::trace(kPolyder, "polyder: provider {} fallback: {}", args.size() == 1 ? "polyder_single" : "polyder_product",
                   h.error().message);
    return std::nullopt;
}

std::optional<std::vector<Value>> device_polyder_quotient(std::span<const Value> args) {
    marvex_builtins::AccelProvider* p = all_on_device(args);
    if (!p) return std::nullopt;
    auto h = p->polyder_quotient(args[0].as<GpuTensorHandle>(), args[1].as<GpuTensorHandle>());
    // The pair keeps its order: numerator first, then denominator.
    if (h) return std::vector<Value>{Value(h->first), Value(h->second)};
    qv::log::trace(kPolyder, "polyder: provider polyder_quotient fallback: {}", h.error().message);
    return std::nullopt;
}

// Needs at least X and Y, since first(2) is taken unconditionally. There are three outcomes: a
// fit, an empty optional meaning the host should compute, or a failure. args[2] is not examined
// because the degree arrives already parsed as n.
qv::Result<std::optional<PolyfitResult>, PolyfitFailure> device_polyfit(std::span<const Value> args, uint64_t n) {
    marvex_builtins::AccelProvider* p = all_on_device(args.first(2));
    if (!p || args.size() > 4) return std::optional<PolyfitResult>();
    std::optional<GpuTensorHandle> w;
    if (args.size() == 4) {
        if (!args[3].is<GpuTensorHandle>()) return std::optional<PolyfitResult>();
        w = args[3].as<GpuTensorHandle>();
    }
    auto r = p->polyfit(args[0].as<GpuTensorHandle>(), args[1].as<GpuTensorHandle>(), n, w);
    if (!r) {
        qv::log::trace(kPolyfit, "polyfit: provider path unavailable ({}); falling back to host", r.error().message);
        return std::optional<PolyfitResult>();
    }
    // R must be square with one row per coefficient: three coefficients need 9 entries. A mismatch
    // is reported instead of falling back, because the provider claimed success.
    const uint64_t k = r->coefficients.size();
    if (k == 0) return qv::fail(PolyfitFailure{"polyfit: provider returned empty coefficient vector", false});
    if (r->r.size() != k * k) return qv::fail(PolyfitFailure{"polyfit: provider returned malformed R matrix", false});
    PolyfitResult fit;
    // The provider's coefficients are real, while the shared fit type stores complex ones, so each
    // gets a zero imaginary part.
    for (double c : r->coefficients) fit.coefficients.emplace_back(c, 0.0);
    fit.r = std::move(r->r);
    fit.mean = r->mu.first;
    fit.scale = r->mu.second;
    fit.normr = r->normr;
    fit.df = r->df;
    fit.k = k;
    return std::optional<PolyfitResult>(std::move(fit));
}

// The degree comes first and the number of points second, matching the order in the message.
void warn_ill_conditioned(uint64_t n, uint64_t m) {
    qv::log::warn(kPolyfit, "polyfit: polynomial degree {} is ill-conditioned for {} data points; results may be inaccurate",
                  n, m);
}

}  // namespace marvex_runtime::builtins::math::poly
