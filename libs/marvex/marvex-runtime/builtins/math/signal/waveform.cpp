// The argument reading and result of the waveform builtins square and sawtooth.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/common.hpp"

namespace marvex_runtime::builtins::math::signal {

// Reads one or two arguments, turns the first into a host tensor and lets spec.wave compute the
// samples from it. The optional parameter is checked before the data is touched, so a bad one
// fails without a device gather. What differs between the waveforms, namely errors, default, upper
// limit and formula, comes in through spec. The result has the shape of the input, except that one
// sample is returned as a scalar.
BuiltinResult wave_builtin(const WaveSpec& spec, BuiltinArgs args) {
    // These index the error table of the calling builtin, so each table passed in has to list its
    // rows in this order.
    enum Row { kInvalidInput, kComplex, kParameterInvalid, kParameterRange, kArgCount, kInternal };
    const BuiltinErrors& e = spec.errors;
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) return qv::fail(e.row(kArgCount, "got " + std::to_string(args.size())));
    double parameter = spec.default_parameter;
    if (args.size() == 2) {
        auto v = common::tensor::scalar_f64_from_value_async(args[1]);
        if (!v) return qv::fail(e.row(kParameterInvalid, std::move(v).error()));
        // The conversion can succeed and still hold no scalar; both cases end in the same error
        // row.
        if (!*v) return qv::fail(e.row(kParameterInvalid));
        parameter = **v;
        // NaN would pass both range comparisons, since each is false for it, so the finite test is
        // needed as well.
        if (!std::isfinite(parameter) || parameter < 0 || parameter > spec.max_parameter) {
            return qv::fail(e.row(kParameterRange, "got " + *value_to_scalar_string(Value(parameter))));
        }
    }
    Tensor t;
    switch (args[0].kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(e.row(kComplex));
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return qv::fail(e.row(kInvalidInput));
        case Value::Kind::GpuTensor: {
            auto host = common::gather_to_host(args[0].as<GpuTensorHandle>());
            if (!host) {
                RuntimeError err = e.message(std::string(e.builtin()) + ": internal error: gpu gather failed",
                                             e.rows()[kInternal].identifier);
                return qv::fail(error_with_source(std::move(err), std::move(host).error()));
            }
            t = std::move(*host);
            break;
        }
        default: {
            auto host = common::tensor::value_into_tensor(e.builtin(), std::move(args[0]));
            if (!host) return qv::fail(e.row(kInvalidInput, std::move(host).error()));
            t = std::move(*host);
        }
    }
    // The wave function has to return one sample per element, or the samples would not fit t.shape
    // below.
    std::vector<double> samples = spec.wave(std::span(t.data.data(), t.data.size()), parameter);
    if (samples.size() == 1) return Value(samples[0]);
    auto out = make_tensor(std::move(samples), t.shape);
    if (!out)
        return qv::fail(
            e.message(std::string(e.builtin()) + ": internal error: " + out.error(), e.rows()[kInternal].identifier));
    return Value(std::move(*out));
}

}  // namespace marvex_runtime::builtins::math::signal
