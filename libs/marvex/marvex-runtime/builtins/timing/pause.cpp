// pause: waits for a key, sleeps for a number of seconds, or switches and reports the process-wide
// pause state; while the state is off every wait returns at once.
#include <time.h>

#include <cerrno>
#include <cmath>
#include <shared_mutex>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/interaction.hpp"

namespace marvex_runtime::builtins::timing::pause {

namespace {

constexpr std::string_view kName = "pause";

constexpr ParamDoc kDuration[] = {
    {.default_value = "0",
     .name = "duration",
     .description = "Duration scalar or command-like scalar value accepted by pause."},
};
constexpr ParamDoc kCommand[] = {
    {.name = "command", .description = "One of 'on', 'off', or 'query'.", .kind = ParamKind::Text},
};
constexpr ParamDoc kEmptyOut[] = {{.name = "out", .description = "Empty array when pausing or changing state."}};
constexpr ParamDoc kStateOut[] = {{.name = "state", .description = "Previous pause state ('on' or 'off')."}};
constexpr SignatureForm kForms[] = {
    {.form = "out = pause()", .outputs = kEmptyOut},
    {.form = "out = pause(duration)", .inputs = kDuration, .outputs = kEmptyOut},
    {.form = "state = pause(command)", .inputs = kCommand, .outputs = kStateOut},
};
// Row below indexes this table by position, so a row added, removed or moved here needs the same
// change in the enum.
constexpr ErrorRow kRows[] = {
    {.code = "MX.PAUSE.INVALID_ARG",
     .condition = "Input argument is malformed, unsupported, non-scalar where scalar is required, or a "
                  "negative/non-finite duration.",
     .message = "pause: invalid input argument",
     .identifier = "Marvex:pause:InvalidInputArgument"},
    {.code = "MX.PAUSE.TOO_MANY_INPUTS",
     .condition = "More than one input argument is supplied.",
     .message = "pause: too many input arguments",
     .identifier = "Marvex:pause:TooManyInputs"},
    {.code = "MX.PAUSE.STATE_LOCK",
     .condition = "Internal pause-state lock cannot be acquired.",
     .message = "pause: failed to acquire pause state",
     .identifier = "Marvex:pause:StateLockFailed"},
    {.code = "MX.PAUSE.GPU_GATHER_FAILED",
     .condition = "Gathering a GPU argument to host fails during argument classification.",
     .message = "pause: failed to gather gpu input",
     .identifier = "Marvex:pause:GpuGatherFailed"},
};
enum Row : size_t { kInvalid, kTooMany, kStateLock, kGatherFailed };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "timer"},
    .name = kName,
    .notes = "pause executes entirely on the host. Acceleration providers are never queried.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "pause suspends host execution and is excluded from fusion pipelines."};

// One instance serves the whole process. The mutex guards on, which read_state and swap_state
// reach only while holding it.
struct PauseState {
    std::shared_mutex mutex;
    bool on = true;
};

// The local static is built on the first call, and the language makes that safe when several
// threads arrive together. Each caller gets the same object.
PauseState& pause_state() {
    static PauseState s;
    return s;
}

enum class ArgKind : uint8_t { WaitForKey, Seconds, SetState, Query, Invalid };
// What classify makes of an argument. seconds has meaning only with Seconds, and state only with
// SetState; the other kinds leave both at their defaults.
struct PauseArg {
    ArgKind kind;
    double seconds = 0;
    bool state = true;
};

// Finite numbers are durations unless negative, and -0 becomes plain 0. Among the non-finite ones
// the sign bit decides: Inf, and NaN with a clear sign bit, wait for a key, while -Inf is invalid.
PauseArg pause_seconds_from_number(double x) {
    if (std::isfinite(x)) return x < 0 ? PauseArg{ArgKind::Invalid} : PauseArg{ArgKind::Seconds, x == 0 ? 0.0 : x};
    return std::signbit(x) ? PauseArg{ArgKind::Invalid} : PauseArg{ArgKind::WaitForKey};
}

// Case and surrounding space don't matter, so " On " switches the state on. Blank text waits for a
// key, as no argument does. Digits are not parsed: '2' is invalid, not two seconds.
PauseArg pause_arg_from_text(std::string_view text) {
    const std::string word = ascii_lower(trim_unicode_space(text));
    if (word.empty()) return {ArgKind::WaitForKey};
    if (word == "on") return {ArgKind::SetState, 0, true};
    if (word == "off") return {ArgKind::SetState, 0, false};
    if (word == "query") return {ArgKind::Query};
    return {ArgKind::Invalid};
}

PauseArg classify(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Num: return pause_seconds_from_number(v.as<double>());
        // Integers share the rules for doubles: int8(-1) becomes -1.0 and is rejected, int32(0) is
        // a zero duration.
        case Value::Kind::Int: return pause_seconds_from_number(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Bool: return pause_seconds_from_number(v.as<bool>() ? 1 : 0);
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            // Any array without elements counts as a key wait, whatever its shape, so zeros(0, 3)
            // acts like []. One element acts as a scalar and more are invalid.
            if (t.data.empty()) return {ArgKind::WaitForKey};
            return t.data.size() == 1 ? pause_seconds_from_number(t.data[0]) : PauseArg{ArgKind::Invalid};
        }
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.empty()) return {ArgKind::WaitForKey};
            return l.data.size() == 1 ? pause_seconds_from_number(l.data[0] ? 1 : 0) : PauseArg{ArgKind::Invalid};
        }
        case Value::Kind::String: return pause_arg_from_text(v.as<std::string>());
        case Value::Kind::StringArray: {
            const StringArray& s = v.as<StringArray>();
            if (s.data.empty()) return {ArgKind::WaitForKey};
            return s.data.size() == 1 ? pause_arg_from_text(s.data[0]) : PauseArg{ArgKind::Invalid};
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // Tested before row_text(0) is called, since with zero rows there is no row 0. Two or
            // more rows are invalid even when each spells a known word.
            if (c.rows == 0 || c.cols == 0) return {ArgKind::WaitForKey};
            return c.rows == 1 ? pause_arg_from_text(c.row_text(0)) : PauseArg{ArgKind::Invalid};
        }
        default: return {ArgKind::Invalid};
    }
}

