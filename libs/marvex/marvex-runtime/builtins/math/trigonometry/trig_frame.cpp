/*
 * Applies the 'like' option around the shared unary frame and decides whether the inverse
 * functions may run on the device. like_frame reads the options, computes the result on X, then
 * hands it to one of two placement steps, which gather it, upload it or refuse the prototype. The
 * domain checks have the provider reduce the array, download the small results and compare them
 * with the limits; a failed step answers false. No state is kept here: the active provider is
 * looked up anew for each placement.
 */
#include "marvex/marvex-runtime/builtins/math/trigonometry/trig_frame.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::trigonometry::frame {

using unary::Complex;

namespace {

// Starting point of both scans below, so an empty or all-NaN list leaves +Inf or -Inf as its
// bound.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The doubles nearest to -(1 + 1e-12) and 1 + 1e-12.
constexpr double kUnitLow = -1.000000000001;
constexpr double kUnitHigh = 1.000000000001;

// Any kind not listed counts as not real, char arrays included; that is why 'x' is refused as a
// prototype.
bool is_real_host_kind(Value::Kind k) {
    switch (k) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: return true;
        default: return false;
    }
}

bool is_complex(const Value& v) {
    return v.is<Complex>() || v.is<ComplexTensor>();
}

// A host result on the device, from the active provider.
BuiltinResult upload_result(const BuiltinErrors& e, Value r, std::string_view upload_prefix) {
    // Checked before r is examined, so even a result already on the device needs an active
    // provider to get through.
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        return qv::fail(
            e.row(kGpuUnavailable, "GPU output requested via 'like' but no acceleration provider is active"));
    }
    if (r.is<GpuTensorHandle>()) return r;
    // A bare double has no tensor to upload, so it is wrapped as 1x1. Callers must have ruled out
    // complex results, since the next step reads r as a real Tensor.
    if (r.is<double>()) r = Value(*make_tensor({r.as<double>()}, Shape{1, 1}));
    auto up = unary::upload_tensor(*p, r.as<Tensor>());
    if (!up) return qv::fail(e.row(kInternal, std::string(upload_prefix) + up.error().message));
    return Value(std::move(up).value());
}

BuiltinResult gathered(Value r) {
    if (!r.is<GpuTensorHandle>()) return r;
    return gather_value(r);
}

// sin, cos, tan: the prototype places the result; its class plays no part.
BuiltinResult apply_residency(const BuiltinErrors& e, Value r, const Value& prototype) {
    if (is_real_host_kind(prototype.kind())) return gathered(std::move(r));
    if (is_complex(prototype))
        return qv::fail(e.row(kLikePrototype, "complex prototypes for 'like' are not supported yet"));
    if (!prototype.is<GpuTensorHandle>()) {
        return qv::fail(e.row(kLikePrototype, "unsupported prototype; provide a numeric or gpuArray prototype"));
    }
    // The provider is asked for before the result is looked at.
    if (marvex_builtins::current_accel_provider() && is_complex(r)) {
        return qv::fail(e.row(kLikePrototype, "GPU prototypes for 'like' only support real numeric outputs"));
    }
    return upload_result(e, std::move(r), {});
}

struct PrototypeClass {
    bool device = false;
    bool complex = false;
};

// Kinds not recognised are gathered once and classified again. If gathering changes nothing the
// prototype is refused, which is also what ends the recursion.
qv::Result<PrototypeClass, RuntimeError> classify(const BuiltinErrors& e, const Value& p) {
    if (is_complex(p)) return PrototypeClass{.complex = true};
    if (p.is<GpuTensorHandle>()) return PrototypeClass{.device = true};
    if (is_real_host_kind(p.kind())) return PrototypeClass{};
    if (p.is<std::string>() || p.is<StringArray>() || p.is<CharArray>()) {
        return qv::fail(e.row(kLikePrototype, "'like' prototype must be numeric"));
    }
    Value host = QV_TRY(gather_value(p));
    if (host == p) return qv::fail(e.row(kLikePrototype, "unsupported 'like' prototype " + p.fmt_debug()));
    return classify(e, host);
}

// A real result made complex with zero imaginary parts (one element: Complex).
BuiltinResult to_complex_output(const BuiltinErrors& e, Value r) {
    if (is_complex(r)) return r;
    if (r.is<double>()) return Value(Complex(r.as<double>(), 0.0));
    // The caller has already gathered r, so only a real Tensor is left at this point.
    const Tensor& t = r.as<Tensor>();
    std::vector<Complex> z(t.data.begin(), t.data.end());
    return unary::complex_result(e, unary::Report::Row, std::move(z), t.shape, true);
}

