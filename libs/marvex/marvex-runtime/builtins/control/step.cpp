// step: the unit-step response of a SISO tf model. Continuous models integrate their controllable
// canonical realisation by classical Runge-Kutta on sub-steps of at most 0.01; discrete models run
// their difference equation. With no outputs requested the response is plotted.
#include <cmath>
#include <variant>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/control/tf_model.hpp"

namespace marvex_runtime::builtins::control::step {

namespace {

// Turns a tf object and an optional time argument into response samples, which are returned as
// columns or drawn. step_builtin gathers the arguments, read_model checks and trims the
// coefficients, and read_time turns the second argument into a TimeSpec. The sample time then
// picks the path: above zero runs simulate_discrete, zero runs simulate_continuous. Both take the
// model by value, divide it by its leading denominator coefficient where they need a recurrence or
// a state, and fill a Response whose y and t have equal length. The model has to be read before
// the time, because vector alignment is checked against its sample time.
constexpr std::string_view kName = "step";

constexpr ParamDoc kSys{.name = "sys", .description = "SISO tf model."};
constexpr ParamDoc kTime{.name = "time", .description = "Final time scalar or explicit time vector."};
constexpr ParamDoc kY{.name = "y", .description = "Step response samples (column vector)."};
constexpr ParamDoc kT{.name = "t", .description = "Time samples (column vector)."};
constexpr ParamDoc kInputs1[] = {kSys};
constexpr ParamDoc kInputs2[] = {kSys, kTime};
constexpr ParamDoc kOutputs1[] = {kY};
constexpr ParamDoc kOutputs2[] = {kY, kT};
constexpr SignatureForm kForms[] = {
    {.form = "y = step(sys)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "y = step(sys, tFinal)", .inputs = kInputs2, .outputs = kOutputs1},
    {.form = "y = step(sys, t)", .inputs = kInputs2, .outputs = kOutputs1},
    {.form = "[y,t] = step(sys)", .inputs = kInputs1, .outputs = kOutputs2},
    {.form = "[y,t] = step(sys, tFinal)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "[y,t] = step(sys, t)", .inputs = kInputs2, .outputs = kOutputs2},
};
// Each enumerator is the index of its entry in kRows, so the two lists must keep the same order;
// inserting a row in one alone would attach the wrong code and message to later failures.
enum Row { kInvalidArgument, kInvalidModel, kInvalidTime, kUnsupportedModel, kDiscreteLimit, kPlotFailed, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.STEP.INVALID_ARGUMENT", "Inputs do not match supported step invocation forms.", "step: invalid argument",
     "Marvex:step:InvalidArgument"},
    {"MX.STEP.INVALID_MODEL", "Input system is not a supported tf object with valid required properties.",
     "step: invalid model", "Marvex:step:InvalidModel"},
    {"MX.STEP.INVALID_TIME", "Time argument is invalid for the model class or sampling mode.",
     "step: invalid time input", "Marvex:step:InvalidTime"},
    {"MX.STEP.UNSUPPORTED_MODEL", "Model is well-formed but unsupported by the current step implementation.",
     "step: unsupported model", "Marvex:step:UnsupportedModel"},
    {"MX.STEP.DISCRETE_LIMIT", "Discrete simulation would exceed platform or configured sample limits.",
     "step: discrete simulation limit exceeded", "Marvex:step:DiscreteLimit"},
    {"MX.STEP.PLOT_FAILED",
     "Statement-form plotting failed for reasons other than known nonfatal setup conditions.",
     "step: plotting failed", "Marvex:step:PlotFailed"},
    {"MX.STEP.INTERNAL", "Internal response assembly failed.", "step: internal error", "Marvex:step:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "control-step-response"},
    .name = kName,
    .notes = "Step-response simulation runs on the host from transfer-function metadata.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "step simulates a dynamic system and terminates numeric fusion chains.",
};

template <class T>
using Step = qv::Result<T, RuntimeError>;

struct ResponseModel {
    // Coefficients run from the highest power down. After read_model the list has no near-zero
    // leading entries and may be empty, which stands for a zero numerator.
    std::vector<double> numerator;
    // After read_model this holds at least one entry and its first entry exceeds kNearZero in
    // magnitude, which is what makes dividing by den[0] possible.
    std::vector<double> denominator;
    // Zero marks a continuous model; a positive value is the spacing of the discrete samples.
    double sample_time = 0.0;
};
// The tag for a call without a time argument. Being the first alternative, it leaves the choice of
// grid to the simulation function.
struct Auto {};
using TimeSpec = std::variant<Auto, double, std::vector<double>>;  // default grid, final time, samples
struct Response {
    std::vector<double> y;
    std::vector<double> t;
};

constexpr double kMaxIndex = 18446744073709551616.0;  // 2^64

// Copies one coefficient property out of the object as real numbers, turning a scalar into a
// one-entry list. Trimming and the comparison of degrees are left to read_model, which needs both
// lists.
Step<std::vector<double>> read_tf_coefficients(const ObjectInstance& o, std::string_view name) {
    const Value* v = model_property(o, name);
    if (!v) return qv::fail(kErrors.row(kInvalidModel, "tf object is missing " + std::string(name)));
    switch (v->kind()) {
        case Value::Kind::Int: return std::vector<double>{static_cast<double>(v->as<IntValue>().to_i64())};
        case Value::Kind::Num: return std::vector<double>{v->as<double>()};
        case Value::Kind::Tensor: return v->as<Tensor>().data.vec();
        case Value::Kind::ComplexTensor: {
            std::vector<double> c;
            c.reserve(v->as<ComplexTensor>().data.size());
            for (const Complex& x : v->as<ComplexTensor>().data) {
                // An imaginary part no larger than kNearZero is treated as rounding residue and
                // dropped; a larger one makes the model unsupported rather than malformed.
                if (std::fabs(x.imag()) > kNearZero)
                    return qv::fail(kErrors.row(kUnsupportedModel,
                                                "complex tf " + std::string(name) + " coefficients are not supported yet"));
                c.push_back(x.real());
            }
            return c;
        }
        default:
            return qv::fail(kErrors.row(
                kInvalidModel, "tf " + std::string(name) + " coefficients must be numeric, got " + v->fmt_debug()));
    }
}

Step<ResponseModel> read_model(const Value& v) {
    const auto* o = v.get_if<ObjectInstance>();
    if (!o) return qv::fail(kErrors.row(kInvalidModel, "expected a tf object"));
    if (o->class_name != "tf") return qv::fail(kErrors.row(kInvalidModel, "expected a tf object, got " + o->class_name));
    ResponseModel m;
    m.numerator = QV_TRY(read_tf_coefficients(*o, "Numerator"));
    m.denominator = QV_TRY(read_tf_coefficients(*o, "Denominator"));
    const Value* ts = model_property(*o, "Ts");
    if (!ts) return qv::fail(kErrors.row(kInvalidModel, "tf object is missing Ts"));
    if (const auto* i = ts->get_if<IntValue>()) {
        m.sample_time = static_cast<double>(i->to_i64());
    } else if (const auto* d = ts->get_if<double>()) {
        m.sample_time = *d;
    } else {
        return qv::fail(kErrors.row(kInvalidModel, "tf Ts property must be a scalar, got " + ts->fmt_debug()));
    }
    if (!std::isfinite(m.sample_time) || m.sample_time < 0.0)
        return qv::fail(kErrors.row(kInvalidModel, "tf sample time must be finite and non-negative"));
    // Trimming has to come before the degree check: a numerator [0 0 1] over [1 1] would otherwise
    // count as degree 2 over degree 1 and be refused, though it is really a constant over a
    // first-order polynomial.
    trim_leading_coefficients(m.numerator);
    trim_leading_coefficients(m.denominator);
    if (m.denominator.empty()) return qv::fail(kErrors.row(kInvalidModel, "denominator coefficients cannot be empty"));
    // An empty numerator counts as degree 0, which also keeps size() - 1 from wrapping around. The
    // denominator was found non-empty just above, so its subtraction cannot wrap either.
    const size_t num_degree = m.numerator.empty() ? 0 : m.numerator.size() - 1;
    // Later code relies on this: padded_numerator subtracts the numerator's length from the
    // denominator's, and a longer numerator would wrap that unsigned difference.
    if (num_degree > m.denominator.size() - 1)
        return qv::fail(kErrors.row(kUnsupportedModel, "improper transfer functions are not supported yet"));
    return m;
}

RuntimeError final_time_error() { return kErrors.row(kInvalidTime, "final time must be a positive finite scalar"); }

Step<TimeSpec> final_time(double t) {
    if (!(std::isfinite(t) && t > 0.0)) return qv::fail(final_time_error());
    return TimeSpec(t);
}

// A scalar, or a tensor with one element, is a final time and must be positive. Longer tensors are
// explicit sample times, which may start at zero and may repeat.
Step<TimeSpec> read_time(const Value& v, double ts) {
    if (const auto* d = v.get_if<double>()) return final_time(*d);
    if (const auto* i = v.get_if<IntValue>()) {
        if (i->to_i64() >= 1) return TimeSpec(static_cast<double>(i->to_i64()));
        return qv::fail(final_time_error());
    }
    const auto* t = v.get_if<Tensor>();
    if (!t)
        return qv::fail(kErrors.row(kInvalidTime,
                                    "time input must be a scalar final time or numeric vector, got " + v.fmt_debug()));
    // Counts the dimensions longer than one, so 1x5 and 5x1 both pass with a count of 1 while 2x3
    // gives 2 and is refused.
    int above = 0;
    for (uint64_t e : t->shape) above += e > 1;
    if (above > 1) return qv::fail(kErrors.row(kInvalidTime, "time input must be a vector"));
    if (t->data.size() == 1) return final_time(t->data[0]);
    if (t->data.empty()) return qv::fail(kErrors.row(kInvalidTime, "time vector must not be empty"));
    const double* x = t->data.data();
    for (size_t k = 0; k < t->data.size(); ++k) {
        if (!(x[k] == 0.0 || (std::isfinite(x[k]) && x[k] > 0.0)))
            return qv::fail(kErrors.row(kInvalidTime, "time vector values must be finite and non-negative"));
        // simulate_continuous only integrates forward from the previous sample, so a time that
        // steps back could not be served. Equal neighbours are allowed.
        if (k > 0 && x[k] < x[k - 1]) return qv::fail(kErrors.row(kInvalidTime, "time vector must be nondecreasing"));
    }
    if (ts > 0.0) {
        // The slack absorbs rounding in user-built vectors. With ts = 0.1 a time of 0.3 lands on
        // index 3 and differs from 3 * 0.1 by about 6e-17, so it passes; 0.25 rounds to index 3,
        // is off by 0.05 and fails.
        const double tolerance = std::max(ts, 1.0) * 1e-8;
        for (size_t k = 0; k < t->data.size(); ++k)
            if (!(std::fabs(x[k] - std::round(x[k] / ts) * ts) <= tolerance))
                return qv::fail(
                    kErrors.row(kInvalidTime, "discrete-time sample vector must align with the model sample time"));
    }
    return TimeSpec(t->data.vec());
}

// Both lists divided by the first denominator coefficient.
void normalise_model(std::vector<double>& num, std::vector<double>& den) {
    // The divisor is copied first because the second loop overwrites den[0] with 1; reading it
    // from the list there would leave the remaining entries undivided.
    const double a0 = den[0];
    for (double& b : num) b /= a0;
    for (double& a : den) a /= a0;
}

// The numerator with zeros prepended to the denominator's length.
std::vector<double> padded_numerator(const std::vector<double>& num, size_t length) {
    // Aligns equal powers at equal indices: [3] against a denominator of length 3 becomes [0, 0,
    // 3]. The numerator must not be longer than length.
    std::vector<double> b(length - num.size(), 0.0);
    b.insert(b.end(), num.begin(), num.end());
    return b;
}

std::vector<double> uniform_grid(double step, uint64_t count) {
    std::vector<double> t;
    t.reserve(count);
    // Each time is a product rather than a running sum, so rounding errors do not build up along
    // the grid.
    for (uint64_t k = 0; k < count; ++k) t.push_back(static_cast<double>(k) * step);
    return t;
}

// Rounds to the nearest sample because the quotient may fall just short: 0.3 / 0.1 evaluates to
// 2.9999999999999996, which truncation would turn into 2 instead of 3. The range checks come
// before the cast, since converting an out-of-range double to an integer is undefined.
Step<uint64_t> discrete_sample_index(double t, double ts) {
    const double i = std::round(t / ts);
    if (!std::isfinite(i) || i > kMaxIndex)
        return qv::fail(kErrors.row(kDiscreteLimit, "discrete sample index exceeds platform limits"));
    if (i >= static_cast<double>(kSampleLimit)) return qv::fail(kErrors.row(kDiscreteLimit, sample_limit_message()));
    return static_cast<uint64_t>(i);
}

// Settles the time list first, maps each time to a sample index, runs the difference equation from
// index 0 to the largest one, and finally picks out the requested samples.
Step<Response> simulate_discrete(ResponseModel m, TimeSpec time) {
    const double ts = m.sample_time;
    Response r;
    if (std::holds_alternative<Auto>(time)) {
        r.t = uniform_grid(ts, 101);
    } else if (const double* tf = std::get_if<double>(&time)) {
        const double g = std::floor(*tf / ts);
        if (!std::isfinite(g) || g > kMaxIndex)
            return qv::fail(kErrors.row(kDiscreteLimit, "discrete sample count exceeds platform limits"));
        // Checked before the grid is allocated. The + 1 below counts the sample at time zero, so a
        // final time of 1 with ts = 0.25 gives g = 4 and five samples.
        if (g >= static_cast<double>(kSampleLimit)) return qv::fail(kErrors.row(kDiscreteLimit, sample_limit_message()));
        r.t = uniform_grid(ts, static_cast<uint64_t>(g) + 1);
    } else {
        r.t = std::move(std::get<std::vector<double>>(time));
        if (r.t.size() > kSampleLimit) return qv::fail(kErrors.row(kDiscreteLimit, sample_limit_message()));
    }
    std::vector<uint64_t> index;
    index.reserve(r.t.size());
    uint64_t last = 0;
    // Stays true while the indices are exactly 0, 1, 2 and so on, in which case the simulated
    // sequence is already the answer and can be moved out instead of copied.
    bool identity = true;
    for (double t : r.t) {
        const uint64_t i = QV_TRY(discrete_sample_index(t, ts));
        identity = identity && i == index.size();
        last = std::max(last, i);
        index.push_back(i);
    }
    // The recurrence needs every earlier output, so all samples up to the last index are computed
    // even when few are asked for: times {0.5, 1.0} with ts = 0.25 give indices {2, 4} and n = 5.
    // The limit on each index also bounds n.
    const size_t n = last + 1;
    normalise_model(m.numerator, m.denominator);
    const std::vector<double>& a = m.denominator;
    const std::vector<double> b = padded_numerator(m.numerator, a.size());
    const size_t order = a.size() - 1;
    std::vector<double> y;
    y.reserve(n);
    double gain = 0.0;
    for (size_t j = 0; j < n; ++j) {
        const size_t terms = std::min(j, order);
        // The input is 1 from sample 0 on, so the numerator's part of the sum is just the running
        // total of b, complete once j reaches the order. For 0.5 / (z - 0.5), b = [0, 0.5] and a =
        // [1, -0.5], giving y = 0, 0.5, 0.75 and onwards towards 1.
        if (j <= order) gain += b[j];
        double v = gain;
        const double* past = y.data() + j;
        // Limiting l to min(j, order) keeps the look-back inside y; outputs before sample 0 count
        // as zero.
        for (size_t l = 1; l <= terms; ++l) v -= a[l] * past[-static_cast<std::ptrdiff_t>(l)];
        y.push_back(v);
    }
    if (identity) {
        r.y = std::move(y);
    } else {
        r.y.reserve(index.size());
        for (uint64_t i : index) r.y.push_back(y[i]);
    }
    return r;
}

// dx for a unit input: the chain x[i]' = x[i+1], closed by the normalised denominator.
void step_derivative(const double* x, const double* a, size_t m, double* dx) {
    // With a = [1, 3, 2] and m = 2 this yields dx[0] = x[1] and dx[1] = 1 - 2 x[0] - 3 x[1]. The
    // coefficients are read backwards because x[0] pairs with the constant term. m must be at
    // least 1, and dx must not be the same array as x.
    for (size_t i = 0; i + 1 < m; ++i) dx[i] = x[i + 1];
    double last = 1.0;
    for (size_t i = 0; i < m; ++i) last -= a[m - i] * x[i];
    dx[m - 1] = last;
}

// Picks a horizon of five time constants of the slowest decaying pole, held between 1 and 100. A
// denominator [1 3 2] has poles at -1 and -2, so sigma = 1 and the horizon is 5; [1 0.1] gives 50.
// Poles on or right of the imaginary axis are ignored, and with no decaying pole the result is 10.
double default_final_time(std::vector<double> num, std::vector<double> den) {
    normalise_model(num, den);
    std::vector<Complex> p(den.begin(), den.end());
    double sigma = INFINITY;
    bool found = false;
    for (const Complex& root : polynomial_roots(std::move(p))) {
        if (root.real() < -kNearZero) {
            sigma = found ? std::min(sigma, -root.real()) : -root.real();
            found = true;
        }
    }
    if (found && std::isfinite(sigma) && sigma > kNearZero) return std::min(std::max(5.0 / sigma, 1.0), 100.0);
    return 10.0;
}

Response simulate_continuous(ResponseModel m, TimeSpec time) {
    Response r;
    if (auto* samples = std::get_if<std::vector<double>>(&time)) {
        r.t = std::move(*samples);
    } else {
        const double tf = std::holds_alternative<Auto>(time) ? default_final_time(m.numerator, m.denominator)
                                                             : std::get<double>(time);
        // 101 points make 100 equal intervals, with the first sample at time zero.
        r.t = uniform_grid(tf / 100.0, 101);
    }
    r.y.reserve(r.t.size());
    // A constant denominator leaves no state to integrate, and step_derivative cannot run with
    // zero states. The ratio is formed here because the model has not been normalised yet.
    if (m.denominator.size() == 1) {
        const double gain = m.numerator.empty() ? 0.0 : m.numerator[0] / m.denominator[0];
        for (size_t k = 0; k < r.t.size(); ++k) r.y.push_back(gain);
        return r;
    }
    normalise_model(m.numerator, m.denominator);
    const std::vector<double>& a = m.denominator;
    const size_t order = a.size() - 1;
    const std::vector<double> b = padded_numerator(m.numerator, a.size());
    // The part of the input that reaches the output directly, nonzero only when numerator and
    // denominator have equal degree.
    const double d = b[0];
    std::vector<double> c(order), x(order, 0.0), k1(order), k2(order), k3(order), k4(order), tmp(order);
    // Takes out what d already accounts for. For (2s + 3) / (s + 1), d = 2 and c[0] = 3 - 1 * 2 =
    // 1, so the response starts at 2 and, as x settles at 1, approaches 3.
    for (size_t j = 0; j < order; ++j) c[j] = b[order - j] - a[order - j] * b[0];
    double now = 0.0;
    for (double tau : r.t) {
        // The state carries over from one sample to the next, so only the gap is integrated. A
        // repeated time, or a first sample at zero, skips this and reports the current state.
        if (tau > now) {
            const double span = tau - now;
            // A gap of 0.025 gives ceil(2.5) = 3 sub-steps of about 0.0083, which end on the
            // sample. The count is capped at 10000, so beyond a gap of 100 the sub-steps grow: a
            // gap of 500 uses 0.05.
            const double steps = std::min(std::max(std::ceil(span / 0.01), 1.0), 10000.0);
            const double h = span / steps, half = h / 2.0;
            for (double s = 0; s < steps; ++s) {
                // The four slopes are taken at the start, twice at the midpoint and at the end of
                // the sub-step. Trial states go into tmp because x must keep its starting value
                // until all four are known.
                step_derivative(x.data(), a.data(), order, k1.data());
                for (size_t i = 0; i < order; ++i) tmp[i] = x[i] + half * k1[i];
                step_derivative(tmp.data(), a.data(), order, k2.data());
                for (size_t i = 0; i < order; ++i) tmp[i] = x[i] + half * k2[i];
                step_derivative(tmp.data(), a.data(), order, k3.data());
                for (size_t i = 0; i < order; ++i) tmp[i] = x[i] + h * k3[i];
                step_derivative(tmp.data(), a.data(), order, k4.data());
                for (size_t i = 0; i < order; ++i)
                    x[i] = x[i] + ((((2.0 * k2[i] + k1[i]) + 2.0 * k3[i]) + k4[i]) * h) / 6.0;
            }
            now = tau;
        }
        // Negative zero is the exact neutral element of floating-point addition; starting from
        // +0.0 would turn a sum of negative zeros into a positive one.
        double out = -0.0;
        for (size_t j = 0; j < order; ++j) out += c[j] * x[j];
        r.y.push_back(out + d);
    }
    return r;
}

// Reports a failure to build the tensor under step's own internal-error row.
Step<Value> column(std::vector<double> values) {
    auto v = response_column(std::move(values));
    if (!v) return qv::fail(kErrors.row(kInternal, "failed to build response tensor: " + v.error()));
    return std::move(v).value();
}

constexpr AxesText kLabels[] = {{"title", "Step Response"}, {"xlabel", "Time"}, {"ylabel", "Amplitude"}};

BuiltinResult step_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(too_few_arguments(1, 0));
    if (args.size() > 2)
        return qv::fail(kErrors.row(kInvalidArgument, "expected step(sys), step(sys, tFinal), or step(sys, t)"));
    const Value model_value = QV_TRY(gather_if_needed(args[0]));
    std::optional<Value> time_value;
    if (args.size() == 2) time_value = QV_TRY(gather_if_needed(args[1]));
    ResponseModel model = QV_TRY(read_model(model_value));
    // Without a second argument the horizon is left to the simulation, which derives it from the
    // model.
    const TimeSpec time = time_value ? QV_TRY(read_time(*time_value, model.sample_time)) : TimeSpec(Auto{});
    Response r = model.sample_time > 0.0 ? QV_TRY(simulate_discrete(std::move(model), time))
                                         : simulate_continuous(std::move(model), time);
    const OutputCount count = requested_output_count();
    // An explicit request for zero outputs is the statement form. It differs from an absent count,
    // which falls through and returns y alone.
    if (count == 0u) {
        // Time goes first here because it is the horizontal axis of the plot call, whereas the
        // returned outputs below start with y.
        Value t = QV_TRY(column(std::move(r.t)));
        Value y = QV_TRY(column(std::move(r.y)));
        auto drawn = draw_response("plot", {std::move(t), std::move(y)}, kLabels);
        if (!drawn) return qv::fail(kErrors.row(kPlotFailed, drawn.error().message));
        return Value(OutputList{});
    }
    std::vector<Value> columns;
    columns.push_back(QV_TRY(column(std::move(r.y))));
    if (count) columns.push_back(QV_TRY(column(std::move(r.t))));
    auto out = response_outputs(count, std::move(columns));
    if (!out) return qv::fail(kErrors.row(kInternal, out.error()));
    return std::move(out).value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute or plot step responses of SISO transfer-function models.",
    .category = "control",
    .keywords = "step,response,control system,transfer function,tf",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = step_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::control::step
