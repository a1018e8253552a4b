#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/lowercase_tokens.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/axis_reduce.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Cplx = std::complex<double>;

// ---- Type resolution

// A constant dimension: finite, rounding (half away from zero) to r >= 1 within 2^-52.
std::optional<uint64_t> constant_dim(const ArgToken& t) {
    const double* x = t.as_number();
    if (!x || !(std::fabs(*x) <= DBL_MAX)) return std::nullopt;
    const double r = std::round(*x);
    if (r < 1 || std::fabs(*x - r) > 2.220446049250313e-16) return std::nullopt;
    if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

const SymbolicShape* shape_of(const Type& t) {
    if (const auto* l = t.get_if<Type::Logical>()) return &l->shape;
    if (const auto* n = t.get_if<Type::Tensor>()) return &n->shape;
    return nullptr;
}

template <class Scalar, class Array>
Type result_type(std::span<const Type> args, const ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Scalar{};
        case Type::Kind::Logical:
        case Type::Kind::Tensor: {
            const SymbolicShape* shape = shape_of(args[0]);
            if (!*shape) return Array{std::nullopt};
            return Array{reduction_result_shape(args[0], args.size(), ctx.tokens)};
        }
        default: return Type::Any{};
    }
}

// ---- Options

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// The vector reader's texts as details (prefixed), or nothing for a text passed on unchanged.
std::optional<std::string_view> mapped_dimension_text(std::string_view text) {
    if (contains(text, "non-negative")) return "dimension indices must be >= 1";
    if (contains(text, "finite")) return "dimensions must be finite";
    if (contains(text, "integer")) return "dimensions must contain integers";
    return std::nullopt;
}

RuntimeError dimension_error(const std::string& text, const ReductionText& t) {
    if (auto mapped = mapped_dimension_text(text)) return t.argument(*mapped);
    return t.errors.row(t.invalid_argument, text);
}

RuntimeError unrecognised(const Value& arg, const ReductionText& t) {
    return t.argument("unrecognised argument " + arg.fmt_debug());
}

const Shape& array_shape(const Value& v) {
    if (const auto* l = v.get_if<LogicalArray>()) return l->shape;
    if (const auto* n = v.get_if<Tensor>()) return n->shape;
    return v.as<GpuTensorHandle>().shape;
}

// Row or column: with two extents one is 1; with more, at most one is 2 or more.
bool vector_shaped(const Shape& s) {
    if (s.size() == 2) return s[0] == 1 || s[1] == 1;
    if (s.size() > 2) return std::count_if(s.begin(), s.end(), [](uint64_t e) { return e >= 2; }) <= 1;
    return true;
}

qv::Status<RuntimeError> read_dimension_vector(const Value& v, ReductionOptions& o, bool& given,
                                               const ReductionText& t) {
    if (!vector_shaped(array_shape(v))) return qv::fail(t.argument("dimension vector must be a row or column vector"));
    auto read = common::tensor::dimensions_from_value(v);
    if (!read) return qv::fail(dimension_error(read.error(), t));
    if (!*read) return qv::fail(unrecognised(v, t));
    const Shape& list = **read;
    if (std::find(list.begin(), list.end(), 0) != list.end()) {
        return qv::fail(t.argument("dimension indices must be >= 1"));
    }
    o.dims = list.empty() ? ReductionDimSpec{} : ReductionDimSpec{ReductionDimSpec::Kind::List, list};
    given = true;
    return qv::Ok{};
}

qv::Status<RuntimeError> read_dimension(const Value& arg, ReductionOptions& o, bool& given, const ReductionText& t,
                                        bool map_scalar_texts) {
    if (given && !o.dims.is_default()) return qv::fail(unrecognised(arg, t));
    switch (arg.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num: {
            auto d = common::tensor::scalar_dimension(t.errors.builtin(), arg, false);
            if (!d) {
                if (map_scalar_texts) return qv::fail(dimension_error(d.error(), t));
                return qv::fail(t.errors.row(t.invalid_argument, d.error()));
            }
            if (!*d) return qv::fail(unrecognised(arg, t));
            o.dims = ReductionDimSpec::one(**d);
            given = true;
            return qv::Ok{};
        }
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor:
        case Value::Kind::GpuTensor: return read_dimension_vector(arg, o, given, t);
        default: return qv::fail(unrecognised(arg, t));
    }
}