Value state_text(bool on) { return Value(make_char_row(on ? "on" : "off")); }

// Whole nanoseconds, rounded; a span past what a signed 64-bit count of nanoseconds holds (about
// 292 years) waits that long. Interrupted sleeps go on with what remains.
void sleep_seconds(double x) {
    // Kept below 2^63 (about 9.223e18), because converting a double outside the int64_t range is
    // undefined.
    constexpr double kMax = 9.2e18;
    const double ns = std::min(std::round(x * 1e9), kMax);
    const auto whole = static_cast<int64_t>(ns);
    // nanosleep wants tv_nsec under one second, hence the split: 1.5 s is 1500000000 ns, which
    // gives 1 s and 500000000 ns.
    struct timespec left{static_cast<time_t>(whole / 1'000'000'000), static_cast<long>(whole % 1'000'000'000)};
    // nanosleep stores the unslept time back into left, so each retry is shorter. An error other
    // than EINTR ends the wait without a report.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The flag under the lock, for the instant of reading or swapping it.
bool read_state(PauseState& state) {
    // A shared lock lets several readers in together, and a swap waits until they are done.
    std::shared_lock lock(state.mutex);
    return state.on;
}
bool swap_state(PauseState& state, bool on) {
    state.mutex.lock();
    // Reading the old value and storing the new one under a single exclusive lock means no other
    // swap can come between, so each caller gets the state it really replaced.
    const bool old = std::exchange(state.on, on);
    state.mutex.unlock();
    return old;
}

// The argument is classified before the state is consulted, so a bad argument fails even while
// pausing is off. The state words return from the first switch and never reach the waiting part.
BuiltinResult pause_builtin(BuiltinArgs args) {
    if (args.size() > 1) return qv::fail(kErrors.row(kTooMany));
    PauseArg arg{ArgKind::WaitForKey};
    if (!args.empty()) {
        Value v = std::move(args[0]);
        // classify has no case for device values, so they are brought to the host first. A failed
        // gather keeps its own message behind a "pause: " prefix but takes the identifier from
        // this builtin's table.
        if (value_contains_gpu(v)) {
            auto gathered = gather_if_needed(v);
            if (!gathered) return qv::fail(kErrors.message("pause: " + gathered.error().message,
                                                           kRows[kGatherFailed].identifier));
            v = std::move(*gathered);
        }
        arg = classify(v);
    }
    PauseState& state = pause_state();
    switch (arg.kind) {
        case ArgKind::Invalid: return qv::fail(kErrors.row(kInvalid));
        case ArgKind::SetState: return state_text(swap_state(state, arg.state));
        case ArgKind::Query: return state_text(read_state(state));
        case ArgKind::WaitForKey:
        case ArgKind::Seconds: break;
    }
    // The lock is already released when the wait begins, so other threads can still query or
    // switch the state. Switching it off does not cut short a wait that has started.
    if (!read_state(state)) return empty_matrix_value();
    if (arg.kind == ArgKind::WaitForKey) {
        auto key = wait_for_key("");
        // The error of the interaction layer is passed on as it is, without a row from kRows.
        if (!key) return qv::fail(std::move(key).error());
    } else if (arg.seconds > 0) {
        sleep_seconds(arg.seconds);
    }
    return empty_matrix_value();
}

// [0, 0] after a wait; the state words make the result a char row.
Type pause_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    const Type empty = Type::Tensor{marvex_builtins::Dims{0, 0}};
    if (args.empty()) return empty;
    // Such a call fails at run time, so no result type is promised here.
    if (args.size() > 1) return Type::Any{};
    const Type& t = args[0];
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return empty;
        case Type::Kind::Logical:
        case Type::Kind::Tensor: {
            const auto& shape = t.kind() == Type::Kind::Tensor ? t.get_if<Type::Tensor>()->shape
                                                               : t.get_if<Type::Logical>()->shape;
            // The element count is known only if the shape and each of its extents are. Dims{1, 1}
            // gives 1 and an empty result, while Dims{1, nullopt} stays open and yields a tensor
            // of unknown shape.
            bool fixed = shape.has_value();
            uint64_t count = 1;
            if (shape) {
                for (const auto& d : *shape) {
                    fixed = fixed && d.has_value();
                    if (d) count *= *d;
                }
            }
            // A count of 0 is a key wait and 1 a duration, both of which return the 0-by-0 array.
            return fixed && count <= 1 ? empty : Type(Type::Tensor{});
        }
        case Type::Kind::String:
        // Text may be a state word, which returns text, or blank, which waits and returns the
        // empty array. The word itself isn't known from the type, so both remain possible.
        case Type::Kind::Any: return Type::Union{{Type::String{}, empty}};
        default: return Type::Any{};
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Pause execution until keypress or specified duration elapses.",
    .category = "timing",
    .keywords = "pause,sleep,wait,delay",
    .param_types = {Type::Any{}},
    .type_resolver = pause_type,
    .implementation = pause_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::timing::pause
