// meshgrid: coordinate arrays from one, two or three axis vectors. Real axes give real grids
// directly; complex pairs only when an axis is complex or a 'like' prototype asks for them.
// Device axes are tiled on the device when a real device result is wanted; otherwise the grids are
// built on the host and uploaded when device residency is wanted.
#include <algorithm>
#include <cmath>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/meshgrid.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/sequence_gpu.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::array::creation::meshgrid {

namespace {
using Cplx = std::complex<double>;

// Splits the arguments into axes and an optional prototype, settles whether the result is complex
// and where it should live, and then builds the grids along one of two routes. scan and normalise
// produce the axes, and meshgrid_prototype reduces the prototype to two flags. The main function
// combines these with the residency rule and calls either device_grids or host_grid. Both routes
// fill the same grid list, which grid_output_value converts for return. The requested output count
// decides how many grids are kept or built, and asking for too many is an error on either route.
constexpr ParamDoc kX = {.name = "x", .description = "X-axis vector.", .kind = ParamKind::Array};
constexpr ParamDoc kY = {.name = "y", .description = "Y-axis vector.", .kind = ParamKind::Array};
constexpr ParamDoc kZ = {.name = "z", .description = "Z-axis vector.", .kind = ParamKind::Array};
constexpr ParamDoc kLike = {
    .default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text};
constexpr ParamDoc kProto = {
    .name = "prototype", .description = "Prototype controlling class/device residency.", .kind = ParamKind::Prototype};
constexpr ParamDoc kXOut = {.name = "X", .description = "Grid coordinates along X-axis.", .kind = ParamKind::Array};
constexpr ParamDoc kYOut = {.name = "Y", .description = "Grid coordinates along Y-axis.", .kind = ParamKind::Array};
constexpr ParamDoc kZOut = {.name = "Z", .description = "Grid coordinates along Z-axis.", .kind = ParamKind::Array};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kY};
constexpr ParamDoc kIn3[] = {kX, kY, kZ};
constexpr ParamDoc kIn1Like[] = {kX, kLike, kProto};
constexpr ParamDoc kIn2Like[] = {kX, kY, kLike, kProto};
constexpr ParamDoc kIn3Like[] = {kX, kY, kZ, kLike, kProto};
constexpr ParamDoc kOut2[] = {kXOut, kYOut};
constexpr ParamDoc kOut3[] = {kXOut, kYOut, kZOut};
constexpr SignatureForm kForms[] = {
    {.form = "[X,Y] = meshgrid(x)", .inputs = kIn1, .outputs = kOut2},
    {.form = "[X,Y] = meshgrid(x, y)", .inputs = kIn2, .outputs = kOut2},
    {.form = "[X,Y,Z] = meshgrid(x, y, z)", .inputs = kIn3, .outputs = kOut3},
    {.form = "[X,Y] = meshgrid(x, \"like\", prototype)", .inputs = kIn1Like, .outputs = kOut2},
    {.form = "[X,Y] = meshgrid(x, y, \"like\", prototype)", .inputs = kIn2Like, .outputs = kOut2},
    {.form = "[X,Y,Z] = meshgrid(x, y, z, \"like\", prototype)", .inputs = kIn3Like, .outputs = kOut3},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "meshgrid"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "array_construct"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may supply a dedicated meshgrid hook; until then the runtime builds grids on the host and "
        "uploads them when device residency is requested.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "meshgrid materialises dense coordinate arrays and therefore bypasses fusion.",
};

// All that is taken from a prototype: its residency and whether it is complex. Its size and values
// play no part.
struct Prototype {
    bool gpu = false;
    bool complex = false;
};

qv::Result<Prototype, RuntimeError> meshgrid_prototype(const Value& p) {
    switch (p.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        // Real host kinds leave both flags false. This is still a request: it brings the result to
        // the host even when the axes are on the device.
        case Value::Kind::Tensor: return Prototype{};
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return Prototype{false, true};
        // A device prototype asks for residency only; complex output then depends on the axes.
        case Value::Kind::GpuTensor: return Prototype{true, false};
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return fail_text("meshgrid: prototypes must be numeric or gpuArray values");
        default: return qv::fail(kErrors.row(kInvalidPrototype));
    }
}

