// timeit: the median time per call of a zero-argument callable, in seconds.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/timing/stopwatch.hpp"
#include "marvex/marvex-runtime/function_values.hpp"
#include "marvex/marvex-runtime/output_count.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::timing::timeit {

namespace {

constexpr std::string_view kName = "timeit";
constexpr ParamDoc kInputs[] = {
    {.name = "f", .description = "Zero-input function handle to benchmark."},
    {.default_value = "1",
     .name = "numOutputs",
     .description = "Requested output count for invoking the benchmarked handle."},
};
constexpr ParamDoc kOutputs[] = {{.name = "t", .description = "Median execution time per invocation in seconds."}};
// Both forms share kInputs: the first takes only its leading entry, f, and the second takes both.
constexpr SignatureForm kForms[] = {
    {.form = "t = timeit(f)", .inputs = std::span(kInputs).first(1), .outputs = kOutputs},
    {.form = "t = timeit(f, numOutputs)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.TIMEIT.TOO_MANY_INPUTS", "More than two input arguments are supplied.", "timeit: too many input arguments",
     "Marvex:timeit:TooManyInputs"},
    {"MX.TIMEIT.NUM_OUTPUTS_SCALAR", "numOutputs is not a scalar numeric/integer value.",
     "timeit: numOutputs must be a scalar numeric value", "Marvex:timeit:NumOutputsScalar"},
    {"MX.TIMEIT.NUM_OUTPUTS_FINITE", "numOutputs is NaN or infinite.", "timeit: numOutputs must be finite",
     "Marvex:timeit:NumOutputsFinite"},
    {"MX.TIMEIT.NUM_OUTPUTS_NONNEGATIVE", "numOutputs is negative.", "timeit: numOutputs must be a nonnegative integer",
     "Marvex:timeit:NumOutputsNonnegative"},
    {"MX.TIMEIT.NUM_OUTPUTS_INTEGER", "numOutputs has a non-integer numeric value.",
     "timeit: numOutputs must be an integer value", "Marvex:timeit:NumOutputsInteger"},
    {"MX.TIMEIT.EMPTY_HANDLE", "A function-handle string or payload is empty after trimming.",
     "timeit: empty function handle string", "Marvex:timeit:EmptyFunctionHandle"},
    {"MX.TIMEIT.EXPECTS_AT_HANDLE_STRING", "A string/char function handle does not begin with '@'.",
     "timeit: expected a function handle string beginning with '@'", "Marvex:timeit:ExpectedAtHandleString"},
    {"MX.TIMEIT.HANDLE_KIND", "Function handle argument is not a scalar string/char or callable handle value.",
     "timeit: function handle must be a string scalar or function handle", "Marvex:timeit:HandleKind"},
    {"MX.TIMEIT.FIRST_ARG_KIND", "First argument is not a function handle value.",
     "timeit: first argument must be a function handle", "Marvex:timeit:FirstArgKind"},
};
// Positions in kRows, so the two must keep the same order.
enum Row {
    kTooManyInputs,
    kNumOutputsScalar,
    kNumOutputsFinite,
    kNumOutputsNonnegative,
    kNumOutputsInteger,
    kEmptyHandle,
    kExpectedAt,
    kHandleKind,
    kFirstArgKind,
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "timer"},
    .name = kName,
    .notes = "Host-side helper; GPU kernels execute only if invoked by the timed function.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Timing helper; excluded from fusion planning."};

// These bound the work. Batches double until one lasts kCalibrationSeconds or reaches kMaxBatch
// calls; then up to kMaxSamples batches are timed, ending early after one that lasts
// kSampleStopSeconds.
constexpr double kCalibrationSeconds = 0.005;
constexpr double kSampleStopSeconds = 0.25;
constexpr uint64_t kMaxBatch = uint64_t{1} << 20;
constexpr size_t kMaxSamples = 7;

// Accepts an integer or double scalar. Logicals, text and arrays are refused, even an array of one
// element.
qv::Result<size_t, RuntimeError> num_outputs(const Value& v) {
    if (const auto* i = v.get_if<IntValue>()) {
        const int64_t n = i->to_i64();
        if (n < 0) return qv::fail(kErrors.row(kNumOutputsNonnegative));
        return static_cast<size_t>(n);
    }
    const auto* x = v.get_if<double>();
    if (!x) return qv::fail(kErrors.row(kNumOutputsScalar));
    // Tested before the sign, so -Inf is reported as not finite rather than as negative.
    if (!std::isfinite(*x)) return qv::fail(kErrors.row(kNumOutputsFinite));
    if (*x < 0) return qv::fail(kErrors.row(kNumOutputsNonnegative));
    const double r = std::round(*x);
    // Allows a rounding error of at most 2^-52. 1.5 rounds to 2, is off by 0.5 and fails.
    if (std::fabs(r - *x) > 0x1p-52) return qv::fail(kErrors.row(kNumOutputsInteger));
    // Converting a double of 2^64 or more to size_t is undefined, so such counts become SIZE_MAX.
    return r >= 0x1p64 ? SIZE_MAX : static_cast<size_t>(r);
}

