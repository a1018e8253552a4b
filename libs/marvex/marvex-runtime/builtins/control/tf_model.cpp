// The control family's shared helpers (see tf_model.hpp).
#include "marvex/marvex-runtime/builtins/control/tf_model.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::control {

namespace {

// Holds the parts shared by the builtins that work on tf objects: option parsing, model reading,
// root finding, building outputs and plotting. read_tf_model looks up each property, converts it
// through coefficients or real_scalar, and returns a trimmed model or a ModelFault; that fault has
// a kind and a text but no builtin's error code. read_model_options instead reports through the
// caller's own error table. The trimming functions set the rule that a coefficient list starts
// with a significant entry, on which polynomial_roots depends. No state is kept between calls.
double magnitude(Complex c) { return std::hypot(c.real(), c.imag()); }

ModelFault invalid(std::string detail) { return {ModelFaultKind::InvalidModel, std::move(detail)}; }
ModelFault unsupported(std::string detail) { return {ModelFaultKind::UnsupportedModel, std::move(detail)}; }

bool more_than_one_extent_above_one(const Shape& s) {
    int above = 0;
    for (uint64_t e : s) above += e > 1;
    return above > 1;
}

// Converts a property to complex entries even for real-only callers, so both modes yield the same
// type. In real-only mode complex values are refused as unsupported by their type, whatever their
// imaginary parts.
qv::Result<std::vector<Complex>, ModelFault> coefficients(std::string_view name, const Value& v,
                                                          CoefficientKinds kinds) {
    const bool complex_ok = kinds == CoefficientKinds::RealOrComplex;
    std::vector<Complex> c;
    auto vector_shape = [&](const Shape& s) -> qv::Status<ModelFault> {
        if (more_than_one_extent_above_one(s)) return qv::fail(invalid(std::string(name) + " coefficients must be a vector"));
        return {};
    };
    switch (v.kind()) {
        case Value::Kind::Int: c.emplace_back(static_cast<double>(v.as<IntValue>().to_i64()), 0.0); break;
        case Value::Kind::Num: c.emplace_back(v.as<double>(), 0.0); break;
        case Value::Kind::Bool: c.emplace_back(v.as<bool>() ? 1.0 : 0.0, 0.0); break;
        case Value::Kind::Complex:
            if (!complex_ok) return qv::fail(unsupported("complex-coefficient tf models are not supported yet"));
            c.push_back(v.as<Complex>());
            break;
        case Value::Kind::ComplexTensor: {
            if (!complex_ok) return qv::fail(unsupported("complex-coefficient tf models are not supported yet"));
            const auto& t = v.as<ComplexTensor>();
            QV_TRY(vector_shape(t.shape));
            c.assign(t.data.begin(), t.data.end());
            break;
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<Tensor>();
            QV_TRY(vector_shape(t.shape));
            c.reserve(t.data.size());
            for (double x : t.data) c.emplace_back(x, 0.0);
            break;
        }
        // Logical arrays are turned into ones and zeros in real-only mode. In the other mode the
        // case falls through to the type error, whose text depends on the same flag.
        case Value::Kind::LogicalArray:
            if (!complex_ok) {
                const auto& l = v.as<LogicalArray>();
                QV_TRY(vector_shape(l.shape));
                c.reserve(l.data.size());
                for (uint8_t b : l.data) c.emplace_back(b ? 1.0 : 0.0, 0.0);
                break;
            }
            [[fallthrough]];
        default:
            return qv::fail(invalid(std::string(name) +
                                    (complex_ok ? " must be a numeric coefficient vector, got "
                                                : " must be a real numeric coefficient vector, got ") +
                                    v.fmt_debug()));
    }
    // Testing finiteness here matters to the later trimming, where a NaN would fail the comparison
    // with kNearZero and be dropped as if it were zero.
    for (const Complex& x : c)
        if (!std::isfinite(x.real()) || !std::isfinite(x.imag()))
            return qv::fail(invalid(std::string(name) + " coefficients must be finite"));
    return c;
}

// Accepts a one-element tensor as a scalar. It checks only the type; read_tf_model tests the range
// afterwards.
qv::Result<double, ModelFault> real_scalar(std::string_view name, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data[0];
            break;
        default: break;
    }
    return qv::fail(invalid(std::string(name) + " must be a real scalar, got " + v.fmt_debug()));
}

// The returned pointer refers into the object, so it must not outlive it.
qv::Result<const Value*, ModelFault> lookup(const ObjectInstance& o, std::string_view name) {
    if (const Value* v = model_property(o, name)) return v;
    return qv::fail(invalid("tf object is missing " + std::string(name) + " property"));
}

// Textbook complex division; a real divisor divides each part.
Complex divide(Complex x, Complex c) {
    if (c.imag() == 0.0) return {x.real() / c.real(), x.imag() / c.real()};
    const double d = c.real() * c.real() + c.imag() * c.imag();
    return {(x.real() * c.real() + x.imag() * c.imag()) / d, (x.imag() * c.real() - x.real() * c.imag()) / d};
}

