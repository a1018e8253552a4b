// Parameter descriptors shared by the signature forms of sort and argsort.
#pragma once

#include <array>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::sort_docs {

inline constexpr ParamDoc kA{.name = "A", .description = "Input array."};
inline constexpr ParamDoc kArg1Form3{.name = "arg1", .description = "Dimension selector, placeholder, or direction token."};
inline constexpr ParamDoc kArg2{.name = "arg2", .description = "Dimension selector or direction token."};
inline constexpr ParamDoc kArg{.name = "arg", .description = "Optional dimension/direction arguments."};
inline constexpr ParamDoc kMethodName{
    .default_value = "\"ComparisonMethod\"", .name = "name", .description = "Name-value option key.", .kind = ParamKind::Text};
inline constexpr ParamDoc kMethod{.default_value = "\"auto\"",
                                  .name = "method",
                                  .description = "Comparison method: 'auto', 'real', or 'abs'.",
                                  .kind = ParamKind::Text};
inline constexpr ParamDoc kPlacementName{
    .default_value = "\"MissingPlacement\"", .name = "name", .description = "Name-value option key.", .kind = ParamKind::Text};
inline constexpr ParamDoc kPlacement{.default_value = "\"auto\"",
                                     .name = "placement",
                                     .description = "Requested NaN placement option (currently unsupported).",
                                     .kind = ParamKind::Text};

inline constexpr ParamDoc kInA[] = {kA};
inline constexpr ParamDoc kInForm3[] = {kA, kArg1Form3, kArg2};
inline constexpr ParamDoc kInMethod[] = {kA, kArg, kMethodName, kMethod};
inline constexpr ParamDoc kInPlacement[] = {kA, kArg, kPlacementName, kPlacement};

// Closing flag of the fusion specs of the family (set for the sorts, clear for the predicate).
inline constexpr std::array<bool, 2> kFusionClosed{false, true};
// First record flag set, second clear.
inline constexpr std::array<bool, 2> kRecordMarks{true, false};

inline constexpr uint8_t kPrecisions[] = {0, 1};
// The GPU spec of the builtins of this family: a custom op with at most one provider hook.
inline constexpr GpuOpSpec gpu_spec(std::string_view label, std::string_view name, std::span<const marvex_builtins::ProviderHook> hooks,
                                    std::string_view notes) {
    return {.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = label},
            .name = name,
            .precisions = kPrecisions,
            .hooks = hooks,
            .notes = notes,
            .marks = {1, 2, 0, 2, 0}};
}

}  // namespace marvex_runtime::builtins::array::sorting_sets::sort_docs