// ---- Host kernels on the axis-reduction frame

bool is_nan(double x) { return x != x; }
bool is_nan(Cplx z) { return z.real() != z.real() || z.imag() != z.imag(); }

// Include-NaN ops fold plainly (a NaN element makes the slot NaN); a second pass over the array
// flags the slots that hold a NaN element, and runs only when some slot ended NaN.
template <class T>
struct SumIncludeOp {
    using In = T;
    using Acc = T;
    static constexpr bool kFlagsNaN = true;
    static void fold(Acc& a, double&, In x) { a += x; }
};
template <class T>
struct NaNFlagOp {
    using In = T;
    using Acc = double;
    static constexpr bool kFlagsNaN = false;
    static void fold(Acc&, double& nan, In x) { nan = is_nan(x) ? 1.0 : nan; }
};
template <class T>
struct SumOmitOp {
    using In = T;
    using Acc = T;
    static constexpr bool kFlagsNaN = false;
    static void fold(Acc& a, double&, In x) { a += is_nan(x) ? T(0.0) : x; }
};
struct ProdIncludeOp {
    using In = double;
    using Acc = double;
    static constexpr bool kFlagsNaN = true;
    static void fold(Acc& a, double&, In x) { a *= x; }
};
struct ProdOmitOp {
    using In = double;
    using Acc = double;
    static constexpr bool kFlagsNaN = false;
    static void fold(Acc& a, double&, In x) { a *= is_nan(x) ? 1.0 : x; }
};
template <class T>
struct CountOmitOp {
    using In = T;
    using Acc = T;
    static constexpr bool kFlagsNaN = false;
    static void fold(Acc& a, double& count, In x) {
        const bool skip = is_nan(x);
        a += skip ? T(0.0) : x;
        count += skip ? 0.0 : 1.0;
    }
};

template <class T>
struct Reduced {
    std::vector<T> data;
    Shape shape;
};

// Runs Op over the axes of data; `finish(acc, aux, slice)` gives each slot's value.
template <class Op, class Finish>
Reduced<typename Op::Acc> run_fold(std::span<const typename Op::In> data, const Shape& shape,
                                   std::span<const size_t> axes, typename Op::Acc identity, Finish finish) {
    Shape dims = scalar_shaped(shape) ? Shape{1, 1} : shape;
    const AxisPlan plan = plan_axes(dims, axes);
    for (size_t a : axes) dims[a] = 1;
    SlotState<Op> st{std::vector<typename Op::Acc>(plan.slots, identity), std::vector<double>(plan.slots, 0.0)};
    axis_reduce<Op>(plan, data.data(), st);
    if constexpr (Op::kFlagsNaN) {
        if (std::any_of(st.acc.begin(), st.acc.end(), [](const auto& a) { return is_nan(a); })) {
            SlotState<NaNFlagOp<typename Op::In>> flags{std::vector<double>(plan.slots, 0.0), std::move(st.aux)};
            axis_reduce<NaNFlagOp<typename Op::In>>(plan, data.data(), flags);
            st.aux = std::move(flags.aux);
        }
    }
    Reduced<typename Op::Acc> out{std::move(st.acc), std::move(dims)};
    for (size_t s = 0; s < out.data.size(); ++s) out.data[s] = finish(out.data[s], st.aux[s], plan.slice);
    return out;
}

Tensor real_tensor(Reduced<double> r) {
    return make_tensor(std::move(r.data), std::move(r.shape)).value();  // sizes agree by construction
}
ComplexTensor complex_tensor(Reduced<Cplx> r) {
    return make_complex_tensor(std::move(r.data), std::move(r.shape)).value();
}

std::span<const double> span_of(const Tensor& t) { return {t.data.data(), t.data.size()}; }
std::span<const Cplx> span_of(const ComplexTensor& c) { return {c.data.data(), c.data.size()}; }

