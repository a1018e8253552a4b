// fftshift and ifftshift: circular shifts by half of each selected extent, on the host through the
// strided gather, on the device through the provider's circshift.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/common.hpp"

namespace marvex_runtime::builtins::math::fft {

namespace shift_detail {

using common::GatherDim;

// Selected dimensions past the array's own are padded into the plan's shape only up to this rank;
// beyond it they stay implied (an extent of 1 moves nothing).
constexpr uint64_t kMaxListedRank = 64;

// True when at most one extent exceeds 1, so 1-by-n, n-by-1 and 1-by-1-by-n pass while 2-by-2
// fails. An extent of 0 does not count against it.
bool is_vector_shape(const Shape& shape) {
    return std::ranges::count_if(shape, [](uint64_t e) { return e > 1; }) <= 1;
}

// Checks one dimension number as the user wrote it, counting from 1, and returns it still counting
// from 1.
Fallible<uint64_t> selector_value(double x, std::string_view name) {
    // NaN has to be caught first, since it would make both later comparisons false.
    if (!std::isfinite(x)) return qv::fail(named_error(name, "dimensions must be finite integers"));
    const double r = std::round(x);
    if (std::fabs(r - x) > kRealTolerance) return qv::fail(named_error(name, "dimensions must be integers"));
    if (r < 1) return qv::fail(named_error(name, "dimension indices must be >= 1"));
    // From 2^64 up the cast would be undefined, so the value saturates; a dimension that far out
    // has an implied extent of 1 and is not shifted.
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// One dimension of extent n read with shift k: output s takes input (s + n - k) mod n.
GatherDim shifted_dim(uint64_t n, uint64_t k, uint64_t stride) {
    if (k == 0) return {.extent = n, .stride = stride, .table = {}};
    std::vector<uint64_t> map(n);
    // Adding n before subtracting k keeps the unsigned value from wrapping below zero. For n = 5
    // and k = 3, outputs 0 to 4 read inputs 2, 3, 4, 0 and 1.
    for (uint64_t s = 0; s < n; ++s) map[s] = (s + n - k) % n;
    return common::mapped_dim(map, stride);
}

// All selected dimensions in one pass into a new buffer; absent when nothing moves.
template <class T>
std::optional<marvex_builtins::CowVec<T>> circular_shift(const marvex_builtins::CowVec<T>& data,
                                                          const ShiftPlan& plan) {
    if (data.empty() || std::ranges::all_of(plan.shifts, [](uint64_t s) { return s == 0; })) return std::nullopt;
    std::vector<GatherDim> dims;
    uint64_t stride = 1;
    for (size_t j = 0; j < plan.shape.size(); ++j) {
        dims.push_back(shifted_dim(plan.shape[j], plan.shifts[j], stride));
        // The first dimension varies fastest, so each stride is the product of the extents before
        // it: a 2-by-3 array has strides 1 and 2.
        stride *= plan.shape[j];
    }
    return common::gather_vector(data.data(), data.size(), std::move(dims));
}

// Binds the shared shift code to one builtin's texts and direction. The host methods work on any
// record with data and shape, while device tries the provider before using those same host
// methods.
struct Shifter {
    const ShiftTexts& t;

    std::string_view name() const { return t.errors.builtin(); }

    Fallible<std::vector<uint64_t>> resolve_shift_dims(uint64_t ndims, const Value* dim) const {
        auto d = parse_dimension_selector(name(), ndims, dim);
        if (!d)
            return qv::fail(error_with_context(name(), t.errors.rows()[t.invalid_dims], "dimension parsing failed",
                                               std::move(d).error()));
        return std::move(*d);
    }

    // Used for real, complex and logical arrays alike. Only the data is replaced, because a
    // circular shift leaves shape and type as they were.
    template <class Record>
    Fallible<Record> shift(Record a, const Value* dim) const {
        const std::vector<uint64_t> selected = QV_TRY(resolve_shift_dims(a.shape.size(), dim));
        return shift_by(std::move(a), selected, t.inverse);
    }

    // Static and given resolved dimensions, so the device path can reuse it without parsing DIM
    // again. The plan's shape may have extra trailing extents of 1; they do not alter the element
    // count, so the record keeps its own shape.
    template <class Record>
    static Record shift_by(Record a, const std::vector<uint64_t>& selected, bool inverse) {
        const ShiftPlan plan = build_shift_plan(a.shape, selected, inverse);
        auto moved = circular_shift(a.data, plan);
        // Nothing moves, so the record goes back with its existing buffer and no copy is made.
        if (!moved) return a;
        a.data = std::move(*moved);
        return a;
    }

    BuiltinResult tensor(Tensor a, const Value* dim) const {
        Tensor s = QV_TRY(shift(std::move(a), dim));
        auto rebuilt = make_tensor(std::move(s.data), std::move(s.shape));
        if (!rebuilt) return qv::fail(t.errors.row(t.internal, "tensor reconstruction failed: " + rebuilt.error()));
        return common::tensor::tensor_result_into_value(std::move(*rebuilt));
    }

    // Tries the provider's circshift first. If there is no provider, or it refuses the reshape or
    // the shift, the data is gathered, shifted on the host and uploaded again when a provider is
    // present.
    BuiltinResult device(const GpuTensorHandle& h, const Value* dim) const {
        const std::vector<uint64_t> selected = QV_TRY(resolve_shift_dims(h.shape.size(), dim));
        const ShiftPlan plan = build_shift_plan(h.shape, selected, t.inverse);
        // Tested before any provider is sought, so a shift that moves nothing just returns the
        // input handle.
        if (std::ranges::all_of(plan.shifts, [](uint64_t s) { return s == 0; })) return Value(h);
        if (auto* p = marvex_builtins::current_accel_provider()) {
            std::optional<GpuTensorHandle> working = h;
            // The shapes differ when DIM names a dimension past the array's rank. For a 4-by-4
            // input with DIM [1 3] the plan is 4-by-4-by-1 with shifts [2 0 0], and the handle is
            // reshaped so that its rank matches the shift list.
            if (plan.shape != h.shape) {
                auto reshaped = p->reshape(h, plan.shape);
                working = reshaped ? std::optional(std::move(*reshaped)) : std::nullopt;
            }
            if (working) {
                if (auto moved = p->circshift(*working, plan.provider_shifts)) {
                    if (plan.shape == h.shape) return Value(std::move(*moved));
                    if (auto back = p->reshape(*moved, h.shape)) return Value(std::move(*back));
                    // If the reshape back fails, rewriting the handle's shape is enough: the two
                    // shapes differ only by trailing extents of 1, so the elements and their order
                    // are the same.
                    moved->shape = h.shape;
                    return Value(std::move(*moved));
                }
            }
        }
        auto host = common::gather_to_host(h);
        if (!host) {
            return qv::fail(
                error_with_context(name(), t.errors.rows()[t.internal], "gpu gather failed", std::move(host).error()));
        }
        Tensor s = shift_by(std::move(*host), selected, t.inverse);
        auto* p = marvex_builtins::current_accel_provider();
        // Without a provider there is nowhere to upload to, so the result stays a host value.
        if (!p) return common::tensor::tensor_result_into_value(std::move(s));
        auto up = p->upload({s.data.vec(), s.shape});
        if (!up) return qv::fail(t.errors.row(t.internal, "gpu upload failed: " + up.error().message));
        return Value(std::move(*up));
    }
};

}  // namespace shift_detail

// Returns dimensions counted from 0, without duplicates and in the order first named. They are not
// limited to ndims, which matters only when no selector is given; build_shift_plan deals with
// those beyond the rank.
Fallible<std::vector<uint64_t>> parse_dimension_selector(std::string_view name, uint64_t ndims, const Value* dim) {
    using namespace shift_detail;
    std::vector<uint64_t> picked;
    if (!dim) {
        // The lower bound of 1 gives even a rank-0 shape one dimension to work with.
        for (uint64_t d = 0; d < std::max<uint64_t>(ndims, 1); ++d) picked.push_back(d);
        return picked;
    }
    switch (dim->kind()) {
        case Value::Kind::Int: {
            const int64_t v = dim->as<IntValue>().to_i64();
            // Checked while still signed, since a negative value cast to uint64_t would become a
            // huge dimension number.
            if (v <= 0) return qv::fail(named_error(name, "dimension indices must be >= 1"));
            picked.push_back(static_cast<uint64_t>(v));
            break;
        }
        case Value::Kind::Num: picked.push_back(QV_TRY(selector_value(dim->as<double>(), name))); break;
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = dim->as<LogicalArray>();
            // An empty mask is let through whatever its shape; it selects nothing, so nothing is
            // shifted.
            if (!l.data.empty() && !is_vector_shape(l.shape)) {
                return qv::fail(named_error(name, "dimension masks must be row or column vectors"));
            }
            for (size_t k = 0; k < l.data.size(); ++k) {
                // Mask positions become numbers counting from 1, to match the other selector
                // kinds: [1 0 1] gives 1 and 3, which end up as 0 and 2 below.
                if (l.data[k]) picked.push_back(k + 1);
            }
            break;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = dim->as<Tensor>();
            if (!t.data.empty() && !is_vector_shape(t.shape)) {
                return qv::fail(named_error(name, "dimension vectors must be row or column vectors"));
            }
            for (double x : t.data) picked.push_back(QV_TRY(selector_value(x, name)));
            break;
        }
        case Value::Kind::GpuTensor:
            return qv::fail(named_error(name, "dimension specification must reside on the host"));
        default: return qv::fail(named_error(name, "dimension indices must be numeric"));
    }
    std::vector<uint64_t> out;
    for (uint64_t d : picked) {
        // Every picked value is at least 1, so the subtraction cannot wrap. The linear search
        // drops repeats while keeping the order.
        if (std::ranges::find(out, d - 1) == out.end()) out.push_back(d - 1);
    }
    return out;
}

// Works out the shape and per-dimension shifts used by both host and device. The shape grows with
// extents of 1 to take in selected dimensions past the rank, up to the listed limit.
ShiftPlan build_shift_plan(const Shape& shape, std::span<const uint64_t> dims, bool inverse) {
    ShiftPlan plan{shape, {}, {}};
    uint64_t rank = shape.size();
    for (uint64_t d : dims) {
        if (d < shift_detail::kMaxListedRank) rank = std::max(rank, d + 1);
    }
    plan.shape.resize(rank, 1);
    plan.shifts.assign(rank, 0);
    for (uint64_t d : dims) {
        // Such a dimension lies past both the array and the listed limit, so its extent is an
        // implied 1 and it can be skipped.
        if (d >= rank) continue;
        const uint64_t n = plan.shape[d];
        // The result always lies between 1 and n - 1, as shifted_dim needs. For n = 5 the forward
        // amount is 2 and the inverse 3; for n = 4 both are 2. Extents of 0 or 1 keep a shift of
        // 0.
        if (n > 1) plan.shifts[d] = inverse ? n - n / 2 : n / 2;
    }
    plan.provider_shifts.assign(plan.shifts.begin(), plan.shifts.end());
    return plan;
}

// Checks the argument count and dispatches on the kind of X. Scalars are also sent through the
// shifting code, although a single element cannot move, so that a malformed DIM is still reported.
BuiltinResult shift_builtin(const ShiftTexts& t, BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) return qv::fail(t.errors.row(t.arg_count));
    const shift_detail::Shifter s{t};
    // A null pointer, as opposed to an empty selector, asks for every dimension.
    const Value* dim = args.size() == 2 ? &args[1] : nullptr;
    Value& x = args[0];
    switch (x.kind()) {
        case Value::Kind::Num:
        case Value::Kind::Int:
        case Value::Kind::Bool: {
            auto scalar = common::tensor::value_into_tensor(s.name(), std::move(x));
            if (!scalar) {
                return qv::fail(t.errors.row(t.invalid_input, "scalar/tensor conversion failed: " + scalar.error()));
            }
            return s.tensor(std::move(*scalar), dim);
        }
        case Value::Kind::Complex: {
            // Wrapped as a 1-by-1 array to pass through the common path, then unwrapped again so
            // that a complex scalar stays a scalar.
            ComplexTensor c{.data = std::vector{x.as<Complex>()}, .shape = {1, 1}, .rows = 1, .cols = 1};
            return Value(QV_TRY(s.shift(std::move(c), dim)).data[0]);
        }
        case Value::Kind::Tensor: return s.tensor(x.take<Tensor>(), dim);
        case Value::Kind::ComplexTensor: return Value(QV_TRY(s.shift(x.take<ComplexTensor>(), dim)));
        case Value::Kind::LogicalArray: return Value(QV_TRY(s.shift(std::move(x.as<LogicalArray>()), dim)));
        case Value::Kind::GpuTensor: return s.device(x.as<GpuTensorHandle>(), dim);
        // Text and cell values report the invalid-input row, while kinds not listed at all fall to
        // the unsupported row.
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        case Value::Kind::Cell: return qv::fail(t.errors.row(t.invalid_input));
        default: return qv::fail(t.errors.row(t.unsupported));
    }
}

// A shift keeps size and element type, so the listed kinds pass their type straight through. Other
// kinds, and a call without arguments, resolve to Any.
Type shift_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool:
        case Type::Kind::Logical:
        case Type::Kind::Tensor: return args[0];
        default: return Type::Any{};
    }
}

}  // namespace marvex_runtime::builtins::math::fft
