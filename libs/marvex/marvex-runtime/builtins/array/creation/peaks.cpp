// peaks: the two-peak test surface, sampled on an n-by-n grid over [-3, 3]^2 or at the points of
// two coordinate matrices; [X, Y] and [X, Y, Z] return the coordinates too.
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/order_argument.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::array::creation::peaks {

namespace {

constexpr std::string_view kName = "peaks";

constexpr ParamDoc kN[] = {
    {.default_value = "49", .name = "n", .description = "Grid size n for n-by-n sampling.", .kind = ParamKind::Number}};
constexpr ParamDoc kXY[] = {
    {.name = "X", .description = "X coordinate matrix.", .kind = ParamKind::Array},
    {.name = "Y", .description = "Y coordinate matrix (same size as X).", .kind = ParamKind::Array},
};
constexpr ParamDoc kZ = {.name = "Z", .description = "Sampled peaks surface values.", .kind = ParamKind::Array};
constexpr ParamDoc kXOut = {.name = "X", .description = "Grid coordinates along X-axis.", .kind = ParamKind::Array};
constexpr ParamDoc kYOut = {.name = "Y", .description = "Grid coordinates along Y-axis.", .kind = ParamKind::Array};
constexpr ParamDoc kZOnly[] = {kZ};
constexpr ParamDoc kXYOut[] = {kXOut, kYOut};
constexpr ParamDoc kXYZOut[] = {kXOut, kYOut, kZ};
constexpr SignatureForm kForms[] = {
    {.form = "Z = peaks()", .outputs = kZOnly},
    {.form = "Z = peaks(n)", .inputs = kN, .outputs = kZOnly},
    {.form = "Z = peaks(X, Y)", .inputs = kXY, .outputs = kZOnly},
    {.form = "[X,Y] = peaks(n)", .inputs = kN, .outputs = kXYOut},
    {.form = "[X,Y,Z] = peaks(n)", .inputs = kN, .outputs = kXYZOut},
    {.form = "[X,Y] = peaks(X, Y)", .inputs = kXY, .outputs = kXYOut},
    {.form = "[X,Y,Z] = peaks(X, Y)", .inputs = kXY, .outputs = kXYZOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.PEAKS.OUTPUT_COUNT",
     .condition = "More than three outputs are requested.",
     .message = "peaks: too many output arguments; maximum is 3"},
    {.code = "MX.PEAKS.ARG_COUNT",
     .condition = "The builtin is called with more than two input arguments.",
     .message = "peaks: expected 0, 1, or 2 input arguments"},
    {.code = "MX.PEAKS.N_NON_SCALAR",
     .condition = "The n argument is not a numeric scalar.",
     .message = "peaks: n must be a numeric scalar"},
    {.code = "MX.PEAKS.N_NON_FINITE",
     .condition = "The n argument is non-finite.",
     .message = "peaks: n must be finite"},
    {.code = "MX.PEAKS.N_NON_INTEGER",
     .condition = "The n argument is not an integer.",
     .message = "peaks: n must be an integer"},
    {.code = "MX.PEAKS.N_NEGATIVE",
     .condition = "The n argument is negative.",
     .message = "peaks: n must be non-negative"},
    {.code = "MX.PEAKS.N_TOO_LARGE",
     .condition = "The n argument exceeds platform limits.",
     .message = "peaks: n is too large for this platform"},
    {.code = "MX.PEAKS.XY_NON_NUMERIC",
     .condition = "X/Y inputs are not numeric matrix values.",
     .message = "peaks: X and Y must be numeric matrices"},
    {.code = "MX.PEAKS.XY_NOT_2D",
     .condition = "X/Y inputs are not 2-D matrices.",
     .message = "peaks: X and Y must be 2-D matrices"},
    {.code = "MX.PEAKS.XY_SIZE_MISMATCH",
     .condition = "X and Y inputs do not have the same shape.",
     .message = "peaks: X and Y must have the same size"},
};
// Indexes into kRows. The two lists must keep the same order, because fail_row and whole_order
// pass these numbers on as they are; a row added to only one of them would make later checks
// report another check's message.
enum Row {
    kOutputCount,
    kArgCount,
    kNonScalar,
    kNonFinite,
    kNonInteger,
    kNegative,
    kTooLarge,
    kNonNumeric,
    kNot2d,
    kSizeMismatch,
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "peaks"}, {.name = "peaks_xy"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "array_construct"},
    .name = kName,
    .hooks = kHooks,
    .notes =
        "The peaks(n) and peaks(X,Y) forms dispatch to dedicated WGSL shaders. The host path is used as fallback "
        "and for multi-output [X,Y,Z] coordinate grids.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "peaks materialises a dense matrix and is not fused with other operations.",
};

qv::Failure<RuntimeError> fail_row(Row r) {
    return qv::fail(kErrors.row(r));
}
// For messages put together at run time, such as a size error or a failed copy, which have no row
// in the table.
qv::Failure<RuntimeError> fail_text(std::string text) {
    return qv::fail(kErrors.message(std::move(text)));
}

// The surface, with the operations in this order (only exp may round differently by platform)
// and no multiply-add fused; the loops that inline it share the setting.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

inline double surface(double x, double y) {
    const double t = ((1 - x) * (1 - x)) * 3;
    // This is -x^2, shared by the first two exponents.
    const double a = (-x) * x;
    const double u = std::exp(a - (y + 1) * (y + 1));
    const double first = u * t;
    const double y2 = y * y;
    // (y2 * y2) * y is y^5, built from the square already at hand rather than with a call to pow.
    const double p = ((x / 5 - (x * x) * x) - (y2 * y2) * y) * (-10);
    const double v = std::exp(a - y2);
    const double s = v * p + first;
    const double w = x + 1;
    const double q = std::exp((-w) * w - y2);
    return q * (-0.3333333333333333) + s;
}

// The three buffers are stored column by column, and each holds rows * cols elements. host_array
// depends on that when it builds a tensor without handling a mismatch.
struct Grids {
    std::vector<double> x, y, z;
    uint64_t rows = 0, cols = 0;
};

Value host_array(std::vector<double> data, uint64_t rows, uint64_t cols) {
    // A single element becomes a plain number, not a 1-by-1 tensor, so peaks(1) and peaks(0, 0)
    // return scalars. Empty data goes on to the next line and stays a 0-by-0 tensor.
    if (data.size() == 1) return Value(data[0]);
    return Value(make_tensor(std::move(data), Shape{rows, cols}).value());  // sizes agree by construction
}

// Z alone, or the list [X, Y] or [X, Y, Z], by the requested count.
Value host_results(Grids g, std::optional<size_t> count) {
    // Only the z member is moved out here; x and y stay whole for the pushes below.
    Value z = host_array(std::move(g.z), g.rows, g.cols);
    // An empty optional equals neither number, so an unknown count is treated like 0 or 1 and
    // gives Z alone.
    if (count != 2 && count != 3) return z;
    OutputList out;
    out.values.push_back(host_array(std::move(g.x), g.rows, g.cols));
    out.values.push_back(host_array(std::move(g.y), g.rows, g.cols));
    if (count == 3) out.values.push_back(std::move(z));
    return Value(std::move(out));
}

// Reads n through whole_order and narrows it to 64 bits. 1e20 passes the whole-number checks but
// lies above 2^64, so it gets the too-large row.
qv::Result<uint64_t, RuntimeError> read_n(const Value& v) {
    const double r = QV_TRY(whole_order(kErrors, {kNonScalar, kNonFinite, kNonInteger, kNegative}, v));
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (r > kTwoTo64) return fail_row(kTooLarge);
    // Exactly 2^64 passes the test above but does not fit in uint64_t, and converting it would be
    // undefined, so it saturates. The next smaller double fits.
    return r >= kTwoTo64 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Checks the element and byte counts before any memory is taken. For n = 1e10 the grid would have
// 1e20 elements, more than 64 bits can count, and the caller gets the size error instead of a
// wrapped, far too small buffer.
qv::Result<std::vector<double>, RuntimeError> grid_buffer(uint64_t rows, uint64_t cols) {
    const uint64_t dims[] = {rows, cols};
    auto checked = common::random_args::checked_allocation(kName, dims, sizeof(double));
    if (!checked) return fail_text(checked.error());
    return marvex_builtins::sized_buffer<double>(*checked);
}

// Fills all three grids whatever the output count is. The checked buffers are made before the axis
// vector g, so an oversized n ends in the size error and never reaches that unchecked allocation.
qv::Result<Grids, RuntimeError> sample_grid(uint64_t n) {
    auto x = QV_TRY(grid_buffer(n, n));
    auto y = QV_TRY(grid_buffer(n, n));
    auto z = QV_TRY(grid_buffer(n, n));
    Grids out{std::move(x), std::move(y), std::move(z), n, n};
    std::vector<double> g(n);
    // With one point the formula below would divide by n - 1 = 0. The single point is put at 3,
    // the upper end of the range.
    if (n == 1) g[0] = 3.0;
    // Spreads n points evenly from -3 to 3. For n = 3 they are 0 * 6 / 2 - 3 = -3, then 0, then 3;
    // for n = 49 the step is 6 / 48 = 0.125 and point 24 is exactly 0.
    for (uint64_t i = 0; n > 1 && i < n; ++i)
        g[i] = (static_cast<double>(i) * 6.0) / static_cast<double>(n - 1) + (-3.0);
    // X changes from column to column and Y down the rows. For n = 2, x is stored as -3, -3, 3, 3
    // and y as -3, 3, -3, 3.
    for (uint64_t c = 0; c < n; ++c) {
        const uint64_t base = c * n;
        for (uint64_t r = 0; r < n; ++r) {
            out.x[base + r] = g[c];
            out.y[base + r] = g[r];
            out.z[base + r] = surface(g[c], g[r]);
        }
    }
    return out;
}

// Every upload or none: handles already made are released when a later one fails.
std::optional<Value> upload_grids(marvex_builtins::AccelProvider& p, const Grids& g, size_t count) {
    const uint64_t shape[] = {g.rows, g.cols};
    OutputList out;
    // Z is uploaded even when only X and Y are wanted.
    for (const std::vector<double>* data : {&g.x, &g.y, &g.z}) {
        auto h = p.upload(marvex_builtins::HostTensorView{*data, shape});
        if (!h) {
            // The list holds just the handles that were made, since the failed one never got in.
            // Without this loop their device buffers would outlive the attempt.
            for (const Value& v : out.values) (void)p.free(v.as<GpuTensorHandle>());
            return std::nullopt;
        }
        out.values.push_back(Value(std::move(h).value()));
    }
    // Z is last in the list. Its buffer has to be released while the handle is still there,
    // because pop_back then drops the handle.
    if (count == 2) {
        (void)p.free(out.values.back().as<GpuTensorHandle>());
        out.values.pop_back();
    }
    return Value(std::move(out));
}

// Serves peaks() and peaks(n). For Z alone the provider's hook is tried first; if it declines, Z
// is computed on the host and stays there. For several outputs the hook is not used: the grids are
// sampled on the host and then uploaded.
BuiltinResult grid_form(uint64_t n, std::optional<size_t> count) {
    const bool multi = count == 2 || count == 3;
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (p && !multi) {
        if (auto h = p->peaks(n)) return Value(std::move(h).value());
    }
    Grids g = QV_TRY(sample_grid(n));
    if (p && multi) {
        // A failed upload is not an error. upload_grids only reads g, so the grids are still
        // complete for the host result below.
        if (auto up = upload_grids(*p, g, *count)) return std::move(*up);
    }
    return host_results(std::move(g), count);
}

// Brings one coordinate argument to a host tensor, with a plain number as 1-by-1. Kinds without a
// case here, such as int8, logical or complex values, get the non-numeric row.
qv::Result<Tensor, RuntimeError> coordinate(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::GpuTensor: {
            auto t = common::gather_to_host(v.as<GpuTensorHandle>());
            if (!t) return fail_text("peaks: could not gather GPU tensor to host: " + t.error().to_string());
            return std::move(t).value();
        }
        case Value::Kind::Num: return make_tensor({v.as<double>()}, Shape{1, 1}).value();
        case Value::Kind::Tensor: return v.as<Tensor>();
        default: return fail_row(kNonNumeric);
    }
}

BuiltinResult coordinate_form(const Value& xv, const Value& yv, std::optional<size_t> count) {
    std::optional<Tensor> gx, gy;
    // The provider's hook takes two handles, so a device matrix paired with a host value goes to
    // the host route in the else branch.
    if (xv.is<GpuTensorHandle>() && yv.is<GpuTensorHandle>()) {
        const GpuTensorHandle& hx = xv.as<GpuTensorHandle>();
        const GpuTensorHandle& hy = yv.as<GpuTensorHandle>();
        if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
            if (auto z = p->peaks_xy(hx, hy)) {
                if (count == 2 || count == 3) {
                    // X and Y are returned as the very handles passed in, with no copy or new
                    // upload.
                    OutputList out{{xv, yv}};
                    if (count == 3) {
                        out.values.push_back(Value(std::move(z).value()));
                    } else {
                        (void)p->free(*z);
                    }
                    return Value(std::move(out));
                }
                return Value(std::move(z).value());
            }
        }
        // Here a copy error is passed on unchanged, while coordinate() in the mixed case puts its
        // own text in front of it.
        gx = QV_TRY(common::gather_to_host(hx));
        gy = QV_TRY(common::gather_to_host(hy));
    } else {
        gx = QV_TRY(coordinate(xv));
        gy = QV_TRY(coordinate(yv));
    }
    // Sizes are compared before the number of dimensions, so two 3-D arrays of the same shape pass
    // here and get the 2-D error further down.
    if (gx->shape != gy->shape) return fail_row(kSizeMismatch);
    uint64_t rows = 0, cols = 0;
    // A one-dimensional shape is read as a row: [3] becomes 1-by-3, and returned coordinates take
    // that shape too.
    if (gx->shape.size() == 1) {
        rows = 1;
        cols = gx->shape[0];
    } else if (gx->shape.size() == 2) {
        rows = gx->shape[0];
        cols = gx->shape[1];
    } else {
        return fail_row(kNot2d);
    }
    // Read before the data is taken out of gx two lines below.
    const uint64_t total = gx->data.size();
    auto z = QV_TRY(grid_buffer(rows, cols));
    // The input data serves directly as the x and y grids, so Z alone needs a new buffer and
    // requested coordinates come back with unchanged values.
    Grids g{std::move(*gx).data.take(), std::move(*gy).data.take(), std::move(z), rows, cols};
    for (uint64_t k = 0; k < total; ++k) g.z[k] = surface(g.x[k], g.y[k]);
    return host_results(std::move(g), count);
}

