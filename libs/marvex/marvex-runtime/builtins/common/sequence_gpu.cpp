/*
 * Decides whether a generated sequence should be built on the device, and gives the reason. Cheap
 * facts are tested first, then the two environment variables and the provider, and last the length
 * against a threshold. Text that is not valid UTF-8 counts as unset, and a minimum that does not
 * parse falls back to the default instead of raising an error.
 */
#include "marvex/marvex-runtime/builtins/common/sequence_gpu.hpp"

#include <cmath>
#include <cstdlib>

#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::common {

namespace {

constexpr uint64_t kDefaultMinimum = 4096;
constexpr int64_t kThresholdFloor = 1024;

bool valid_utf8(std::string_view s) {
    for (size_t i = 0, len = 0; i < s.size(); i += len) {
        // A genuine U+FFFD in the text takes three bytes, so only a replacement of length 1 marks
        // a bad byte.
        if (marvex_builtins::decode_utf8_at(s, i, len) == 0xFFFD && len == 1) return false;
    }
    return true;
}

// Trimmed text of a variable holding valid Unicode; absent otherwise.
std::optional<std::string_view> usable(const std::optional<std::string>& raw) {
    if (!raw || !valid_utf8(*raw)) return std::nullopt;
    // The result is a view, not a copy, so use it while raw is alive.
    return marvex_builtins::trim_unicode_space(*raw);
}

bool disabled(const std::optional<std::string>& raw) {
    const auto text = usable(raw);
    if (!text) return false;
    const std::string word = marvex_builtins::ascii_lower(*text);
    // Other words, such as "on", leave the device enabled.
    return word == "1" || word == "true" || word == "yes";
}

// An optional "+" and one or more ASCII digits, without overflow.
std::optional<uint64_t> unsigned_decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying that v * 10 + d still fits. With v = 1844674407370955161 the
        // digit 5 gives exactly 2^64 - 1 and passes, while 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Unset, unreadable and unparsable minimums all end as the default. A meshgrid minimum of 3000
// becomes 1500; a minimum of 100 is raised to 1024.
int64_t threshold(const std::optional<std::string>& raw, SequenceKind kind) {
    std::optional<uint64_t> minimum;
    if (const auto text = usable(raw)) minimum = unsigned_decimal(*text);
    const double scaled =
        static_cast<double>(minimum.value_or(kDefaultMinimum)) * (kind == SequenceKind::Meshgrid ? 0.5 : 1.0);
    const double r = std::round(scaled);
    // The literal rounds to 2^63 as a double, and casting that or more to int64_t is undefined,
    // hence >= and the saturation.
    const int64_t x = r >= 9223372036854775807.0 ? INT64_MAX : static_cast<int64_t>(r);
    return x >= kThresholdFloor + 1 ? x : kThresholdFloor;
}

std::optional<std::string> env_text(const char* name) {
    return marvex_filesystem::environment::env_var(name);
}

}  // namespace

std::string_view sequence_gpu_reason_name(SequenceGpuReason reason) {
    switch (reason) {
        case SequenceGpuReason::ExplicitGpuInput: return "ExplicitGpuInput";
        case SequenceGpuReason::DisabledByEnv: return "DisabledByEnv";
        case SequenceGpuReason::ProviderUnavailable: return "ProviderUnavailable";
        case SequenceGpuReason::ZeroLength: return "ZeroLength";
        case SequenceGpuReason::BelowThreshold: return "BelowThreshold";
        case SequenceGpuReason::ThresholdHint: return "ThresholdHint";
    }
    // Reached only by a value outside the enumerators.
    return "ZeroLength";
}

SequenceEnv read_sequence_env() {
    return {env_text("MARVEX_SEQUENCE_GPU_DISABLE"), env_text("MARVEX_SEQUENCE_GPU_MIN")};
}

SequenceGpuDecision sequence_gpu_decision(uint64_t len, SequenceKind kind, bool prefer_device, const SequenceEnv& env) {
    // A device input wins even for length 0 and with the device disabled.
    if (prefer_device) return {true, SequenceGpuReason::ExplicitGpuInput};
    if (len == 0) return {false, SequenceGpuReason::ZeroLength};
    if (disabled(env.disable)) return {false, SequenceGpuReason::DisabledByEnv};
    if (!marvex_builtins::current_accel_provider()) return {false, SequenceGpuReason::ProviderUnavailable};
    const int64_t t = threshold(env.min, kind);
    // The threshold is at least 1024, so the cast to unsigned keeps its value.
    if (len >= static_cast<uint64_t>(t)) return {true, SequenceGpuReason::ThresholdHint};
    return {false, SequenceGpuReason::BelowThreshold};
}

SequenceGpuDecision sequence_gpu_decision(uint64_t len, SequenceKind kind, bool prefer_device) {
    // These two checks repeat those of the other overload so that the environment is not read when
    // they already settle the answer.
    if (prefer_device) return {true, SequenceGpuReason::ExplicitGpuInput};
    if (len == 0) return {false, SequenceGpuReason::ZeroLength};
    return sequence_gpu_decision(len, kind, false, read_sequence_env());
}

}  // namespace marvex_runtime::builtins::common
