// tic: starts a stopwatch interval on the process-wide stack and returns its timer handle.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/timing/stopwatch.hpp"

namespace marvex_runtime::builtins::timing::tic {

namespace {

constexpr std::string_view kName = "tic";
constexpr ParamDoc kOutputs[] = {{.name = "timerVal", .description = "Timer handle used by toc."}};
constexpr SignatureForm kForms[] = {{.form = "timerVal = tic()", .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {.code = "MX.TIC.STATE_LOCK",
     .condition = "Internal stopwatch state cannot be acquired.",
     .message = "tic: failed to acquire stopwatch state",
     .identifier = "Marvex:tic:StateLockFailed"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "timer"},
    .name = kName,
    .notes = "Stopwatch state lives on the host. Providers are never consulted for tic/toc.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Timing builtins are executed eagerly on the host and do not participate in fusion."};

// The clock is read before the lock is taken, so a wait for it falls inside the interval.
BuiltinResult tic_builtin(BuiltinArgs args) {
    // Checked before anything is pushed, so a refused call leaves the stack as it was.
    if (!args.empty()) return qv::fail(argument_count_error(0, args.size()));
    const Clock::time_point start = Clock::now();
    {
        StopwatchState& state = stopwatch_state();
        // The vector is shared by all threads and push_back may move its storage, so the push
        // needs the lock. The block ends right after it, which keeps the handle's computation
        // outside.
        std::lock_guard guard(state.lock);
        state.starts.push_back(start);
    }
    // The handle is the distance in seconds from the reference instant to start. If nothing has
    // asked for that instant before, it is read here, after start; start is then not later than
    // it, and elapsed_seconds returns 0 instead of a negative number.
    return Value(elapsed_seconds(reference_instant(), start));
}

// The resolver promises a scalar number, which matches the double that tic_builtin returns.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Start a high-resolution stopwatch and optionally return a toc handle.",
    .category = "timing",
    .keywords = "tic,timing,profiling,benchmark",
    .type_resolver = resolve_as<Type::Num>,
    .implementation = tic_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::timing::tic
