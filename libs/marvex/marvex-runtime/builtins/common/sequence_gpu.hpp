// Where generated sequences live: the residency rule that colon, linspace, logspace and meshgrid
// ask before building a numeric result. `sequence_gpu_enabled` is the same rule under its other name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marvex_runtime::builtins::common {

enum class SequenceGpuReason : uint8_t {
    ExplicitGpuInput,
    DisabledByEnv,
    ProviderUnavailable,
    ZeroLength,
    BelowThreshold,
    ThresholdHint,
};

// The variant's name ("ThresholdHint"), as trace lines print it.
std::string_view sequence_gpu_reason_name(SequenceGpuReason reason);

struct SequenceGpuDecision {
    bool prefer_gpu = false;
    SequenceGpuReason reason = SequenceGpuReason::ZeroLength;
};

enum class SequenceKind : uint8_t { Linspace = 0, Logspace = 1, Colon = 2, Meshgrid = 3 };

// The raw bytes of MARVEX_SEQUENCE_GPU_DISABLE and MARVEX_SEQUENCE_GPU_MIN (absent when unset).
struct SequenceEnv {
    std::optional<std::string> disable;
    std::optional<std::string> min;
};

// The process environment, read afresh on every call.
SequenceEnv read_sequence_env();

// First match wins: a device input; no elements; disabled by the environment; no provider; the
// length against the threshold (MARVEX_SEQUENCE_GPU_MIN, default 4096, halved for meshgrid, never
// below 1024).
SequenceGpuDecision sequence_gpu_decision(uint64_t len, SequenceKind kind, bool prefer_device, const SequenceEnv& env);
SequenceGpuDecision sequence_gpu_decision(uint64_t len, SequenceKind kind, bool prefer_device);

inline SequenceGpuDecision sequence_gpu_enabled(uint64_t len, SequenceKind kind, bool prefer_device) {
    return sequence_gpu_decision(len, kind, prefer_device);
}

}  // namespace marvex_runtime::builtins::common
