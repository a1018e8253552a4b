// toc: seconds since the most recent unconsumed tic (which it consumes), or since a timer handle.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/timing/stopwatch.hpp"

namespace marvex_runtime::builtins::timing::toc {

namespace {

constexpr std::string_view kName = "toc";
constexpr ParamDoc kInputs[] = {{.name = "timerVal", .description = "Handle returned by tic."}};
constexpr ParamDoc kOutputs[] = {{.name = "elapsed", .description = "Elapsed time in seconds."}};
constexpr SignatureForm kForms[] = {
    {.form = "elapsed = toc()", .outputs = kOutputs},
    {.form = "elapsed = toc(timerVal)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.TOC.NO_MATCHING_TIC",
     .condition = "toc() is called without a matching prior tic().",
     .message = "toc: no matching tic",
     .identifier = "Marvex:toc:NoMatchingTic"},
    {.code = "MX.TOC.INVALID_HANDLE",
     .condition = "The timer handle is missing, malformed, non-finite, negative, or points to a future instant.",
     .message = "toc: invalid timer handle",
     .identifier = "Marvex:toc:InvalidTimerHandle"},
    {.code = "MX.TOC.TOO_MANY_INPUTS",
     .condition = "More than one input argument is supplied.",
     .message = "toc: too many input arguments",
     .identifier = "Marvex:toc:TooManyInputs"},
};
// The enumerators index kRows through kErrors.row, so their order has to stay the order of the
// rows; a row inserted in the middle needs its enumerator at the same place.
enum Row { kNoMatchingTic, kInvalidHandle, kTooManyInputs };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "timer"},
    .name = kName,
    .notes = "Stopwatch state lives on the host. Providers are never consulted for toc.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Timing builtins execute eagerly on the host and do not participate in fusion."};

// Handles count seconds from the reference instant; at most about 290 years fit the clock.
constexpr double kMaxHandleSeconds = 9.0e9;

// Without arguments it pops the newest start off the shared stopwatch stack. With a handle it
// leaves that stack alone, so the same handle can be timed again and again.
BuiltinResult toc_builtin(BuiltinArgs args) {
    if (args.size() > 1) return qv::fail(kErrors.row(kTooManyInputs));
    if (args.empty()) {
        Clock::time_point start;
        {
            StopwatchState& state = stopwatch_state();
            // The guard covers the empty check, the read and the pop together, so two threads
            // cannot consume the same start. The early return releases it too.
            std::lock_guard guard(state.lock);
            if (state.starts.empty()) return qv::fail(kErrors.row(kNoMatchingTic));
            // Copied out before the pop, which destroys the element that back() refers to.
            start = state.starts.back();
            state.starts.pop_back();
        }
        // The clock is read after the lock is released, so time spent waiting for the lock counts
        // as elapsed.
        return Value(elapsed_seconds(start, Clock::now()));
    }
    const Value& handle = args[0];
    // Only integer and double values go on to the dereferenced conversion below; any other kind of
    // value is refused here.
    if (!handle.is<IntValue>() && !handle.is<double>()) return qv::fail(kErrors.row(kInvalidHandle));
    const double seconds = *handle.to_f64();
    // signbit also refuses -0.0, which a test for seconds < 0 would let through. The upper limit
    // keeps the arithmetic below in range: 9.0e9 s is 9.0e18 ns, and int64_t holds about 9.22e18.
    if (!std::isfinite(seconds) || std::signbit(seconds) || seconds > kMaxHandleSeconds)
        return qv::fail(kErrors.row(kInvalidHandle));
    // Whole seconds and fraction are converted separately, so the whole part is scaled in exact
    // integer arithmetic. 12.25 gives 12 * 1'000'000'000 + 250'000'000 = 12'250'000'000 ns. A
    // fraction that rounds up to 1e9 simply carries into the next second.
    const auto offset =
        std::chrono::nanoseconds(static_cast<int64_t>(std::floor(seconds)) * 1'000'000'000 +
                                 static_cast<int64_t>(std::round((seconds - std::floor(seconds)) * 1e9)));
    const Clock::time_point start = reference_instant() + std::chrono::duration_cast<Clock::duration>(offset);
    // Read once, so that the check for a future start and the result use the same instant.
    const Clock::time_point now = Clock::now();
    if (start > now) return qv::fail(kErrors.row(kInvalidHandle));
    return Value(elapsed_seconds(start, now));
}

// A namespace-scope object, so its constructor runs during static initialization. The specs it
// points to have static storage and stay valid for the whole run. The parameter is declared as
// Any; toc_builtin itself decides which handle types it takes.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return elapsed time since the latest tic or a specific tic handle.",
    .category = "timing",
    .keywords = "toc,timing,profiling,benchmark",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = toc_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::timing::toc
