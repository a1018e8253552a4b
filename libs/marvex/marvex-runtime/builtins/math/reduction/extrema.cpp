#include "marvex/marvex-runtime/builtins/math/reduction/extrema.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <string>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace extrema_internal {

using Cx = std::complex<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Comparison : uint8_t { Auto, Real, Abs };
enum class Selection : uint8_t { Default, Dim, VecDim, All };

struct ExtremaOptions {
    Selection selection = Selection::Default;
    std::vector<uint64_t> dims;  // 1-based: one for Dim, the list for VecDim
    bool omit_nan = false;
    bool linear_index = false;
    Comparison comparison = Comparison::Auto;
};

struct Context {
    const ExtremaSpec& spec;
    std::string_view name() const { return spec.errors.builtin(); }
    RuntimeError error(size_t row, std::string detail) const { return spec.errors.row(row, std::move(detail)); }
    RuntimeError argument(std::string_view detail) const {
        return error(kExtInvalidArgument, fmt::format("{}: {}", name(), detail));
    }
};

// --- Ordering: true when the candidate replaces the current holder.
bool real_better(double cur, double cand, Comparison cmp, bool is_max) {
    if (cmp == Comparison::Abs) {
        const double a = std::fabs(cur), b = std::fabs(cand);
        if (a != b) return is_max ? b > a : b < a;
    }
    if (cand != cur) return is_max ? cand > cur : cand < cur;
    if (cand != 0) return false;
    return is_max ? (std::signbit(cur) && !std::signbit(cand)) : (!std::signbit(cur) && std::signbit(cand));
}

bool complex_better(Cx cur, Cx cand, Comparison cmp, bool is_max) {
    auto wins = [is_max](double a, double b) { return is_max ? b > a : b < a; };
    if (cmp == Comparison::Real && cur.real() != cand.real()) return wins(cur.real(), cand.real());
    const double ma = std::fma(cur.real(), cur.real(), cur.imag() * cur.imag());
    const double mb = std::fma(cand.real(), cand.real(), cand.imag() * cand.imag());
    if (ma != mb) return wins(ma, mb);
    return wins(std::atan2(cur.imag(), cur.real()), std::atan2(cand.imag(), cand.real()));
}

// --- Grammar.
bool is_placeholder(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().data.empty();
        case Value::Kind::String: return v.as<std::string>().empty();
        case Value::Kind::StringArray:
        case Value::Kind::Cell: {
            auto n = common::value_numel(v);
            return n && *n == 0;
        }
        case Value::Kind::CharArray: return v.as<CharArray>().data.empty();
        case Value::Kind::Tensor: return v.as<Tensor>().data.empty();
        default: return false;
    }
}

qv::Result<Comparison, RuntimeError> parse_comparison_method(const Context& c, const Value& v) {
    const std::optional<std::string> word = common::keyword_from_value(v);
    if (!word) return qv::fail(c.argument("'ComparisonMethod' expects a string value"));
    if (*word == "auto") return Comparison::Auto;
    if (*word == "real") return Comparison::Real;
    if (*word == "abs" || *word == "magnitude") return Comparison::Abs;
    return qv::fail(c.argument(fmt::format("unsupported ComparisonMethod '{}'", *word)));
}

// Reads the method after "ComparisonMethod" at args[k]; advances k past it.
qv::Status<RuntimeError> read_method(const Context& c, std::span<const Value> args, size_t& k, Comparison& out) {
    if (k + 1 >= args.size()) return qv::fail(c.argument("expected a value after 'ComparisonMethod'"));
    out = QV_TRY(parse_comparison_method(c, args[++k]));
    return qv::Ok{};
}

qv::Status<RuntimeError> parse_dimension_vector(const Context& c, const Value& v, ExtremaOptions& o) {
    auto n = common::value_numel(v);
    if (n && *n == 0) return qv::Ok{};
    const Shape& shape = v.is<Tensor>() ? v.as<Tensor>().shape : v.as<LogicalArray>().shape;
    if (shape.size() >= 2 && shape[0] != 1 && shape[1] != 1) {
        return qv::fail(c.argument("dimension vector must be a row or column vector"));
    }
    Shape list;
    if (const auto* t = v.get_if<Tensor>()) {
        Tensor row = *t;
        row.shape = {1, t->data.size()};
        row.rows = 1;
        row.cols = t->data.size();
        auto d = common::tensor::dimensions_from_value(Value(std::move(row)));
        if (!d) {
            const std::string& e = d.error();
            if (e.find("non-negative") != std::string::npos)
                return qv::fail(c.argument("dimension indices must be >= 1"));
            if (e.find("finite") != std::string::npos) return qv::fail(c.argument("dimension entries must be finite"));
            if (e.find("integer") != std::string::npos)
                return qv::fail(c.argument("dimension entries must be integers"));
            return qv::fail(c.error(kExtInvalidArgument, e));
        }
        if (*d) list = **d;
    } else {
        for (uint8_t b : v.as<LogicalArray>().data) list.push_back(b != 0 ? 1 : 0);
    }
    if (list.empty()) return qv::Ok{};
    std::vector<uint64_t> dims;
    for (uint64_t e : list) {
        if (e == 0) return qv::fail(c.argument("dimension indices must be >= 1"));
        if (std::find(dims.begin(), dims.end(), e) == dims.end()) dims.push_back(e);
    }
    o.selection = Selection::VecDim;
    o.dims = std::move(dims);
    return qv::Ok{};
}

