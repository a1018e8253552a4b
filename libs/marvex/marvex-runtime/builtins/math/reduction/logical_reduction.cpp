// all and any: option grammar, the truth reduction on the host and the device chain.
#include "marvex/marvex-runtime/builtins/math/reduction/logical_reduction.hpp"

#include <algorithm>
#include <complex>

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/axis_reduce.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace {

using Cplx = std::complex<double>;

// ---- Options

std::string dimension_detail(const std::string& text) {
    if (text.find("finite") != text.npos) return "dimension values must be finite";
    if (text.find("integer") != text.npos) return "dimension values must be integers";
    if (text.find("non-negative") != text.npos) return "dimension values must be >= 1";
    return text;
}

// 1-based dimensions, first occurrences in order; empty: the argument is ignored.
qv::Result<std::vector<uint64_t>, std::string> read_dimensions(const Value& v, std::string_view name) {
    Shape read;
    auto list = common::tensor::dimensions_from_value(v);
    if (!list) return qv::fail(dimension_detail(list.error()));
    if (*list) {
        read = **list;
    } else {
        auto d = common::tensor::scalar_dimension(name, v, false);
        if (!d) return qv::fail(dimension_detail(d.error()));
        if (*d) read = {**d};
    }
    std::vector<uint64_t> dims;
    for (uint64_t d : read) {
        if (d == 0) return qv::fail(std::string("dimension values must be >= 1"));
        if (std::find(dims.begin(), dims.end(), d) == dims.end()) dims.push_back(d);
    }
    return dims;
}

qv::Result<TruthArguments, RuntimeError> parse_truth_arguments(std::span<const Value> args, const TruthBuiltin& b) {
    const auto fail = [&](std::string detail) { return qv::fail(b.errors.row(b.invalid_argument, std::move(detail))); };
    TruthArguments out;
    bool nan_given = false;
    const std::vector<ArgToken> tokens = common::args_to_option_tokens(args);
    for (size_t i = 0; i < args.size(); ++i) {
        if (const std::string* word = tokens[i].as_text()) {
            if (*word == "all") {
                if (!out.dims.is_default()) return fail("'all' cannot be combined with dimension arguments");
                out.dims.kind = ReductionDimSpec::Kind::All;
            } else if (*word == "includenan" || *word == "omitnan") {
                if (nan_given) return fail("multiple NaN handling options specified");
                out.nan = *word == "omitnan" ? ReductionNaNMode::Omit : ReductionNaNMode::Include;
                nan_given = true;
            } else {
                return fail("unknown option '" + *word + "'");
            }
            continue;
        }
        auto dims = read_dimensions(args[i], b.errors.builtin());
        if (!dims) return fail(dims.error());
        if (dims->empty()) continue;
        if (!out.dims.is_default()) return fail("multiple dimension specifications are not supported");
        out.dims = {dims->size() == 1 ? ReductionDimSpec::Kind::Dim : ReductionDimSpec::Kind::List, std::move(*dims)};
    }
    return out;
}

// ---- Host

bool nonzero(double x) { return x != 0.0; }  // NaN counts
bool nonzero(Cplx z) { return z.real() != 0.0 || z.imag() != 0.0; }
bool nonzero(uint8_t b) { return b != 0; }
bool has_nan(double x) { return x != x; }
bool has_nan(Cplx z) { return has_nan(z.real()) || has_nan(z.imag()); }
bool has_nan(uint8_t) { return false; }

// One byte per element: whether it counts (nonzero; a NaN counts unless `omit_nan`).
template <class T>
std::vector<uint8_t> count_mask(std::span<const T> data, bool omit_nan) {
    std::vector<uint8_t> bytes(data.size());
    for (size_t i = 0; i < data.size(); ++i) bytes[i] = nonzero(data[i]) && !(omit_nan && has_nan(data[i]));
    return bytes;
}

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize")
// Whether an element of the block counts (all: fails to count), without a branch per element.
template <class T>
bool block_decides(const T* x, size_t n, bool all, bool omit) {
    unsigned hit = 0;
    for (size_t j = 0; j < n; ++j) {
        const unsigned counted = static_cast<unsigned>(nonzero(x[j])) & ~static_cast<unsigned>(omit && has_nan(x[j]));
        hit |= counted ^ static_cast<unsigned>(all);
    }
    return (hit & 1u) != 0;
}
#pragma GCC pop_options

template <TruthFold F>
struct TruthOp {
    using In = uint8_t;
    using Acc = uint8_t;
    static void fold(Acc& a, double&, In x) {
        if constexpr (F == TruthFold::All) {
            a &= x;
        } else {
            a |= x;
        }
    }
};

template <TruthFold F>
std::vector<uint8_t> fold_truth(const AxisPlan& plan, const uint8_t* data) {
    SlotState<TruthOp<F>> st{std::vector<uint8_t>(plan.slots, F == TruthFold::All), std::vector<double>(plan.slots, 0.0)};
    axis_reduce<TruthOp<F>>(plan, data, st);
    return std::move(st.acc);
}

// A one-element result as a logical scalar, else the array.
BuiltinResult logical_value(std::vector<uint8_t> bytes, Shape shape, const TruthBuiltin& b) {
    if (bytes.size() == 1) return Value(bytes[0] != 0);
    auto l = marvex_builtins::make_logical_array(std::move(bytes), std::move(shape));
    if (!l) return qv::fail(b.errors.message(std::string(b.errors.builtin()) + ": " + l.error()));
    return Value(std::move(*l));
}

template <class T>
BuiltinResult truth_of(std::span<const T> data, const Shape& shape, const TruthArguments& a, const TruthBuiltin& b) {
    Shape dims = scalar_shaped(shape) ? Shape{1, 1} : shape;
    std::vector<size_t> axes = QV_TRY(resolve_axes(dims, a.dims, ReductionText{b.errors, "", b.invalid_argument,
                                                                               b.invalid_input, b.invalid_argument}));
    // Every dimension beyond the rank: each element is its own slice, the NaN mode unapplied; a
    // scalar shape is still reduced along its first dimension.
    const bool unchanged = axes.empty() && !scalar_shaped(shape);
    const bool omit = b.fold == TruthFold::Any && a.omit();
    if (!unchanged && plan_axes(dims, axes).slots == 1) {
        // One slice: a scan in blocks that stops after the block holding the deciding element.
        constexpr size_t kBlock = 4096;
        const bool all = b.fold == TruthFold::All;
        for (size_t i = 0; i < data.size(); i += kBlock) {
            const size_t end = std::min(data.size(), i + kBlock);
            if (block_decides(data.data() + i, end - i, all, omit)) return Value(!all);
        }
        return Value(all);
    }
    // For all a NaN never makes a slice false, so it always counts there.
    std::vector<uint8_t> mask = count_mask(data, !unchanged && omit);
    if (unchanged) return logical_value(std::move(mask), std::move(dims), b);
    if (axes.empty()) axes = {0};
    const AxisPlan plan = plan_axes(dims, axes);
    for (size_t ax : axes) dims[ax] = 1;
    std::vector<uint8_t> bytes = b.fold == TruthFold::All ? fold_truth<TruthFold::All>(plan, mask.data())
                                                          : fold_truth<TruthFold::Any>(plan, mask.data());
    return logical_value(std::move(bytes), std::move(dims), b);
}

template <class T>
BuiltinResult truth_of_one(T x, const TruthArguments& a, const TruthBuiltin& b) {
    return truth_of<T>(std::span<const T>(&x, 1), Shape{1, 1}, a, b);
}

BuiltinResult truth_host(const Value& v, const TruthArguments& a, const TruthBuiltin& b) {
    switch (v.kind()) {
        case Value::Kind::Int: return truth_of_one<uint8_t>(v.as<IntValue>().to_i64() != 0, a, b);
        case Value::Kind::Num: return truth_of_one(v.as<double>(), a, b);
        case Value::Kind::Complex: return truth_of_one(v.as<Cplx>(), a, b);
        case Value::Kind::Bool: return truth_of_one<uint8_t>(v.as<bool>(), a, b);
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            return truth_of<uint8_t>({l.data.data(), l.data.size()}, l.shape, a, b);
        }
        case Value::Kind::CharArray: {  // stored row by row
            const CharArray& c = v.as<CharArray>();
            std::vector<uint8_t> bytes(c.data.size());
            for (uint64_t r = 0; r < c.rows; ++r) {
                for (uint64_t k = 0; k < c.cols; ++k) bytes[r + k * c.rows] = c.data[r * c.cols + k] != 0;
            }
            return truth_of<uint8_t>(bytes, Shape{c.rows, c.cols}, a, b);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return truth_of<double>({t.data.data(), t.data.size()}, t.shape, a, b);
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& c = v.as<ComplexTensor>();
            return truth_of<Cplx>({c.data.data(), c.data.size()}, c.shape, a, b);
        }
        default:
            return qv::fail(b.errors.row(b.invalid_input, "unsupported input type " + v.fmt_debug() +
                                                              "; expected numeric, logical, complex, or char data"));
    }
}

