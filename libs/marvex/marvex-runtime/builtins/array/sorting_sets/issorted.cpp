// issorted: whether every slice along a dimension, or the rows of a matrix, are already in order.
#include <optional>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::issorted {

namespace {

using ordering::Method;
using ordering::Outcome;
using ordering::Placement;

constexpr std::string_view kName = "issorted";

constexpr ParamDoc kA{.name = "A", .description = "Input array."};
constexpr ParamDoc kArg1{.name = "arg1", .description = "Dimension selector or direction token (including 'rows')."};
constexpr ParamDoc kArg2{.name = "arg2", .description = "Direction token or additional mode selector."};
constexpr ParamDoc kArg{.name = "arg", .description = "Optional dimension/direction/rows arguments."};
constexpr ParamDoc kPlacement{.default_value = "\"auto\"",
                              .name = "placement",
                              .description = "Missing placement policy: 'auto', 'first', or 'last'.",
                              .kind = ParamKind::Text};
constexpr ParamDoc kInA[] = {kA};
constexpr ParamDoc kIn1[] = {kA, kArg1};
constexpr ParamDoc kIn2[] = {kA, kArg1, kArg2};
constexpr ParamDoc kInMethod[] = {kA, kArg, sort_docs::kMethodName, sort_docs::kMethod};
constexpr ParamDoc kInPlacement[] = {kA, kArg, sort_docs::kPlacementName, kPlacement};
constexpr ParamDoc kOut[] = {
    {.name = "tf", .description = "True when data is already sorted by requested criteria.", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "tf = issorted(A)", .inputs = kInA, .outputs = kOut},
    {.form = "tf = issorted(A, arg1)", .inputs = kIn1, .outputs = kOut},
    {.form = "tf = issorted(A, arg1, arg2)", .inputs = kIn2, .outputs = kOut},
    {.form = "tf = issorted(A, ..., \"ComparisonMethod\", method)", .inputs = kInMethod, .outputs = kOut},
    {.form = "tf = issorted(A, ..., \"MissingPlacement\", placement)", .inputs = kInPlacement, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.ISSORTED.ROWS_REQUIRES_2D",
     .condition = "'rows' mode is used with non-2D input.",
     .message = "issorted: 'rows' expects a 2-D matrix",
     .identifier = "Marvex:issorted:RowsRequiresTwoDimensionalInput"},
    {.code = "MX.ISSORTED.STRING_COMPARISON_UNSUPPORTED",
     .condition = "ComparisonMethod is used with string arrays.",
     .message = "issorted: 'ComparisonMethod' is not supported for string arrays",
     .identifier = "Marvex:issorted:StringComparisonMethodUnsupported"},
    {.code = "MX.ISSORTED.DUPLICATE_DIRECTION",
     .condition = "Multiple direction tokens are provided.",
     .message = "issorted: sorting direction specified more than once",
     .identifier = "Marvex:issorted:DuplicateDirection"},
    {.code = "MX.ISSORTED.INVALID_ARGUMENT",
     .condition = "Parser encounters invalid or unrecognized option/value arguments.",
     .message = "issorted: invalid argument sequence",
     .identifier = "Marvex:issorted:InvalidArgument"},
    {.code = "MX.ISSORTED.INVALID_INPUT",
     .condition = "Input type cannot be normalized into a supported sortable representation.",
     .message = "issorted: invalid input type",
     .identifier = "Marvex:issorted:InvalidInput"},
    {.code = "MX.ISSORTED.INTERNAL",
     .condition = "Internal conversion/allocation paths fail.",
     .message = "issorted: internal operation failed",
     .identifier = "Marvex:issorted:Internal"},
};
enum Row { kRows2d, kStringMethod, kDuplicateDirection, kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec = sort_docs::gpu_spec(
    "predicate", kName, {}, "GPU inputs gather to the host until providers implement dedicated predicate kernels.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Predicate builtin evaluated outside fusion; planner prevents kernel generation.",
};

RuntimeError raised(std::string text, Row row) { return kErrors.message(std::move(text), kRows[row].identifier); }

// The three domains: real, complex and text, each column-major with its shape and matrix view.
bool is_missing(double x) { return ordering::is_missing(x); }
bool is_missing(const ordering::Complex& z) { return ordering::is_missing(z); }
bool is_missing(const std::string& s) { return marvex_builtins::ascii_lower(s) == marvex_builtins::kMissingString; }

struct Options {
    bool rows = false;
    std::optional<uint64_t> dimension;  // 1-based
    Method method = Method::Auto;
    Placement placement = Placement::Auto;
    uint8_t direction = 255;
};

Outcome compare(double a, double b, const Options& o, bool descending) {
    return ordering::compare_placed(a, b, o.method, descending, o.placement);
}
Outcome compare(const ordering::Complex& a, const ordering::Complex& b, const Options& o, bool descending) {
    return ordering::compare_placed(a, b, o.method, descending, o.placement);
}
Outcome compare(const std::string& a, const std::string& b, const Options& o, bool descending) {
    const bool ma = is_missing(a), mb = is_missing(b);
    if (ma && mb) return Outcome::Equal;
    const bool last = ordering::missing_last(o.placement, descending);
    if (ma) return last ? Outcome::Greater : Outcome::Less;
    if (mb) return last ? Outcome::Less : Outcome::Greater;
    return ordering::directed(ordering::text_order(a, b), descending);
}

struct Candidate {
    bool descending;
    bool strict;
};
std::span<const Candidate> candidates(uint8_t direction) {
    static constexpr Candidate kAll[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    switch (direction) {
        case 1: return {kAll + 1, 1};
        case 2: return {kAll, 2};
        case 3: return {kAll + 2, 1};
        case 4: return {kAll + 3, 1};
        case 5: return {kAll + 2, 2};
        default: return {kAll, 1};
    }
}

bool passes(Outcome o, const Candidate& c) { return o == Outcome::Less || (o == Outcome::Equal && !c.strict); }

template <class T>
bool rows_sorted(std::span<const T> data, uint64_t r, uint64_t c, const Options& o) {
    if (r <= 1 || c == 0) return true;
    bool any_missing = false;
    for (const T& x : data) any_missing = any_missing || is_missing(x);
    for (const Candidate& cand : candidates(o.direction)) {
        if (cand.strict && any_missing) continue;
        bool ok = true;
        for (uint64_t i = 1; ok && i < r; ++i) {
            Outcome out = Outcome::Equal;
            for (uint64_t j = 0; out == Outcome::Equal && j < c; ++j)
                out = compare(data[i - 1 + r * j], data[i + r * j], o, cand.descending);
            ok = passes(out, cand);
        }
        if (ok) return true;
    }
    return false;
}

// Each slice is read in place through its stride; the missing scan runs only for strict candidates.
template <class T>
bool slices_sorted(std::span<const T> data, const Shape& shape, const Options& o) {
    const size_t d = *o.dimension - 1;
    if (d >= shape.size() || shape[d] < 2) return true;
    const SliceLayout l = slice_layout(shape, d);
    const std::span<const Candidate> cands = candidates(o.direction);
    for (uint64_t t = 0; t < l.outer; ++t) {
        for (uint64_t s = 0; s < l.inner; ++s) {
            const T* slice = &data[s + l.inner * t * l.n];
            auto at = [&](uint64_t k) -> const T& { return slice[l.inner * k]; };
            bool ok = false;
            for (const Candidate& cand : cands) {
                if (cand.strict) {
                    bool any_missing = false;
                    for (uint64_t k = 0; k < l.n && !any_missing; ++k) any_missing = is_missing(at(k));
                    if (any_missing) continue;
                }
                ok = true;
                for (uint64_t k = 1; ok && k < l.n; ++k) ok = passes(compare(at(k - 1), at(k), o, cand.descending), cand);
                if (ok) break;
            }
            if (!ok) return false;
        }
    }
    return true;
}

template <class Array>
BuiltinResult test(const Array& a, const Options& o, uint64_t r, uint64_t c) {
    using T = typename std::decay_t<decltype(a.data.vec())>::value_type;
    const std::span<const T> data(a.data.vec());
    if (o.rows) {
        if (a.shape.size() > 2) return qv::fail(kErrors.row(kRows2d));
        return Value(rows_sorted(data, r, c, o));
    }
    return Value(slices_sorted(data, a.shape, o));
}

std::optional<std::string> option_token(const Value& v) {
    auto text = common::value_to_string(v);
    if (!text) return std::nullopt;
    return marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
}

template <class Code>
qv::Result<Code, RuntimeError> option_value(std::span<const Value> args, size_t& i, std::string_view option,
                                            std::optional<Code> (*word)(std::string_view)) {
    const std::string name(option);
    if (i + 1 >= args.size()) return qv::fail(raised("issorted: expected a value for '" + name + "'", kInvalidArgument));
    const std::optional<std::string> tok = option_token(args[++i]);
    if (!tok) return qv::fail(raised("issorted: '" + name + "' expects a string value", kInvalidArgument));
    if (auto code = word(*tok)) return *code;
    return qv::fail(raised("issorted: unsupported " + name + " '" + *tok + "'", kInvalidArgument));
}

qv::Result<Options, RuntimeError> parse_options(std::span<const Value> args) {
    static constexpr std::string_view kDirections[] = {"ascend",       "descend",       "monotonic",
                                                       "strictascend", "strictdescend", "strictmonotonic"};
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::optional<std::string> tok = option_token(args[i]);
        if (tok == "rows") {
            if (o.rows) return qv::fail(raised("issorted: 'rows' specified more than once", kInvalidArgument));
            if (o.dimension)
                return qv::fail(raised("issorted: cannot combine 'rows' with a dimension argument", kInvalidArgument));
            o.rows = true;
            continue;
        }
        if (tok == "comparisonmethod") {
            o.method = QV_TRY(option_value<Method>(
                args, i, "ComparisonMethod", ordering::method_from_word));
            continue;
        }
        if (tok == "missingplacement") {
            o.placement = QV_TRY(option_value<Placement>(
                args, i, "MissingPlacement", ordering::placement_from_word));
            continue;
        }
        bool direction = false;
        for (uint8_t d = 0; tok && d < 6; ++d) {
            if (*tok != kDirections[d]) continue;
            if (o.direction != 255) return qv::fail(kErrors.row(kDuplicateDirection));
            o.direction = d;
            direction = true;
        }
        if (direction) continue;
        if (!o.rows && !o.dimension) {
            if (auto d = common::parse_dimension_argument(args[i], kName)) {
                o.dimension = *d;
                continue;
            }
        }
        return qv::fail(raised("issorted: unrecognised argument " + args[i].fmt_debug(), kInvalidArgument));
    }
    if (o.direction == 255) o.direction = 0;
    return o;
}

// The converted input: real, complex or text.
using Domain = std::variant<Tensor, ComplexTensor, StringArray>;

qv::Result<Domain, RuntimeError> convert(Value a) {
    auto internal = [](std::string m) { return raised("issorted: " + std::move(m), kInternal); };
    if (auto* t = a.get_if<Tensor>()) return Domain(std::move(*t));
    if (const auto* l = a.get_if<LogicalArray>()) return Domain(Tensor::from_logical(*l));
    if (a.is<IntValue>() || a.is<double>() || a.is<bool>()) {
        auto t = common::tensor::value_into_tensor(kName, std::move(a));
        if (!t) return qv::fail(raised(t.error(), kInternal));
        return Domain(std::move(t).value());
    }
    if (const auto* ch = a.get_if<CharArray>()) {
        std::vector<double> data(ch->data.size());
        for (uint64_t i = 0; i < ch->rows; ++i) {
            for (uint64_t j = 0; j < ch->cols; ++j) data[i + ch->rows * j] = ch->data[i * ch->cols + j];
        }
        auto t = make_tensor(std::move(data), {ch->rows, ch->cols});
        if (!t) return qv::fail(internal(t.error()));
        return Domain(std::move(t).value());
    }
    if (const auto* h = a.get_if<GpuTensorHandle>()) return Domain(QV_TRY(common::gather_to_host(*h)));
    if (const auto* z = a.get_if<ordering::Complex>()) {
        auto c = marvex_builtins::make_complex_tensor({*z}, {1, 1});
        if (!c) return qv::fail(internal(c.error()));
        return Domain(std::move(c).value());
    }
    if (auto* c = a.get_if<ComplexTensor>()) return Domain(std::move(*c));
    if (const auto* s = a.get_if<std::string>()) {
        auto sa = marvex_builtins::make_string_array({*s}, {1, 1});
        if (!sa) return qv::fail(internal(sa.error()));
        return Domain(std::move(sa).value());
    }
    if (auto* sa = a.get_if<StringArray>()) return Domain(std::move(*sa));
    return qv::fail(raised("issorted: unsupported input type " + a.fmt_debug() +
                               "; expected numeric, logical, complex, char, or string arrays",
                           kInvalidInput));
}

BuiltinResult issorted_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(no_input_error());
    Domain a = QV_TRY(convert(std::move(args[0])));
    Options o = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    return std::visit(
        [&](const auto& arr) -> BuiltinResult {
            if (arr.data.empty()) return Value(true);
            const bool text = std::is_same_v<std::decay_t<decltype(arr)>, StringArray>;
            if (text && o.method != Method::Auto) return qv::fail(kErrors.row(kStringMethod));
            if (!o.dimension) o.dimension = first_non_singleton(arr.shape) + 1;
            if (!text && std::is_same_v<std::decay_t<decltype(arr)>, Tensor>) {
                if (arr.shape.empty()) return o.rows ? BuiltinResult(Value(true)) : test(arr, o, 1, 1);
                return test(arr, o, arr.shape[0], arr.shape.size() >= 2 ? arr.shape[1] : 1);
            }
            return test(arr, o, arr.rows, arr.cols);
        },
        a);
}

Type issorted_result_type(std::span<const Type>, const marvex_builtins::ResolverContext&) { return Type::Bool{}; }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Determine whether an array is already sorted.",
    .category = "array/sorting_sets",
    .keywords = "issorted,sorted,monotonic,rows",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = issorted_result_type,
    .implementation = issorted_builtin,
    .signature = &kSignature,
    .marks = sort_docs::kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::issorted