qv::Status<RuntimeError> read_dimension(const Context& c, const Value& v, ExtremaOptions& o) {
    if (v.is<IntValue>() || v.is<double>()) {
        auto d = common::tensor::scalar_dimension(c.name(), v, false);
        if (!d) {
            if (d.error().find("integer") != std::string::npos)
                return qv::fail(c.argument("dimension must be integral"));
            return qv::fail(c.error(kExtInvalidArgument, d.error()));
        }
        o.selection = Selection::Dim;
        o.dims = {d->value_or(1)};
        return qv::Ok{};
    }
    if (v.is<Tensor>() || v.is<LogicalArray>()) return parse_dimension_vector(c, v, o);
    if (v.is<GpuTensorHandle>()) return qv::fail(c.argument("dimension arguments must reside on the host"));
    return qv::fail(c.argument("unrecognised argument " + v.fmt_debug()));
}

qv::Result<ExtremaOptions, RuntimeError> parse_reduction(const Context& c, std::span<const Value> args) {
    ExtremaOptions o;
    bool dim_given = false;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::optional<std::string> word = common::keyword_from_value(args[k]);
        if (word == "omitnan" || word == "includenan") {
            o.omit_nan = *word == "omitnan";
        } else if (word == "all" || word == "linear") {
            if (dim_given)
                return qv::fail(c.argument(fmt::format("'{}' cannot be combined with an explicit dimension", *word)));
            o.selection = Selection::All;
            o.linear_index = *word == "linear";
            dim_given = true;
        } else if (word == "comparisonmethod") {
            QV_CHECK(read_method(c, args, k, o.comparison));
        } else if (dim_given) {
            return qv::fail(c.argument("unrecognised argument " + args[k].fmt_debug()));
        } else {
            QV_CHECK(read_dimension(c, args[k], o));
            dim_given = true;
        }
    }
    return o;
}

qv::Result<Comparison, RuntimeError> parse_pairwise(const Context& c, std::span<const Value> args) {
    Comparison method = Comparison::Auto;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::optional<std::string> word = common::keyword_from_value(args[k]);
        if (word == "comparisonmethod") {
            QV_CHECK(read_method(c, args, k, method));
        } else if (word == "all" || word == "linear" || word == "omitnan" || word == "includenan") {
            return qv::fail(c.argument(fmt::format("'{}' is only supported for reduction calls", *word)));
        } else {
            return qv::fail(c.argument("unrecognised argument " + args[k].fmt_debug()));
        }
    }
    return method;
}

// --- Operands.
using Operand = std::variant<Tensor, ComplexTensor>;

