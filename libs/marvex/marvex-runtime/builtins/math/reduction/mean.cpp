// mean: averages the elements of an array along dimensions, in storage order, on the host or the device.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/mean.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::mean {

namespace {

// Registers the mean builtin and carries out a call to it. The entry moves the data argument to
// the front, has the shared option parser read the rest with read_mean_dimension as its callback
// for dimensions, and then compute picks a route by value kind. Complex and real arrays go through
// the mean_host templates, while device handles go to mean_device_reduce, which can come back to
// the host through real_mean. The requested output class is applied last, to whatever either route
// returned. Dimensions are 1-based in the options and become 0-based axes just before the
// reduction helpers are called.
constexpr ParamDoc kOutput[] = {{.name = "M", .description = "Mean reduction result.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "M = mean(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "M = mean(A, dim)", .inputs = docs::kInDim, .outputs = kOutput},
    {.form = "M = mean(A, \"all\")", .inputs = docs::kInAll, .outputs = kOutput},
    {.form = "M = mean(A, nanflag)", .inputs = docs::kInNan, .outputs = kOutput},
    {.form = "M = mean(A, outtype)", .inputs = docs::kInOut, .outputs = kOutput},
    {.form = "M = mean(A, dim, nanflag)", .inputs = docs::kInDimNan, .outputs = kOutput},
    {.form = "M = mean(A, nanflag, dim)", .inputs = docs::kInNanDim, .outputs = kOutput},
    {.form = "M = mean(A, \"like\", prototype)", .inputs = docs::kInLike, .outputs = kOutput},
    {.form = "M = mean(A, vecdim)", .inputs = docs::kInDim, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.MEAN.INVALID_ARGUMENT",
     .condition = "Dimension, nanflag, or output class argument grammar is invalid.",
     .message = "mean: invalid argument",
     .identifier = "Marvex:mean:InvalidArgument"},
    {.code = "MX.MEAN.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported mean reduction domains.",
     .message = "mean: invalid input",
     .identifier = "Marvex:mean:InvalidInput"},
    {.code = "MX.MEAN.INTERNAL",
     .condition = "Reduction execution fails due to conversion, provider, allocation, or coercion operations.",
     .message = "mean: internal reduction failure",
     .identifier = "Marvex:mean:Internal"},
};
// The enumerators stand in the same order as kRows, and kText and kErrors select error rows
// through them, so a row that is added or moved needs the same change here.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
const ReductionText kText{kErrors, "mean: ", kInvalidArgument, kInvalidInput, kInternal};

constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_mean_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_mean"},
};
constexpr GpuOpSpec kGpuSpec = docs::gpu_spec(
    kName, kHooks, "Providers can specialise mean reductions; omitnan currently falls back to the host.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion fallback currently gathers to host; future kernels will divide the accumulated sum by slice size.",
    .marks = {false, true},
};

// ---- Options: a dimension argument

using Selection = std::optional<ReductionDimSpec>;

// Decides only how a bad dimension is worded, as one value or as a list of entries. A device
// handle is judged by its shape, so nothing is downloaded for an error message.
bool counts_as_scalar(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num: return true;
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().data.size() == 1;
        case Value::Kind::Tensor: return v.as<Tensor>().data.size() == 1;
        case Value::Kind::GpuTensor: {
            const Shape& s = v.as<GpuTensorHandle>().shape;
            return scalar_shaped(s) || marvex_builtins::element_count(s) == 1;
        }
        default: return false;
    }
}

// Turns the converter's error text into mean's own wording by searching for key words.
// "non-negative" is tested first, so a text that also contains "integer" still reports the lower
// bound. A rewording of the converter's messages would make these searches miss and end in the
// general "finite integers" text.
std::string_view dimension_detail(std::string_view text, bool scalar) {
    if (text.find("non-negative") != text.npos)
        return scalar ? "dimension must be >= 1" : "dimension entries must be >= 1";
    if (!scalar) return "dimension entries must be finite integers";
    if (text.find("finite") != text.npos) return "dimension must be finite";
    if (text.find("integer") != text.npos) return "dimension must be an integer";
    return "dimension entries must be finite integers";
}