#pragma GCC pop_options

BuiltinResult peaks_builtin(BuiltinArgs args) {
    const std::optional<size_t> count = requested_output_count();
    // Tested before the arguments are looked at, so four outputs with bad inputs report the output
    // count. An unknown count passes.
    if (count && *count > 3) return fail_row(kOutputCount);
    switch (args.size()) {
        case 0: return grid_form(49, count);
        case 1: return grid_form(QV_TRY(read_n(args[0])), count);
        case 2: return coordinate_form(args[0], args[1], count);
        default: return fail_row(kArgCount);
    }
}

// ---- Static result type

using marvex_builtins::Dim;
using marvex_builtins::Dims;

// The static row and column counts of a coordinate argument. An empty entry inside the pair is a
// size not yet known; an empty result means the type cannot be a 2-D coordinate. One-dimensional
// shapes become 1-by-n, as coordinate_form does at run time.
std::optional<Dims> pair_of(const Type& t) {
    switch (t.kind()) {
        case Type::Kind::Num: return Dims{1, 1};
        case Type::Kind::Any: return Dims{std::nullopt, std::nullopt};
        case Type::Kind::Tensor: {
            const auto& shape = t.get_if<Type::Tensor>()->shape;
            if (!shape) return Dims{std::nullopt, std::nullopt};
            if (shape->size() == 2) return *shape;
            if (shape->size() == 1) return Dims{1, (*shape)[0]};
            if (shape->empty()) return Dims{1, 1};
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

// Predicts the shape of Z before the call runs. It answers Any where the call would fail or
// nothing useful is known, and leaves single dimensions open where only those are unknown.
Type peaks_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Tensor{Dims{49, 49}};
    if (args.size() == 1) {
        if (!ctx.tokens.empty()) {
            const marvex_builtins::ArgToken& tok = ctx.tokens[0];
            if (const double* v = tok.as_number(); v && std::isfinite(*v)) {
                const double r = std::round(*v);
                // The tolerance is tighter than the 1e-6 used at run time. A literal 3 gives
                // 3-by-3 here, while 3.0000001 falls through to the type checks below and gets no
                // fixed size.
                if (r >= 0 && std::fabs(*v - r) <= 1e-9) {
                    const uint64_t n = r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
                    return Type::Tensor{Dims{n, n}};
                }
            }
            // A literal true counts as n = 1 and false as n = 0.
            if (const bool* b = tok.as_bool()) return Type::Tensor{*b ? Dims{1, 1} : Dims{0, 0}};
        }
        const Type& t = args[0];
        if (Type::is_scalar(t)) return Type::Tensor{Dims{std::nullopt, std::nullopt}};
        if (t.kind() == Type::Kind::Tensor || t.kind() == Type::Kind::Logical) {
            // An array can stand for n if it has one element. An unknown count leaves that open,
            // so the result is still a matrix of unknown size; a known count such as 2 rules it
            // out.
            const std::optional<uint64_t> n = common::type_element_count(t);
            if (!n || *n == 1) return Type::Tensor{Dims{std::nullopt, std::nullopt}};
        }
        return Type::Any{};
    }
    if (args.size() > 2) return Type::Any{};
    const std::optional<Dims> a = pair_of(args[0]), b = pair_of(args[1]);
    if (!a || !b) return Type::Any{};
    Dims merged(2);
    for (size_t i = 0; i < 2; ++i) {
        const Dim& x = (*a)[i];
        const Dim& y = (*b)[i];
        // Two known sizes that differ mean the call would fail, so no shape is promised. Otherwise
        // a known size fills in an unknown one: 2-by-unknown with unknown-by-3 gives 2-by-3.
        if (x && y && *x != *y) return Type::Any{};
        merged[i] = x ? x : y;
    }
    return Type::Tensor{std::move(merged)};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate the standard peaks test surface.",
    .category = "array/creation",
    .keywords = "peaks,sample,surface,test,demo",
    .param_types = {Type::Any{}},
    .type_resolver = peaks_type,
    .implementation = peaks_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::peaks