qv::Result<Operand, RuntimeError> operand_from_value(const Context& c, Value v) {
    switch (v.kind()) {
        case Value::Kind::Tensor: return Operand(std::move(v.as<Tensor>()));
        case Value::Kind::ComplexTensor: return Operand(std::move(v.as<ComplexTensor>()));
        case Value::Kind::Complex: {
            auto z = marvex_builtins::make_complex_tensor({v.as<Cx>()}, {1, 1});
            if (!z) return qv::fail(c.error(kExtInternal, fmt::format("{}: {}", c.name(), z.error())));
            return Operand(std::move(*z));
        }
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: {
            auto t = common::tensor::value_into_tensor(c.name(), std::move(v));
            if (!t) return qv::fail(c.error(kExtInvalidInput, t.error()));
            return Operand(std::move(*t));
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        case Value::Kind::Cell:
            return qv::fail(
                c.error(kExtInvalidInput,
                        fmt::format("{}: expected numeric or logical input, received non-numeric value", c.name())));
        case Value::Kind::GpuTensor:
            return qv::fail(c.error(
                kExtInternal,
                fmt::format("{}: internal error – GPU tensors must be gathered before host execution", c.name())));
        default: return qv::fail(c.error(kExtInvalidInput, fmt::format("{}: unsupported input type", c.name())));
    }
}

bool is_nan(double x) {
    return std::isnan(x);
}
bool is_nan(Cx z) {
    return std::isnan(z.real()) || std::isnan(z.imag());
}

template <class T>
Value array_value(std::vector<T> data, Shape shape, const Context& c, RuntimeError* err) {
    if constexpr (std::is_same_v<T, double>) {
        auto t = marvex_builtins::make_tensor(std::move(data), std::move(shape));
        if (!t) return *err = c.error(kExtInternal, fmt::format("{}: {}", c.name(), t.error())), Value();
        return *common::tensor::tensor_result_into_value(std::move(*t));
    } else {
        auto t = marvex_builtins::make_complex_tensor(std::move(data), std::move(shape));
        if (!t) return *err = c.error(kExtInternal, fmt::format("{}: {}", c.name(), t.error())), Value();
        return *common::tensor::complex_tensor_into_value(std::move(*t));
    }
}

using Pair = std::pair<Value, Value>;

qv::Result<Pair, RuntimeError> build_pair_of(auto values, std::vector<double> idx, const Shape& shape,
                                             const Context& c) {
    RuntimeError err;
    err.message.clear();
    Value v = array_value(std::move(values), shape, c, &err);
    Value i = array_value(std::move(idx), shape, c, &err);
    if (!err.message.empty()) return qv::fail(std::move(err));
    return Pair{std::move(v), std::move(i)};
}

// --- Reduction along dimensions.

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

// One reduced dimension of real data, default comparison, NaN included: the lanes of `inner`
// contiguous slots advance together over the `len` positions, each lane in its own order. The
// first NaN of a lane holds it; ties keep the first met, except +0 over -0 (max) and the mirror.
template <bool IsMax>
void reduce_one_dim_real(const double* x, uint64_t inner, uint64_t len, uint64_t outer, bool linear, double* best,
                         double* pos) {
    for (uint64_t o = 0; o < outer; ++o) {
        const double* base = x + o * len * inner;
        double* b = best + o * inner;
        double* p = pos + o * inner;
        const uint64_t first = o * len * inner;
        if (inner == 1) {
            // One lane: the holder stays in a register; a NaN ends the lane. Blocks that cannot
            // change the holder (every element below it, or above it for min) are passed over
            // after one vector test.
            double cur = base[0];
            uint64_t at = 0;
            auto step = [&](uint64_t k) {
                const double v = base[k];
                if (IsMax ? !(v <= cur) : !(v >= cur)) {
                    cur = v;
                    at = k;
                } else if (v == cur && v == 0 &&
                           (IsMax ? std::signbit(cur) && !std::signbit(v) : !std::signbit(cur) && std::signbit(v))) {
                    cur = v;
                    at = k;
                }
            };
            constexpr uint64_t kBlock = 16;
            uint64_t k = 1;
            for (; k + kBlock <= len && cur == cur; k += kBlock) {
                bool touch = cur == 0;
                for (uint64_t j = 0; j < kBlock; ++j) touch |= IsMax ? !(base[k + j] < cur) : !(base[k + j] > cur);
                if (!touch) continue;
                for (uint64_t j = 0; j < kBlock && cur == cur; ++j) step(k + j);
            }
            for (; k < len && cur == cur; ++k) step(k);
            b[0] = cur;
            p[0] = static_cast<double>(linear ? first + at + 1 : at + 1);
            continue;
        }
        for (uint64_t i = 0; i < inner; ++i) {
            b[i] = base[i];
            p[i] = linear ? static_cast<double>(first + i + 1) : 1.0;
        }
        for (uint64_t k = 1; k < len; ++k) {
            const double* __restrict xk = base + k * inner;
            double* __restrict bb = b;
            double* __restrict pp = p;
            const uint64_t at = first + k * inner;
            const double pk = static_cast<double>(k + 1);
            // Branch-free over the lanes; a held NaN never compares, so it stays.
            auto takes = [](double v, double cur) {
                const bool zero_tie = v == 0 && cur == 0 && (IsMax ? std::signbit(cur) && !std::signbit(v)
                                                                    : !std::signbit(cur) && std::signbit(v));
                return cur == cur && ((IsMax ? !(v <= cur) : !(v >= cur)) || zero_tie);
            };
            if (linear) {
                for (uint64_t i = 0; i < inner; ++i) {
                    const bool take = takes(xk[i], bb[i]);
                    bb[i] = take ? xk[i] : bb[i];
                    pp[i] = take ? static_cast<double>(at + i + 1) : pp[i];
                }
                continue;
            }
            for (uint64_t i = 0; i < inner; ++i) {
                const bool take = takes(xk[i], bb[i]);
                bb[i] = take ? xk[i] : bb[i];
                pp[i] = take ? pk : pp[i];
            }
        }
    }
}

#pragma GCC pop_options

template <class T>
qv::Result<Pair, RuntimeError> reduce_array(const std::vector<T>& x, const Shape& in_shape, const ExtremaOptions& o,
                                            const Context& c) {
    const bool scalar_like = scalar_shaped(in_shape);
    if (x.empty()) {
        // Without elements: nothing is collapsed; "all" and "linear" give 0-by-0 results.
        const Shape shape = o.selection == Selection::All ? Shape{0, 0} : in_shape;
        return build_pair_of(std::vector<T>{}, {}, shape, c);
    }
    const size_t D = scalar_like ? 0 : in_shape.size();
    std::vector<uint64_t> dims;
    if (!scalar_like) {
        switch (o.selection) {
            case Selection::Default: dims = {default_reduction_dim(in_shape) - 1}; break;
            case Selection::Dim:
                if (o.dims[0] == 0) return qv::fail(c.argument("dimension must be >= 1"));
                if (o.dims[0] <= D) dims = {o.dims[0] - 1};
                break;
            case Selection::VecDim:
                for (uint64_t e : o.dims) {
                    if (e >= 1 && e <= D) dims.push_back(e - 1);
                }
                break;
            case Selection::All:
                for (size_t d = 0; d < D; ++d) dims.push_back(d);
                break;
        }
        std::sort(dims.begin(), dims.end());
        dims.erase(std::unique(dims.begin(), dims.end()), dims.end());
    }
    const bool covers_all = scalar_like || dims.size() == D;
    Shape out_shape = scalar_like ? Shape{1, 1} : in_shape;
    std::vector<uint64_t> out_stride(D, 0), slice_stride(D, 0);
    uint64_t slots = 1, slice = 1;
    for (size_t d = 0; d < D; ++d) {
        if (std::binary_search(dims.begin(), dims.end(), d)) {
            slice_stride[d] = slice;
            slice *= std::max<uint64_t>(in_shape[d], 1);
            out_shape[d] = 1;
        } else {
            out_stride[d] = slots;
            slots *= in_shape[d];
        }
    }
    const bool linear = covers_all || o.linear_index;
    if constexpr (std::is_same_v<T, double>) {
        if (!scalar_like && dims.size() == 1 && o.comparison == Comparison::Auto && !o.omit_nan) {
            const size_t d = dims[0];
            uint64_t inner = 1;
            for (size_t k = 0; k < d; ++k) inner *= in_shape[k];
            std::vector<double> best(slots), pos(slots);
            if (c.spec.is_max) {
                reduce_one_dim_real<true>(x.data(), inner, in_shape[d], slots / inner, linear, best.data(), pos.data());
            } else {
                reduce_one_dim_real<false>(x.data(), inner, in_shape[d], slots / inner, linear, best.data(), pos.data());
            }
            return build_pair_of(std::move(best), std::move(pos), out_shape, c);
        }
    }
    std::vector<T> best(slots);
    std::vector<double> pos(slots, kNaN);
    std::vector<uint8_t> state(slots, 0);  // 0 empty, 1 held, 2 NaN
    std::vector<uint64_t> sub(D, 0);
    uint64_t slot = 0, spos = 0;
    for (uint64_t e = 0; e < x.size(); ++e) {
        const T v = x[e];
        uint8_t& st = state[slot];
        const double p = static_cast<double>((linear ? e : dims.empty() ? 0 : spos) + 1);
        if (st != 2) {
            if (is_nan(v)) {
                if (!o.omit_nan) {
                    st = 2;
                    if constexpr (std::is_same_v<T, Cx>) {
                        best[slot] = Cx(kNaN, kNaN);
                    } else {
                        best[slot] = kNaN;
                    }
                    pos[slot] = p;
                }
            } else if (st == 0) {
                st = 1;
                best[slot] = v;
                pos[slot] = p;
            } else {
                bool better;
                if constexpr (std::is_same_v<T, Cx>) {
                    better = complex_better(best[slot], v, o.comparison, c.spec.is_max);
                } else {
                    better = real_better(best[slot], v, o.comparison, c.spec.is_max);
                }
                if (better) {
                    best[slot] = v;
                    pos[slot] = p;
                }
            }
        }
        for (size_t d = 0; d < D; ++d) {
            slot += out_stride[d];
            spos += slice_stride[d];
            if (++sub[d] < in_shape[d]) break;
            slot -= out_stride[d] * in_shape[d];
            spos -= slice_stride[d] * in_shape[d];
            sub[d] = 0;
        }
    }
    for (uint64_t s = 0; s < slots; ++s) {
        if (state[s] == 0) {
            if constexpr (std::is_same_v<T, Cx>) {
                best[s] = Cx(kNaN, kNaN);
            } else {
                best[s] = kNaN;
            }
        }
        if (state[s] != 0 && !linear && dims.empty()) pos[s] = 1;
    }
    return build_pair_of(std::move(best), std::move(pos), out_shape, c);
}

qv::Result<Pair, RuntimeError> reduce_host(const Context& c, Value a, const ExtremaOptions& o) {
    Operand op = QV_TRY(operand_from_value(c, std::move(a)));
    if (auto* t = std::get_if<Tensor>(&op)) return reduce_array(t->data.vec(), t->shape, o, c);
    const ComplexTensor& z = std::get<ComplexTensor>(op);
    return reduce_array(z.data.vec(), z.shape, o, c);
}

// --- Pairwise comparison.
std::optional<Cx> scalar_view(const Value& v) {
    if (const auto* z = v.get_if<Cx>()) return *z;
    if (const auto* z = v.get_if<ComplexTensor>(); z && z->data.size() == 1) return z->data[0];
    auto x = common::tensor::scalar_f64_from_value(v);
    if (x && *x) return Cx(**x, 0.0);
    return std::nullopt;
}

std::pair<Cx, double> complex_rule(Cx f, Cx s, Comparison cmp, bool is_max) {
    const Cx nan(kNaN, kNaN);
    if (std::isnan(f.real())) return {nan, 1};
    if (std::isnan(s.real())) return {nan, std::isnan(f.imag()) ? 1.0 : 2.0};
    if (std::isnan(f.imag())) return {nan, 1};
    if (std::isnan(s.imag())) return {nan, 2};
    if (complex_better(f, s, cmp, is_max)) return {s, 2};
    return {f, 1};
}

std::pair<double, double> real_rule(double a, double b, Comparison cmp, bool is_max) {
    if (std::isnan(a) || std::isnan(b)) return {kNaN, std::isnan(a) ? 1.0 : 2.0};
    if (real_better(a, b, cmp, is_max)) return {b, 2};
    return {a, 1};
}

template <class T>
qv::Result<Pair, RuntimeError> pairwise_arrays(const std::vector<T>& a, const Shape& sa, const std::vector<T>& b,
                                               const Shape& sb, Comparison cmp, const Context& c) {
    auto plan = common::broadcast_shapes(sa, sb);
    if (!plan) return qv::fail(c.error(kExtSizeMismatch, fmt::format("{}: {}", c.name(), plan.error())));
    std::vector<T> values(plan->total);
    std::vector<double> idx(plan->total);
    common::BroadcastWalk walk(*plan);
    while (auto step = common::broadcast_walk_next(walk)) {
        if constexpr (std::is_same_v<T, Cx>) {
            std::tie(values[step->index], idx[step->index]) =
                complex_rule(a[step->offset_a], b[step->offset_b], cmp, c.spec.is_max);
        } else {
            std::tie(values[step->index], idx[step->index]) =
                real_rule(a[step->offset_a], b[step->offset_b], cmp, c.spec.is_max);
        }
    }
    return build_pair_of(std::move(values), std::move(idx), plan->output_shape, c);
}

ComplexTensor widened(const Operand& op) {
    if (const auto* z = std::get_if<ComplexTensor>(&op)) return *z;
    const Tensor& t = std::get<Tensor>(op);
    return *marvex_builtins::make_complex_tensor(std::vector<Cx>(t.data.begin(), t.data.end()), t.shape);
}

qv::Result<Pair, RuntimeError> pairwise_host(const Context& c, Value a, Value b, Comparison cmp) {
    const std::optional<Cx> fa = scalar_view(a);
    const std::optional<Cx> fb = fa ? scalar_view(b) : std::nullopt;
    if (fa && fb) {
        if (fa->imag() == 0 && fb->imag() == 0) {
            auto [v, i] = real_rule(fa->real(), fb->real(), cmp, c.spec.is_max);
            return Pair{Value(v), Value(i)};
        }
        auto [v, i] = complex_rule(*fa, *fb, cmp, c.spec.is_max);
        return Pair{Value(v), Value(i)};
    }
    Operand oa = QV_TRY(operand_from_value(c, std::move(a)));
    Operand ob = QV_TRY(operand_from_value(c, std::move(b)));
    if (std::holds_alternative<ComplexTensor>(oa) || std::holds_alternative<ComplexTensor>(ob)) {
        const ComplexTensor za = widened(oa), zb = widened(ob);
        return pairwise_arrays(za.data.vec(), za.shape, zb.data.vec(), zb.shape, cmp, c);
    }
    const Tensor &ta = std::get<Tensor>(oa), &tb = std::get<Tensor>(ob);
    return pairwise_arrays(ta.data.vec(), ta.shape, tb.data.vec(), tb.shape, cmp, c);
}

// --- Device attempts: offers to the acceleration provider before a device operand is gathered.
// An attempt never fails the call: it gives the pair or declines, freeing every handle it made.
using marvex_builtins::AccelProvider;
using marvex_builtins::GpuTensorHandle;

// Handles an attempt obtained and frees when it ends, unless kept for the result.
class Scratch {
public:
    explicit Scratch(AccelProvider& p) : p_(p) {}
    ~Scratch() {
        for (const GpuTensorHandle& h : held_) (void)p_.free(h);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const GpuTensorHandle& hold(GpuTensorHandle h) { return held_.emplace_back(std::move(h)); }
    GpuTensorHandle keep(const GpuTensorHandle& h) {
        std::erase(held_, h);
        return h;
    }

private:
    AccelProvider& p_;
    std::vector<GpuTensorHandle> held_;
};

std::string_view trace_target(const Context& c) {
    return c.spec.is_max ? "marvex_runtime::builtins::math::reduction::max"
                         : "marvex_runtime::builtins::math::reduction::min";
}

std::string shape_text(const Shape& shape) {
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

uint64_t extent_product(const Shape& shape) {
    uint64_t n = 1;
    for (uint64_t e : shape) n *= e;
    return n;
}

// A real number of an Int, Num, Bool, or a one-element Tensor or LogicalArray.
std::optional<double> real_scalar_of_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data[0];
            return std::nullopt;
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() == 1) return v.as<LogicalArray>().data[0] != 0 ? 1.0 : 0.0;
            return std::nullopt;
        default: return std::nullopt;
    }
}

