// What the trapezoidal builtins share: the spacing between samples, the dimension and spacing
// readers, the call-form test, device gathers and uploads, and two shape helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::reduction {

// The spacing of the interval between samples k and k + 1 of a line.
class IntegrationSpacing {
public:
    enum class Kind : uint8_t { Unit, Scalar, Vector, Array };

    static IntegrationSpacing unit() { return {}; }
    static IntegrationSpacing scalar(double h) { return {Kind::Scalar, h, {}}; }
    // Vector: one coordinate per sample along the dimension; Array: one per element of Y.
    static IntegrationSpacing coordinates(Kind kind, std::vector<double> x) { return {kind, 0, std::move(x)}; }

    Kind kind() const { return kind_; }
    // `earlier` and `later` are the samples' linear indices in Y, k the earlier one's position.
    double interval(uint64_t earlier, uint64_t later, uint64_t k) const {
        switch (kind_) {
            case Kind::Unit: return 1.0;
            case Kind::Scalar: return h_;
            case Kind::Vector: return x_[k + 1] - x_[k];
            case Kind::Array: return x_[later] - x_[earlier];
        }
        return 1.0;
    }

private:
    IntegrationSpacing() = default;
    IntegrationSpacing(Kind kind, double h, std::vector<double> x) : kind_(kind), h_(h), x_(std::move(x)) {}

    Kind kind_ = Kind::Unit;
    double h_ = 1.0;
    std::vector<double> x_;
};

// The rows of a trapezoidal builtin's error table, in this order.
enum IntegralRow : size_t { kIntegralInvalidArgument = 0, kIntegralInvalidInput = 1, kIntegralInternal = 2 };
// Total: one integral per line (trapz); Running: the integral up to every sample (cumtrapz).
enum class IntegralKind : uint8_t { Total, Running };
// The body of trapz and cumtrapz: call forms, gathers, spacing, sums, and the upload of real results.
BuiltinResult run_trapezoid(BuiltinArgs args, const BuiltinErrors& errors, IntegralKind kind);

// The shape list; an empty one as [rows, cols].
Shape tensor_shape_or_2d(const Tensor& t);
Shape tensor_shape_or_2d(const ComplexTensor& t);
// Int, Num, Complex, Bool, and one-element arrays (a device array by its handle's shape).
bool is_scalar_like(const Value& v);
// Int/Num by parse_dimension_argument, an empty array as none, a one-element Tensor as its number;
// otherwise "{name}: dimension must be a positive integer scalar, got {debug}".
qv::Result<std::optional<uint64_t>, RuntimeError> parse_integration_dim(std::string_view name, const Value& v);
// The spacing X for data of shape `y_shape` integrated along the 1-based `dim` (absent X: unit).
qv::Result<IntegrationSpacing, RuntimeError> spacing_from_value(std::string_view name, std::optional<Value> x,
                                                                std::span<const uint64_t> y_shape, uint64_t dim);
// A device array gathered to a host value; any other value unchanged.
BuiltinResult gather_if_device(Value v);
// Complex data as itself; real data (through value_into_tensor) with zero imaginary parts.
qv::Result<ComplexTensor, RuntimeError> value_to_complex_tensor(std::string_view name, Value v);
// A real host result uploaded when a provider is present; a refused upload keeps the host value.
BuiltinResult promote_to_device(std::string_view name, Value v);

}  // namespace marvex_runtime::builtins::math::reduction
