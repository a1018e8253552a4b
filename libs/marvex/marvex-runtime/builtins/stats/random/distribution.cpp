/*
 * Runs a sampling builtin from its descriptor: leading arguments become the parameters, the rest
 * the shape, and the descriptor then judges the parameter values. Samples come from the provider
 * if it works in double precision and accepts the request, otherwise from the host. Both routes
 * move the same process generator, the host by drawing under its lock and the provider route by
 * skipping the matching number of steps, so later draws continue from the same place. The argument
 * checks come before either, so refused arguments use up no draws.
 */
#include "marvex/marvex-runtime/builtins/stats/random/distribution.hpp"

#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::stats::random {

namespace {

namespace ra = common::random_args;
namespace rng = common::rng;

std::string text(std::string_view name, std::string_view what) { return ra::join_text({name, what}); }

// A tensor is refused here even when it holds one element; just integer, number and logical
// scalars pass.
qv::Result<double, RuntimeError> scalar_param(const Distribution& d, const BuiltinErrors& errors, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        default:
            return qv::fail(errors.message(text(d.name, ": expected scalar parameter, got " + v.fmt_debug()),
                                           errors.rows()[d.invalid_row].identifier));
    }
}

// Sizes are joined in order: [2 3] followed by 4 gives 2x3x4. A single extent n means n by n, and
// an empty size vector gives 0 by 0.
qv::Result<Shape, RuntimeError> output_shape(const Distribution& d, const BuiltinErrors& errors,
                                             std::span<const Value> sizes) {
    if (sizes.empty()) return Shape{1, 1};
    Shape dims;
    for (const Value& v : sizes) {
        auto read = ra::size_from_args(d.name, v);
        // The outer failure is a size with bad values and carries its own message; the empty inner
        // result means the value is no size at all.
        if (!read) return qv::fail(new_runtime_error(read.error()));
        if (!*read) {
            return qv::fail(errors.message(text(d.name, ": invalid size argument: " + v.fmt_debug()),
                                           errors.rows()[d.invalid_row].identifier));
        }
        dims.insert(dims.end(), (*read)->begin(), (*read)->end());
    }
    if (dims.size() == 1) return Shape{dims[0], dims[0]};
    return dims.empty() ? Shape{0, 0} : dims;
}

}  // namespace

BuiltinResult sample_distribution(const Distribution& d, const BuiltinErrors& errors, std::span<const Value> args) {
    if (args.size() < d.parameters) {
        return qv::fail(errors.message(std::string(d.too_few), errors.rows()[d.invalid_row].identifier));
    }
    double p[2] = {0, 0};
    for (size_t i = 0; i < d.parameters; ++i) p[i] = QV_TRY(scalar_param(d, errors, args[i]));
    const std::span<const double> params(p, d.parameters);
    const Shape shape = QV_TRY(output_shape(d, errors, std::span(args).subspan(d.parameters)));
    if (d.refused(params)) return qv::fail(errors.row(d.refused_row));

    auto n = ra::checked_allocation(d.name, shape, 8);
    if (!n) return qv::fail(errors.message(std::move(n).error(), errors.rows()[d.internal_row].identifier));
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (provider && provider->precision() == marvex_builtins::ProviderPrecision::F64) {
        if (auto h = d.device(*provider, params, shape)) {
            // The generator moves after the provider has succeeded, so a declined request falls
            // through to the host with the stream untouched.
            QV_TRY(rng::rng_advance(d.steps(*n), d.name));
            return Value(std::move(h).value());
        }
    }
    std::vector<double> out(*n);
    {
        // One lock spans the whole fill, so the samples are consecutive draws.
        rng::RngLock lock;
        if (lock.broken()) return qv::fail(rng::rng_lock_error(d.name));
        d.sample(lock.state(), params, out);
    }
    if (out.size() == 1) return Value(out[0]);
    auto t = make_tensor(std::move(out), shape);
    if (!t) {
        return qv::fail(errors.message(text(d.name, ": " + t.error()), errors.rows()[d.internal_row].identifier));
    }
    return Value(std::move(t).value());
}

}  // namespace marvex_runtime::builtins::stats::random