// Host indices: a Num for one element, else a Tensor; nothing when the tensor is refused.
std::optional<Value> host_index_value(std::vector<double> idx, Shape shape) {
    if (idx.size() == 1) return Value(idx[0]);
    auto t = marvex_builtins::make_tensor(std::move(idx), std::move(shape));
    if (!t) return std::nullopt;
    return Value(std::move(*t));
}

// 1.0 where the mask holds a non-zero element (NaN included), else 2.0.
std::optional<Value> index_from_gathered_mask(AccelProvider& p, const GpuTensorHandle& mask,
                                              const std::optional<Shape>& shape) {
    auto g = common::gather_to_host(mask);
    (void)p.free(mask);
    if (!g) return std::nullopt;
    std::vector<double> idx(g->data.size());
    for (size_t k = 0; k < idx.size(); ++k) idx[k] = g->data[k] != 0.0 ? 1.0 : 2.0;
    if (shape && extent_product(*shape) != idx.size()) return std::nullopt;
    return host_index_value(std::move(idx), shape ? *shape : g->shape);
}

// The index array 2 - mask, on the device; the mask stays with the caller.
std::optional<GpuTensorHandle> mask_to_index_on_device(AccelProvider& p, const GpuTensorHandle& mask) {
    auto x = p.scalar_mul(mask, -1.0);
    if (!x) return std::nullopt;
    auto i = p.scalar_add(*x, 2.0);
    (void)p.free(*x);
    if (!i) return std::nullopt;
    return *i;
}

