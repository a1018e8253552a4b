// What the signal builtins share: convolution shapes and operand orientations, the direct
// convolution loops, the window argument reader and driver, and the fallback log line.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::signal {

using Complex = std::complex<double>;

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

// --- Convolution shapes and orientations.

// The byte values travel to the provider's conv1d and conv2d.
enum class ConvShape : uint8_t { Full = 0, Same = 1, Valid = 2 };
enum class VectorOrientation : uint8_t { Row = 0, Column = 1, Scalar = 2, Other = 3, Empty = 4 };

// "full", "same" or "valid" after trimming and ASCII lower-casing; absent for any other text.
std::optional<ConvShape> conv_shape_from_text(std::string_view text);
// By the element count and the first two extents.
VectorOrientation classify(uint64_t count, uint64_t rows, uint64_t cols);
// The element count and orientation of a device array's shape.
std::pair<uint64_t, VectorOrientation> shape_orientation(std::span<const uint64_t> shape);
VectorOrientation type_orientation(const Type& t);
// [n, 1] or [1, n], n left open when undetermined.
Type vector_result_type(bool determined, uint64_t n, bool column);
// Whether a result stays complex: some imaginary part above 1e-12 in magnitude (NaN included).
bool keeps_imaginary(std::span<const Complex> values);

// --- Operands: the elements of a numeric value, real unless it was complex.

struct SignalData {
    std::vector<double> real;
    std::vector<Complex> values;
    bool complex = false;

    uint64_t size() const { return complex ? values.size() : real.size(); }
    // The complex elements (real ones widened).
    std::vector<Complex> widened() const;
};

// --- Direct convolutions in the documented order: every product a[i] * b[j] is added into
// element i + j with i outermost. Real operands use real arithmetic (the same real parts).

// The full result cropped to `shape`.
SignalData convolve(const SignalData& a, const SignalData& b, ConvShape shape);

struct Matrix {
    SignalData data;  // column-major
    uint64_t rows = 0, cols = 0;
};
// X with kernel K: element (t + k, l + i) collects X(t, l) * K(k, i) for l, t, i, k in that order.
Matrix convolve2d(const Matrix& x, const Matrix& k, ConvShape shape);
// The m-by-n matrix u[i] * v[j].
Matrix outer_product(const SignalData& u, const SignalData& v);

// --- Windows (hann, hamming, blackman).

enum class WindowArgKind : uint8_t { InvalidLength, InvalidOption, UnknownOption, Internal };
struct WindowArgs {
    uint64_t n = 0;
    bool periodic = false;
    bool single = false;
};
struct WindowArgError {
    WindowArgKind kind;
    std::string detail;  // the option text for UnknownOption, the builder's message for Internal
};
qv::Result<WindowArgs, WindowArgError> parse_window_args(const Value& length, std::span<const Value> options,
                                                         bool precision_words);
Type window_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

struct WindowSpec {
    const BuiltinErrors& errors;
    bool precision_words;
    // The provider's window hook, and whether the device result's precision is recorded.
    marvex_builtins::DeviceResult (*device)(marvex_builtins::AccelProvider& p, uint64_t n, bool periodic);
    bool record_precision;
    // The sample at x = 2 pi j / (L - 1), in the builtin's evaluation order.
    double (*sample)(double x);
};
BuiltinResult window_builtin(const WindowSpec& spec, BuiltinArgs args);

// --- Waveforms (square, sawtooth): the samples at times t for the shape parameter, which is read
// with its default and accepted in [0, max_parameter].

struct WaveSpec {
    const BuiltinErrors& errors;
    double default_parameter;
    double max_parameter;
    std::vector<double> (*wave)(std::span<const double> t, double parameter);
};
BuiltinResult wave_builtin(const WaveSpec& spec, BuiltinArgs args);

// --- Logging of device fallbacks (level 0 trace, 1 debug).
void log_fallback(int level, std::string_view target, const std::string& message);

}  // namespace marvex_runtime::builtins::math::signal