template <class T>
T all_nan() {
    if constexpr (std::is_same_v<T, double>) {
        return kNaN;
    } else {
        return T(kNaN, kNaN);
    }
}

template <class T, class Array>
Reduced<T> sum_kernel(const Array& a, std::span<const size_t> axes, bool omit_nan) {
    if (omit_nan) {
        return run_fold<SumOmitOp<T>>(span_of(a), a.shape, axes, T(0.0), [](T acc, double, uint64_t) { return acc; });
    }
    return run_fold<SumIncludeOp<T>>(span_of(a), a.shape, axes, T(0.0), [](T acc, double nan, uint64_t) {
        return nan != 0.0 ? all_nan<T>() : acc;
    });
}

template <class T>
Reduced<T> mean_kernel(std::span<const T> data, const Shape& shape, std::span<const size_t> axes, bool omit_nan) {
    if (omit_nan) {
        return run_fold<CountOmitOp<T>>(data, shape, axes, T(0.0), [](T acc, double count, uint64_t) {
            return count == 0.0 ? all_nan<T>() : acc / count;
        });
    }
    return run_fold<SumIncludeOp<T>>(data, shape, axes, T(0.0), [](T acc, double nan, uint64_t slice) {
        return (nan != 0.0 || slice == 0) ? all_nan<T>() : acc / static_cast<double>(slice);
    });
}

// ---- Output classes

double round_half_away(double x) { return std::round(x); }

template <class I>
Value saturated(double r) {
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // 2^63 and 2^64 are exact doubles one past the largest value.
    constexpr double past = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
    if (r < lo) return Value(IntValue(std::numeric_limits<I>::min()));
    if (r >= past) return Value(IntValue(std::numeric_limits<I>::max()));
    return Value(IntValue(static_cast<I>(r)));
}

qv::Result<Value, RuntimeError> upload_result(const Tensor& t, const ReductionText& text) {
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (!provider) return qv::fail(text.internal_error("no acceleration provider available to honour GPU output"));
    auto h = provider->upload(std::span<const double>(t.data.data(), t.data.size()), t.shape);
    if (!h) return qv::fail(text.internal_error("failed to upload GPU result: " + h.error().message));
    return Value(std::move(h).value());
}

qv::Result<Value, RuntimeError> to_complex(Value v, const ReductionText& text) {
    switch (v.kind()) {
        case Value::Kind::Num: return Value::complex(v.as<double>(), 0.0);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return v;
        case Value::Kind::LogicalArray: return to_complex(Value(Tensor::from_logical(v.as<LogicalArray>())), text);
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            std::vector<Cplx> data(t.data.begin(), t.data.end());
            auto c = make_complex_tensor(std::move(data), t.shape);
            if (!c) return qv::fail(text.internal_error(c.error()));
            return host_result(std::move(c).value());
        }
        default: return qv::fail(text.input("cannot convert value " + v.fmt_debug() + " to a complex result"));
    }
}

struct PrototypeTraits {
    bool on_device = false;
    bool complex = false;
};

std::optional<PrototypeTraits> traits_of(const Value& p) {
    switch (p.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: return PrototypeTraits{};
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return PrototypeTraits{false, true};
        case Value::Kind::GpuTensor: return PrototypeTraits{true, false};
        default: return std::nullopt;
    }
}

// Another kind is gathered once; a prototype still unusable then is refused.
qv::Result<PrototypeTraits, RuntimeError> prototype_traits(const Value& p, const ReductionText& text) {
    if (auto t = traits_of(p)) return *t;
    auto gathered = gather_if_needed(p);
    if (!gathered) return qv::fail(text.internal_error(gathered.error().message));
    if (auto t = traits_of(*gathered)) return *t;
    const std::string name(text.errors.builtin());
    return qv::fail(text.errors.message(name + ": unsupported prototype for 'like'",
                                        text.errors.rows()[text.invalid_argument].identifier));
}

}  // namespace

// ---- ReductionText

RuntimeError ReductionText::argument(std::string_view detail) const {
    return errors.row(invalid_argument, std::string(prefix) + std::string(detail));
}
RuntimeError ReductionText::input(std::string_view detail) const {
    return errors.row(invalid_input, std::string(prefix) + std::string(detail));
}
RuntimeError ReductionText::internal_error(std::string_view detail) const {
    return errors.row(internal, std::string(prefix) + std::string(detail));
}