std::optional<Pair> device_reduce(const Context& c, const GpuTensorHandle& h, const ExtremaOptions& o) {
    const std::string_view target = trace_target(c), name = c.name();
    if (o.omit_nan) {
        qv::log::trace(target, "{}: gpu path disabled (nan_mode=omit)", name);
        return std::nullopt;
    }
    if (o.comparison != Comparison::Auto) {
        qv::log::trace(target, "{}: gpu path disabled (comparison != auto)", name);
        return std::nullopt;
    }
    if (o.linear_index) {
        qv::log::trace(target, "{}: gpu path disabled (linear_index=true)", name);
        return std::nullopt;
    }
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        if (qv::log::enabled(qv::log::Level::trace))
            qv::log::trace(target, "{}: gpu path unavailable (provider() is None) handle_shape={} device_id={}", name,
                           shape_text(h.shape), h.device_id);
        return std::nullopt;
    }
    uint64_t d = 0;
    switch (o.selection) {
        case Selection::Default: d = default_reduction_dim(h.shape); break;
        case Selection::Dim: d = o.dims[0]; break;
        case Selection::VecDim:
            if (o.dims.size() != 1) return std::nullopt;
            d = o.dims[0];
            break;
        case Selection::All:
            if (h.shape.size() > 1) return std::nullopt;
            d = 1;
            break;
    }
    if (d == 0 || d - 1 >= h.shape.size()) return std::nullopt;
    const size_t z = d - 1;
    const std::string_view op = c.spec.is_max ? "reduce_max_dim" : "reduce_min_dim";
    if (qv::log::enabled(qv::log::Level::trace))
        qv::log::trace(target, "{}: attempting {} dim={} (zero_based={}) shape={} device_id={}", name, op, d, z,
                       shape_text(h.shape), h.device_id);
    auto r = c.spec.is_max ? p->reduce_max_dim(h, z) : p->reduce_min_dim(h, z);
    if (!r) {
        qv::log::trace(target, "{}: {} failed: {}", name, op, r.error().message);
        return std::nullopt;
    }
    return Pair{Value(std::move(r->first)), Value(std::move(r->second))};
}

