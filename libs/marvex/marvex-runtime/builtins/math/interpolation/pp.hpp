// The piecewise-polynomial form shared by spline, pchip, ppval, interp1 and interp2: sample and
// query reading, break validation, the pp struct, piece location, evaluation, option words and the
// cubic coefficient builders. Failures are plain errors whose messages begin with the caller's name;
// the builtins attach their identifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime {
class BuiltinErrors;
}

namespace marvex_runtime::builtins::math::interpolation::pp {

using marvex_builtins::CowVec;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Tensor;
using marvex_builtins::Value;

template <class T>
using Step = qv::Result<T, RuntimeError>;

// Coefficients column-major with pieces * dim rows (series-major: row s * pieces + p) and order
// columns, highest power of (x - breaks[p]) first.
struct PiecewisePolynomial {
    CowVec<double> breaks;
    std::vector<double> coefs;
    uint64_t pieces = 0;
    uint64_t order = 0;
    uint64_t dim = 0;
};

// Series s of the values is values[s * n, s * n + n).
struct SampleSet {
    CowVec<double> breaks;
    CowVec<double> values;
    Shape value_shape;
    uint64_t dim = 1;
};

struct QueryPoints {
    CowVec<double> values;
    Shape shape;
};

struct Extrapolation {
    enum class Mode { NanOutside, Extrapolate, Fill };
    Mode mode = Mode::NanOutside;
    double fill = 0.0;
};

enum class InterpMethod { Linear, Nearest, Spline, Pchip };

struct VectorArgument {
    CowVec<double> values;
    Shape shape;
};

Step<SampleSet> read_samples(const Value& x, const Value& y, std::string_view name);
// Gathered, converted and accepted when a vector or of fewer than two elements.
Step<VectorArgument> read_vector_argument(const Value& v, std::string_view name, std::string_view label);
Step<SampleSet> build_samples(CowVec<double> x, Tensor y, std::string_view name);
qv::Result<void, RuntimeError> validate_breaks(std::span<const double> x, std::string_view name);
qv::Result<void, RuntimeError> check_coefficients_finite(std::span<const double> coefs, std::string_view name);

Step<Value> pp_to_struct(const PiecewisePolynomial& pp, std::string_view name);
Step<PiecewisePolynomial> read_pp_struct(const Value& v, std::string_view name);

Step<QueryPoints> read_query_points(const Value& v, std::string_view name);
// The piece holding a finite x: closed on the left, the last also holding the last break; outside
// the breaks the end piece when extrapolating, else none.
std::optional<uint64_t> locate_piece(std::span<const double> breaks, double x, bool extrapolate);
Step<Value> evaluate_pp(const PiecewisePolynomial& pp, const QueryPoints& q, Extrapolation mode,
                        std::string_view name);
// A Num for exactly one value, else a Tensor of the shape.
Step<Value> query_result_value(std::vector<double> values, Shape shape, std::string_view name);

// interp1's linear and nearest methods straight from the samples: m * dim values, series slowest.
std::vector<double> interpolate_direct(const SampleSet& s, const QueryPoints& q, InterpMethod method,
                                       Extrapolation mode);
// The index of the axis sample nearest a finite x (halfway: the lower); outside the axis the end
// sample when extrapolating, else none.
std::optional<uint64_t> nearest_index(std::span<const double> axis, double x, bool extrapolate);

// Method words of interp1 and interp2; none for a value that is not text.
Step<std::optional<InterpMethod>> parse_interp_method(const Value& v, std::string_view name);
// "extrap" or a numeric scalar fill value; none otherwise.
Step<std::optional<Extrapolation>> parse_extrapolation_argument(const Value& v, std::string_view name);

// Not-a-knot cubic spline; "spline: singular interpolation system" when a pivot vanishes.
Step<PiecewisePolynomial> spline_coefficients(const SampleSet& s, std::string_view name);
// Shape-preserving cubic Hermite.
Step<PiecewisePolynomial> pchip_coefficients(const SampleSet& s, std::string_view name);

// The failed step's message with the builtin's name and the identifier (its own one dropped).
RuntimeError relabel(const BuiltinErrors& errors, const RuntimeError& e, std::string_view identifier);

// spline, pchip and ppval's pp-or-values body shared by spline and pchip.
using CoefficientBuilder = Step<PiecewisePolynomial> (*)(const SampleSet&, std::string_view);
qv::Result<Value, RuntimeError> cubic_builtin(const BuiltinErrors& errors, CoefficientBuilder build,
                                              BuiltinArgs args);

}  // namespace marvex_runtime::builtins::math::interpolation::pp
