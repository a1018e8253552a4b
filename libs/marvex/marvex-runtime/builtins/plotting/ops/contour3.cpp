// contour3: the contour lines of a height grid, each at its level's height, in the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/contour_plots.hpp"

namespace marvex_runtime::builtins::plotting::ops::contour3 {

namespace {

constexpr std::string_view kName = "contour3";

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Plot},
    .name = kName,
    .notes = "contour3 renders contour lines at their level height; device-resident Z inputs may stay on the device "
             "through the shared GPU plotting path."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "contour3 performs rendering and terminates fusion graphs."};

// Wraps the handle from contour3_body in a Value; a failure leaves through QV_TRY first.
BuiltinResult contour3_builtin(BuiltinArgs args) { return Value(QV_TRY(contour3_body(std::move(args)))); }

// Constructed during static initialization, with no explicit call. It keeps the addresses of
// kGpuSpec and kFusionSpec, which therefore must stay at namespace scope; as constexpr objects
// they are ready before this constructor runs, whatever the order among source files.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create 3-D contour line plots.",
    .category = "plotting",
    .keywords = "contour3,plotting,contour,3d,isolines",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .implementation = contour3_builtin,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::contour3