// One device operand against a host real scalar; `device_first` keeps the user's operand order.
std::optional<Pair> device_scalar(const Context& c, const GpuTensorHandle& d, const Value& host, bool device_first,
                                  Comparison cmp) {
    if (cmp != Comparison::Auto) return std::nullopt;
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    const std::optional<double> s = real_scalar_of_value(host);
    if (!s) return std::nullopt;
    Scratch scratch(*p);
    const bool is_max = c.spec.is_max;
    auto ordered = [&](auto hook, const GpuTensorHandle& f) {
        return device_first ? (p->*hook)(d, f) : (p->*hook)(f, d);
    };
    // Values.
    GpuTensorHandle m;
    if (is_max) {
        if (auto f = p->fill_like(d, *s)) {
            auto r = ordered(&AccelProvider::elem_max, *f);
            (void)p->free(*f);
            if (!r) return std::nullopt;
            m = scratch.hold(std::move(*r));
        } else {
            auto r = p->scalar_max(d, *s);
            if (!r) return std::nullopt;
            m = scratch.hold(std::move(*r));
        }
    } else {
        auto r = p->scalar_min(d, *s);
        if (!r) return std::nullopt;
        m = scratch.hold(std::move(*r));
    }
    // Indices: from a device comparison mask when it can be made, else from the gathered operand.
    std::optional<Value> idx;
    bool compared = false;
    if (auto f = p->fill_like(d, *s)) {
        auto mask = ordered(is_max ? &AccelProvider::elem_ge : &AccelProvider::elem_le, *f);
        (void)p->free(*f);
        if (mask) {
            compared = true;
            if (is_max) {
                auto i = mask_to_index_on_device(*p, *mask);
                (void)p->free(*mask);
                if (!i) return std::nullopt;
                idx = Value(std::move(*i));
            } else {
                idx = index_from_gathered_mask(*p, *mask, std::nullopt);
                if (!idx) return std::nullopt;
            }
        }
    }
    if (!compared) {
        auto g = common::gather_to_host(d);
        if (!g) return std::nullopt;
        std::vector<double> out(g->data.size());
        for (size_t k = 0; k < out.size(); ++k) {
            const double x = g->data[k];
            const bool first_kept = is_max ? (device_first ? x >= *s : *s >= x) : (device_first ? x <= *s : *s <= x);
            out[k] = first_kept ? 1.0 : 2.0;
        }
        idx = host_index_value(std::move(out), g->shape);
        if (!idx) return std::nullopt;
    }
    return Pair{Value(scratch.keep(m)), std::move(*idx)};
}