// Positions in the caller's error table. A builtin that passes its errors to read_model_options
// must have its first four rows in this order, or failures would carry the wrong code.
enum OptionRow { kInvalidArgument, kInvalidOption, kInvalidSampleTime, kInvalidVariable };

// Takes an integer or a double; other kinds, a one-element tensor among them, are refused. Zero is
// valid and means continuous time.
qv::Result<double, RuntimeError> sample_time(const Value& v, const BuiltinErrors& errors) {
    double t = 0.0;
    if (const auto* i = v.get_if<IntValue>()) {
        t = static_cast<double>(i->to_i64());
    } else if (const auto* d = v.get_if<double>()) {
        t = *d;
    } else {
        return qv::fail(errors.row(kInvalidSampleTime, "expected non-negative scalar, got " + v.fmt_debug()));
    }
    if (!std::isfinite(t) || t < 0.0) return qv::fail(errors.row(kInvalidSampleTime));
    return t;
}

RuntimeError not_text(const BuiltinErrors& errors, std::string_view label, const Value& v) {
    return errors.row(kInvalidArgument,
                      std::string(label) + " must be a string scalar or character vector, got " + v.fmt_debug());
}

}  // namespace

// Handles three shapes of trailing arguments: none gives the defaults, exactly one is a bare
// sample time, and an even number is read as name and value pairs. Three or another odd count is
// an error.
qv::Result<ModelOptions, RuntimeError> read_model_options(std::span<const Value> trailing, const BuiltinErrors& errors,
                                                          bool variable_allowed) {
    ModelOptions o;
    if (trailing.empty()) return o;
    if (trailing.size() == 1) {
        o.sample_time = QV_TRY(sample_time(trailing[0], errors));
        return o;
    }
    if (trailing.size() % 2 != 0)
        return qv::fail(errors.row(kInvalidArgument, "optional arguments must be name-value pairs or a scalar sample time"));
    constexpr std::string_view kVariables[] = {"s", "p", "z", "q", "z^-1", "q^-1"};
    // The even count checked above makes trailing[i + 1] valid on each pass. When a name is
    // repeated, the later value replaces the earlier one.
    for (size_t i = 0; i < trailing.size(); i += 2) {
        auto name = common::value_as_text(trailing[i]);
        if (!name) return qv::fail(not_text(errors, "option name", trailing[i]));
        // Names match regardless of case and surrounding space, so " Ts " and "SampleTime" both
        // work. The value of Variable is trimmed but stays case-sensitive: "Z" is refused.
        const std::string key = ascii_lower(trim_unicode_space(*name));
        // When the caller does not allow it, the name drops to the last branch and is reported as
        // an unsupported option.
        if (variable_allowed && key == "variable") {
            auto text = common::value_as_text(trailing[i + 1]);
            if (!text) return qv::fail(not_text(errors, "Variable", trailing[i + 1]));
            const std::string_view v = trim_unicode_space(*text);
            if (std::find(std::begin(kVariables), std::end(kVariables), v) == std::end(kVariables))
                return qv::fail(errors.row(kInvalidVariable, "must be one of 's', 'p', 'z', 'q', 'z^-1', or 'q^-1'"));
            // v is only a view into text, which ends with this block, so the result needs its own
            // copy.
            o.variable = std::string(v);
        } else if (key == "ts" || key == "sampletime") {
            o.sample_time = QV_TRY(sample_time(trailing[i + 1], errors));
        } else {
            return qv::fail(errors.row(kInvalidOption, "unsupported option '" + *name + "'"));
        }
    }
    return o;
}

std::string sample_limit_message() {
    return "discrete response would require more than " + std::to_string(kSampleLimit) + " samples";
}

RuntimeError too_few_arguments(size_t least, size_t got) {
    return new_runtime_error("expected at least " + std::to_string(least) + " args, got " + std::to_string(got));
}

void register_model_class(std::string_view name, std::span<const std::string_view> properties) {
    marvex_builtins::ClassDef def{.name = std::string(name)};
    for (std::string_view p : properties)
        def.properties.emplace(std::string(p), marvex_builtins::PropertyDef{.name = std::string(p)});
    marvex_builtins::register_class(std::move(def));
}

// Returns null when the property is absent; callers test for that and report it in their own way.
const Value* model_property(const ObjectInstance& o, std::string_view name) { return o.properties.find(name); }

// Removes near-zero entries from the front only, since those inflate the degree while later zeros
// are real coefficients: [0, 0, 3, 0] becomes [3, 0]. A list with no significant entry ends up
// empty, and callers have to allow for that.
void trim_leading_coefficients(std::vector<double>& c) {
    size_t first = 0;
    while (first < c.size() && !(std::fabs(c[first]) > kNearZero)) ++first;
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(first));
}

void trim_leading_coefficients(std::vector<Complex>& c) {
    size_t first = 0;
    while (first < c.size() && !(magnitude(c[first]) > kNearZero)) ++first;
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(first));
}