// ---- Device

// The downloaded result: one value a logical scalar, else an array (NaN true).
BuiltinResult logical_from_host_tensor(marvex_builtins::HostTensor t, const TruthBuiltin& b) {
    std::vector<uint8_t> bytes(t.data.size());
    for (size_t i = 0; i < t.data.size(); ++i) bytes[i] = nonzero(t.data[i]);
    Shape shape = std::move(t.shape);
    const uint64_t n = bytes.size();
    if (marvex_builtins::element_count(shape) == n) {
        if (scalar_shaped(shape)) shape = {1, 1};
    } else if (scalar_shaped(shape)) {
        shape = n ? Shape{n} : Shape{};
    }
    return logical_value(std::move(bytes), std::move(shape), b);
}

// The provider's reduction, downloaded; nothing when a hook declines or fails or a dimension lies
// beyond the rank. Every handle the chain made is released (the newest first, then the others in
// the order they were made); the caller's never.
qv::Result<std::optional<Value>, RuntimeError> truth_device(AccelProvider& p, const GpuTensorHandle& h,
                                                            const TruthArguments& a, const TruthBuiltin& b) {
    const bool omit = a.omit();
    std::vector<GpuTensorHandle> made;  // in the order made; the last is the current result
    const auto release = [&] {
        if (!made.empty()) (void)p.free(made.back());
        for (size_t i = 0; i + 1 < made.size(); ++i) (void)p.free(made[i]);
    };
    const auto finish = [&](const GpuTensorHandle& result) -> qv::Result<std::optional<Value>, RuntimeError> {
        auto host = p.download(result);
        release();
        if (!host) return qv::fail(b.errors.message(std::string(b.errors.builtin()) + ": " + host.error().message));
        return std::optional<Value>(QV_TRY(logical_from_host_tensor(std::move(*host), b)));
    };
    if (a.dims.kind == ReductionDimSpec::Kind::All) {
        if (auto whole = (p.*b.whole)(h, omit)) {
            made.push_back(*whole);
            return finish(*whole);
        }
    }
    std::vector<uint64_t> dims;
    switch (a.dims.kind) {
        case ReductionDimSpec::Kind::Default: dims = {default_reduction_dim(h.shape)}; break;
        case ReductionDimSpec::Kind::Dim:
        case ReductionDimSpec::Kind::List: dims = a.dims.dims; break;
        case ReductionDimSpec::Kind::All:
            dims = {1};
            for (uint64_t d = 2; d <= h.shape.size() && !scalar_shaped(h.shape); ++d) dims.push_back(d);
            break;
    }
    std::sort(dims.begin(), dims.end());
    dims.erase(std::unique(dims.begin(), dims.end()), dims.end());
    GpuTensorHandle current = h;
    for (uint64_t d : dims) {
        if (d == 0 || d > current.shape.size()) {
            release();
            return std::optional<Value>();
        }
        auto next = (p.*b.dim)(current, d - 1, omit);
        if (!next) {
            release();
            return std::optional<Value>();
        }
        made.push_back(*next);
        current = *next;
    }
    if (made.empty()) return std::optional<Value>();
    return finish(made.back());
}

}  // namespace

BuiltinResult truth_reduction(std::vector<Value> args, const TruthBuiltin& b) {
    if (args.empty()) return qv::fail(no_input_error());
    const TruthArguments a = QV_TRY(parse_truth_arguments(std::span<const Value>(args).subspan(1), b));
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) {
        AccelProvider* p = marvex_builtins::current_accel_provider();
        if (p && (b.device_when_omit || !a.omit())) {
            if (auto v = QV_TRY(truth_device(*p, *h, a, b))) return std::move(*v);
        }
        return truth_host(Value(QV_TRY(common::gather_to_host(*h))), a, b);
    }
    return truth_host(args[0], a, b);
}

}  // namespace marvex_runtime::builtins::math::reduction
