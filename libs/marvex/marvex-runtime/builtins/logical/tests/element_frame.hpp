// The frame of isinf, isnan and isfinite: one test on doubles, constant masks for the kinds that
// hold no infinity or NaN, the device hook, the download fallback and mask packaging.
#pragma once

#include <bit>
#include <cmath>
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/logical_frame.hpp"

namespace marvex_runtime::builtins::logical::tests {

inline constexpr uint64_t kExponentBits = 0x7FF0000000000000ull;
inline uint64_t magnitude_bits(double x) { return std::bit_cast<uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull; }

// One builtin of the family: rows, hook (none for isnan), the fill of integer, logical and char
// inputs, and whether the test of a complex pair needs both parts.
struct ElementTestSpec {
    const BuiltinErrors* errors;
    size_t invalid_row;
    size_t internal_row;
    common::UnaryHook hook;
    bool constant;   // the answer for Int, Bool, LogicalArray and CharArray
    bool both_parts; // a complex pair: both parts must pass (else either)
};

// The mask packaged as Bool or LogicalArray; the internal error when it cannot be built.
BuiltinResult element_mask_value(std::vector<uint8_t> mask, Shape shape, const ElementTestSpec& spec);

template <class Test>
BuiltinResult element_test(std::vector<Value> args, const ElementTestSpec& spec, Test test) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    Value& a = args[0];
    if (spec.hook)
        if (auto r = common::device_unary(a, spec.hook)) return std::move(*r);
    auto pair = [&](std::complex<double> z) -> uint8_t {
        return spec.both_parts ? test(z.real()) && test(z.imag()) : test(z.real()) || test(z.imag());
    };
    auto constant = [&](Shape shape, bool fill) {
        std::vector<uint8_t> mask(marvex_builtins::element_count(shape), fill);
        return element_mask_value(std::move(mask), std::move(shape), spec);
    };
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Bool: return Value(spec.constant);
        case Value::Kind::Num: return Value(static_cast<bool>(test(a.as<double>())));
        case Value::Kind::Complex: return Value(static_cast<bool>(pair(a.as<std::complex<double>>())));
        case Value::Kind::String: return Value(false);
        case Value::Kind::LogicalArray: return constant(a.as<LogicalArray>().shape, spec.constant);
        case Value::Kind::CharArray: return constant({a.as<CharArray>().rows, a.as<CharArray>().cols}, spec.constant);
        case Value::Kind::StringArray: return constant(a.as<StringArray>().shape, false);
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = a.as<ComplexTensor>();
            std::vector<uint8_t> mask(t.data.size());
            for (size_t i = 0; i < mask.size(); ++i) mask[i] = pair(t.data[i]);
            return element_mask_value(std::move(mask), t.shape, spec);
        }
        case Value::Kind::Tensor:
        case Value::Kind::GpuTensor: break;
        default: return qv::fail(spec.errors->row(spec.invalid_row));
    }
    Tensor host;
    if (auto* h = a.get_if<GpuTensorHandle>()) {
        auto t = common::gather_to_host(*h);
        if (!t) return qv::fail(spec.errors->message(std::string(spec.errors->builtin()) + ": " + t.error().message,
                                                     spec.errors->rows()[spec.internal_row].identifier));
        host = std::move(*t);
    } else {
        host = a.take<Tensor>();
    }
    const double* x = host.data.data();
    std::vector<uint8_t> mask(host.data.size());
    common::map_elements(x, mask.data(), mask.size(), test);
    return element_mask_value(std::move(mask), std::move(host.shape), spec);
}

}  // namespace marvex_runtime::builtins::logical::tests