// The arguments split into axis values and the optional prototype.
struct Scan {
    // Points into the argument span, so a Scan must not outlive the arguments.
    std::vector<const Value*> axes;
    const Value* prototype = nullptr;
    // Set by axes alone; a device prototype does not count as device input.
    bool gpu_input = false;
};

qv::Result<Scan, RuntimeError> scan(std::span<const Value> args) {
    Scan s;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::optional<std::string> word = common::keyword_from_value(args[i]);
        // Whatever does not read as a keyword is taken as an axis; its kind and shape are not
        // judged here but left to normalise.
        if (!word) {
            s.axes.push_back(&args[i]);
            s.gpu_input = s.gpu_input || args[i].is<GpuTensorHandle>();
            continue;
        }
        if (*word != "like") return fail_text("meshgrid: unrecognised option '" + *word + "'");
        if (s.axes.empty()) return fail_text("meshgrid: 'like' must follow at least one input vector");
        // Exactly one argument must follow 'like'. In meshgrid(x, "like", p) the keyword is at i =
        // 1 of 3, so i + 2 equals the size and both checks pass.
        if (i + 1 == args.size()) return qv::fail(kErrors.row(kExpectedPrototype));
        if (i + 2 < args.size()) return qv::fail(kErrors.row(kLikePosition));
        s.prototype = &args[i + 1];
        break;
    }
    // Reached only for a call without arguments, since a leading 'like' has already failed above.
    if (s.axes.empty()) return qv::fail(kErrors.row(kMissingAxis));
    // Counted after the loop, so a keyword error is reported before an excess of axes.
    if (s.axes.size() > 3) return qv::fail(kErrors.row(kTooManyAxes));
    return s;
}

// The wording depends on how many grids the axes can give: 2 for one or two axes, 3 for three.
qv::Failure<RuntimeError> output_count_error(size_t grids) {
    return fail_text(grids == 2 ? "meshgrid with two inputs supports at most two outputs"
                                : "meshgrid supports at most three outputs");
}

