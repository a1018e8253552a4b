// meshgrid: coordinate arrays from one, two or three axis vectors. Real axes give real grids
// directly; complex pairs only when an axis is complex or a 'like' prototype asks for them.
// Device axes are tiled on the device when a real device result is wanted; otherwise the grids are
// built on the host and uploaded when device residency is wanted.
#include <algorithm>
#include <cmath>
#include <complex>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/sequence_gpu.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::array::creation::meshgrid {

namespace {

using marvex_builtins::AccelProvider;
using Cplx = std::complex<double>;

constexpr std::string_view kName = "meshgrid";
constexpr std::string_view kTarget = "marvex_runtime::builtins::array::creation::meshgrid";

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
constexpr ErrorRow kRows[] = {
    {.code = "MX.MESHGRID.MISSING_AXIS",
     .condition = "No axis vectors are provided.",
     .message = "meshgrid: at least one input vector is required"},
    {.code = "MX.MESHGRID.TOO_MANY_AXES",
     .condition = "More than three axis vectors are provided.",
     .message = "meshgrid: expected at most three input vectors"},
    {.code = "MX.MESHGRID.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "meshgrid: expected prototype after 'like'"},
    {.code = "MX.MESHGRID.MULTIPLE_LIKE",
     .condition = "The 'like' keyword is provided multiple times.",
     .message = "meshgrid: multiple 'like' specifications are not supported"},
    {.code = "MX.MESHGRID.LIKE_POSITION",
     .condition = "The 'like' keyword is in an invalid position or not final.",
     .message = "meshgrid: 'like' must be the final argument"},
    {.code = "MX.MESHGRID.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not recognized.",
     .message = "meshgrid: unrecognised option"},
    {.code = "MX.MESHGRID.INVALID_AXIS_INPUT",
     .condition = "Axis inputs are non-numeric or non-vector shapes.",
     .message = "meshgrid: input argument must be numeric vector data"},
    {.code = "MX.MESHGRID.INVALID_PROTOTYPE",
     .condition = "The 'like' prototype is unsupported.",
     .message = "meshgrid: prototypes must be numeric arrays"},
    {.code = "MX.MESHGRID.OUTPUT_COUNT_EXCEEDED",
     .condition = "Requested outputs exceed available outputs for provided axes.",
     .message = "meshgrid: supports at most two outputs for 2-axis inputs and three for 3-axis inputs"},
    {.code = "MX.MESHGRID.THIRD_OUTPUT_UNAVAILABLE",
     .condition = "A third output is requested without supplying a Z-axis vector.",
     .message = "meshgrid: third output requested but no Z vector was supplied"},
    {.code = "MX.MESHGRID.COMPLEX_REAL_CONVERSION",
     .condition = "Complex axis values cannot be represented in requested real output class.",
     .message = "meshgrid: cannot represent complex values in a real output"},
};
enum Row {
    kMissingAxis,
    kTooManyAxes,
    kExpectedPrototype,
    kMultipleLike,
    kLikePosition,
    kUnrecognized,
    kInvalidAxis,
    kInvalidPrototype,
    kOutputCount,
    kThirdOutput,
    kComplexReal,
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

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

qv::Failure<RuntimeError> fail_text(std::string text) {
    return qv::fail(kErrors.message(std::move(text)));
}

// One axis: real parts, imaginary parts (kept only for complex sources), or a device vector.
struct Axis {
    std::vector<double> re;
    std::vector<double> im;
    std::optional<GpuTensorHandle> device;
    uint64_t len = 0;
    bool is_complex = false;
};

Axis real_axis(std::vector<double> re) {
    Axis a;
    a.len = re.size();
    a.re = std::move(re);
    return a;
}

std::string shape_text(std::span<const uint64_t> shape) {
    return marvex_builtins::debug_shape(shape);
}

// The vector rule: a vector as stored; a matrix whose rows (position 1) or columns (2, 3) all equal
// the first; else an error naming the shape.
template <class T>
qv::Result<std::vector<T>, RuntimeError> vector_of(std::span<const T> data, const Shape& shape, size_t k) {
    size_t long_dims = 0;
    for (uint64_t d : shape) long_dims += d > 1 ? 1 : 0;
    if (long_dims <= 1) return std::vector<T>(data.begin(), data.end());
    if (shape.size() == 2) {
        const uint64_t r = shape[0], c = shape[1];
        bool regular = true;
        if (k == 1) {
            for (uint64_t j = 0; j < c && regular; ++j) {
                for (uint64_t i = 1; i < r && regular; ++i) regular = data[i + j * r] == data[j * r];
            }
            if (regular) {
                std::vector<T> out(c);
                for (uint64_t j = 0; j < c; ++j) out[j] = data[j * r];
                return out;
            }
        } else {
            for (uint64_t j = 1; j < c && regular; ++j) {
                for (uint64_t i = 0; i < r && regular; ++i) regular = data[i + j * r] == data[i];
            }
            if (regular) return std::vector<T>(data.begin(), data.begin() + r);
        }
    }
    return fail_text("meshgrid: input argument " + std::to_string(k) + " must be a vector (1xN or Nx1), got shape " +
                     shape_text(shape));
}

qv::Result<Axis, RuntimeError> axis_from_tensor(const Tensor& t, size_t k) {
    return real_axis(QV_TRY(vector_of<double>({t.data.data(), t.data.size()}, t.shape, k)));
}

qv::Result<Axis, RuntimeError> axis_from_complex(const ComplexTensor& c, size_t k) {
    const std::vector<Cplx> z = QV_TRY(vector_of<Cplx>({c.data.data(), c.data.size()}, c.shape, k));
    Axis a;
    a.len = z.size();
    a.re.resize(z.size());
    a.im.resize(z.size());
    for (size_t i = 0; i < z.size(); ++i) {
        a.re[i] = z[i].real();
        a.im[i] = z[i].imag();
        a.is_complex = a.is_complex || z[i].imag() < 0 || z[i].imag() > 0;
    }
    return a;
}

qv::Result<Axis, RuntimeError> normalise(const Value& v, size_t k) {
    switch (v.kind()) {
        case Value::Kind::Int: return real_axis({static_cast<double>(v.as<IntValue>().to_i64())});
        case Value::Kind::Num: return real_axis({v.as<double>()});
        case Value::Kind::Bool: return real_axis({v.as<bool>() ? 1.0 : 0.0});
        case Value::Kind::Complex: {
            const Cplx z = v.as<Cplx>();
            Axis a = real_axis({z.real()});
            a.im = {z.imag()};
            a.is_complex = z.imag() != 0 || std::isnan(z.imag());
            return a;
        }
        case Value::Kind::LogicalArray: return axis_from_tensor(Tensor::from_logical(v.as<LogicalArray>()), k);
        case Value::Kind::Tensor: return axis_from_tensor(v.as<Tensor>(), k);
        case Value::Kind::ComplexTensor: return axis_from_complex(v.as<ComplexTensor>(), k);
        case Value::Kind::GpuTensor: {
            const GpuTensorHandle& h = v.as<GpuTensorHandle>();
            size_t long_dims = 0;
            uint64_t len = 1;
            for (uint64_t d : h.shape) {
                long_dims += d > 1 ? 1 : 0;
                len *= d;
            }
            if (long_dims <= 1) {
                Axis a;
                a.device = h;
                a.len = len;
                return a;
            }
            return axis_from_tensor(QV_TRY(common::gather_to_host(h)), k);
        }
        default:
            return fail_text("meshgrid: input argument " + std::to_string(k) + " must be numeric, got " +
                             v.fmt_debug());
    }
}

qv::Result<Axis, RuntimeError> axis_to_host(const Axis& a) {
    if (!a.device) return a;
    return axis_from_tensor(QV_TRY(common::gather_to_host(*a.device)), 1);
}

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
        case Value::Kind::Tensor: return Prototype{};
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return Prototype{false, true};
        case Value::Kind::GpuTensor: return Prototype{true, false};
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return fail_text("meshgrid: prototypes must be numeric or gpuArray values");
        default: return qv::fail(kErrors.row(kInvalidPrototype));
    }
}

// The arguments split into axis values and the optional prototype.
struct Scan {
    std::vector<const Value*> axes;
    const Value* prototype = nullptr;
    bool gpu_input = false;
};

qv::Result<Scan, RuntimeError> scan(const std::vector<Value>& args) {
    Scan s;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::optional<std::string> word = common::keyword_from_value(args[i]);
        if (!word) {
            s.axes.push_back(&args[i]);
            s.gpu_input = s.gpu_input || args[i].is<GpuTensorHandle>();
            continue;
        }
        if (*word != "like") return fail_text("meshgrid: unrecognised option '" + *word + "'");
        if (s.axes.empty()) return fail_text("meshgrid: 'like' must follow at least one input vector");
        if (i + 1 == args.size()) return qv::fail(kErrors.row(kExpectedPrototype));
        if (i + 2 < args.size()) return qv::fail(kErrors.row(kLikePosition));
        s.prototype = &args[i + 1];
        break;
    }
    if (s.axes.empty()) return qv::fail(kErrors.row(kMissingAxis));
    if (s.axes.size() > 3) return qv::fail(kErrors.row(kTooManyAxes));
    return s;
}

