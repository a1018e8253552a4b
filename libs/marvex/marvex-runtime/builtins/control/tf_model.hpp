// What the control builtins share: the model classes, the reading of tf objects by impulse and
// nyquist, the companion-matrix root finder, response columns and outputs, and the statement-form
// plot.
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::control {

using Complex = std::complex<double>;

// Coefficients, delays and denominators of magnitude at or below this count as zero.
inline constexpr double kNearZero = 1e-12;
// The most samples a discrete response simulates.
inline constexpr uint64_t kSampleLimit = 1000000;
// "discrete response would require more than 1000000 samples".
std::string sample_limit_message();

// "expected at least N args, got M": no builtin name, no identifier.
RuntimeError too_few_arguments(size_t least, size_t got);

// The options after the model data of tf and ss: none, a lone sample time, or name/value pairs
// ("Ts", "SampleTime", and for tf "Variable"). The builtin's error rows are, in this order,
// invalid argument, invalid option, invalid sample time and (tf) invalid variable.
struct ModelOptions {
    double sample_time = 0.0;
    std::optional<std::string> variable;  // given by a Variable pair
};
qv::Result<ModelOptions, RuntimeError> read_model_options(std::span<const Value> trailing, const BuiltinErrors& errors,
                                                          bool variable_allowed);

// Enters the class into the class registry: no parent, no methods, each property public and
// without a default.
void register_model_class(std::string_view name, std::span<const std::string_view> properties);

// The property of that exact name, or nullptr.
const Value* model_property(const ObjectInstance& o, std::string_view name);

// Drops the leading entries whose magnitude is not above 1e-12 (a NaN one too).
void trim_leading_coefficients(std::vector<double>& c);
void trim_leading_coefficients(std::vector<Complex>& c);

// A tf model as impulse and nyquist read it: both coefficient lists trimmed, the denominator not
// empty, the sample time and both delays finite and non-negative, the delays zero.
struct TfModel {
    std::vector<Complex> numerator;
    std::vector<Complex> denominator;
    double sample_time = 0.0;
};
// The row a reading failure belongs to, and its detail text.
enum class ModelFaultKind { InvalidModel, UnsupportedModel };
struct ModelFault {
    ModelFaultKind kind;
    std::string detail;
};
// Which coefficient kinds a builtin takes: real and logical values (a complex one is an
// unsupported model), or real and complex values (a logical array is refused).
enum class CoefficientKinds { RealOrLogical, RealOrComplex };
qv::Result<TfModel, ModelFault> read_tf_model(const Value& v, CoefficientKinds kinds);

// The roots of a polynomial (highest power first; trimmed again here): none for fewer than two
// coefficients, -p1/p0 for two, else the eigenvalues of the complex companion matrix. A
// companion matrix that the eigenvalue routine refuses (a non-finite entry) gives no roots.
std::vector<Complex> polynomial_roots(std::vector<Complex> p);

// An N-by-1 real tensor of the values.
Built<Value> response_column(std::vector<double> values);
// The result of a response for a stated count other than 0: the first column alone when none was
// stated, else the columns as an output list of that count.
Built<Value> response_outputs(OutputCount count, std::vector<Value> columns);

// A plotting failure that counts as done: the lower-cased message names an unavailable engine, a
// non-main thread or a failed interactive plot (and, with `event_loop`, an event loop that cannot
// be recreated).
bool is_nonfatal_plot_error(const RuntimeError& e, bool event_loop = true);

// One axes text of a statement-form plot: the builtin and its string argument.
struct AxesText {
    std::string_view builtin;
    std::string_view text;
};
// Calls the plot builtin by name with the arguments. A non-fatal failure ends the drawing as done;
// another is returned. After a successful plot, each axes builtin is called with its text and its
// result dropped.
qv::Status<RuntimeError> draw_response(std::string_view plot_builtin, std::vector<Value> args,
                                       std::span<const AxesText> texts, bool event_loop = true);

}  // namespace marvex_runtime::builtins::control