// ---- Type resolvers

Type reduction_result_type(std::span<const Type> args, const ResolverContext& ctx) {
    return result_type<Type::Num, Type::Tensor>(args, ctx);
}

Type logical_reduction_result_type(std::span<const Type> args, const ResolverContext& ctx) {
    return result_type<Type::Bool, Type::Logical>(args, ctx);
}

Type nnz_result_type(std::span<const Type> args, const ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    if (args.size() > 1) return reduction_result_type(args, ctx);
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool:
        case Type::Kind::Logical:
        case Type::Kind::Tensor: return Type::Num{};
        default: return Type::Any{};
    }
}

SymbolicShape reduction_result_shape(const Type& first, size_t arg_count, std::span<const ArgToken> tokens) {
    const SymbolicShape* shape = shape_of(first);
    if (!shape || !*shape) return std::nullopt;
    const Dims& dims = **shape;
    const std::vector<ArgToken> lowered = common::lowercase_arg_tokens(tokens);
    std::optional<std::vector<uint64_t>> listed;
    bool all = false;
    bool nan_word = false;
    for (size_t i = 1; i < lowered.size(); ++i) {
        const ArgToken& t = lowered[i];
        if (t.as_number() && !listed) {
            if (auto d = constant_dim(t)) listed = std::vector<uint64_t>{*d};
        } else if (const auto* items = t.as_list(); items && !listed && !items->empty()) {
            std::vector<uint64_t> ds;
            for (const ArgToken& item : *items) {
                auto d = constant_dim(item);
                if (!d) break;
                ds.push_back(*d);
            }
            if (ds.size() == items->size()) listed = std::move(ds);
        } else if (const std::string* s = t.as_text()) {
            if (*s == "all") all = true;
            if (*s == "omitnan" || *s == "includenan") nan_word = true;
        }
    }
    if (all) return Type::scalar_shape();
    if (arg_count == 1) return reduced_symbolic_shape(dims);
    const Dims undetermined(dims.size(), std::nullopt);
    if (listed) {
        Dims out = dims;
        for (uint64_t d : *listed) {
            if (d > out.size()) return undetermined;
            out[d - 1] = 1;
        }
        return out;
    }
    if (!nan_word) return undetermined;
    return reduced_symbolic_shape(dims);
}

Dims reduced_symbolic_shape(const Dims& dims) {
    if (dims.empty()) return Type::scalar_shape();
    size_t chosen = 0;
    for (size_t i = 0; i < dims.size(); ++i) {
        if (!dims[i]) break;
        if (*dims[i] != 1) {
            chosen = i;
            break;
        }
    }
    Dims out = dims;
    out[chosen] = 1;
    return out;
}

// ---- Shapes and classes

bool scalar_shaped(std::span<const uint64_t> shape) {
    return shape.empty() || (shape.size() == 1 && shape[0] == 1) ||
           (shape.size() == 2 && shape[0] == 1 && shape[1] == 1);
}

uint64_t default_reduction_dim(std::span<const uint64_t> shape) {
    if (scalar_shaped(shape)) return 1;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] != 1) return i + 1;
    }
    return 1;
}

Tensor apply_tensor_dtype(Tensor t, NumericDType cls) {
    if (cls != NumericDType::F64) {
        const double top = cls == NumericDType::U8 ? 255.0 : 65535.0;
        for (double& x : t.data.mut()) {
            if (cls == NumericDType::F32) {
                x = static_cast<double>(static_cast<float>(x));
            } else if (!std::isnan(x)) {
                x = std::clamp(round_half_away(x), 0.0, top);
            }
        }
    }
    t.dtype = cls;
    return t;
}

// ---- Options