// A grid: a device handle, or host data (imaginary parts only for complex output).
struct Grid {
    std::optional<GpuTensorHandle> device;
    Shape shape;
    std::vector<double> re;
    std::vector<double> im;
    bool has_nonreal = false;  // a real output met an imaginary part that is not 0
};

// ---- Device construction: reshapes and tilings on the provider of x's device, in a fixed order.
// A step reads an axis (kX, kY, kZ) or an earlier step's handle.

constexpr int kAxisX = -1, kAxisY = -2, kAxisZ = -3;

struct DeviceStep {
    int source;
    bool tile;  // repmat, else reshape
    Shape dims;
    std::string_view what;
};

qv::Result<std::vector<Grid>, RuntimeError> device_grids(AccelProvider& p, const Axis& x, const Axis& y,
                                                         const Axis* z) {
    const uint64_t nx = x.len, ny = y.len, nz = z ? z->len : 1;
    std::vector<DeviceStep> steps = {{kAxisX, false, {1, nx}, "reshape X"}, {kAxisY, false, {ny, 1}, "reshape Y"}};
    std::vector<size_t> outputs;
    if (!z) {
        steps.push_back({0, true, {ny, 1}, "repmat X"});
        steps.push_back({1, true, {1, nx}, "repmat Y"});
        outputs = {2, 3};
    } else {
        steps.push_back({0, false, {1, nx, 1}, "reshape X(3d)"});
        steps.push_back({1, false, {ny, 1, 1}, "reshape Y(3d)"});
        steps.push_back({2, true, {ny, 1, nz}, "repmat X"});
        steps.push_back({3, true, {1, nx, nz}, "repmat Y"});
        steps.push_back({kAxisZ, false, {1, nz}, "reshape Z"});
        steps.push_back({6, false, {1, 1, nz}, "reshape Z(3d)"});
        steps.push_back({7, true, {ny, nx, 1}, "repmat Z"});
        outputs = {4, 5, 8};
    }
    std::vector<GpuTensorHandle> made;
    for (const DeviceStep& step : steps) {
        const GpuTensorHandle& source = step.source == kAxisX   ? *x.device
                                        : step.source == kAxisY ? *y.device
                                        : step.source == kAxisZ ? *z->device
                                                                : made[static_cast<size_t>(step.source)];
        auto r = step.tile ? p.repmat(source, step.dims) : p.reshape(source, step.dims);
        if (!r) {
            for (const GpuTensorHandle& h : made) (void)p.free(h);
            return fail_text("meshgrid: " + std::string(step.what) + " failed: " + r.error().to_string());
        }
        made.push_back(std::move(r).value());
    }
    std::vector<Grid> grids(outputs.size());
    for (size_t k = 0; k < made.size(); ++k) {
        const auto out = std::find(outputs.begin(), outputs.end(), k);
        if (out == outputs.end()) {
            (void)p.free(made[k]);
        } else {
            grids[static_cast<size_t>(out - outputs.begin())].device = made[k];
        }
    }
    return grids;
}

