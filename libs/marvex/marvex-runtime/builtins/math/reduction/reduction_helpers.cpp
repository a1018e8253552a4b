/*
 * Turns the arguments of a reduction call into options and axes, and predicts the result's type
 * from symbolic shapes before any value exists. At run time parse_reduction_options goes first,
 * handing whatever is no keyword to a dimension reader, and the dims it fills in are later
 * combined with the input's shape by resolve_axes. The type resolvers follow a separate path over
 * argument tokens, so a change to the dimension or keyword rules usually has to be made on both
 * sides. Errors go through a ReductionText, which lets the reductions share this code while
 * keeping their own wording and identifiers. No state is kept between calls.
 */
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/lowercase_tokens.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace {

// ---- Type resolution

// A constant dimension: finite, rounding (half away from zero) to r >= 1 within 2^-52.
std::optional<uint64_t> constant_dim(const ArgToken& t) {
    const double* x = t.as_number();
    // Written as a negated <= so that NaN, for which every comparison is false, is refused
    // together with the infinities.
    if (!x || !(std::fabs(*x) <= DBL_MAX)) return std::nullopt;
    const double r = std::round(*x);
    if (r < 1 || std::fabs(*x - r) > 2.220446049250313e-16) return std::nullopt;
    // Converting a double of 2^64 or more to uint64_t is undefined, so such a dimension becomes
    // the largest value, which then counts as beyond the rank.
    if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

// There are two levels of absence: a null pointer means the type is no array, while a pointer to
// an empty optional means an array whose rank is unknown.
const SymbolicShape* shape_of(const Type& t) {
    if (const auto* l = t.get_if<Type::Logical>()) return &l->shape;
    if (const auto* n = t.get_if<Type::Tensor>()) return &n->shape;
    return nullptr;
}

// Scalar is the result for scalar inputs and Array the one for arrays, so one body serves numeric
// and logical reductions. An array of unknown rank stays an array without a shape, even when "all"
// is among the arguments.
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

// A mapped text goes through argument() and carries the reduction's prefix; an unmapped one goes
// into the row without it.
RuntimeError dimension_error(const std::string& text, const ReductionText& t) {
    if (auto mapped = mapped_dimension_text(text)) return t.argument(*mapped);
    return t.errors.row(t.invalid_argument, text);
}

RuntimeError unrecognised(const Value& arg, const ReductionText& t) {
    return t.argument("unrecognised argument " + arg.fmt_debug());
}

// Precondition: v is a logical array, a tensor or a device handle. The last line assumes the
// handle without testing, and read_dimension calls the vector reader for just these three kinds.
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
    // Tested on the shape alone, before the elements are read, so a matrix held on the device is
    // refused without reading its contents.
    if (!vector_shaped(array_shape(v))) return qv::fail(t.argument("dimension vector must be a row or column vector"));
    auto read = common::tensor::dimensions_from_value(v);
    if (!read) return qv::fail(dimension_error(read.error(), t));
    if (!*read) return qv::fail(unrecognised(v, t));
    const Shape& list = **read;
    if (std::find(list.begin(), list.end(), 0) != list.end()) {
        return qv::fail(t.argument("dimension indices must be >= 1"));
    }
    // An empty list counts as given but leaves the default selection, so a later dimension or
    // 'all' is still accepted.
    o.dims = list.empty() ? ReductionDimSpec{} : ReductionDimSpec{ReductionDimSpec::Kind::List, list};
    given = true;
    return qv::Ok{};
}

qv::Status<RuntimeError> read_dimension(const Value& arg, ReductionOptions& o, bool& given, const ReductionText& t,
                                        bool map_scalar_texts) {
    // A second dimension is refused only once a real selection is stored; the flag alone is not
    // enough, because an empty list sets it too.
    if (given && !o.dims.is_default()) return qv::fail(unrecognised(arg, t));
    switch (arg.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num: {
            // Three outcomes: a failure with a text, success without a dimension, which is
            // reported as an unrecognised argument, and a dimension.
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

}  // namespace

// ---- ReductionText

namespace {
// Builds prefix plus detail. A bare text uses the row only for its identifier; otherwise the row
// forms the whole error. The row number is a position in the reduction's own table, so it must be
// in range for that table.
RuntimeError text_error(const ReductionText& t, size_t row, std::string_view detail) {
    std::string text = std::string(t.prefix) + std::string(detail);
    if (t.bare) return t.errors.message(std::move(text), t.errors.rows()[row].identifier);
    return t.errors.row(row, std::move(text));
}
}  // namespace

RuntimeError ReductionText::argument(std::string_view detail) const {
    return text_error(*this, invalid_argument, detail);
}
RuntimeError ReductionText::input(std::string_view detail) const {
    return text_error(*this, invalid_input, detail);
}
RuntimeError ReductionText::internal_error(std::string_view detail) const {
    return text_error(*this, internal, detail);
}

// ---- Type resolvers

Type reduction_result_type(std::span<const Type> args, const ResolverContext& ctx) {
    return result_type<Type::Num, Type::Tensor>(args, ctx);
}

Type logical_reduction_result_type(std::span<const Type> args, const ResolverContext& ctx) {
    return result_type<Type::Bool, Type::Logical>(args, ctx);
}

// With the input alone the answer is one number whatever the shape, unlike the other resolvers,
// which reduce a single dimension by default. Further arguments bring back the common rule.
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

// Predicts the shape from constant arguments. For dims [4, 3], the constant 2 gives [4, 1], "all"
// gives the scalar shape, and no further argument gives [1, 3]. An unknown rank stays unknown.
SymbolicShape reduction_result_shape(const Type& first, size_t arg_count, std::span<const ArgToken> tokens) {
    const SymbolicShape* shape = shape_of(first);
    if (!shape || !*shape) return std::nullopt;
    const Dims& dims = **shape;
    const std::vector<ArgToken> lowered = common::lowercase_arg_tokens(tokens);
    std::optional<std::vector<uint64_t>> listed;
    bool all = false;
    bool nan_word = false;
    // Starts at 1 because token 0 stands for the input array. The first usable number or list
    // wins, and later ones are ignored.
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
            // The loop above stops at the first entry that is not a valid constant, so a shorter
            // result means the list is only partly known and is dropped as a whole.
            if (ds.size() == items->size()) listed = std::move(ds);
        } else if (const std::string* s = t.as_text()) {
            if (*s == "all") all = true;
            if (*s == "omitnan" || *s == "includenan") nan_word = true;
        }
    }
    if (all) return Type::scalar_shape();
    if (arg_count == 1) return reduced_symbolic_shape(dims);
    // Keeps the rank and leaves each extent unknown. This is the answer for a dimension beyond the
    // rank, and for arguments that give no constant dimension, "all" or NaN word, such as "double"
    // alone.
    const Dims undetermined(dims.size(), std::nullopt);
    if (listed) {
        Dims out = dims;
        for (uint64_t d : *listed) {
            if (d > out.size()) return undetermined;
            // constant_dim returns nothing below 1, so d - 1 cannot wrap.
            out[d - 1] = 1;
        }
        return out;
    }
    if (!nan_word) return undetermined;
    return reduced_symbolic_shape(dims);
}

// With known extents this matches default_reduction_dim: [1, 4, 3] becomes [1, 1, 3]. If every
// extent is 1, chosen stays 0 and the shape is unchanged.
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
        // An extent of 0 also differs from 1, so [0, 3] reduces along dimension 1, while [1, 1, 5]
        // gives 3. A shape such as [1, 1, 1] gets through the loop to the final return.
        if (shape[i] != 1) return i + 1;
    }
    return 1;
}