OptionsResult parse_reduction_options(std::span<const Value> args, const ReductionText& text, DimArgReader read_dim) {
    ReductionOptions o;
    bool dims_given = false;
    bool output_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::optional<std::string> kw = common::keyword_from_value(args[i]);
        if (kw == "all") {
            if (dims_given && !o.dims.is_default()) {
                return qv::fail(text.argument("'all' cannot be combined with an explicit dimension"));
            }
            o.dims = {ReductionDimSpec::Kind::All, {}};
            dims_given = true;
        } else if (kw == "omitnan" || kw == "includenan") {
            o.nan = kw == "omitnan" ? ReductionNaNMode::Omit : ReductionNaNMode::Include;
        } else if (kw == "double" || kw == "default" || kw == "native") {
            if (output_given) return qv::fail(text.argument("multiple output class specifications provided"));
            o.output.kind = kw == "native" ? ReductionOutputClass::Kind::Native : ReductionOutputClass::Kind::Default;
            output_given = true;
        } else if (kw == "like") {
            if (output_given) return qv::fail(text.argument("cannot combine 'like' with another output class specifier"));
            if (i + 1 >= args.size()) return qv::fail(text.argument("expected prototype after 'like'"));
            o.output = {ReductionOutputClass::Kind::Like, args[i + 1]};
            if (i + 2 < args.size()) return qv::fail(text.argument("'like' must be the final argument"));
            break;
        } else {
            QV_CHECK(read_dim(args[i], o, dims_given, text));
        }
    }
    return o;
}

qv::Status<RuntimeError> read_sum_dimension(const Value& arg, ReductionOptions& o, bool& given,
                                            const ReductionText& text) {
    return read_dimension(arg, o, given, text, false);
}

qv::Status<RuntimeError> read_prod_dimension(const Value& arg, ReductionOptions& o, bool& given,
                                             const ReductionText& text) {
    return read_dimension(arg, o, given, text, true);
}

qv::Result<std::vector<size_t>, RuntimeError> resolve_axes(std::span<const uint64_t> shape,
                                                           const ReductionDimSpec& dims, const ReductionText& text) {
    const size_t n = shape.size();
    std::vector<uint64_t> candidates;
    switch (dims.kind) {
        case ReductionDimSpec::Kind::Default: candidates = {default_reduction_dim(shape)}; break;
        case ReductionDimSpec::Kind::Dim:
        case ReductionDimSpec::Kind::List:
            candidates = dims.dims.empty() ? std::vector<uint64_t>{default_reduction_dim(shape)} : dims.dims;
            break;
        case ReductionDimSpec::Kind::All: {
            const size_t count = (n <= 1 || scalar_shaped(shape)) ? 1 : n;
            for (size_t d = 1; d <= count; ++d) candidates.push_back(d);
            break;
        }
    }
    std::vector<size_t> axes;
    for (uint64_t d : candidates) {
        if (d == 0) return qv::fail(text.argument("dimension indices must be >= 1"));
        if (d > n || std::find(axes.begin(), axes.end(), d - 1) != axes.end()) continue;
        axes.push_back(d - 1);
    }
    std::sort(axes.begin(), axes.end());
    return axes;
}

// ---- Host kernels

AxisPlan plan_axes(std::span<const uint64_t> dims, std::span<const size_t> reduced_axes) {
    std::vector<uint8_t> reduced(dims.size(), 0);
    for (size_t a : reduced_axes) {
        if (a < dims.size()) reduced[a] = 1;
    }
    AxisPlan plan;
    plan.total = 1;
    uint64_t kept = 1;
    for (size_t i = 0; i < dims.size(); ++i) {
        plan.total *= dims[i];
        if (reduced[i]) {
            plan.slice *= dims[i];
        } else {
            plan.slots *= dims[i];
        }
        if (dims[i] == 1) continue;
        if (!plan.extent.empty() && plan.reduced.back() == reduced[i]) {
            plan.extent.back() *= dims[i];
        } else {
            plan.extent.push_back(dims[i]);
            plan.reduced.push_back(reduced[i]);
        }
    }
    for (size_t g = 0; g < plan.extent.size(); ++g) {
        plan.out_stride.push_back(plan.reduced[g] ? 0 : kept);
        if (!plan.reduced[g]) kept *= plan.extent[g];
    }
    return plan;
}