// ---- Host construction: element (l, i, j) of X is x[i], of Y y[l], of Z z[j], written a column
// (one run of ny elements) at a time.

enum class Which : uint8_t { X, Y, Z };

qv::Result<Grid, RuntimeError> host_grid(Which which, const Axis& x, const Axis& y, const Axis* z, bool complex) {
    const uint64_t nx = x.len, ny = y.len, nz = z ? z->len : 1;
    Grid g;
    g.shape = z && nz != 1 ? Shape{ny, nx, nz} : Shape{ny, nx};
    auto checked =
        common::random_args::checked_allocation(kName, g.shape, complex ? 2 * sizeof(double) : sizeof(double));
    if (!checked) return fail_text(checked.error());
    const uint64_t total = *checked;
    const Axis& src = which == Which::X ? x : which == Which::Y ? y : *z;
    const bool with_im = complex && !src.im.empty();
    if (!complex && total > 0) {
        for (double v : src.im) g.has_nonreal = g.has_nonreal || v != 0;
    }
    // Appended a column at a time, so each element is written once.
    auto reserve = [total](std::vector<double>& v) {
        v.reserve(total);
        marvex_builtins::advise_huge_pages(v.data(), total * sizeof(double));
    };
    reserve(g.re);
    if (complex) reserve(g.im);
    const std::vector<double> no_im(with_im ? 0 : complex ? ny : 0, 0.0);
    for (uint64_t j = 0; j < nz; ++j) {
        for (uint64_t i = 0; i < nx; ++i) {
            const uint64_t k = which == Which::X ? i : j;
            if (which == Which::Y) {
                g.re.insert(g.re.end(), src.re.begin(), src.re.end());
            } else {
                g.re.insert(g.re.end(), ny, src.re[k]);
            }
            if (!complex) continue;
            if (!with_im) {
                g.im.insert(g.im.end(), no_im.begin(), no_im.end());
            } else if (which == Which::Y) {
                g.im.insert(g.im.end(), src.im.begin(), src.im.end());
            } else {
                g.im.insert(g.im.end(), ny, src.im[k]);
            }
        }
    }
    return g;
}