// atan: the prototype decides where the result lives and whether it is complex.
BuiltinResult apply_class(const BuiltinErrors& e, Value r, const Value& prototype) {
    // A bad prototype is reported before anything about the result.
    const PrototypeClass c = QV_TRY(classify(e, prototype));
    if (c.device) {
        // Refused before the provider is asked for, the reverse of apply_residency: atan(1+2i)
        // with a device prototype gets this message even when no provider is active.
        if (is_complex(r))
            return qv::fail(e.row(kLikePrototype, "GPU 'like' prototypes do not support complex outputs"));
        if (r.is<GpuTensorHandle>()) return r;
        return upload_result(e, std::move(r), "failed to upload GPU result: ");
    }
    // Gathering comes first because is_complex sees only host values.
    r = QV_TRY(gathered(std::move(r)));
    if (c.complex) return to_complex_output(e, std::move(r));
    if (is_complex(r)) return qv::fail(e.row(kLikePrototype, "result is complex but 'like' prototype is real"));
    return r;
}

// The reductions' downloaded values; nothing when a step fails. Both handles are released.
std::optional<std::pair<std::vector<double>, std::vector<double>>> device_bounds(AccelProvider& p,
                                                                                 const GpuTensorHandle& h) {
    auto lo = p.reduce_min(h);
    if (!lo) return std::nullopt;
    auto hi = p.reduce_max(h);
    // The minimum already occupies a device buffer, so it has to be released on this early exit
    // too.
    if (!hi) {
        (void)p.free(*lo);
        return std::nullopt;
    }
    std::optional<std::pair<std::vector<double>, std::vector<double>>> out;
    if (auto dlo = p.download(*lo)) {
        if (auto dhi = p.download(*hi)) out.emplace(std::move(dlo->data), std::move(dhi->data));
    }
    (void)p.free(*lo);
    (void)p.free(*hi);
    return out;
}

double smallest(const std::vector<double>& xs) {
    // A comparison with NaN is false, so NaN never replaces m: {NaN, 2} gives 2.
    double m = kInf;
    for (double x : xs) {
        if (x < m) m = x;
    }
    return m;
}
double largest(const std::vector<double>& xs) {
    double m = -kInf;
    for (double x : xs) {
        if (x > m) m = x;
    }
    return m;
}

}  // namespace

BuiltinResult like_frame(const BuiltinErrors& e, const unary::UnaryRules& rules, LikeStyle style,
                         BuiltinArgs args) {
    if (args.empty()) return qv::fail(common::binary::at_least_error(1, 0));
    const std::string unrecognised = "unrecognised argument for " + std::string(e.builtin());
    const unary::LikeTexts texts{.one_other = unrecognised,
                                 .two_other = "unsupported option; only 'like' is accepted",
                                 .count_row = kArgCount,
                                 .word_first = style == LikeStyle::Class,
                                 .trim = style == LikeStyle::Class};
    // Options are read before X is computed, so a misspelt word wins over a bad X. The prototype
    // itself is judged only after X, so a bad X wins over a bad prototype.
    std::optional<Value> prototype = QV_TRY(unary::parse_like(e, kInvalidOption, texts, std::span(args).subspan(1)));
    Value r = QV_TRY(unary::unary_value(e, rules, std::move(args[0])));
    if (!prototype) return r;
    if (style == LikeStyle::Class) return apply_class(e, std::move(r), *prototype);
    return apply_residency(e, std::move(r), *prototype);
}

bool within_unit_interval(AccelProvider& p, const GpuTensorHandle& h) {
    auto b = device_bounds(p, h);
    if (!b) return false;
    for (const auto* xs : {&b->first, &b->second}) {
        for (double x : *xs) {
            // Needed because smallest and largest skip NaN, and the limits alone would let it
            // through.
            if (std::isnan(x)) return false;
        }
    }
    return !(smallest(b->first) < kUnitLow) && !(largest(b->second) > kUnitHigh);
}

bool finite_within_unit_interval(AccelProvider& p, const GpuTensorHandle& h) {
    auto b = device_bounds(p, h);
    // Empty bounds are rejected here, whereas within_unit_interval accepts them.
    if (!b || b->first.empty() || b->second.empty()) return false;
    const double lo = smallest(b->first);
    const double hi = largest(b->second);
    return std::isfinite(lo) && std::isfinite(hi) && lo >= kUnitLow && hi <= kUnitHigh;
}

bool at_least_one(AccelProvider& p, const GpuTensorHandle& h) {
    auto m = p.reduce_min(h);
    if (!m) return false;
    auto d = p.download(*m);
    (void)p.free(*m);
    if (!d) return false;
    const double lo = smallest(d->data);
    // An all-NaN array leaves lo at +Inf, which would pass lo >= 1; the finite test stops it.
    return std::isfinite(lo) && lo >= 1;
}

double reduced_angle(double x) {
    // fmod is exact and keeps the sign of x. 270 becomes -90, -270 becomes 90, and -180 becomes
    // 180, never -180.
    double d = std::fmod(x, 360.0);
    if (d < 0) d += 360.0;
    if (d > 180.0) d -= 360.0;
    return d;
}

}  // namespace marvex_runtime::builtins::math::trigonometry::frame
