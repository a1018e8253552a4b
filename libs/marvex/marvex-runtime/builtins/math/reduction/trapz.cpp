// trapz: trapezoidal integrals of sampled data along one dimension, with unit, scalar, vector or
// full-array spacing.
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/cumulative.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/integration_common.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/lanes.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::trapz {

namespace {

constexpr std::string_view kName = "trapz";

constexpr ParamDoc kY{.name = "Y", .description = "Sample values.", .kind = ParamKind::Any};
constexpr ParamDoc kX{.name = "X", .description = "Sample points or spacing.", .kind = ParamKind::Any};
constexpr ParamDoc kDim{.name = "dim", .description = "Integration dimension.", .kind = ParamKind::Any};
constexpr ParamDoc kOutput[] = {{.name = "Q", .description = "Trapezoidal integral output.", .kind = ParamKind::Number}};
constexpr ParamDoc kInY[] = {kY};
constexpr ParamDoc kInYDim[] = {kY, kDim};
constexpr ParamDoc kInXY[] = {kX, kY};
constexpr ParamDoc kInXYDim[] = {kX, kY, kDim};
constexpr SignatureForm kForms[] = {
    {.form = "Q = trapz(Y)", .inputs = kInY, .outputs = kOutput},
    {.form = "Q = trapz(Y, dim)", .inputs = kInYDim, .outputs = kOutput},
    {.form = "Q = trapz(X, Y)", .inputs = kInXY, .outputs = kOutput},
    {.form = "Q = trapz(X, Y, dim)", .inputs = kInXYDim, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.TRAPZ.INVALID_ARGUMENT",
     .condition = "Input argument count, dimension selector, or spacing arguments are invalid.",
     .message = "trapz: invalid argument",
     .identifier = "Marvex:trapz:InvalidArgument"},
    {.code = "MX.TRAPZ.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported numeric integration domains.",
     .message = "trapz: invalid input",
     .identifier = "Marvex:trapz:InvalidInput"},
    {.code = "MX.TRAPZ.INTERNAL",
     .condition = "Integration execution fails during gather, allocation, or provider promotion.",
     .message = "trapz: internal integration failure",
     .identifier = "Marvex:trapz:Internal"},
};
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "trapezoidal-integral"},
    .name = kName,
    .precisions = kPrecisions,
    .notes = "GPU inputs currently gather to the host for trapezoidal integration and re-upload real-valued outputs "
             "so downstream code can remain device-resident.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Discrete integration currently lowers to the runtime implementation rather than fusion kernels.",
};

RuntimeError wrap(Row row, const RuntimeError& e) { return kErrors.row(row, e.message); }

bool dimension_like(const Value& v) {
    if (v.is<IntValue>() || v.is<double>()) return true;
    if (const auto* t = v.get_if<Tensor>()) return t->data.size() <= 1;
    if (const auto* l = v.get_if<LogicalArray>()) return l->data.empty();
    return false;
}

// Sums of (h * 0.5) * (y[p] + y[q]) over each line in increasing k; the lines of one after-index
// advance together.
template <class T>
std::vector<T> trapezoid_sums(const T* y, const LaneLayout& g, const IntegrationSpacing& sp) {
    std::vector<T> out(g.before * g.after, T{});
    if (g.length < 2) return out;
    for (uint64_t j = 0; j < g.after; ++j) {
        T* acc = out.data() + g.before * j;
        for (uint64_t k = 0; k + 1 < g.length; ++k) {
            const uint64_t p0 = g.before * (k + g.length * j);
            for (uint64_t i = 0; i < g.before; ++i) {
                const uint64_t p = p0 + i, q = p + g.before;
                const double half = sp.interval(p, q, k) * 0.5;
                acc[i] += (y[p] + y[q]) * half;
            }
        }
    }
    return out;
}

struct Call {
    std::optional<Value> x;
    Value y;
    std::optional<uint64_t> dim;
};

qv::Result<Call, RuntimeError> read_call(std::vector<Value>& args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 3) return qv::fail(kErrors.row(kInvalidArgument));
    auto dim_of = [](const Value& v) -> qv::Result<std::optional<uint64_t>, RuntimeError> {
        auto d = parse_integration_dim(kName, v);
        if (!d) return qv::fail(wrap(kInvalidArgument, d.error()));
        return *d;
    };
    if (args.size() == 1) return Call{std::nullopt, std::move(args[0]), std::nullopt};
    if (args.size() == 3) {
        const std::optional<uint64_t> d = QV_TRY(dim_of(args[2]));
        return Call{std::move(args[0]), std::move(args[1]), d};
    }
    if (dimension_like(args[1]) && !is_scalar_like(args[0])) {
        const std::optional<uint64_t> d = QV_TRY(dim_of(args[1]));
        return Call{std::nullopt, std::move(args[0]), d};
    }
    return Call{std::move(args[0]), std::move(args[1]), std::nullopt};
}

template <class T>
qv::Result<std::pair<std::vector<T>, Shape>, RuntimeError> integrate(const T* y, const Shape& s, Call& c) {
    const uint64_t d = c.dim.value_or(first_non_singleton_dim(s));
    const IntegrationSpacing sp = QV_TRY(spacing_from_value(kName, std::move(c.x), s, d).map_error(
        [](const RuntimeError& e) { return wrap(kInvalidArgument, e); }));
    auto shape = shape_with_extent(s, d, 1, kName);
    if (!shape) return qv::fail(kErrors.row(kInvalidArgument, shape.error()));
    return std::pair{trapezoid_sums(y, lane_layout(s, d), sp), std::move(*shape)};
}

BuiltinResult trapz_builtin(std::vector<Value> args) {
    Call c = QV_TRY(read_call(args));
    const bool on_device = c.y.is<GpuTensorHandle>() || (c.x && c.x->is<GpuTensorHandle>());
    auto y = gather_if_device(std::move(c.y));
    if (!y) return qv::fail(wrap(kInternal, y.error()));
    if (c.x) {
        auto x = gather_if_device(std::move(*c.x));
        if (!x) return qv::fail(wrap(kInternal, x.error()));
        c.x = std::move(*x);
    }
    if (y->is<std::complex<double>>() || y->is<ComplexTensor>()) {
        auto z = value_to_complex_tensor(kName, std::move(*y));
        if (!z) return qv::fail(wrap(kInvalidInput, z.error()));
        auto r = QV_TRY(integrate(z->data.data(), z->shape, c));
        auto built = marvex_builtins::make_complex_tensor(std::move(r.first), std::move(r.second));
        if (!built) return qv::fail(kErrors.row(kInternal, built.error()));
        return common::tensor::complex_tensor_into_value(std::move(*built));
    }
    auto t = common::tensor::value_into_tensor(kName, std::move(*y));
    if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
    auto r = QV_TRY(integrate(t->data.data(), tensor_shape_or_2d(*t), c));
    auto built = marvex_builtins::make_tensor(std::move(r.first), std::move(r.second));
    if (!built) return qv::fail(kErrors.row(kInternal, built.error()));
    Value v = QV_TRY(common::tensor::tensor_result_into_value(std::move(*built)));
    if (!on_device) return v;
    auto promoted = promote_to_device(kName, std::move(v));
    if (!promoted) return qv::fail(wrap(kInternal, promoted.error()));
    return std::move(*promoted);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Approximate integrals of sampled data using the trapezoidal rule.",
    .category = "math/reduction",
    .keywords = "trapz,trapezoidal integration,numerical integration,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = reduction_result_type,
    .implementation = trapz_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::trapz