BuiltinResult grid_output_value(Grid g, bool complex_out, bool gpu_out) {
    if (g.device) return Value(std::move(*g.device));
    const uint64_t n = g.re.size();
    if (complex_out) {
        if (gpu_out) {
            qv::log::warn(kTarget, "meshgrid: complex GPU outputs are not implemented; returning host complex array");
        }
        std::vector<Cplx> data = marvex_builtins::sized_buffer<Cplx>(n);
        for (uint64_t k = 0; k < n; ++k) data[k] = {g.re[k], g.im[k]};
        if (n == 1) return Value(data[0]);
        auto c = marvex_builtins::make_complex_tensor(std::move(data), std::move(g.shape));
        if (!c) return fail_text("meshgrid: " + c.error());
        return Value(std::move(c).value());
    }
    if (g.has_nonreal) return qv::fail(kErrors.row(kComplexReal));
    if (gpu_out) {
        if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
            auto h = p->upload(marvex_builtins::HostTensorView{g.re, g.shape});
            if (h) return Value(std::move(h).value());
            qv::log::warn(kTarget, "meshgrid: failed to upload tensor to GPU, returning host array: {}",
                          h.error().to_string());
        }
    }
    if (n == 1) return Value(g.re[0]);
    auto t = make_tensor(std::move(g.re), std::move(g.shape));
    if (!t) return fail_text("meshgrid: " + t.error());
    return Value(std::move(t).value());
}