Tensor host_fold(const Tensor& t, std::span<const size_t> axes, Fold fold, bool omit_nan) {
    if (axes.empty()) return t;
    if (fold == Fold::Sum) return real_tensor(sum_kernel<double>(t, axes, omit_nan));
    if (omit_nan) {
        return real_tensor(
            run_fold<ProdOmitOp>(span_of(t), t.shape, axes, 1.0, [](double acc, double, uint64_t) { return acc; }));
    }
    return real_tensor(run_fold<ProdIncludeOp>(span_of(t), t.shape, axes, 1.0, [](double acc, double nan, uint64_t) {
        return nan != 0.0 ? kNaN : acc;
    }));
}

ComplexTensor host_sum_complex(const ComplexTensor& c, std::span<const size_t> axes, bool omit_nan) {
    if (axes.empty()) return c;
    return complex_tensor(sum_kernel<Cplx>(c, axes, omit_nan));
}

Tensor host_mean(const Tensor& t, std::span<const size_t> axes, bool omit_nan) {
    if (axes.empty()) return t;
    return real_tensor(mean_kernel<double>(span_of(t), t.shape, axes, omit_nan));
}

ComplexTensor host_mean_complex(const ComplexTensor& c, std::span<const size_t> axes, bool omit_nan) {
    if (axes.empty()) return c;
    return complex_tensor(mean_kernel<Cplx>(span_of(c), c.shape, axes, omit_nan));
}

// ---- Input profile and output classes

InputProfile input_profile(const Value& a) {
    InputProfile p;
    switch (a.kind()) {
        case Value::Kind::Int:
            p.kind = InputProfile::Kind::Integer;
            p.int_class = a.as<IntValue>().int_class();
            break;
        case Value::Kind::Num: p.native_class = NumericDType::F64; break;
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: p.kind = InputProfile::Kind::Complex; break;
        case Value::Kind::Bool: p.kind = InputProfile::Kind::LogicalScalar; break;
        case Value::Kind::LogicalArray:
            p.kind = InputProfile::Kind::LogicalArray;
            p.native_class = NumericDType::F64;
            break;
        case Value::Kind::Tensor: p.native_class = a.as<Tensor>().dtype; break;
        case Value::Kind::GpuTensor: {
            const GpuTensorHandle& h = a.as<GpuTensorHandle>();
            p.on_device = true;
            std::optional<marvex_builtins::ProviderPrecision> precision = marvex_builtins::handle_precision(h);
            if (!precision) {
                if (auto* provider = marvex_builtins::accel_provider_for_device(h.device_id)) {
                    precision = provider->precision();
                }
            }
            if (precision) {
                p.native_class =
                    *precision == marvex_builtins::ProviderPrecision::F32 ? NumericDType::F32 : NumericDType::F64;
            }
            break;
        }
        default: break;
    }
    return p;
}