// Two device operands, first operand first; differing shapes are replicated on the device.
std::optional<Pair> device_elementwise(const Context& c, const GpuTensorHandle& a, const GpuTensorHandle& b,
                                       Comparison cmp) {
    if (cmp != Comparison::Auto) return std::nullopt;
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    const bool is_max = c.spec.is_max;
    Scratch scratch(*p);
    std::optional<PairwisePlan> plan;
    GpuTensorHandle a2 = a, b2 = b;
    if (a.shape != b.shape) {
        plan = pairwise_broadcast_plan(a.shape, b.shape);
        if (!plan) return std::nullopt;
        auto replicate = [&](const GpuTensorHandle& h, const Shape& factors, GpuTensorHandle& out) {
            if (std::all_of(factors.begin(), factors.end(), [](uint64_t f) { return f == 1; })) return true;
            auto r = p->repmat(h, factors);
            if (!r) return false;
            out = scratch.hold(std::move(*r));
            return true;
        };
        if (!replicate(a, plan->first_factors, a2) || !replicate(b, plan->second_factors, b2)) return std::nullopt;
    }
    auto mr = is_max ? p->elem_max(a2, b2) : p->elem_min(a2, b2);
    if (!mr) return std::nullopt;
    const GpuTensorHandle m = scratch.hold(std::move(*mr));
    auto mask = is_max ? p->elem_ge(a2, b2) : p->elem_le(a2, b2);
    if (plan && m.shape != plan->output_shape) {
        if (mask) (void)p->free(*mask);
        return std::nullopt;
    }
    std::optional<Value> idx;
    if (mask && is_max && !plan) {
        auto i = mask_to_index_on_device(*p, *mask);
        (void)p->free(*mask);
        if (!i) return std::nullopt;
        idx = Value(std::move(*i));
    } else if (mask) {
        idx = index_from_gathered_mask(*p, *mask, plan ? std::optional<Shape>(plan->output_shape) : std::nullopt);
        if (!idx) return std::nullopt;
    } else {
        auto ga = common::gather_to_host(a2);
        if (!ga) return std::nullopt;
        auto gb = common::gather_to_host(b2);
        if (!gb || ga->data.size() != gb->data.size()) return std::nullopt;
        std::vector<double> out(ga->data.size());
        for (size_t k = 0; k < out.size(); ++k) {
            const double x = ga->data[k], y = gb->data[k];
            out[k] = (is_max ? x >= y : x <= y) ? 1.0 : 2.0;
        }
        if (plan && extent_product(plan->output_shape) != out.size()) return std::nullopt;
        idx = host_index_value(std::move(out), plan ? plan->output_shape : ga->shape);
        if (!idx) return std::nullopt;
    }
    return Pair{Value(scratch.keep(m)), std::move(*idx)};
}

// The first element of a device array of at most one element, read back; nothing otherwise.
std::optional<double> device_first_element(const GpuTensorHandle& h) {
    if (extent_product(h.shape) >= 2) return std::nullopt;
    auto g = common::gather_to_host(h);
    if (!g || g->data.empty()) return std::nullopt;
    return g->data[0];
}

