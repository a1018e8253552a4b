// rng: reports, seeds, resets, shuffles and restores the process generator; every call with
// arguments returns the settings it replaced, so s = rng(...) ... rng(s) puts them back.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::builtins::stats::random::rng {

namespace {

namespace gen = common::rng;

constexpr std::string_view kName = "rng";

constexpr ParamDoc kOut[] = {
    {.name = "s", .description = "RNG state snapshot struct with fields Type, Seed, and State.", .kind = ParamKind::Any}};
constexpr ParamDoc kSeed[] = {{.name = "seed", .description = "Non-negative integer seed.", .kind = ParamKind::Number}};
constexpr ParamDoc kOption[] = {
    {.name = "option", .description = "Option token: 'default' or 'shuffle'.", .kind = ParamKind::Text}};
constexpr ParamDoc kState[] = {
    {.name = "state", .description = "State struct containing Type, optional Seed, and State fields.", .kind = ParamKind::Any}};
constexpr ParamDoc kGenerator = {
    .default_value = "\"twister\"",
    .name = "generator",
    .description = "Generator token (currently only 'twister'/'default'/'marvex-lcg').",
    .kind = ParamKind::Text};
constexpr ParamDoc kSeedGenerator[] = {kSeed[0], kGenerator};
constexpr ParamDoc kOptionGenerator[] = {kOption[0], kGenerator};
constexpr SignatureForm kForms[] = {
    {.form = "s = rng()", .outputs = kOut},
    {.form = "s = rng(seed)", .inputs = kSeed, .outputs = kOut},
    {.form = "s = rng(option)", .inputs = kOption, .outputs = kOut},
    {.form = "s = rng(state)", .inputs = kState, .outputs = kOut},
    {.form = "s = rng(seed, generator)", .inputs = kSeedGenerator, .outputs = kOut},
    {.form = "s = rng(option, generator)", .inputs = kOptionGenerator, .outputs = kOut},
};
// The order of these rows is fixed by the Row enumerators, which are used as indices into the
// table.
constexpr ErrorRow kRows[] = {
    {.code = "MX.RNG.SEED_NONNEGATIVE",
     .condition = "Seed value is negative.",
     .message = "rng: seed must be non-negative",
     .identifier = "Marvex:rng:SeedMustBeNonnegative"},
    {.code = "MX.RNG.GENERATOR_UNSUPPORTED",
     .condition = "Generator token is unsupported.",
     .message = "rng: generator is not supported",
     .identifier = "Marvex:rng:GeneratorUnsupported"},
    {.code = "MX.RNG.STATE_TYPE_FIELD_MISSING",
     .condition = "State struct is missing the Type field.",
     .message = "rng: state struct is missing the 'Type' field",
     .identifier = "Marvex:rng:StateTypeFieldMissing"},
    {.code = "MX.RNG.INVALID_ARGUMENT",
     .condition = "Arguments are missing, malformed, or incompatible with supported forms.",
     .message = "rng: invalid argument",
     .identifier = "Marvex:rng:InvalidArgument"},
    {.code = "MX.RNG.INTERNAL",
     .condition = "Internal snapshot conversion/allocation/apply fails.",
     .message = "rng: internal operation failed",
     .identifier = "Marvex:rng:Internal"},
};
// Each enumerator is the position of its row in kRows, so both lists have to be extended together.
enum Row { kSeedNonnegative, kGeneratorUnsupported, kTypeFieldMissing, kInvalidArgument, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "set_rng_state"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "state-control"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Not a numeric kernel; synchronises provider RNG state via set_rng_state when available.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Control builtin; fusion planner never embeds rng in generated kernels.",
};

using Checked = qv::Result<uint64_t, RuntimeError>;

// The row supplies the identifier while the text replaces the row's general message, so callers
// can name the offending value and still raise a stable identifier.
RuntimeError failure(std::string text, Row row) { return kErrors.message(std::move(text), kRows[row].identifier); }
RuntimeError invalid(std::string text) { return failure(std::move(text), kInvalidArgument); }

// Returns a copy made under the lock, so the caller can work on it after the lock is gone.
qv::Result<gen::RngState, RuntimeError> snapshot() {
    gen::RngLock lock;
    if (lock.broken()) return qv::fail(gen::rng_lock_error(kName));
    return lock.state();
}

// Replaces seed and state together under one lock, so other lock holders do not see a new seed
// beside an old state. The lock is taken afresh here; a caller already holding it must not call
// this.
qv::Status<RuntimeError> apply(gen::RngState next) {
    gen::RngLock lock;
    if (lock.broken()) return qv::fail(gen::rng_lock_error(kName));
    lock.state() = next;
    return qv::Ok{};
}

// SplitMix64's finaliser over seed + golden ratio; seed 0 (and the seed whose sum wraps to 0)
// keep the default state.
uint64_t seed_to_state(uint64_t seed) {
    // Unsigned addition wraps modulo 2^64, which is how one nonzero seed can arrive at 0.
    uint64_t z = seed + gen::kDefaultState;
    // The mixing below maps 0 to 0, so without this case the wrapped seed would start from an
    // all-zero state. Seed 0 gives the same state as the 'default' option.
    if (seed == 0 || z == 0) return gen::kDefaultState;
    // Each step can be inverted, so apart from the two special seeds, different seeds lead to
    // different states, and neighbouring seeds land far apart.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Allows a rounding error of 2^-52: 1 - 2^-53 counts as an integer, 2.5 does not. Callers round
// afterwards, so a truncating cast cannot turn such a value into 0.
bool is_integer(double x) { return std::fabs(std::round(x) - x) <= 0x1p-52; }

// A real number: the value of a Num or of a one-element Tensor.
std::optional<double> one_number(const Value& v, bool* wrong_count) {
    if (const double* x = v.get_if<double>()) return *x;
    if (const Tensor* t = v.get_if<Tensor>()) {
        // The shape is not looked at; a tensor with one element counts as that number.
        if (t->data.size() == 1) return t->data.vec()[0];
        *wrong_count = true;
    }
    return std::nullopt;
}

// Reads a seed given directly or found in a state struct; the label tells the two apart in
// messages. Integer values are taken over their whole non-negative 64-bit range, while doubles
// must be finite, non-negative, whole and at most 2^53. Logical values match neither case and are
// refused.
Checked parse_seed(const Value& v, std::string_view label) {
    const std::string l(label);
    if (const IntValue* i = v.get_if<IntValue>()) {
        if (i->to_i64() < 0) return qv::fail(failure(l + ": seed must be non-negative", kSeedNonnegative));
        return static_cast<uint64_t>(i->to_i64());
    }
    bool wrong_count = false;
    const std::optional<double> x = one_number(v, &wrong_count);
    if (!x) {
        const bool text = v.get_if<std::string>() || v.get_if<StringArray>() || v.get_if<CharArray>();
        return qv::fail(invalid(l + (text ? ": expected a numeric seed" : ": expected a scalar numeric seed")));
    }
    if (!std::isfinite(*x)) return qv::fail(invalid(l + ": seed must be finite"));
    // The sign is tested before rounding, so even -1e-20 is refused instead of becoming 0.
    if (*x < 0) return qv::fail(failure(l + ": seed must be non-negative", kSeedNonnegative));
    if (!is_integer(*x)) return qv::fail(invalid(l + ": seed must be an integer"));
    const double r = std::round(*x);
    // Above 2^53 a double can no longer hold every integer, so the seed might not be the one the
    // user wrote. 2^53 itself is still accepted.
    if (r > 0x1p53) return qv::fail(invalid(l + ": seed exceeds 53-bit integer precision"));
    return static_cast<uint64_t>(r);
}

// Reads one half of a two-element State, a whole number from 0 to 4294967295.
qv::Result<uint32_t, RuntimeError> parse_state_word(double x, std::string_view label) {
    const std::string l(label);
    if (!std::isfinite(x)) return qv::fail(invalid(l + ": must be finite"));
    if (x < 0) return qv::fail(invalid(l + ": must be non-negative"));
    if (!is_integer(x)) return qv::fail(invalid(l + ": must be an integer"));
    // The bound must be checked before the cast, since converting an out-of-range double to
    // uint32_t is undefined behaviour.
    if (std::round(x) > 4294967295.0) return qv::fail(invalid(l + ": exceeds uint32 precision"));
    return static_cast<uint32_t>(std::round(x));
}

// Reads a whole state from one double. Beyond 2^53 such a value cannot name every state, which is
// why snapshots use two words instead.
Checked parse_state_number(double x) {
    if (!std::isfinite(x)) return qv::fail(invalid("rng: State must be finite"));
    if (x < 0) return qv::fail(invalid("rng: State must be non-negative"));
    if (!is_integer(x)) return qv::fail(invalid("rng: State must be an integer vector"));
    const double r = std::round(x);
    // Values of 2^64 and above are clamped to all ones, because casting them would be undefined.
    return r >= 0x1p64 ? ~0ULL : static_cast<uint64_t>(r);
}

// Accepts an integer, a number, or a tensor of one or two elements. The two-element form is the
// one snapshot_struct writes.
Checked parse_state(const Value& v) {
    if (const IntValue* i = v.get_if<IntValue>()) {
        if (i->to_i64() < 0) return qv::fail(invalid("rng: State must be non-negative"));
        return static_cast<uint64_t>(i->to_i64());
    }
    if (const double* x = v.get_if<double>()) return parse_state_number(*x);
    const Tensor* t = v.get_if<Tensor>();
    if (!t) return qv::fail(invalid("rng: unsupported State value " + v.fmt_debug()));
    const auto d = t->data.vec();
    if (d.size() == 1) return parse_state_number(d[0]);
    if (d.size() != 2) return qv::fail(invalid("rng: State tensor must contain one or two elements"));
    const uint64_t low = QV_TRY(parse_state_word(d[0], "rng: State[1]"));
    const uint64_t high = QV_TRY(parse_state_word(d[1], "rng: State[2]"));
    // The first element is the low word: [5 1] gives 5 + 1 * 2^32 = 4294967301. Swapping the
    // halves would break the round trip with snapshot_struct.
    return low | (high << 32);
}

// The three names are synonyms. The name is checked and then dropped; it selects nothing.
qv::Status<RuntimeError> check_generator_name(const std::string& text) {
    if (text == "twister" || text == "default" || text == "marvex-lcg") return qv::Ok{};
    return qv::fail(failure("rng: generator '" + text + "' is not supported", kGeneratorUnsupported));
}

// A value that is not text is reported as an invalid argument, whereas text with an unknown name
// gets the unsupported-generator identifier.
qv::Status<RuntimeError> check_generator_value(const Value& v) {
    const std::optional<std::string> text = common::keyword_from_value(v);
    if (!text) return qv::fail(invalid("rng: generator name must be a string"));
    return check_generator_name(*text);
}

// The seed of 'shuffle': MARVEX_RNG_SHUFFLE_SEED when it is a plain unsigned decimal, else the
// clock mixed with a stack address, kept within 53 bits so that its snapshot can be restored.
uint64_t shuffle_seed() {
    if (auto env = marvex_filesystem::environment::env_var("MARVEX_RNG_SHUFFLE_SEED")) {
        std::string_view s(*env);
        // One leading plus sign is accepted, so "+12" reads as 12, while a lone "+" leaves nothing
        // and is rejected on the next line.
        if (!s.empty() && s[0] == '+') s.remove_prefix(1);
        bool ok = !s.empty();
        // The 128-bit width lets the limit be tested after each digit: at most (2^64 - 1) * 10 + 9
        // is reached, which still fits.
        unsigned __int128 value = 0;
        for (char c : s) {
            if (c < '0' || c > '9' || (value = value * 10 + static_cast<unsigned>(c - '0')) > ~0ULL) {
                ok = false;
                break;
            }
        }
        // A malformed or too large value is ignored without an error, and the clock is used.
        if (ok) return static_cast<uint64_t>(value);
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before the epoch would give a negative count, which is taken as 0.
    const unsigned __int128 n = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
    // Folds the high bits of the time onto the low ones, so that they survive the 53-bit mask.
    const uint64_t x = static_cast<uint64_t>(n) ^ static_cast<uint64_t>(n >> 32);
    // Just the address of this variable is used, as a second source that can differ between
    // threads and processes started at the same instant.
    int local = 0;
    const uint64_t address = reinterpret_cast<uintptr_t>(&local);
    const uint64_t seed = (x ^ (x << 7) ^ std::rotl(address, 21)) & ((1ULL << 53) - 1);
    // Zero is replaced because seed_to_state maps it to the default state, and a shuffle would
    // then repeat the default stream.
    return seed == 0 ? 1 : seed;
}

// All three generator names work as options and mean a full reset to the default settings. For
// 'shuffle' the chosen seed is stored beside the state, so a later snapshot can report it.
qv::Result<gen::RngState, RuntimeError> option_state(const std::string& text) {
    if (text == "default" || text == "twister" || text == "marvex-lcg") return gen::RngState{};
    if (text == "shuffle") {
        const uint64_t seed = shuffle_seed();
        return gen::RngState{.seed = seed, .state = seed_to_state(seed)};
    }
    return qv::fail(invalid("rng: unknown option '" + text + "'"));
}

qv::Result<gen::RngState, RuntimeError> reseed(const Value& v) {
    const uint64_t seed = QV_TRY(parse_seed(v, "rng: seed"));
    return gen::RngState{.seed = seed, .state = seed_to_state(seed)};
}

// Looks for the capitalised name first and then the lower-case one; other spellings are not found.
// Returns null when both are absent.
const Value* field(const StructValue& s, std::string_view upper, std::string_view lower) {
    const Value* v = s.fields.find(upper);
    return v ? v : s.fields.find(lower);
}

// Rebuilds the settings from a struct such as snapshot_struct makes. Type and State are required
// and Seed is optional. State is taken as it stands and not derived from Seed, so a restored
// generator continues in mid-stream instead of starting over. Nothing is applied here, so a bad
// field leaves the generator as it was.
qv::Result<gen::RngState, RuntimeError> restore(const StructValue& s) {
    const Value* type = field(s, "Type", "type");
    if (!type) return qv::fail(kErrors.row(kTypeFieldMissing));
    const std::optional<std::string> text = common::keyword_from_value(*type);
    if (!text) return qv::fail(invalid("rng: Type field must be a string"));
    QV_TRY(check_generator_name(*text));
    // The seed is cleared on purpose, so that a struct without one does not pick up the default
    // member value.
    gen::RngState next{.seed = std::nullopt};
    if (const Value* seed = field(s, "Seed", "seed")) next.seed = QV_TRY(parse_seed(*seed, "rng: Seed"));
    const Value* state = field(s, "State", "state");
    if (!state) return qv::fail(invalid("rng: state struct is missing the 'State' field"));
    next.state = QV_TRY(parse_state(*state));
    return next;
}

// Turns the arguments into the next settings without touching the generator. There must be at
// least one argument, since args[0] is read unchecked; rng_builtin answers the empty call before
// coming here.
qv::Result<gen::RngState, RuntimeError> command(std::span<const Value> args) {
    if (args.size() > 2) return qv::fail(invalid("rng: invalid number of arguments"));
    const std::optional<std::string> text = common::keyword_from_value(args[0]);
    if (args.size() == 2) {
        if (text) {
            // With text first, the generator name is checked before the option, so if both are bad
            // the error names the generator.
            QV_TRY(check_generator_value(args[1]));
            return option_state(*text);
        }
        // With a seed first the order is reversed and a bad seed is reported first. A state struct
        // followed by a generator also comes here and fails as a seed.
        gen::RngState next = QV_TRY(reseed(args[0]));
        QV_TRY(check_generator_value(args[1]));
        return next;
    }
    if (text) return option_state(*text);
    // A struct is recognised just in the one-argument form; whatever is neither text nor struct is
    // tried as a seed.
    if (const StructValue* s = args[0].get_if<StructValue>()) return restore(*s);
    return reseed(args[0]);
}

BuiltinResult snapshot_struct(const gen::RngState& s) {
    // A double holds 53 bits exactly, so the 64-bit state is split into two 32-bit halves, low
    // word first: 4294967301 becomes [5 1]. parse_state puts them together again.
    auto state = make_tensor({static_cast<double>(s.state & 0xFFFFFFFFULL), static_cast<double>(s.state >> 32)}, {1, 2});
    if (!state) return qv::fail(failure("rng: " + state.error(), kInternal));
    StructValue out = make_struct_value();
    out.insert("Type", Value::from_str("twister"));
    // A state restored without a seed is reported with seed 0, though its State need not be the
    // one that seed 0 gives.
    out.insert("Seed", Value(static_cast<double>(s.seed.value_or(0))));
    out.insert("State", Value(std::move(state).value()));
    return Value(std::move(out));
}

BuiltinResult rng_builtin(BuiltinArgs args) {
    // The old settings are copied before anything changes, because they are the return value even
    // when new ones are applied.
    const gen::RngState previous = QV_TRY(snapshot());
    if (args.empty()) return snapshot_struct(previous);
    // The inner step parses and checks everything before the outer one writes, so a rejected
    // argument leaves the generator unchanged.
    QV_TRY(apply(QV_TRY(command(args))));
    const gen::RngState now = QV_TRY(snapshot());
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        // Passing the state to the provider is a best effort. If it fails, the host generator
        // keeps its new state, the call still succeeds, and the failure shows up in the log just
        // when debug output is enabled.
        if (auto sent = p->set_rng_state(now.state); !sent && qv::log::enabled(qv::log::Level::debug)) {
            qv::log::write(qv::log::Level::debug, "marvex_runtime::builtins::stats::random::rng",
                           "rng: provider seed sync failed: " + sent.error().message);
        }
    }
    return snapshot_struct(previous);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Configure, query, and restore the global pseudorandom number generator state.",
    .category = "stats/random",
    .keywords = "rng,seed,twister,shuffle,state",
    .param_types = {Type::Any{}},
    .type_resolver = [](std::span<const Type>, const marvex_builtins::ResolverContext&) -> Type {
        // These are the fields that snapshot_struct inserts, and every successful call returns
        // such a struct. A field added there must be added here as well.
        return Type::Struct{std::vector<std::string>{"Seed", "State", "Type"}};
    },
    .implementation = rng_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::random::rng