qv::Failure<RuntimeError> output_count_error(size_t grids) {
    return fail_text(grids == 2 ? "meshgrid with two inputs supports at most two outputs"
                                : "meshgrid supports at most three outputs");
}

BuiltinResult meshgrid_builtin(std::vector<Value> args) {
    const Scan s = QV_TRY(scan(args));
    std::vector<Axis> axes;
    for (size_t k = 0; k < s.axes.size(); ++k) axes.push_back(QV_TRY(normalise(*s.axes[k], k + 1)));
    std::optional<Prototype> proto;
    if (s.prototype) proto = QV_TRY(meshgrid_prototype(*s.prototype));

    bool gpu_input = s.gpu_input;
    uint64_t longest = 0;
    for (const Axis& a : axes) longest = std::max(longest, a.len);
    if (!s.gpu_input && longest > 0) {
        gpu_input = common::sequence_gpu_enabled(longest, common::SequenceKind::Meshgrid, false).prefer_gpu;
    }
    bool complex_out = false;
    for (const Axis& a : axes) complex_out = complex_out || a.is_complex;
    if (!complex_out && proto) complex_out = proto->complex;
    const bool gpu_out = proto ? proto->gpu : gpu_input;

    const Axis& x = axes[0];
    const Axis& y = axes.size() >= 2 ? axes[1] : axes[0];
    const Axis* z = axes.size() == 3 ? &axes[2] : nullptr;
    const size_t grid_count = z ? 3 : 2;
    const std::optional<size_t> count = requested_output_count();

    std::vector<Grid> grids;
    bool on_device = gpu_out && !complex_out && x.device && y.device && (!z || z->device);
    AccelProvider* p = nullptr;
    if (on_device) {
        p = marvex_builtins::accel_provider_for_device(x.device->device_id);
        on_device = p && marvex_builtins::accel_provider_for_device(y.device->device_id) &&
                    (!z || marvex_builtins::accel_provider_for_device(z->device->device_id));
    }
    if (on_device) {
        grids = QV_TRY(device_grids(*p, x, y, z));
        // Grids that are not returned are released.
        const size_t kept = count ? std::min(*count, grids.size()) : 1;
        for (size_t k = count && *count > grid_count ? 0 : kept; k < grids.size(); ++k) (void)p->free(*grids[k].device);
        if (count && *count > grid_count) return output_count_error(grid_count);
    } else {
        const Axis hx = QV_TRY(axis_to_host(x));
        const Axis hy = QV_TRY(axis_to_host(y));
        std::optional<Axis> hz;
        if (z) hz = QV_TRY(axis_to_host(*z));
        if (count && *count > grid_count) return output_count_error(grid_count);
        // Only the grids that are returned are built.
        const size_t wanted = count ? *count : 1;
        constexpr Which kWhich[] = {Which::X, Which::Y, Which::Z};
        for (size_t k = 0; k < wanted; ++k) {
            grids.push_back(QV_TRY(host_grid(kWhich[k], hx, hy, hz ? &*hz : nullptr, complex_out)));
        }
    }
    if (!count) return grid_output_value(std::move(grids[0]), complex_out, gpu_out);
    OutputList out;
    for (size_t k = 0; k < *count; ++k) {
        out.values.push_back(QV_TRY(grid_output_value(std::move(grids[k]), complex_out, gpu_out)));
    }
    return Value(std::move(out));
}

// ---- Static result type

Type meshgrid_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    std::span<const Type> axes = args;
    if (args.size() >= 2 && args[args.size() - 2].kind() == Type::Kind::String) axes = args.first(args.size() - 2);
    if (axes.empty()) return Type::Any{};
    const marvex_builtins::Dim b = common::type_element_count(axes[0]);
    marvex_builtins::Dim a = b;
    if (axes.size() >= 2) {
        if (const auto n = common::type_element_count(axes[1])) a = n;
    }
    if (axes.size() >= 3) return Type::Tensor{marvex_builtins::Dims{a, b, common::type_element_count(axes[2])}};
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
