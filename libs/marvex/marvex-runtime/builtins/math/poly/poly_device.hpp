// The polynomial builtins' provider paths and their log records: each answers the device result, or
// none after logging why the host computes instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"
#include "marvex/marvex-runtime/builtins/math/poly/polyfit_solver.hpp"

namespace marvex_runtime::builtins::math::poly {

using marvex_builtins::GpuTensorHandle;
using marvex_builtins::Shape;
using marvex_builtins::Value;

// polyval's Horner hook on uploaded real coefficients and points (the uploads freed afterwards).
std::optional<Value> device_polyval(std::span<const double> c, std::span<const double> x, const Shape& shape,
                                    std::optional<std::pair<double, double>> mu);
// polyint's hook on a device vector with a real constant.
std::optional<Value> device_polyint(const GpuTensorHandle& p, double constant);
// A real polyint result of a device input put back on the device (logged when it stays on the host).
std::optional<Value> reupload_polyint(std::span<const double> data, const Shape& shape);
// polyder's single (one argument) or product (two) hook when every argument is on the device.
std::optional<Value> device_polyder(std::span<const Value> args);
// polyder's quotient hook: numerator and denominator.
std::optional<std::vector<Value>> device_polyder_quotient(std::span<const Value> args);
// polyfit's hook when X, Y and the weights (if given) are device arrays: its answer as a fit, or a
// failure (Internal) for an empty or malformed answer.
qv::Result<std::optional<PolyfitResult>, PolyfitFailure> device_polyfit(std::span<const Value> args, uint64_t n);
void warn_ill_conditioned(uint64_t n, uint64_t m);

}  // namespace marvex_runtime::builtins::math::poly
