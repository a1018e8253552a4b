// What the cumulative builtins share: the option grammar, the argument-count checks, the type
// resolver, and the running sums and products on the host and the device.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::reduction {

// --- The inputs of the signature forms of cumsum and cumprod.
namespace cumulative_docs {
inline constexpr ParamDoc kA{.name = "A", .description = "Input scalar or array.", .kind = ParamKind::Any};
inline constexpr ParamDoc kDim{.default_value = "[]",
                               .name = "dim",
                               .description = "Dimension selector (placeholder [] keeps default dimension).",
                               .kind = ParamKind::Any};
inline constexpr ParamDoc kDirection{.default_value = "\"forward\"",
                                     .name = "direction",
                                     .description = "Scan direction: \"forward\" or \"reverse\".",
                                     .kind = ParamKind::Text};
inline constexpr ParamDoc kNanflag{
    .default_value = "\"includenan\"",
    .name = "nanflag",
    .description = "Missing-value mode: \"includenan\"/\"includemissing\" or \"omitnan\"/\"omitmissing\".",
    .kind = ParamKind::Text};
inline constexpr ParamDoc kIn[] = {kA};
inline constexpr ParamDoc kInD[] = {kA, kDim};
inline constexpr ParamDoc kInR[] = {kA, kDirection};
inline constexpr ParamDoc kInN[] = {kA, kNanflag};
inline constexpr ParamDoc kInDR[] = {kA, kDim, kDirection};
inline constexpr ParamDoc kInRD[] = {kA, kDirection, kDim};
inline constexpr ParamDoc kInDN[] = {kA, kDim, kNanflag};
inline constexpr ParamDoc kInND[] = {kA, kNanflag, kDim};
inline constexpr ParamDoc kInRN[] = {kA, kDirection, kNanflag};
inline constexpr ParamDoc kInNR[] = {kA, kNanflag, kDirection};
inline constexpr ParamDoc kInDRN[] = {kA, kDim, kDirection, kNanflag};
inline constexpr ParamDoc kInDNR[] = {kA, kDim, kNanflag, kDirection};
inline constexpr ParamDoc kInRDN[] = {kA, kDirection, kDim, kNanflag};
inline constexpr ParamDoc kInRND[] = {kA, kDirection, kNanflag, kDim};
inline constexpr ParamDoc kInNDR[] = {kA, kNanflag, kDim, kDirection};
inline constexpr ParamDoc kInNRD[] = {kA, kNanflag, kDirection, kDim};
inline constexpr uint8_t kPrecisions[] = {0, 1};
}  // namespace cumulative_docs

// The three rows every cumulative builtin's table holds, in this order.
enum CumulativeRow : size_t { kCumInvalidArgument = 0, kCumInvalidInput = 1, kCumInternal = 2 };

struct CumulativeOptions {
    std::optional<uint64_t> dim;  // 1-based
    bool reverse = false;
    bool omit_nan = false;
};

// The trailing values after A, at most `limit` of them, read in call order; A is not looked at.
qv::Result<CumulativeOptions, RuntimeError> parse_cumulative_call(std::span<const Value> args, size_t limit,
                                                                  const BuiltinErrors& errors);

// 1-based: the first extent that is not 1; 1 when there is none.
uint64_t first_non_singleton_dim(std::span<const uint64_t> shape);

Type cumulative_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// A running sum or product: its start value and the provider hook a device array is offered to.
enum class ScanOp : uint8_t { Sum, Prod };
using ScanHook = marvex_builtins::DeviceResult (marvex_builtins::AccelProvider::*)(const GpuTensorHandle&, size_t, bool,
                                                                                   bool);

// The body of cumsum and cumprod after the grammar: dispatch on A's kind, host kernels, device path.
BuiltinResult run_fold_scan(Value a, const CumulativeOptions& o, ScanOp op, ScanHook hook, const BuiltinErrors& errors);

// The body of cummax and cummin after the grammar: running extrema and their 1-based lane
// positions, packed by the requested output count.
using ExtremumHook = marvex_builtins::DevicePairResult (marvex_builtins::AccelProvider::*)(const GpuTensorHandle&,
                                                                                           size_t, bool, bool);
BuiltinResult run_extremum_scan(Value a, const CumulativeOptions& o, bool is_max, ExtremumHook hook,
                                const BuiltinErrors& errors);

}  // namespace marvex_runtime::builtins::math::reduction