// The values stay stored as doubles; only their precision or range is cut to the class before the
// tag is set. For uint8, 254.5 and 300 both become 255, and -3 becomes 0. F64 needs no change to
// the data.
Tensor apply_tensor_dtype(Tensor t, NumericDType cls) {
    if (cls != NumericDType::F64) {
        const double top = cls == NumericDType::U8 ? 255.0 : 65535.0;
        for (double& x : t.data.mut()) {
            if (cls == NumericDType::F32) {
                x = static_cast<double>(static_cast<float>(x));
            } else if (!std::isnan(x)) {
                // NaN is kept out of this branch because std::clamp would not bring it into the
                // range.
                x = std::clamp(std::round(x), 0.0, top);  // halves away from zero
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
            // A repeated 'all' fails here too, since the first one already stored a selection that
            // is not the default.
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
            if (output_given)
                return qv::fail(text.argument("cannot combine 'like' with another output class specifier"));
            // The prototype must exist before args[i + 1] is read. It is taken without being
            // parsed as an option, so a prototype of 2 is not mistaken for a dimension.
            if (i + 1 >= args.size()) return qv::fail(text.argument("expected prototype after 'like'"));
            o.output = {ReductionOutputClass::Kind::Like, args[i + 1]};
            // Dimensions and NaN words therefore have to come before 'like': (2, "like", p) parses
            // and ("like", p, 2) fails.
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

namespace {
// Rewrites the reader's texts for one dimension or for a list. The order of the tests decides for
// a text with several of the words, and an unknown text passes through unchanged.
std::string selection_detail(const std::string& text, bool scalar) {
    if (text.find("non-negative") != text.npos)
        return scalar ? "dimension must be >= 1" : "dimension entries must be >= 1";
    if (text.find("finite") != text.npos) {
        return scalar ? "dimension must be finite" : "dimension entries must be finite integers";
    }
    if (text.find("integer") != text.npos)
        return scalar ? "dimension must be an integer" : "dimension entries must be integers";
    return text;
}

}  // namespace

// The outcome has three states: an error, an empty optional meaning that v selects no dimension
// and the caller may interpret it otherwise, and a selection, which can be the default one.
qv::Result<std::optional<ReductionDimSpec>, RuntimeError> read_dimension_selection(const Value& v,
                                                                                   const ReductionText& text,
                                                                                   bool empty_list_fails) {
    using Spec = std::optional<ReductionDimSpec>;
    // The element count is found from the value or the handle's shape before anything is read. It
    // settles the empty case early and later chooses between the scalar and the list wording.
    uint64_t count = 0;
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num: count = 1; break;
        case Value::Kind::LogicalArray: count = v.as<LogicalArray>().data.size(); break;
        case Value::Kind::Tensor: count = v.as<Tensor>().data.size(); break;
        case Value::Kind::GpuTensor: {
            const Shape& s = v.as<GpuTensorHandle>().shape;
            count = scalar_shaped(s) ? 1 : marvex_builtins::element_count(s);
            break;
        }
        case Value::Kind::Bool: return qv::fail(text.argument("dimension must be numeric"));
        default: return Spec();
    }
    if (count == 0) return Spec(ReductionDimSpec{});
    auto read = common::tensor::dimensions_from_value(v);
    if (!read) return qv::fail(text.argument(selection_detail(read.error(), count == 1)));
    if (!*read) return Spec();
    const Shape& list = **read;
    if (list.empty()) {
        if (empty_list_fails) return qv::fail(text.argument("dimension vector must not be empty"));
        return Spec(ReductionDimSpec{});
    }
    // A single entry becomes Dim rather than List, so a one-element array and a plain number give
    // the same selection.
    if (list.size() == 1) {
        if (list[0] == 0) return qv::fail(text.argument("dimension must be >= 1"));
        return Spec(ReductionDimSpec::one(list[0]));
    }
    if (std::find(list.begin(), list.end(), 0) != list.end()) {
        return qv::fail(text.argument("dimension entries must be >= 1"));
    }
    return Spec(ReductionDimSpec{ReductionDimSpec::Kind::List, list});
}

// Example: rank 2 with the list {2, 5, 2} gives axes {1}: 5 is beyond the rank and the second 2 is
// a duplicate. The result may be empty, which callers must treat as nothing to reduce.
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
            // For [1, 1] one axis is enough, as the other extent is 1 already. For rank 0 the
            // single candidate is beyond the rank and is dropped below.
            const size_t count = (n <= 1 || scalar_shaped(shape)) ? 1 : n;
            for (size_t d = 1; d <= count; ++d) candidates.push_back(d);
            break;
        }
    }
    std::vector<size_t> axes;
    for (uint64_t d : candidates) {
        // Must precede the search, where d - 1 would wrap for 0.
        if (d == 0) return qv::fail(text.argument("dimension indices must be >= 1"));
        if (d > n || std::find(axes.begin(), axes.end(), d - 1) != axes.end()) continue;
        axes.push_back(d - 1);
    }
    std::sort(axes.begin(), axes.end());
    return axes;
}

RuntimeError no_input_error() {
    return new_runtime_error("expected at least 1 args, got 0");
}

}  // namespace marvex_runtime::builtins::math::reduction