// Has three outcomes: an error for a malformed dimension, an empty Selection when the value is no
// dimension at all, and a filled one otherwise. The caller turns the empty one into "unrecognised
// argument". For example, 2 gives a single dimension, [1 3] gives a list, "all" gives every
// dimension, and [] gives the default choice.
qv::Result<Selection, RuntimeError> parse_mean_dimension(const Value& v) {
    const bool text_kind = v.is<std::string>() || (v.is<CharArray>() && v.as<CharArray>().rows == 1) ||
                           (v.is<StringArray>() && v.as<StringArray>().data.size() == 1);
    if (text_kind) {
        const std::string word = ascii_lower(*common::value_as_text(v));
        if (word.empty()) return qv::fail(kText.argument("dimension string must not be empty"));
        if (word == "all") return Selection(ReductionDimSpec{ReductionDimSpec::Kind::All, {}});
        return Selection();
    }
    // A logical scalar is refused here, before the numeric conversion gets a chance to read true
    // as dimension 1.
    if (v.is<bool>()) return qv::fail(kText.argument("dimension must be numeric"));
    auto read = common::tensor::dimensions_from_value(v);
    if (!read) return qv::fail(kText.argument(dimension_detail(read.error(), counts_as_scalar(v))));
    if (!*read) return Selection();
    const Shape& list = **read;
    // An empty list counts as a default specification, which read_mean_dimension lets a later
    // argument replace.
    if (list.empty()) return Selection(ReductionDimSpec{});
    if (list.size() == 1) {
        if (list[0] == 0) return qv::fail(kText.argument("dimension must be >= 1"));
        return Selection(ReductionDimSpec::one(list[0]));
    }
    // A 0 inside a list is refused like a negative entry.
    if (std::find(list.begin(), list.end(), 0) != list.end()) {
        return qv::fail(kText.argument("dimension entries must be >= 1"));
    }
    return Selection(ReductionDimSpec{ReductionDimSpec::Kind::List, list});
}

// Called for an option that may be a dimension; `given` and `o.dims` carry the state from one
// argument to the next. A second dimension is an error only if the earlier one was explicit, so []
// followed by 2 is accepted and leaves dimension 2.
qv::Status<RuntimeError> read_mean_dimension(const Value& arg, ReductionOptions& o, bool& given,
                                             const ReductionText& text) {
    const Selection sel = QV_TRY(parse_mean_dimension(arg));
    if (!sel) return qv::fail(text.argument("unrecognised argument " + arg.fmt_debug()));
    if (given && !o.dims.is_default()) {
        if (sel->kind == ReductionDimSpec::Kind::All) {
            return qv::fail(text.argument("'all' cannot be combined with an explicit dimension"));
        }
        return qv::fail(text.argument("multiple dimension specifications provided"));
    }
    o.dims = *sel;
    given = true;
    return qv::Ok{};
}

// ---- Host mean of real (Tensor) and complex (ComplexTensor) arrays

Tensor host_mean_of(const Tensor& t, std::span<const size_t> axes, bool omit) {
    return host_mean(t, axes, omit);
}
ComplexTensor host_mean_of(const ComplexTensor& c, std::span<const size_t> axes, bool omit) {
    return host_mean_complex(c, axes, omit);
}

// The mean of a one-element array is that element, returned as 1 by 1. Empty storage gives NaN
// instead of reading element 0. For complex input under omit, a NaN in either part drops the whole
// element, so the result is NaN in both parts: 3+NaNi does not keep its 3.
template <class A>
A first_element(const A& a, bool omit) {
    using E = typename decltype(a.data)::value_type;
    E x = a.data.empty() ? E(kNaN) : a.data[0];
    if constexpr (std::is_same_v<A, ComplexTensor>) {
        if (a.data.empty() || (omit && (std::isnan(x.real()) || std::isnan(x.imag())))) x = E(kNaN, kNaN);
        return make_complex_tensor({x}, {1, 1}).value();
    } else {
        return make_tensor({x}, {1, 1}).value();
    }
}

// The mean along the 1-based dimension d; beyond the rank a copy.
template <class A>
A mean_along(const A& a, uint64_t d, bool omit) {
    if (scalar_shaped(a.shape)) return first_element(a, omit);
    // Dimensions past the rank have length 1, so averaging along them changes nothing. The test
    // must also come before the span is built, because axis d - 1 would lie outside the shape.
    if (d > a.shape.size()) return a;
    const size_t axis = d - 1;
    return host_mean_of(a, std::span<const size_t>(&axis, 1), omit);
}