// On success the denominator is non-empty and starts with a significant entry, while the numerator
// may be empty, meaning zero. Degrees are not compared here, so a caller that needs a proper model
// has to check that itself.
qv::Result<TfModel, ModelFault> read_tf_model(const Value& v, CoefficientKinds kinds) {
    const auto* o = v.get_if<ObjectInstance>();
    if (!o) return qv::fail(invalid("expected a dynamic system model, got " + v.fmt_debug()));
    if (o->class_name != "tf")
        return qv::fail(unsupported("unsupported model class '" + o->class_name +
                                    "'; only SISO tf objects are currently supported"));
    TfModel m;
    m.numerator = QV_TRY(coefficients("Numerator", *QV_TRY(lookup(*o, "Numerator")), kinds));
    m.denominator = QV_TRY(coefficients("Denominator", *QV_TRY(lookup(*o, "Denominator")), kinds));
    constexpr std::string_view kScalars[] = {"Ts", "InputDelay", "OutputDelay"};
    double scalars[3];
    for (int i = 0; i < 3; ++i) scalars[i] = QV_TRY(real_scalar(kScalars[i], *QV_TRY(lookup(*o, kScalars[i]))));
    // Runs as a second loop, so a missing or non-scalar property is reported before an
    // out-of-range value. The delays are compared with kNearZero only after they are known to be
    // finite.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(scalars[i]) || scalars[i] < 0.0)
            return qv::fail(invalid(std::string(kScalars[i]) + " must be a finite non-negative scalar, got " +
                                    marvex_builtins::f64_plain_shortest(scalars[i])));
    if (std::fabs(scalars[1]) > kNearZero || std::fabs(scalars[2]) > kNearZero)
        return qv::fail(unsupported("transfer functions with input or output delays are not supported yet"));
    trim_leading_coefficients(m.numerator);
    trim_leading_coefficients(m.denominator);
    if (m.denominator.empty()) return qv::fail(invalid("denominator coefficients cannot be empty"));
    m.sample_time = scalars[0];
    return m;
}

// Takes coefficients from the highest power down and returns the roots as eigenvalues of the
// companion matrix. Trimming first keeps the divisor p[0] away from zero and sets the true degree.
std::vector<Complex> polynomial_roots(std::vector<Complex> p) {
    trim_leading_coefficients(p);
    const size_t n = p.size();
    // A constant has no roots, and neither does a list that trimming left empty.
    if (n <= 1) return {};
    if (n == 2) return {-divide(p[1], p[0])};
    const uint64_t m = n - 1;
    std::vector<Complex> companion(m * m, Complex(0.0, 0.0));
    // The matrix is stored by columns, so index k * m is row 0 of column k, and the ones in the
    // next loop fall just below the diagonal. For [1, 3, 2] the storage is [-3, 1, -2, 0], whose
    // eigenvalues are -1 and -2. This layout is already upper Hessenberg, as the solver's name
    // asks.
    for (uint64_t k = 0; k < m; ++k) companion[k * m] = -divide(p[k + 1], p[0]);
    for (uint64_t i = 1; i < m; ++i) companion[i + (i - 1) * m] = Complex(1.0, 0.0);
    auto eig = common::dense_linalg::hessenberg_eigenvalues(companion, m);
    // A failed solve gives the same empty result as a constant; default_final_time in step.cpp
    // then uses its fixed horizon.
    if (!eig) return {};
    return std::move(eig).value();
}

Built<Value> response_column(std::vector<double> values) {
    const uint64_t n = values.size();
    auto t = make_tensor(std::move(values), {n, 1});
    if (!t) return qv::fail(std::move(t).error());
    return Value(std::move(t).value());
}

// Without a requested count the caller gets the first column alone, so the main result must come
// first and columns must not be empty.
Built<Value> response_outputs(OutputCount count, std::vector<Value> columns) {
    if (!count) return std::move(columns.front());
    return common::make_output_list(*count, std::move(columns));
}

// Recognises by message text the plotting failures that should not fail the whole call. The
// message is lowered before searching, so the phrases must be written in lower case to match.
bool is_nonfatal_plot_error(const RuntimeError& e, bool event_loop) {
    const std::string text = ascii_lower(e.message);
    for (std::string_view phrase : {"plotting is unavailable", "non-main thread", "interactive plotting failed"})
        if (text.find(phrase) != std::string::npos) return true;
    // This phrase is excused only when the caller passes event_loop; otherwise it remains an
    // error.
    return event_loop && text.find("eventloop can't be recreated") != std::string::npos;
}

// Plots first and then applies each label by calling the builtin it names. An excused plot failure
// returns success before any label call, as there is no plot to label.
qv::Status<RuntimeError> draw_response(std::string_view plot_builtin, std::vector<Value> args,
                                       std::span<const AxesText> texts, bool event_loop) {
    auto plotted = call_builtin(plot_builtin, args);
    if (!plotted) {
        if (is_nonfatal_plot_error(plotted.error(), event_loop)) return {};
        return qv::fail(std::move(plotted).error());
    }
    for (const AxesText& t : texts) {
        // arg must be a named value, since the span below only points at it. The results of the
        // label calls are discarded, so a label that fails does not undo a drawn plot.
        const Value arg = Value::from_str(t.text);
        (void)call_builtin(t.builtin, std::span<const Value>(&arg, 1));
    }
    return {};
}

}  // namespace marvex_runtime::builtins::control