// A handle bound to the user function of that name when one is registered, else the text "@name".
Value named_callable(const std::string& name) {
    if (auto id = lookup_user_function(name)) return Value(BoundFunctionHandle{name, id->value});
    return Value("@" + name);
}

// Brings the accepted forms of a callable to one that feval_value can run, so that the name is
// trimmed and looked up once, before any timing starts.
qv::Result<Value, RuntimeError> normalise_callable(Value f) {
    auto trimmed_name = [](const std::string& name) -> qv::Result<std::string, RuntimeError> {
        std::string_view t = trim_unicode_space(name);
        if (t.empty()) return qv::fail(kErrors.row(kEmptyHandle));
        return std::string(t);
    };
    switch (f.kind()) {
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: {
            auto text = common::value_as_text(f);
            // Text that is not a single string, such as an array of two, is refused here.
            if (!text) return qv::fail(kErrors.row(kHandleKind));
            std::string_view t = trim_unicode_space(*text);
            // Blank text fails here for lack of an '@'. "@  " passes, and then fails in
            // trimmed_name as an empty handle.
            if (t.empty() || t[0] != '@') return qv::fail(kErrors.row(kExpectedAt));
            return named_callable(QV_TRY(trimmed_name(std::string(t.substr(1)))));
        }
        case Value::Kind::FunctionHandle: return named_callable(QV_TRY(trimmed_name(f.as<FunctionHandle>().name)));
        case Value::Kind::ExternalFunctionHandle: {
            std::string name = QV_TRY(trimmed_name(f.as<ExternalFunctionHandle>().name));
            // A registered user function takes precedence over the external one of the same name.
            // Otherwise the handle stays external, with its name trimmed.
            if (lookup_user_function(name)) return named_callable(name);
            return Value(ExternalFunctionHandle{std::move(name)});
        }
        case Value::Kind::BoundFunctionHandle: {
            // Only the name is trimmed; the handle keeps the function it was bound to, with no new
            // lookup.
            BoundFunctionHandle h = f.as<BoundFunctionHandle>();
            h.name = QV_TRY(trimmed_name(h.name));
            return Value(std::move(h));
        }
        case Value::Kind::Closure: {
            Closure& c = f.as<Closure>();
            // An existing binding is kept. If the lookup finds nothing, the closure goes on
            // unbound and is not refused here.
            if (!c.bound_function) {
                if (auto id = lookup_user_function(c.function_name)) c.bound_function = id->value;
            }
            return f;
        }
        default: {
            std::string message(kRows[kFirstArgKind].message);
            message.append(", got ").append(f.fmt_debug());
            return qv::fail(kErrors.message(std::move(message), kRows[kFirstArgKind].identifier));
        }
    }
}

// Seconds for v invocations, each awaited before the next; the callable's own error on failure.
qv::Result<double, RuntimeError> time_batch(const Value& f, uint64_t v, size_t outputs) {
    // The cost of the loop and of the scope is part of the measured time. A failing call returns
    // through QV_CHECK at once, and the batch then has no time.
    const Clock::time_point start = Clock::now();
    for (uint64_t k = 0; k < v; ++k) {
        // Made anew for each call, so every invocation starts with the requested output count.
        OutputCountScope scope(outputs);
        QV_CHECK(feval_value(f, {}));
    }
    return elapsed_seconds(start, Clock::now());
}

BuiltinResult timeit_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    // Read before the callable, so timeit(42, -1) complains about numOutputs and not about the 42.
    const size_t outputs = args.size() == 2 ? QV_TRY(num_outputs(args[1])) : 1;
    const Value f = QV_TRY(normalise_callable(std::move(args[0])));
    // A warm-up whose time is dropped, so first-call costs stay out of the samples. A callable
    // that fails here has run just once.
    QV_CHECK(time_batch(f, 1, outputs));
    // v doubles until a batch is long enough to measure. If each call takes 1 ms, batches of 1, 2
    // and 4 stay under 5 ms and the one of 8 ends the search. kMaxBatch is a power of two, so v
    // can reach it but not pass it.
    uint64_t v = 1;
    while (QV_TRY(time_batch(f, v, outputs)) < kCalibrationSeconds && v < kMaxBatch) v *= 2;
    std::vector<double> samples;
    while (samples.size() < kMaxSamples) {
        const double seconds = QV_TRY(time_batch(f, v, outputs));
        samples.push_back(seconds / static_cast<double>(v));
        // Tested after the sample is stored, so there is at least one. For a call of 260 ms, v
        // stays 1 and this first sample is also the last.
        if (seconds >= kSampleStopSeconds) break;
    }
    std::sort(samples.begin(), samples.end());
    const size_t mid = samples.size() / 2;
    // An early stop can leave an even number of samples, and then the two middle ones are
    // averaged. Even here means at least two, so mid - 1 is in range.
    return Value(samples.size() % 2 == 1 ? samples[mid] : (samples[mid - 1] + samples[mid]) * 0.5);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Measure runtime of zero-argument function handles using repeated execution.",
    .category = "timing",
    .keywords = "timeit,benchmark,timing,performance,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = timeit_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::timing::timeit