// "omitnan" over several dimensions averages the non-NaN elements of each slice in one pass;
// otherwise the dimensions are averaged one after another.
template <class A>
A mean_over(A a, const std::vector<uint64_t>& dims, bool omit) {
    // With NaN omitted the slices keep different counts, so a mean of means would be wrong. For
    // columns {1, 3} and {NaN, 5}, the column means 2 and 5 average to 3.5, but the joint mean is
    // 9 / 3 = 3. Without omission all slices are equally long and chaining gives the joint mean
    // apart from rounding.
    if (omit && !scalar_shaped(a.shape)) {
        std::vector<size_t> axes;
        for (uint64_t d : dims) {
            if (d <= a.shape.size()) axes.push_back(d - 1);
        }
        return axes.empty() ? a : host_mean_of(a, axes, omit);
    }
    // Each pass works on the result of the one before. The dimension numbers stay valid as long as
    // a reduced dimension keeps its place with length 1.
    for (uint64_t d : dims) a = mean_along(a, d, omit);
    return a;
}

// Maps the dimension choice to a reduction. Lists are sorted and stripped of duplicates first, so
// [2 1 2] reduces dimensions 1 and 2 once each. The All case leaves the switch and is handled
// below it.
template <class A>
A mean_host(const A& a, const ReductionDimSpec& dims, bool omit) {
    switch (dims.kind) {
        case ReductionDimSpec::Kind::Default: return mean_along(a, default_reduction_dim(a.shape), omit);
        case ReductionDimSpec::Kind::Dim: return mean_along(a, dims.dims[0], omit);
        case ReductionDimSpec::Kind::List: return mean_over(a, sorted_unique(dims.dims), omit);
        case ReductionDimSpec::Kind::All: break;
    }
    if (scalar_shaped(a.shape)) return a;
    std::vector<uint64_t> every(a.shape.size());
    std::iota(every.begin(), every.end(), uint64_t{1});
    // Real arrays reduce over all axes in one call: a 2x3x4 array gives dimensions 1, 2, 3 and so
    // axes 0, 1, 2. The shape is then set to 1 by 1 whatever the input's rank was. Complex arrays
    // go through mean_over, which makes one joint pass only under omit.
    if constexpr (std::is_same_v<A, Tensor>) {
        std::vector<size_t> axes(every.begin(), every.end());
        for (size_t& x : axes) --x;
        Tensor r = host_mean(a, axes, omit);
        r.shape = {1, 1};
        return r;
    } else {
        return mean_over(a, every, omit);
    }
}

// ---- Entry

bool is_data(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor:
        case Value::Kind::ComplexTensor:
        case Value::Kind::GpuTensor: return true;
        default: return false;
    }
}

BuiltinResult compute(Value a, const ReductionOptions& o) {
    // A complex scalar is wrapped as a 1 by 1 array so that the next test catches it. Both complex
    // tests have to precede value_into_tensor, whose result is a real Tensor.
    if (const auto* z = a.get_if<std::complex<double>>()) a = Value(make_complex_tensor({*z}, {1, 1}).value());
    if (const auto* c = a.get_if<ComplexTensor>()) return host_result(mean_host(*c, o.dims, o.omit()));
    if (const auto* h = a.get_if<GpuTensorHandle>()) return mean_device_reduce(*h, o);
    auto t = common::tensor::value_into_tensor(kName, std::move(a));
    if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
    return host_result(mean_host(*t, o.dims, o.omit()));
}

BuiltinResult mean_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    if (!is_data(args[0])) {
        auto data = std::find_if(args.begin() + 1, args.end(), is_data);
        // Brings the first data value to the front and keeps the order of the others: ("omitnan",
        // A, 2) becomes (A, "omitnan", 2). When no argument is data the list stays as it is and
        // the conversion in compute judges the first one.
        if (data != args.end()) std::rotate(args.begin(), data, data + 1);
    }
    // The profile must be taken before compute moves the argument away, since apply_output_class
    // needs to know the original input's class.
    const InputProfile profile = input_profile(args[0]);
    const ReductionOptions o =
        QV_TRY(parse_reduction_options(std::span<const Value>(args).subspan(1), kText, read_mean_dimension));
    Value v = QV_TRY(compute(std::move(args[0]), o));
    return apply_output_class(std::move(v), o, profile, kText, NativeRule::Mean);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Average elements of scalars, vectors, matrices, or N-D tensors.",
    .category = "math/reduction",
    .keywords = "mean,average,reduction,gpu,omitnan",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = reduction_result_type,
    .implementation = mean_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

// Gives the device code a way into the host path after a download. It lives outside the unnamed
// namespace because another source file calls it.
Tensor real_mean(const Tensor& t, const ReductionDimSpec& dims, bool omit) {
    return mean_host(t, dims, omit);
}

}  // namespace marvex_runtime::builtins::math::reduction::mean