BuiltinResult meshgrid_builtin(BuiltinArgs args) {
    const Scan s = QV_TRY(scan(args));
    std::vector<Axis> axes;
    // k + 1 passes the position counted from 1. All axes are checked before the prototype, so a
    // bad axis is reported first.
    for (size_t k = 0; k < s.axes.size(); ++k) axes.push_back(QV_TRY(normalise(*s.axes[k], k + 1)));
    std::optional<Prototype> proto;
    if (s.prototype) proto = QV_TRY(meshgrid_prototype(*s.prototype));

    bool gpu_input = s.gpu_input;
    uint64_t longest = 0;
    for (const Axis& a : axes) longest = std::max(longest, a.len);
    // With no axis on the device, the residency rule decides from the longest axis. If all axes
    // are empty it is not asked, and the default stays on the host.
    if (!s.gpu_input && longest > 0) {
        gpu_input = common::sequence_gpu_enabled(longest, common::SequenceKind::Meshgrid, false).prefer_gpu;
    }
    bool complex_out = false;
    for (const Axis& a : axes) complex_out = complex_out || a.is_complex;
    // A prototype can make a real result complex but cannot make a complex one real.
    if (!complex_out && proto) complex_out = proto->complex;
    // An explicit prototype overrides both the device inputs and the residency rule.
    const bool gpu_out = proto ? proto->gpu : gpu_input;

    const Axis& x = axes[0];
    // A single axis serves both directions, so meshgrid(x) gives square grids.
    const Axis& y = axes.size() >= 2 ? axes[1] : axes[0];
    const Axis* z = axes.size() == 3 ? &axes[2] : nullptr;
    const size_t grid_count = z ? 3 : 2;
    // An empty count means that the caller wants a single plain value rather than an output list.
    const std::optional<size_t> count = requested_output_count();

    std::vector<Grid> grids;
    // Tiling on the device needs a real result and all axes already there. One host axis is enough
    // to send the work to the host route.
    bool on_device = gpu_out && !complex_out && x.device && y.device && (!z || z->device);
    AccelProvider* p = nullptr;
    if (on_device) {
        p = marvex_builtins::accel_provider_for_device(x.device->device_id);
        // A provider must be found for each axis's device, or the host route is used. The tiling
        // itself runs on the provider of x.
        on_device = p && marvex_builtins::accel_provider_for_device(y.device->device_id) &&
                    (!z || marvex_builtins::accel_provider_for_device(z->device->device_id));
    }
    if (on_device) {
        grids = QV_TRY(device_grids(*p, x, y, z));
        // Grids that are not returned are released.
        const size_t kept = count ? std::min(*count, grids.size()) : 1;
        // The device route makes the grids together, so the surplus has to be freed. With three
        // grids and two outputs requested, k starts at 2 and only Z is released. When too many
        // outputs are requested, k starts at 0 and all are released before the error.
        for (size_t k = count && *count > grid_count ? 0 : kept; k < grids.size(); ++k) (void)p->free(*grids[k].device);
        if (count && *count > grid_count) return output_count_error(grid_count);
    } else {
        // The axes are brought to the host before the output count is checked, so a failed
        // transfer is reported first.
        const Axis hx = QV_TRY(axis_to_host(x));
        const Axis hy = QV_TRY(axis_to_host(y));
        std::optional<Axis> hz;
        if (z) hz = QV_TRY(axis_to_host(*z));
        if (count && *count > grid_count) return output_count_error(grid_count);
        // Only the grids that are returned are built.
        const size_t wanted = count ? *count : 1;
        // The order matches the outputs X, Y, Z, so the first k entries are exactly the grids that
        // k outputs need.
        constexpr Which kWhich[] = {Which::X, Which::Y, Which::Z};
        for (size_t k = 0; k < wanted; ++k) {
            grids.push_back(QV_TRY(host_grid(kWhich[k], hx, hy, hz ? &*hz : nullptr, complex_out)));
        }
    }
    // Without an output count, only X is returned.
    if (!count) return grid_output_value(std::move(grids[0]), complex_out, gpu_out);
    OutputList out;
    // Both routes have already refused a count above grid_count, so the index stays within the
    // list. Each grid is moved out once.
    for (size_t k = 0; k < *count; ++k) {
        out.values.push_back(QV_TRY(grid_output_value(std::move(grids[k]), complex_out, gpu_out)));
    }
    return Value(std::move(out));
}

// ---- Static result type

Type meshgrid_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    std::span<const Type> axes = args;
    // A string in the second-last position is taken as 'like', and it is dropped together with the
    // prototype after it.
    if (args.size() >= 2 && args[args.size() - 2].kind() == Type::Kind::String) axes = args.first(args.size() - 2);
    if (axes.empty()) return Type::Any{};
    const marvex_builtins::Dim b = common::type_element_count(axes[0]);
    // Starts equal to the column count because a lone axis is used for both directions.
    marvex_builtins::Dim a = b;
    if (axes.size() >= 2) {
        if (const auto n = common::type_element_count(axes[1])) a = n;
    }
    if (axes.size() >= 3) return Type::Tensor{marvex_builtins::Dims{a, b, common::type_element_count(axes[2])}};
    // y sets the rows and x the columns: 3 elements in x and 2 in y resolve to 2-by-3. A third
    // axis adds its count as the last dimension.
    return Type::Tensor{marvex_builtins::Dims{a, b}};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate coordinate matrices for 2-D and 3-D grids.",
    .category = "array/creation",
    .keywords = "meshgrid,grid,gpu,like,3d",
    .param_types = {Type::Any{}},
    .type_resolver = meshgrid_type,
    .implementation = meshgrid_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::meshgrid
