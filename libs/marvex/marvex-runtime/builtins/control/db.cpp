// db: magnitudes in decibels: 20 log10|y| (voltage), 10 log10|y| (power), or 10 log10(|y|^2 / R)
// against a reference resistance R with implicit expansion.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/broadcast_runs.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::control::db {

namespace {

constexpr std::string_view kName = "db";

constexpr ParamDoc kY{.name = "y", .description = "Input signal magnitude or power quantity."};
constexpr ParamDoc kMode{.default_value = "\"voltage\"",
                         .name = "modeOrR",
                         .description = "Mode string ('voltage' or 'power') or resistance reference."};
constexpr ParamDoc kInputs1[] = {kY};
constexpr ParamDoc kInputs2[] = {kY, kMode};
constexpr ParamDoc kOutputs[] = {{.name = "yDb", .description = "Decibel-converted output."}};
constexpr SignatureForm kForms[] = {
    {.form = "yDb = db(y)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "yDb = db(y, \"voltage\")", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "yDb = db(y, \"power\")", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "yDb = db(y, R)", .inputs = kInputs2, .outputs = kOutputs},
};
// The values index kRows, so both lists must keep the same order: kInvalidMode is 1 and stands for
// the second row, MX.DB.INVALID_MODE.
enum Row { kInvalidArgument, kInvalidMode, kInvalidInput, kInvalidResistance, kSizeMismatch, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.DB.INVALID_ARGUMENT", "Inputs do not match supported db invocation forms.", "db: invalid argument",
     "Marvex:db:InvalidArgument"},
    {"MX.DB.INVALID_MODE", "Mode string is not recognized or is not a scalar text value.", "db: invalid mode",
     "Marvex:db:InvalidMode"},
    {"MX.DB.INVALID_INPUT", "Input signal cannot be interpreted as numeric magnitude data.", "db: invalid input",
     "Marvex:db:InvalidInput"},
    {"MX.DB.INVALID_RESISTANCE", "Resistance reference is non-numeric, complex, non-finite, or non-positive.",
     "db: invalid resistance", "Marvex:db:InvalidResistance"},
    {"MX.DB.SIZE_MISMATCH", "Signal and resistance inputs are not broadcast compatible.",
     "db: array sizes are not compatible for broadcasting", "Marvex:db:SizeMismatch"},
    {"MX.DB.INTERNAL", "Internal tensor conversion or allocation failed.", "db: internal error", "Marvex:db:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "decibel-conversion"},
    .name = kName,
    .notes = "Host-side decibel conversion; gpuArray inputs are gathered before applying mode parsing, complex "
             "magnitudes, and optional resistance broadcasting.",
    .marks = {0, 0, 0, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 0,
    .name = kName,
    .notes = "db is a compound element-wise conversion with string mode parsing and optional resistance input; it "
             "terminates fusion and executes on the host.",
};

template <class T>
using Step = qv::Result<T, RuntimeError>;
using Complex = std::complex<double>;

// Voltage and Power use a fixed factor on log10 of the magnitude; Resistance means that the second
// argument is data to be broadcast against the signal.
enum class Mode { Voltage, Power, Resistance };

// The mode of a text second argument; Resistance for any other kind.
Step<Mode> parse_db_mode(const Value& v) {
    std::string text;
    if (const auto* s = v.get_if<std::string>()) {
        text = *s;
    } else if (const auto* a = v.get_if<StringArray>()) {
        // A string array counts as a mode name only with exactly one element; an empty one is
        // refused as well.
        if (a->data.size() != 1) return qv::fail(kErrors.row(kInvalidMode, "mode must be a scalar string"));
        text = a->data[0];
    } else if (const auto* c = v.get_if<CharArray>()) {
        // Exactly one row is needed, since row 0 alone is read as the name.
        if (c->rows != 1) return qv::fail(kErrors.row(kInvalidMode, "mode must be a character row vector"));
        text = c->row_text(0);
    } else {
        // Not an error at this point: whether the value can serve as a resistance is decided later
        // by parse_db_resistance.
        return Mode::Resistance;
    }
    // Matching ignores case, so "Power" works, while the error below quotes the text as the caller
    // wrote it.
    const std::string lower = ascii_lower(text);
    if (lower == "voltage") return Mode::Voltage;
    if (lower == "power") return Mode::Power;
    return qv::fail(kErrors.row(kInvalidMode, "unknown mode '" + text + "', expected 'voltage' or 'power'"));
}

// |y| as a real tensor of y's shape.
Step<Tensor> magnitudes(Value y) {
    // Text is refused up front, so the conversion below does not get to decide what a string would
    // mean as a number.
    if (y.is<std::string>() || y.is<StringArray>() || y.is<CharArray>())
        return qv::fail(kErrors.row(kInvalidInput, "expected numeric input"));
    // hypot gives 5 for 3+4i and, unlike the root of a sum of squares, does not overflow midway
    // for parts near 1e200.
    if (const auto* c = y.get_if<Complex>()) return *make_tensor({std::hypot(c->real(), c->imag())}, {1, 1});
    if (const auto* c = y.get_if<ComplexTensor>()) {
        std::vector<double> m;
        m.reserve(c->data.size());
        for (const Complex& x : c->data) m.push_back(std::hypot(x.real(), x.imag()));
        auto t = make_tensor(std::move(m), c->shape);
        if (!t) return qv::fail(kErrors.row(kInternal, "failed to build magnitude tensor: " + t.error()));
        return std::move(t).value();
    }
    auto t = common::tensor::value_into_tensor(kName, std::move(y));
    if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
    // Takes the storage out of the tensor and changes it in place; the shape is still in t and is
    // moved into the rebuilt tensor below.
    std::vector<double> m = std::move(t->data).take();
    for (double& x : m) x = std::fabs(x);
    auto out = make_tensor(std::move(m), std::move(t->shape));
    if (!out) return qv::fail(kErrors.row(kInternal, "failed to build magnitude tensor: " + out.error()));
    return std::move(out).value();
}

// Accepts real values that are finite and above zero, because each one becomes a divisor inside a
// logarithm. Complex input is turned away before the conversion, so it gets its own message.
Step<Tensor> parse_db_resistance(Value r) {
    if (r.is<Complex>() || r.is<ComplexTensor>()) return qv::fail(kErrors.row(kInvalidResistance, "resistance must be real"));
    auto t = common::tensor::value_into_tensor(kName, std::move(r));
    if (!t) return qv::fail(kErrors.row(kInvalidResistance, t.error()));
    // NaN and infinity fail isfinite. An empty tensor has nothing to test and passes, which leaves
    // its shape to the broadcast step.
    for (double x : t->data)
        if (!(std::isfinite(x) && x > 0.0))
            return qv::fail(kErrors.row(kInvalidResistance, "resistance values must be finite and positive"));
    return std::move(t).value();
}

// A single element comes back as a plain number whatever its shape, so a 1-by-1 input gives a
// scalar and not a tensor.
BuiltinResult result_value(std::vector<double> data, Shape shape) {
    if (data.size() == 1) return Value(data[0]);
    auto t = make_tensor(std::move(data), std::move(shape));
    if (!t) return qv::fail(kErrors.row(kInternal, "failed to build output tensor: " + t.error()));
    return Value(std::move(t).value());
}

// Gathers the inputs, settles the mode, takes magnitudes and then applies one of the two formulas.
// The order decides which error wins: with both a bad mode and a text signal, the mode is
// reported.
BuiltinResult db_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2)
        return qv::fail(kErrors.row(kInvalidArgument, "expected db(y), db(y, 'voltage'), db(y, 'power'), or db(y, R)"));
    Value y = QV_TRY(gather_if_needed(args[0]));
    std::optional<Value> second;
    if (args.size() == 2) second = QV_TRY(gather_if_needed(args[1]));
    const Mode mode = second ? QV_TRY(parse_db_mode(*second)) : Mode::Voltage;
    Tensor m = QV_TRY(magnitudes(std::move(y)));
    if (mode != Mode::Resistance) {
        // A magnitude of 10 gives 20 dB as a voltage and 10 dB as a power. A magnitude of 0 gives
        // minus infinity, not an error.
        const double k = mode == Mode::Voltage ? 20.0 : 10.0;
        std::vector<double> out = std::move(m.data).take();
        for (double& x : out) x = std::log10(x) * k;
        return result_value(std::move(out), std::move(m.shape));
    }
    // second is certain to hold a value here, because without it the mode is Voltage. It is moved
    // from and not used again.
    const Tensor r = QV_TRY(parse_db_resistance(std::move(*second)));
    // Lines up the two shapes: a 3-by-1 signal with a 1-by-2 resistance gives a 3-by-2 result, so
    // total is 6.
    auto plan = common::broadcast_shapes(m.shape, r.shape);
    if (!plan) return qv::fail(kErrors.row(kSizeMismatch, plan.error()));
    // An empty result keeps the broadcast shape and skips the element loop.
    if (plan->total == 0) {
        auto t = make_tensor({}, plan->output_shape);
        if (!t) return qv::fail(kErrors.row(kInternal, "failed to build empty output tensor: " + t.error()));
        return Value(std::move(t).value());
    }
    std::vector<double> out(plan->total);
    // The signal must come first and the resistance second, to match the lambda's x and ohms. With
    // x = 10 and 50 ohms, 100 / 50 = 2, and 10 log10(2) is about 3.01 dB.
    common::broadcast_runs(*plan, m.data.data(), r.data.data(), out.data(),
                           [](double x, double ohms) { return std::log10(x * x / ohms) * 10.0; });
    return result_value(std::move(out), plan->output_shape);
}

// True for a string type and for a cell type whose element type is known to be string. A cell with
// no element type does not count.
bool is_text_type(const Type& t) {
    if (t.get_if<Type::String>()) return true;
    const auto* cell = t.get_if<Type::Cell>();
    return cell && cell->element && **cell->element == Type(Type::String{});
}

// Mirrors the run-time split: with y alone or a text mode the result type follows y, while a
// second argument of another type brings both into an element-wise result. Other argument counts
// resolve to Any.
Type db_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() == 1 || (args.size() == 2 && is_text_type(args[1]))) return Type::matrix_result(args.first(1));
    if (args.size() == 2) return Type::elementwise_binary_result(args);
    return Type::Any{};
}

// Two parameters are declared although the second may be left out; db_builtin itself checks how
// many arrived.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert numeric values to decibels.",
    .category = "control",
    .keywords = "db,decibel,voltage,power,resistance,complex",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = db_result_type,
    .implementation = db_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::control::db
