// tf: a SISO transfer-function object from numerator and denominator coefficients, with an optional
// sample time and variable name. It validates and stores; nothing is normalised.
#include <cmath>
#include <mutex>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/control/tf_model.hpp"

namespace marvex_runtime::builtins::control::tf {

namespace {

// Builds the tf object that step.cpp and read_tf_model later read back. tf_builtin parses the
// trailing options, reads both coefficient arguments into complex lists, checks that the
// denominator has a usable entry, and stores six properties on a new object. Both lists pass
// through the complex type so that real, logical and complex inputs share one set of checks, and
// coefficients_to_tensor returns them to real storage where possible. Coefficients keep their
// order and leading zeros; the readers do the trimming.
constexpr std::string_view kName = "tf";

constexpr ParamDoc kNumerator{.name = "numerator", .description = "Numerator coefficient vector."};
constexpr ParamDoc kDenominator{.name = "denominator", .description = "Denominator coefficient vector."};
constexpr ParamDoc kOptionName{.name = "name", .description = "Option name ('Variable' or 'Ts')."};
constexpr ParamDoc kValue{.name = "value", .description = "Option value."};
constexpr ParamDoc kInputs1[] = {kNumerator, kDenominator};
constexpr ParamDoc kInputs2[] = {
    kNumerator, kDenominator,
    {.default_value = "0.0", .name = "Ts", .description = "Sample time (0 for continuous-time model)."}};
constexpr ParamDoc kInputs3[] = {kNumerator, kDenominator, kOptionName, kValue};
constexpr ParamDoc kOutputs[] = {{.name = "sys", .description = "SISO transfer-function object."}};
constexpr SignatureForm kForms[] = {
    {.form = "sys = tf(numerator, denominator)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "sys = tf(numerator, denominator, Ts)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "sys = tf(numerator, denominator, \"Variable\", variableName)", .inputs = kInputs3, .outputs = kOutputs},
    {.form = "sys = tf(numerator, denominator, name, value, ...)", .inputs = kInputs3, .outputs = kOutputs},
};
// The values index kRows and must follow its order. The first four must also match OptionRow in
// tf_model.cpp, because read_model_options reports its failures through this file's kErrors using
// those positions.
enum Row { kInvalidArgument, kInvalidOption, kInvalidSampleTime, kInvalidVariable, kInvalidCoefficients,
           kDenominatorInvalid, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.TF.INVALID_ARGUMENT", "Arguments do not match supported tf invocation forms.", "tf: invalid argument",
     "Marvex:tf:InvalidArgument"},
    {"MX.TF.INVALID_OPTION", "A name/value option token is unsupported or malformed.", "tf: invalid option",
     "Marvex:tf:InvalidOption"},
    {"MX.TF.INVALID_SAMPLE_TIME", "Sample time is not a finite non-negative scalar.",
     "tf: sample time must be a finite non-negative scalar", "Marvex:tf:InvalidSampleTime"},
    {"MX.TF.INVALID_VARIABLE", "Variable option is not a supported control variable name.",
     "tf: invalid Variable option", "Marvex:tf:InvalidVariable"},
    {"MX.TF.INVALID_COEFFICIENTS", "Numerator/denominator coefficients are not valid finite vectors.",
     "tf: invalid coefficients", "Marvex:tf:InvalidCoefficients"},
    {"MX.TF.DENOMINATOR_INVALID", "Denominator coefficient vector is empty or all zeros.",
     "tf: invalid denominator coefficients", "Marvex:tf:DenominatorInvalid"},
    {"MX.TF.INTERNAL", "Internal tensor/object construction failed.", "tf: internal error", "Marvex:tf:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "transfer-function-constructor"},
    .name = kName,
    .notes = "Object construction runs on the host. gpuArray coefficient inputs are gathered before storing the "
             "transfer-function metadata.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Transfer-function construction is metadata-only and terminates numeric fusion chains.",
};

// These names have to agree with the keys inserted in tf_builtin and with the ones the model
// readers look up; a property renamed in one place alone would be reported there as missing.
constexpr std::string_view kProperties[] = {"Numerator", "Denominator", "Variable", "Ts", "InputDelay", "OutputDelay"};

using Coefficients = std::vector<Complex>;

// Reads one argument into a non-empty list of finite values, or fails with a message that starts
// with label. Order is kept exactly as given.
qv::Result<Coefficients, RuntimeError> coefficients(const Value& arg, std::string_view label) {
    Value v = QV_TRY(gather_if_needed(arg));
    // Turning a logical array into a numeric tensor here lets it share the tensor branch below,
    // including its shape check.
    if (auto* l = v.get_if<LogicalArray>()) v = Value(Tensor::from_logical(*l));
    const std::string name(label);
    Coefficients c;
    auto vector_shape = [&](const Shape& s) -> qv::Status<RuntimeError> {
        // At most one dimension may exceed 1, so rows, columns and 1x1 inputs pass. A shape with a
        // zero extent also passes here and is caught by the empty check after the switch.
        int above = 0;
        for (uint64_t e : s) above += e > 1;
        if (above > 1) return qv::fail(kErrors.row(kInvalidCoefficients, name + " coefficients must be a vector"));
        return {};
    };
    switch (v.kind()) {
        case Value::Kind::Int: c.emplace_back(static_cast<double>(v.as<IntValue>().to_i64()), 0.0); break;
        case Value::Kind::Num: c.emplace_back(v.as<double>(), 0.0); break;
        case Value::Kind::Complex: c.push_back(v.as<Complex>()); break;
        case Value::Kind::Bool: c.emplace_back(v.as<bool>() ? 1.0 : 0.0, 0.0); break;
        case Value::Kind::Tensor:
            QV_TRY(vector_shape(v.as<Tensor>().shape));
            for (double x : v.as<Tensor>().data) c.emplace_back(x, 0.0);
            break;
        case Value::Kind::ComplexTensor:
            QV_TRY(vector_shape(v.as<ComplexTensor>().shape));
            c.assign(v.as<ComplexTensor>().data.begin(), v.as<ComplexTensor>().data.end());
            break;
        default:
            return qv::fail(
                kErrors.row(kInvalidCoefficients, name + " must be a numeric coefficient vector, got " + v.fmt_debug()));
    }
    if (c.empty()) return qv::fail(kErrors.row(kInvalidCoefficients, name + " coefficients cannot be empty"));
    // Both parts are tested, since a complex entry can have a finite real part and an infinite or
    // NaN imaginary one.
    for (const Complex& x : c)
        if (!std::isfinite(x.real()) || !std::isfinite(x.imag()))
            return qv::fail(kErrors.row(kInvalidCoefficients, name + " coefficients must be finite"));
    return c;
}

// A complex row when an imaginary part is above 1e-12, else the real parts.
qv::Result<Value, RuntimeError> coefficients_to_tensor(const Coefficients& c) {
    const uint64_t n = c.size();
    bool complex = false;
    // One entry with a significant imaginary part makes the whole list complex. Otherwise the
    // small imaginary parts are discarded, so complex input such as 2+0i is stored as real and
    // stays usable by readers that take only real coefficients.
    for (const Complex& x : c) complex = complex || std::fabs(x.imag()) > kNearZero;
    if (complex) {
        auto t = marvex_builtins::make_complex_tensor(c, {1, n});
        if (!t) return qv::fail(kErrors.row(kInternal, "failed to build complex tensor: " + t.error()));
        return Value(std::move(t).value());
    }
    std::vector<double> re;
    re.reserve(n);
    for (const Complex& x : c) re.push_back(x.real());
    // Stored as a 1-by-n row whatever the input's orientation, so a column vector argument comes
    // back as a row.
    auto t = make_tensor(std::move(re), {1, n});
    if (!t) return qv::fail(kErrors.row(kInternal, "failed to build tensor: " + t.error()));
    return Value(std::move(t).value());
}

BuiltinResult tf_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(too_few_arguments(2, args.size()));
    // Everything after the two coefficient arguments is options. They are read first, so a bad
    // option is reported even when the coefficients are bad too.
    const ModelOptions options = QV_TRY(read_model_options(std::span(args).subspan(2), kErrors, true));
    // An explicit variable wins. Otherwise the sample time decides: tf(1, [1 1], 0.1) gets "z" and
    // tf(1, [1 1]) gets "s".
    std::string variable = options.variable.value_or(options.sample_time > 0.0 ? "z" : "s");
    const Coefficients num = QV_TRY(coefficients(args[0], "numerator"));
    const Coefficients den = QV_TRY(coefficients(args[1], "denominator"));
    bool nonzero = false;
    // One entry above kNearZero is enough, wherever it stands. This guarantees that a reader
    // trimming leading near-zero entries by the same threshold still finds a non-empty
    // denominator.
    for (const Complex& x : den) nonzero = nonzero || std::hypot(x.real(), x.imag()) > kNearZero;
    if (!nonzero) return qv::fail(kErrors.row(kDenominatorInvalid, "denominator coefficients must not all be zero"));

    static std::once_flag registered;
    // The class needs registering once per process, and call_once keeps concurrent first calls
    // from doing it twice.
    std::call_once(registered, [] { register_model_class(kName, kProperties); });
    ObjectInstance o = marvex_builtins::make_object_instance(std::string(kName));
    o.properties.reserve(6);
    o.properties.insert("Numerator", QV_TRY(coefficients_to_tensor(num)));
    o.properties.insert("Denominator", QV_TRY(coefficients_to_tensor(den)));
    o.properties.insert("Variable", Value(make_char_row(variable)));
    o.properties.insert("Ts", Value(options.sample_time));
    // No argument sets the delays, but read_tf_model requires both properties to exist, so they
    // are stored as zero.
    o.properties.insert("InputDelay", Value(0.0));
    o.properties.insert("OutputDelay", Value(0.0));
    return Value(std::move(o));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create SISO transfer-function objects from numerator and denominator coefficients.",
    .category = "control",
    .keywords = "tf,transfer function,control system,filter,polynomial",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = tf_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::control::tf