Value host_result(Tensor t) {
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

Value host_result(ComplexTensor c) {
    if (c.data.size() == 1) return Value(c.data[0]);
    return Value(std::move(c));
}

qv::Result<Value, RuntimeError> integer_output(IntClass cls, double x, const ReductionText& text) {
    if (std::isnan(x)) return qv::fail(text.internal_error("cannot represent NaN as an integer output"));
    const double r = round_half_away(x);
    if (std::isinf(r)) return qv::fail(text.internal_error("integer output overflowed the target type"));
    switch (cls) {
        case IntClass::I8: return saturated<int8_t>(r);
        case IntClass::I16: return saturated<int16_t>(r);
        case IntClass::I32: return saturated<int32_t>(r);
        case IntClass::I64: return saturated<int64_t>(r);
        case IntClass::U8: return saturated<uint8_t>(r);
        case IntClass::U16: return saturated<uint16_t>(r);
        case IntClass::U32: return saturated<uint32_t>(r);
        case IntClass::U64: return saturated<uint64_t>(r);
    }
    return saturated<int64_t>(r);
}

qv::Result<Value, RuntimeError> native_output(Value v, const InputProfile& p, const ReductionText& text,
                                              bool logical_scalar_to_bool) {
    const double* scalar = v.get_if<double>();
    if (const Tensor* t = v.get_if<Tensor>(); t && t->data.size() == 1) scalar = &t->data[0];
    if (p.kind == InputProfile::Kind::Integer) {
        if (scalar) return integer_output(p.int_class, *scalar, text);
        return v;
    }
    if (p.kind == InputProfile::Kind::LogicalScalar && logical_scalar_to_bool) {
        if (scalar) return Value(*scalar != 0.0);  // NaN counts as true
        return v;
    }
    if (!p.native_class || *p.native_class == NumericDType::F64) return v;
    Tensor t;
    switch (v.kind()) {
        case Value::Kind::Num: t = make_tensor({v.as<double>()}, {1, 1}).value(); break;
        case Value::Kind::LogicalArray: t = Tensor::from_logical(v.as<LogicalArray>()); break;
        case Value::Kind::Tensor: t = std::move(v.as<Tensor>()); break;
        case Value::Kind::GpuTensor: t = QV_TRY(common::gather_to_host(v.as<GpuTensorHandle>())); break;
        default: return v;
    }
    return Value(apply_tensor_dtype(std::move(t), *p.native_class));
}

qv::Result<Value, RuntimeError> place_result(Value v, bool on_device, const ReductionText& text) {
    if (!on_device) {
        if (const auto* h = v.get_if<GpuTensorHandle>()) return host_result(QV_TRY(common::gather_to_host(*h)));
        return v;
    }
    switch (v.kind()) {
        case Value::Kind::Num: return upload_result(make_tensor({v.as<double>()}, {1, 1}).value(), text);
        case Value::Kind::LogicalArray: return upload_result(Tensor::from_logical(v.as<LogicalArray>()), text);
        case Value::Kind::Tensor: return upload_result(v.as<Tensor>(), text);
        case Value::Kind::GpuTensor: return v;
        default: return qv::fail(text.input("cannot place value " + v.fmt_debug() + " on the GPU"));
    }
}

qv::Result<Value, RuntimeError> like_output(Value v, const Value& prototype, const ReductionText& text) {
    const PrototypeTraits traits = QV_TRY(prototype_traits(prototype, text));
    if (traits.complex) return to_complex(QV_TRY(place_result(std::move(v), false, text)), text);
    return place_result(std::move(v), traits.on_device, text);
}

qv::Result<Value, RuntimeError> apply_output_class(Value v, const ReductionOptions& o, const InputProfile& p,
                                                   const ReductionText& text, NativeRule rule) {
    switch (o.output.kind) {
        case ReductionOutputClass::Kind::Default: return v;
        case ReductionOutputClass::Kind::Like: return like_output(std::move(v), *o.output.prototype, text);
        case ReductionOutputClass::Kind::Native: break;
    }
    Value native = QV_TRY(native_output(std::move(v), p, text, rule == NativeRule::Prod));
    if (rule == NativeRule::Sum) return place_result(std::move(native), p.on_device, text);
    return native;
}

RuntimeError no_input_error() {
    return new_runtime_error("expected at least 1 args, got 0");
}

std::optional<GpuTensorHandle> device_chain(AccelProvider& p, const GpuTensorHandle& h, std::span<const size_t> axes,
                                            DimHook hook, bool owned) {
    GpuTensorHandle current = h;
    for (size_t axis : axes) {
        auto next = (p.*hook)(current, axis);
        if (owned) (void)p.free(current);
        if (!next) return std::nullopt;
        current = std::move(next).value();
        owned = true;
    }
    return current;
}

std::optional<GpuTensorHandle> device_fold(AccelProvider& p, const GpuTensorHandle& h, std::span<const size_t> axes,
                                           WholeHook whole, DimHook dim) {
    const bool one = h.shape == Shape{1} || h.shape == Shape{1, 1};
    if (axes.size() == h.shape.size() && !one) {
        if (auto r = (p.*whole)(h)) return std::move(r).value();
    }
    return device_chain(p, h, axes, dim, false);
}

void log_device_fallback(std::string_view target, std::string_view name, std::string_view op,
                         std::string_view error) {
    qv::log::trace(target, "{}: provider {} fallback triggered: {}", name, op, error);
}

}  // namespace marvex_runtime::builtins::math::reduction
