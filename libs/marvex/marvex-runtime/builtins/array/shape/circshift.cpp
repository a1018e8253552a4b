// circshift: rotates the elements of an array circularly along one or more dimensions; an
// element pushed past the end of a dimension re-enters at its start.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/flip_ops.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/shape_types.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::circshift {

namespace {

using common::GatherDim;

constexpr std::string_view kName = "circshift";

constexpr ParamDoc kA{.name = "A", .description = "Input array."};
constexpr ParamDoc kK{.name = "K", .description = "Shift scalar or vector."};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Array with elements circularly shifted."}};
constexpr ParamDoc kIn1[] = {kA, kK};
constexpr ParamDoc kIn2[] = {kA, kK, {.name = "dim", .description = "Dimension index scalar or dimension vector."}};
constexpr SignatureForm kForms[] = {
    {.form = "B = circshift(A, K)", .inputs = kIn1, .outputs = kOut},
    {.form = "B = circshift(A, K, dim)", .inputs = kIn2, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.CIRCSHIFT.TOO_MANY_INPUTS",
     .condition = "More than three input arguments are supplied.",
     .message = "circshift: too many input arguments",
     .identifier = "Marvex:circshift:TooManyInputs"},
    {.code = "MX.CIRCSHIFT.INVALID_SHIFT",
     .condition = "Shift argument is not a finite real integer scalar/vector.",
     .message = "circshift: invalid shift argument",
     .identifier = "Marvex:circshift:InvalidShift"},
    {.code = "MX.CIRCSHIFT.INVALID_DIMS",
     .condition = "Dimension argument is invalid or not compatible with shift argument.",
     .message = "circshift: invalid dimension argument",
     .identifier = "Marvex:circshift:InvalidDimensions"},
    {.code = "MX.CIRCSHIFT.UNSUPPORTED_INPUT",
     .condition = "Input value type is unsupported for circshift.",
     .message = "circshift: unsupported input type",
     .identifier = "Marvex:circshift:UnsupportedInput"},
    {.code = "MX.CIRCSHIFT.INTERNAL",
     .condition = "Internal conversion/allocation/provider operations fail.",
     .message = "circshift: internal operation failed",
     .identifier = "Marvex:circshift:Internal"},
};
enum Row { kTooMany, kShift, kDims, kUnsupported, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "circshift"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "circshift"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers may implement a dedicated circshift hook; otherwise the runtime gathers, rotates, and "
        "re-uploads once.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Circshift reorders data; fusion planners treat it as a residency boundary between kernels."};

// Working shapes list named dimensions beyond the input's rank only up to this rank; past it the
// trailing extents of 1 stay implied (they move nothing).
constexpr uint64_t kMaxListedRank = 64;

RuntimeError circshift_error(Row row, std::string message) {
    return kErrors.message("circshift: " + std::move(message), kRows[row].identifier);
}

bool is_vector(const Shape& shape) {
    return std::ranges::count_if(shape, [](uint64_t e) { return e > 1; }) <= 1;
}

// Rounded to a whole number within 2^-52, saturating to the 64-bit range; an error text otherwise.
qv::Result<int64_t, std::string> shift_value(double x, std::string_view not_finite, std::string_view not_integer) {
    if (!std::isfinite(x)) return qv::fail(std::string(not_finite));
    const double r = std::round(x);
    if (std::fabs(r - x) > 2.220446049250313e-16) return qv::fail(std::string(not_integer));
    if (std::fabs(r) > 9223372036854775808.0) return qv::fail(std::string("shift magnitude is too large"));
    if (r >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<int64_t>(r);
}

qv::Result<std::vector<int64_t>, RuntimeError> parse_shifts(const Value& k) {
    const auto fail = [](std::string text) { return circshift_error(kShift, std::move(text)); };
    switch (k.kind()) {
        case Value::Kind::Int: return std::vector<int64_t>{k.as<IntValue>().to_i64()};
        case Value::Kind::Num: {
            auto s = shift_value(k.as<double>(), "shift values must be finite numbers", "shifts must be integers");
            if (!s) return qv::fail(fail(s.error()));
            return std::vector<int64_t>{*s};
        }
        case Value::Kind::Bool: return std::vector<int64_t>{k.as<bool>() ? 1 : 0};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = k.as<LogicalArray>();
            if (l.data.empty()) return std::vector<int64_t>{};
            if (!is_vector(l.shape)) return qv::fail(fail("shifts must be specified as a scalar or vector"));
            return std::vector<int64_t>(l.data.begin(), l.data.end());
        }
        case Value::Kind::Tensor: {
            const Tensor& t = k.as<Tensor>();
            if (t.data.empty()) return std::vector<int64_t>{};
            if (!is_vector(t.shape)) return qv::fail(fail("shifts must be specified as a scalar or vector"));
            std::vector<int64_t> out;
            for (double x : t.data) {
                auto s = shift_value(x, "shift values must be finite", "shift values must be integers");
                if (!s) return qv::fail(fail(s.error()));
                out.push_back(*s);
            }
            return out;
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(fail("shifts must be real integers"));
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return qv::fail(fail("shift values must be numeric"));
        case Value::Kind::GpuTensor: return qv::fail(fail("shift vector must reside on the host"));
        default: return qv::fail(fail("unsupported shift argument type"));
    }
}

qv::Result<uint64_t, RuntimeError> dimension_value(double x) {
    if (!std::isfinite(x)) return qv::fail(circshift_error(kDims, "dimensions must be finite integers"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(circshift_error(kDims, "dimensions must be integers"));
    if (r < 1) return qv::fail(circshift_error(kDims, "dimensions must be >= 1"));
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

qv::Result<std::vector<uint64_t>, RuntimeError> parse_circshift_dims(const Value& v) {
    const auto fail = [](std::string text) { return circshift_error(kDims, std::move(text)); };
    switch (v.kind()) {
        case Value::Kind::Int: {
            const int64_t d = v.as<IntValue>().to_i64();
            if (d <= 0) return qv::fail(fail("dimensions must be >= 1"));
            return std::vector<uint64_t>{static_cast<uint64_t>(d)};
        }
        case Value::Kind::Num: return std::vector<uint64_t>{QV_TRY(dimension_value(v.as<double>()))};
        case Value::Kind::Bool:
            if (!v.as<bool>()) return qv::fail(fail("dimension indices must be >= 1"));
            return std::vector<uint64_t>{1};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (!l.data.empty() && !is_vector(l.shape)) {
                return qv::fail(fail("dimension vectors must be row or column vectors"));
            }
            std::vector<uint64_t> out;
            for (size_t k = 0; k < l.data.size(); ++k) {
                if (l.data[k]) out.push_back(k + 1);
            }
            return out;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.empty()) return std::vector<uint64_t>{};
            if (!is_vector(t.shape)) return qv::fail(fail("dimension vectors must be row or column vectors"));
            std::vector<uint64_t> out;
            for (double x : t.data) out.push_back(QV_TRY(dimension_value(x)));
            return out;
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(fail("dimensions must be real integers"));
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return qv::fail(fail("dimension indices must be numeric"));
        case Value::Kind::GpuTensor: return qv::fail(fail("dimension vector must reside on the host"));
        default: return qv::fail(fail("unsupported dimension argument type"));
    }
}

struct ShiftPlan {
    Shape shape;                       // working shape
    std::vector<uint64_t> normalized;  // per working dimension
    std::vector<int64_t> requested;    // per working dimension, as given
};

uint64_t euclidean_remainder(int64_t shift, uint64_t n) {
    const __int128 r = static_cast<__int128>(shift) % static_cast<__int128>(n);
    return static_cast<uint64_t>(r < 0 ? r + n : r);
}

// Dimensions are 0-based.
qv::Result<ShiftPlan, RuntimeError> build_shift_plan(const Shape& shape, std::span<const uint64_t> dims,
                                                     std::span<const int64_t> shifts) {
    if (dims.size() != shifts.size()) {
        return qv::fail(circshift_error(kDims, "shift vector must match the number of dimensions"));
    }
    uint64_t rank = shape.size();
    for (uint64_t d : dims) {
        if (d < kMaxListedRank) rank = std::max(rank, d + 1);
    }
    ShiftPlan plan{shape, std::vector<uint64_t>(rank, 0), std::vector<int64_t>(rank, 0)};
    plan.shape.resize(rank, 1);
    for (size_t k = 0; k < dims.size(); ++k) {
        if (dims[k] >= rank) continue;  // an implied extent of 1
        plan.requested[dims[k]] = shifts[k];
        const uint64_t n = plan.shape[dims[k]];
        if (n >= 2) plan.normalized[dims[k]] = euclidean_remainder(shifts[k], n);
    }
    return plan;
}

// One dimension of extent n read with a normalized shift k: output s takes input (s - k) mod n.
GatherDim shifted_dim(uint64_t n, uint64_t k, uint64_t stride) {
    if (k == 0) return {.extent = n, .stride = stride, .table = {}};
    std::vector<uint64_t> map(n);
    for (uint64_t s = 0; s < n; ++s) map[s] = (s + n - k) % n;
    return common::mapped_dim(map, stride);
}

struct ShiftGather {
    std::vector<GatherDim> dims;
    Shape shape;
};

// The gather that shifts an array of `shape` holding `count` elements; absent when nothing moves.
qv::Result<std::optional<ShiftGather>, RuntimeError> shift_gather(const Shape& shape, uint64_t count,
                                                                  std::span<const uint64_t> dims,
                                                                  std::span<const int64_t> shifts) {
    const ShiftPlan plan = QV_TRY(build_shift_plan(shape, dims, shifts));
    if (count == 0 || std::ranges::all_of(plan.normalized, [](uint64_t k) { return k == 0; })) {
        return std::optional<ShiftGather>();
    }
    if (marvex_builtins::element_count(plan.shape) != count) {
        return qv::fail(circshift_error(kInternal, "shape does not match data length"));
    }
    ShiftGather g{{}, plan.shape};
    uint64_t stride = 1;
    for (size_t j = 0; j < plan.shape.size(); ++j) {
        g.dims.push_back(shifted_dim(plan.shape[j], plan.normalized[j], stride));
        stride *= plan.shape[j];
    }
    return std::optional<ShiftGather>(std::move(g));
}

// Rebuilt from its own data and shape when nothing moves; the working shape otherwise.
template <class Record>
qv::Result<Record, RuntimeError> circshift_array(Record a, std::span<const uint64_t> dims,
                                                 std::span<const int64_t> shifts) {
    std::optional<ShiftGather> g = QV_TRY(shift_gather(a.shape, a.data.size(), dims, shifts));
    Shape own = a.shape;
    auto built = g ? common::gathered_record(a, std::move(g->dims), std::move(g->shape))
                   : common::reshaped(std::move(a), std::move(own));
    if (!built) return qv::fail(circshift_error(kInternal, built.error()));
    return std::move(*built);
}

BuiltinResult circshift_char_array(const CharArray& c, std::span<const uint64_t> dims,
                                   std::span<const int64_t> shifts) {
    int64_t row_shift = 0, col_shift = 0;
    for (size_t k = 0; k < dims.size(); ++k) {
        if (dims[k] == 0)
            row_shift = shifts[k];
        else if (dims[k] == 1)
            col_shift = shifts[k];
        else if (shifts[k] != 0) {
            return qv::fail(circshift_error(kDims, "character arrays only support dimensions 1 and 2"));
        }
    }
    const uint64_t e = c.rows >= 2 ? euclidean_remainder(row_shift, c.rows) : 0;
    const uint64_t f = c.cols >= 2 ? euclidean_remainder(col_shift, c.cols) : 0;
    if (c.data.empty() || (e == 0 && f == 0)) return Value(c);
    std::vector<char32_t> out(c.data.size());
    // Row-major storage read as column-major [cols, rows].
    common::gather_elements(c.data.data(), out.data(), {shifted_dim(c.cols, f, 1), shifted_dim(c.rows, e, c.cols)});
    auto built = marvex_builtins::make_char_array(std::move(out), c.rows, c.cols);
    if (!built) return qv::fail(circshift_error(kInternal, built.error()));
    return Value(std::move(*built));
}

BuiltinResult circshift_gpu(const GpuTensorHandle& h, std::span<const uint64_t> dims, std::span<const int64_t> shifts) {
    const ShiftPlan plan = QV_TRY(build_shift_plan(h.shape, dims, shifts));
    if (std::ranges::all_of(plan.normalized, [](uint64_t k) { return k == 0; })) return Value(h);
    auto* p = marvex_builtins::current_accel_provider();
    if (p) {
        std::optional<GpuTensorHandle> working = h;
        if (h.shape != plan.shape) {
            auto moved = p->reshape(h, plan.shape);
            working = moved ? std::optional(std::move(*moved)) : std::nullopt;
        }
        if (working) {
            if (auto shifted = p->circshift(*working, plan.requested)) return Value(std::move(*shifted));
        }
    }
    Tensor host = QV_TRY(common::gather_to_host(h));
    Tensor out = QV_TRY(circshift_array(std::move(host), dims, shifts));
    if (!p) return common::tensor::tensor_result_into_value(std::move(out));
    auto up = p->upload({out.data.vec(), out.shape});
    if (!up) return qv::fail(circshift_error(kInternal, up.error().message));
    return Value(std::move(*up));
}

BuiltinResult circshift_builtin(std::vector<Value> args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    if (args.size() > 3) return qv::fail(kErrors.row(kTooMany));
    const std::vector<int64_t> shifts = QV_TRY(parse_shifts(args[1]));
    std::vector<uint64_t> dims;
    if (args.size() == 3) {
        dims = QV_TRY(parse_circshift_dims(args[2]));
        if (dims.size() != shifts.size()) {
            return qv::fail(circshift_error(kDims, "shift and dimension vectors must have the same length"));
        }
    } else {
        for (size_t k = 0; k < shifts.size(); ++k) dims.push_back(k + 1);
    }
    std::vector<uint64_t> sorted = dims;
    std::ranges::sort(sorted);
    if (std::ranges::adjacent_find(sorted) != sorted.end()) {
        return qv::fail(circshift_error(kDims, "dimension indices must be unique"));
    }
    for (uint64_t& d : dims) --d;
    Value& a = args[0];
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::Tensor: {
            auto t = common::tensor::value_into_tensor(kName, std::move(a));
            if (!t) return qv::fail(kErrors.message(t.error(), kRows[kInternal].identifier));
            return common::tensor::tensor_result_into_value(circshift_array(std::move(*t), dims, shifts));
        }
        case Value::Kind::Complex: {
            ComplexTensor c{.data = std::vector{a.as<std::complex<double>>()}, .shape = {1, 1}};
            return common::tensor::complex_tensor_into_value(circshift_array(std::move(c), dims, shifts));
        }
        case Value::Kind::ComplexTensor:
            return Value(QV_TRY(circshift_array(std::move(a.as<ComplexTensor>()), dims, shifts)));
        case Value::Kind::LogicalArray:
            return Value(QV_TRY(circshift_array(std::move(a.as<LogicalArray>()), dims, shifts)));
        case Value::Kind::StringArray:
            return Value(QV_TRY(circshift_array(std::move(a.as<StringArray>()), dims, shifts)));
        case Value::Kind::CharArray: return circshift_char_array(a.as<CharArray>(), dims, shifts);
        case Value::Kind::String: return std::move(a);
        case Value::Kind::GpuTensor: return circshift_gpu(a.as<GpuTensorHandle>(), dims, shifts);
        case Value::Kind::Cell: return qv::fail(circshift_error(kUnsupported, "cell arrays are not yet supported"));
        default: return qv::fail(circshift_error(kUnsupported, "unsupported input type"));
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Rotate array elements circularly along one or more dimensions.",
    .category = "array/shape",
    .keywords = "circshift,circular shift,rotate array,gpu,cyclic shift",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = flip_type,
    .implementation = circshift_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::circshift
