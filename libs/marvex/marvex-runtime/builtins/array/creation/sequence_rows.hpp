// What colon, linspace and logspace share: the endpoint and point-count readers of linspace and
// logspace, the row buffer behind the size guard, the evenly spaced fill and the device hand-off.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::creation {

// One parsed endpoint; `im` present only for complex arguments.
struct EndpointScalar {
    double re = 0.0;
    std::optional<double> im;
    bool on_device = false;

    double imag() const { return im.value_or(0.0); }
};

// Endpoints of linspace and logspace; messages begin with `errors`' builtin name.
qv::Result<EndpointScalar, RuntimeError> parse_scalar(const BuiltinErrors& errors, const Value& v);
// The single element of a real tensor's data, else "{name}: expected scalar input".
qv::Result<EndpointScalar, RuntimeError> scalar_from_tensor_data(const BuiltinErrors& errors,
                                                                 std::span<const double> data);

// The count messages of a builtin, in the rule order of count_from_scalar.
struct CountMessages {
    std::string_view not_finite;
    std::string_view not_integer;
    std::string_view negative;
    std::string_view too_large;
    std::string_view not_scalar;
    std::string_view other_kind;  // followed by the value's debug text
};

// A double point count: finite, within 2^-52 of an integer, not negative, at most 2^64.
qv::Result<uint64_t, RuntimeError> count_from_scalar(const BuiltinErrors& errors, const CountMessages& m, double x);
// The optional third argument of linspace and logspace (`fallback` when absent).
qv::Result<uint64_t, RuntimeError> point_count(const BuiltinErrors& errors, const CountMessages& m, const Value* v,
                                               uint64_t fallback);

// The 1-by-n row k * step + start (one product and one sum, each element from its index), after
// the size guard ("{name}: array of size [1, n] is too large for memory").
qv::Result<std::vector<double>, RuntimeError> linear_row(const BuiltinErrors& errors, uint64_t n, double start,
                                                         double step);

// Real evenly spaced points of linspace: none, [stop], or linear_row with the last set to stop.
qv::Result<std::vector<double>, RuntimeError> linspace_real(const BuiltinErrors& errors, double start, double stop,
                                                            uint64_t n);
// The complex twin (each part evenly spaced, last point stop); logspace also pins the first.
qv::Result<std::vector<std::complex<double>>, RuntimeError> linspace_complex(const BuiltinErrors& errors,
                                                                             const EndpointScalar& start,
                                                                             const EndpointScalar& stop, uint64_t n,
                                                                             bool pin_first);

// The host row handed to the current provider's upload with shape [1, n]; nothing without a
// provider or when the upload fails.
std::optional<Value> upload_row(std::span<const double> data);
// The 1-by-n Tensor of `data` (a 1-by-1 tensor for one element).
qv::Result<Value, RuntimeError> row_tensor(const BuiltinErrors& errors, std::vector<double> data);

}  // namespace marvex_runtime::builtins::array::creation