qv::Result<Pair, RuntimeError> gather_and_compare(const Context& c, Value a, Value b, Comparison cmp,
                                                  const RuntimeError& internal, bool keep_host_error) {
    for (Value* v : {&a, &b}) {
        if (!v->is<GpuTensorHandle>()) continue;
        auto t = common::gather_to_host(v->as<GpuTensorHandle>());
        if (!t) return qv::fail(internal);
        *v = Value(std::move(*t));
    }
    auto r = pairwise_host(c, std::move(a), std::move(b), cmp);
    if (!r && !keep_host_error) return qv::fail(internal);
    return r;
}

qv::Result<Pair, RuntimeError> pairwise(const Context& c, Value a, Value b, Comparison cmp) {
    const bool da = a.is<GpuTensorHandle>(), db = b.is<GpuTensorHandle>();
    if (!da && !db) return pairwise_host(c, std::move(a), std::move(b), cmp);
    const RuntimeError scalar_failed =
        c.error(kExtInternal, fmt::format("{}: elementwise GPU scalar path failed", c.name()));
    if (da != db) {
        const GpuTensorHandle& d = da ? a.as<GpuTensorHandle>() : b.as<GpuTensorHandle>();
        if (auto r = device_scalar(c, d, da ? b : a, da, cmp)) return std::move(*r);
        return gather_and_compare(c, std::move(a), std::move(b), cmp, scalar_failed, true);
    }
    if (c.spec.is_max) {
        // A one-element device operand is read back and compared as a host scalar.
        if (auto x = device_first_element(b.as<GpuTensorHandle>())) {
            b = Value(*x);
            if (auto r = device_scalar(c, a.as<GpuTensorHandle>(), b, true, cmp)) return std::move(*r);
            return gather_and_compare(c, std::move(a), std::move(b), cmp, scalar_failed, false);
        }
        if (auto x = device_first_element(a.as<GpuTensorHandle>())) {
            a = Value(*x);
            if (auto r = device_scalar(c, b.as<GpuTensorHandle>(), a, false, cmp)) return std::move(*r);
            return gather_and_compare(c, std::move(a), std::move(b), cmp, scalar_failed, false);
        }
    }
    if (auto r = device_elementwise(c, a.as<GpuTensorHandle>(), b.as<GpuTensorHandle>(), cmp)) return std::move(*r);
    return gather_and_compare(c, std::move(a), std::move(b), cmp,
                              c.error(kExtInternal, fmt::format("{}: elementwise GPU path failed", c.name())), false);
}

}  // namespace extrema_internal

BuiltinResult run_extrema(std::vector<Value> args, const ExtremaSpec& spec) {
    using namespace extrema_internal;
    const Context c{spec};
    if (args.empty()) return qv::fail(no_input_error());
    const std::span<const Value> rest = std::span<const Value>(args).subspan(1);
    Pair result;
    if (rest.empty() || is_placeholder(rest[0])) {
        const ExtremaOptions o = QV_TRY(parse_reduction(c, rest.empty() ? rest : rest.subspan(1)));
        Value a = std::move(args[0]);
        if (const auto* h = a.get_if<GpuTensorHandle>()) {
            if (auto r = device_reduce(c, *h, o)) {
                return pack_value_and_index(std::move(r->first), std::move(r->second), spec.errors);
            }
            auto t = common::gather_to_host(*h);
            if (!t) {
                if (!spec.is_max) return qv::fail(std::move(t.error()));
                return qv::fail(c.error(kExtInternal, fmt::format("{}: {}", c.name(), t.error().message)));
            }
            a = Value(std::move(*t));
        }
        result = QV_TRY(reduce_host(c, std::move(a), o));
    } else {
        const Comparison cmp = QV_TRY(parse_pairwise(c, rest.subspan(1)));
        result = QV_TRY(pairwise(c, std::move(args[0]), std::move(args[1]), cmp));
    }
    return pack_value_and_index(std::move(result.first), std::move(result.second), spec.errors);
}

std::optional<PairwisePlan> pairwise_broadcast_plan(const Shape& first, const Shape& second) {
    const size_t n = std::max<size_t>({first.size(), second.size(), 1});
    PairwisePlan plan{Shape(n), Shape(n), Shape(n)};
    for (size_t k = 0; k < n; ++k) {
        const uint64_t x = k < first.size() ? first[k] : 1, y = k < second.size() ? second[k] : 1;
        uint64_t out;
        if (x == y || x == 1) {
            out = y;
        } else if (y == 1) {
            out = x;
        } else {
            return std::nullopt;
        }
        plan.output_shape[k] = out;
        plan.first_factors[k] = out == x ? 1 : out;
        plan.second_factors[k] = out == y ? 1 : out;
    }
    return plan;
}

Type extrema_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    using namespace extrema_internal;
    if (args.size() < 2) return reduction_result_type(args, ctx);
    bool any = false;
    for (const Type& t : args) {
        if (t.kind() == Type::Kind::Tensor || t.kind() == Type::Kind::Logical) return Type::Tensor{};
        any = any || t.kind() == Type::Kind::Any;
    }
    if (any) return Type::Any{};
    return Type::Num{};
}

}  // namespace marvex_runtime::builtins::math::reduction
