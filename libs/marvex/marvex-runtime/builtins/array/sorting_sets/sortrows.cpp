// sortrows: reorders the rows of a matrix by a list of signed columns, stably.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::sortrows {

namespace {

using ordering::Method;
using ordering::Outcome;
using ordering::Placement;

constexpr std::string_view kName = "sortrows";

constexpr ParamDoc kA{.name = "A", .description = "Input matrix to sort by rows."};
constexpr ParamDoc kColumn{.name = "column",
                           .description = "Column specification vector (negative entries request descending order).",
                           .kind = ParamKind::Array};
constexpr ParamDoc kDirection{.default_value = "\"ascend\"",
                              .name = "direction",
                              .description = "Global row direction override: 'ascend' or 'descend'.",
                              .kind = ParamKind::Text};
constexpr ParamDoc kArg{.name = "arg", .description = "Optional column and direction arguments."};
constexpr ParamDoc kPlacement{.default_value = "\"auto\"",
                              .name = "placement",
                              .description = "NaN placement policy: 'auto', 'first', or 'last'.",
                              .kind = ParamKind::Text};
constexpr ParamDoc kInA[] = {kA};
constexpr ParamDoc kInColumn[] = {kA, kColumn};
constexpr ParamDoc kInDirection[] = {kA, kDirection};
constexpr ParamDoc kInBoth[] = {kA, kColumn, kDirection};
constexpr ParamDoc kInMethod[] = {kA, kArg, sort_docs::kMethodName, sort_docs::kMethod};
constexpr ParamDoc kInPlacement[] = {kA, kArg, sort_docs::kPlacementName, kPlacement};
constexpr ParamDoc kOutB[] = {{.name = "B", .description = "Sorted input rows."}};
constexpr ParamDoc kOutBI[] = {
    {.name = "B", .description = "Sorted input rows."},
    {.name = "I", .description = "Permutation indices mapping sorted rows to original rows.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "B = sortrows(A)", .inputs = kInA, .outputs = kOutB},
    {.form = "B = sortrows(A, column)", .inputs = kInColumn, .outputs = kOutB},
    {.form = "B = sortrows(A, direction)", .inputs = kInDirection, .outputs = kOutB},
    {.form = "B = sortrows(A, column, direction)", .inputs = kInBoth, .outputs = kOutB},
    {.form = "B = sortrows(A, ..., \"ComparisonMethod\", method)", .inputs = kInMethod, .outputs = kOutB},
    {.form = "B = sortrows(A, ..., \"MissingPlacement\", placement)", .inputs = kInPlacement, .outputs = kOutB},
    {.form = "[B, I] = sortrows(A)", .inputs = kInA, .outputs = kOutBI},
    {.form = "[B, I] = sortrows(A, column)", .inputs = kInColumn, .outputs = kOutBI},
    {.form = "[B, I] = sortrows(A, direction)", .inputs = kInDirection, .outputs = kOutBI},
    {.form = "[B, I] = sortrows(A, column, direction)", .inputs = kInBoth, .outputs = kOutBI},
    {.form = "[B, I] = sortrows(A, ..., \"ComparisonMethod\", method)", .inputs = kInMethod, .outputs = kOutBI},
    {.form = "[B, I] = sortrows(A, ..., \"MissingPlacement\", placement)", .inputs = kInPlacement, .outputs = kOutBI},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.SORTROWS.INVALID_COLUMN_INDEX",
     .condition = "Column specification indices are out of range, zero, or otherwise invalid.",
     .message = "sortrows: invalid column index",
     .identifier = "Marvex:sortrows:InvalidColumnIndex"},
    {.code = "MX.SORTROWS.MISSING_PLACEMENT_UNKNOWN",
     .condition = "MissingPlacement option value is unsupported.",
     .message = "sortrows: unsupported MissingPlacement value",
     .identifier = "Marvex:sortrows:MissingPlacementUnknown"},
    {.code = "MX.SORTROWS.INVALID_ARGUMENT",
     .condition = "Option parsing receives invalid argument kinds or malformed name-value pairs.",
     .message = "sortrows: invalid argument",
     .identifier = "Marvex:sortrows:InvalidArgument"},
    {.code = "MX.SORTROWS.COMPARISON_METHOD_UNKNOWN",
     .condition = "ComparisonMethod option value is unsupported.",
     .message = "sortrows: unsupported ComparisonMethod value",
     .identifier = "Marvex:sortrows:ComparisonMethodUnknown"},
    {.code = "MX.SORTROWS.UNSUPPORTED_INPUT_TYPE",
     .condition = "Input cannot be converted to numeric, logical, complex, or char matrix domain.",
     .message = "sortrows: unsupported input type",
     .identifier = "Marvex:sortrows:UnsupportedInputType"},
    {.code = "MX.SORTROWS.MATRIX_REQUIRED",
     .condition = "Input has rank greater than 2 where matrix input is required.",
     .message = "sortrows: input must be a 2-D matrix",
     .identifier = "Marvex:sortrows:MatrixRequired"},
    {.code = "MX.SORTROWS.INTERNAL",
     .condition = "Internal conversion/allocation/provider decode fails.",
     .message = "sortrows: internal operation failed",
     .identifier = "Marvex:sortrows:Internal"},
};
enum Row { kColumnIndex, kPlacementUnknown, kInvalidArgument, kMethodUnknown, kUnsupportedInput, kMatrixRequired, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "sortrows"}};
constexpr GpuOpSpec kGpuSpec = sort_docs::gpu_spec(
    kName, kName, kHooks,
    "Providers may implement a row-sort kernel; explicit MissingPlacement overrides fall back to host memory until "
    "native support exists.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "`sortrows` terminates fusion chains and materialises results on the host; upstream tensors are gathered "
             "when necessary.",
    .marks = sort_docs::kFusionClosed,
};

RuntimeError raised(std::string text, Row row) { return kErrors.message(std::move(text), kRows[row].identifier); }

using marvex_builtins::SortRowsColumn;
struct SortRowsOptions {
    std::vector<SortRowsColumn> columns;
    Method method = Method::Auto;
    Placement placement = Placement::Auto;
};

qv::Result<SortRowsColumn, RuntimeError> parse_sortrows_column_index(int64_t k, uint64_t c) {
    if (k == 0) return qv::fail(raised("sortrows: column indices must be non-zero", kColumnIndex));
    if (c == 0) return qv::fail(raised("sortrows: column index exceeds matrix with 0 columns", kColumnIndex));
    const uint64_t magnitude = k < 0 ? uint64_t(0) - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
    if (magnitude > c)
        return qv::fail(raised("sortrows: column index " + std::to_string(magnitude) + " exceeds matrix with " +
                                   std::to_string(c) + " columns",
                               kColumnIndex));
    return SortRowsColumn{magnitude - 1, k < 0};
}

qv::Result<SortRowsColumn, RuntimeError> column_from_number(double t, uint64_t c) {
    if (!std::isfinite(t)) return qv::fail(raised("sortrows: column indices must be finite", kColumnIndex));
    const double r = std::round(t);
    if (std::fabs(r - t) > 2.220446049250313e-16)
        return qv::fail(raised("sortrows: column indices must be integers", kColumnIndex));
    const int64_t k = r >= 9.2233720368547758e18 ? INT64_MAX : r <= -9.2233720368547758e18 ? INT64_MIN : static_cast<int64_t>(r);
    return parse_sortrows_column_index(k, c);
}

// The column list from an Int, a Num or a real vector; absent for other kinds.
qv::Result<std::optional<std::vector<SortRowsColumn>>, RuntimeError> column_list(const Value& v, uint64_t c) {
    std::vector<SortRowsColumn> list;
    if (const auto* i = v.get_if<IntValue>()) {
        list.push_back(QV_TRY(parse_sortrows_column_index(i->to_i64(), c)));
    } else if (const auto* x = v.get_if<double>()) {
        list.push_back(QV_TRY(column_from_number(*x, c)));
    } else if (const auto* t = v.get_if<Tensor>()) {
        if (t->shape.size() > 2 || (t->shape.size() == 2 && t->shape[0] != 1 && t->shape[1] != 1))
            return qv::fail(raised("sortrows: column specification must be a vector", kInvalidArgument));
        for (double e : t->data) list.push_back(QV_TRY(column_from_number(e, c)));
    } else {
        return std::optional<std::vector<SortRowsColumn>>();
    }
    return std::optional(std::move(list));
}

template <class Code>
qv::Result<Code, RuntimeError> option_value(std::span<const Value> args, size_t& i, std::string_view option, Row unknown,
                                            std::optional<Code> (*word)(std::string_view)) {
    const std::string name(option);
    if (i + 1 >= args.size()) return qv::fail(raised("sortrows: expected a value for '" + name + "'", kInvalidArgument));
    const std::optional<std::string> text = common::value_to_string(args[++i]);
    if (!text) return qv::fail(raised("sortrows: '" + name + "' expects a string value", kInvalidArgument));
    const std::string tok = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
    if (auto code = word(tok)) return *code;
    return qv::fail(raised("sortrows: unsupported " + name + " '" + tok + "'", unknown));
}

qv::Result<SortRowsOptions, RuntimeError> parse_sortrows_options(std::span<const Value> args, uint64_t c) {
    SortRowsOptions o;
    std::optional<std::vector<SortRowsColumn>> columns;
    uint8_t override_direction = 2;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!columns) {
            columns = QV_TRY(column_list(args[i], c));
            if (columns) continue;
        }
        const std::optional<std::string> text = common::value_to_string(args[i]);
        if (!text) return qv::fail(raised("sortrows: invalid argument " + args[i].fmt_debug(), kInvalidArgument));
        const std::string tok = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(*text));
        if (tok == "ascend" || tok == "ascending") override_direction = 0;
        else if (tok == "descend" || tok == "descending") override_direction = 1;
        else if (tok == "comparisonmethod")
            o.method = QV_TRY(option_value<Method>(
                args, i, "ComparisonMethod", kMethodUnknown, ordering::method_from_word));
        else if (tok == "missingplacement")
            o.placement = QV_TRY(option_value<Placement>(
                args, i, "MissingPlacement", kPlacementUnknown, ordering::placement_from_word));
        else return qv::fail(raised("sortrows: unexpected argument '" + tok + "'", kInvalidArgument));
    }
    if (columns) {
        o.columns = std::move(*columns);
    } else {
        for (uint64_t j = 0; j < c; ++j) o.columns.push_back({j, false});
    }
    if (override_direction != 2) {
        for (SortRowsColumn& e : o.columns) e.descending = override_direction == 1;
    }
    return o;
}

// The stable order of the rows 0..r-1 under the listed columns; absent for the identity case.
template <class At, class Cmp>
std::optional<std::vector<uint64_t>> row_order(uint64_t r, uint64_t c, const SortRowsOptions& o, At at, Cmp cmp) {
    if (r <= 1 || c == 0 || o.columns.empty()) return std::nullopt;
    std::vector<uint64_t> perm(r);
    std::iota(perm.begin(), perm.end(), uint64_t{0});
    std::stable_sort(perm.begin(), perm.end(), [&](uint64_t p, uint64_t q) {
        for (const SortRowsColumn& e : o.columns) {
            const Outcome out = cmp(at(p, e.index), at(q, e.index), e.descending);
            if (out != Outcome::Equal) return out == Outcome::Less;
        }
        return false;
    });
    return perm;
}

Tensor row_indices(const std::optional<std::vector<uint64_t>>& perm, uint64_t r) {
    std::vector<double> out(r);
    for (uint64_t i = 0; i < r; ++i) out[i] = static_cast<double>((perm ? (*perm)[i] : i) + 1);
    return *make_tensor(std::move(out), {r, 1});
}

using Pair = std::pair<Value, Tensor>;

// Real and complex matrices, column-major: compared with the placement of missing values.
template <class T, class Array>
qv::Result<Pair, RuntimeError> sort_matrix_rows(Array a, uint64_t r, uint64_t c, const SortRowsOptions& o, auto build,
                                                auto scalar) {
    const std::vector<T>& data = a.data.vec();
    const auto perm = row_order(
        r, c, o, [&](uint64_t i, uint64_t j) -> const T& { return data[i + r * j]; },
        [&](const T& x, const T& y, bool desc) { return ordering::compare_placed(x, y, o.method, desc, o.placement); });
    Tensor idx = row_indices(perm, r);
    if (perm && !data.empty()) {
        std::vector<T> out(data.size());
        for (uint64_t j = 0; j < c; ++j) {
            for (uint64_t i = 0; i < r; ++i) out[i + r * j] = data[(*perm)[i] + r * j];
        }
        auto b = build(std::move(out), a.shape);
        if (!b) return qv::fail(raised("sortrows: " + b.error(), kInternal));
        a = std::move(b).value();
    }
    if (a.data.size() == 1) return Pair{scalar(a.data[0]), std::move(idx)};
    return Pair{Value(std::move(a)), std::move(idx)};
}

qv::Result<Pair, RuntimeError> sort_real_rows(Tensor a, const SortRowsOptions& o) {
    const uint64_t r = a.shape.empty() ? 1 : a.shape[0];
    const uint64_t c = a.shape.size() >= 2 ? a.shape[1] : 1;
    return sort_matrix_rows<double>(
        std::move(a), r, c, o, [](std::vector<double> d, Shape s) { return make_tensor(std::move(d), std::move(s)); },
        [](double x) { return Value(x); });
}

uint64_t real_columns(const Shape& shape) { return shape.size() >= 2 ? shape[1] : 1; }

qv::Result<Pair, RuntimeError> sortrows_real(Tensor a, std::span<const Value> args) {
    if (a.shape.size() > 2) return qv::fail(raised("sortrows: input must be a 2-D matrix", kMatrixRequired));
    const SortRowsOptions o = QV_TRY(parse_sortrows_options(args, real_columns(a.shape)));
    return sort_real_rows(std::move(a), o);
}

qv::Result<Pair, RuntimeError> sortrows_complex(ComplexTensor a, std::span<const Value> args) {
    if (a.shape.size() > 2) return qv::fail(raised("sortrows: input must be a 2-D matrix", kMatrixRequired));
    const SortRowsOptions o = QV_TRY(parse_sortrows_options(args, a.cols));
    const uint64_t r = a.rows, c = a.cols;
    return sort_matrix_rows<ordering::Complex>(
        std::move(a), r, c, o,
        [](std::vector<ordering::Complex> d, Shape s) { return marvex_builtins::make_complex_tensor(std::move(d), std::move(s)); },
        [](const ordering::Complex& z) { return Value(z); });
}

qv::Result<Pair, RuntimeError> sortrows_char(CharArray a, std::span<const Value> args) {
    const SortRowsOptions o = QV_TRY(parse_sortrows_options(args, a.cols));
    const uint64_t r = a.rows, c = a.cols;
    const std::vector<char32_t>& data = a.data.vec();
    const auto perm = row_order(
        r, c, o, [&](uint64_t i, uint64_t j) { return data[i * c + j]; },
        [](char32_t x, char32_t y, bool desc) {
            return ordering::directed(x < y ? Outcome::Less : x > y ? Outcome::Greater : Outcome::Equal, desc);
        });
    Tensor idx = row_indices(perm, r);
    if (!perm || data.empty()) return Pair{Value(std::move(a)), std::move(idx)};
    std::vector<char32_t> out(data.size());
    for (uint64_t i = 0; i < r; ++i) std::copy_n(data.begin() + (*perm)[i] * c, c, out.begin() + i * c);
    auto b = marvex_builtins::make_char_array(std::move(out), r, c);
    if (!b) return qv::fail(raised("sortrows: " + b.error(), kInternal));
    return Pair{Value(std::move(b).value()), std::move(idx)};
}

// The provider's rows as host values; a one-element array as a number.
qv::Result<Pair, RuntimeError> provider_rows(marvex_builtins::SortedHost sorted) {
    auto b = make_tensor(std::move(sorted.values.data), std::move(sorted.values.shape));
    if (!b) return qv::fail(raised("sortrows: " + b.error(), kInternal));
    auto i = make_tensor(std::move(sorted.indices.data), std::move(sorted.indices.shape));
    if (!i) return qv::fail(raised("sortrows: " + i.error(), kInternal));
    return Pair{real_result(std::move(b).value()), std::move(i).value()};
}

// Options are read before anything moves; an explicit placement or a declining provider sorts the
// download on the host.
qv::Result<Pair, RuntimeError> sortrows_device(const GpuTensorHandle& h, std::span<const Value> args) {
    if (h.shape.size() > 2) return qv::fail(raised("sortrows: input must be a 2-D matrix", kMatrixRequired));
    const SortRowsOptions o = QV_TRY(parse_sortrows_options(args, real_columns(h.shape)));
    if (o.placement == Placement::Auto) {
        if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
            if (auto sorted = p->sortrows(h, o.columns, static_cast<uint8_t>(o.method))) return provider_rows(std::move(*sorted));
        }
    }
    return sort_real_rows(QV_TRY(common::gather_to_host(h)), o);
}

qv::Result<Pair, RuntimeError> dispatch(Value a, std::span<const Value> args) {
    if (const auto* h = a.get_if<GpuTensorHandle>()) return sortrows_device(*h, args);
    if (const auto* l = a.get_if<LogicalArray>()) return sortrows_real(Tensor::from_logical(*l), args);
    if (auto* t = a.get_if<Tensor>()) return sortrows_real(std::move(*t), args);
    if (a.is<IntValue>() || a.is<double>() || a.is<bool>()) {
        auto t = common::tensor::value_into_tensor(kName, std::move(a));
        if (!t) return qv::fail(raised(t.error(), kInternal));
        return sortrows_real(std::move(t).value(), args);
    }
    if (const auto* z = a.get_if<ordering::Complex>()) {
        auto c = marvex_builtins::make_complex_tensor({*z}, {1, 1});
        if (!c) return qv::fail(raised("sortrows: " + c.error(), kInternal));
        return sortrows_complex(std::move(c).value(), args);
    }
    if (auto* c = a.get_if<ComplexTensor>()) return sortrows_complex(std::move(*c), args);
    if (auto* ch = a.get_if<CharArray>()) return sortrows_char(std::move(*ch), args);
    return qv::fail(raised("sortrows: unsupported input type " + a.fmt_debug() +
                               "; expected numeric, logical, complex, or char arrays",
                           kUnsupportedInput));
}

BuiltinResult sortrows_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(no_input_error());
    Pair p = QV_TRY(dispatch(std::move(args[0]), std::span<const Value>(args).subspan(1)));
    return pack_sorted(std::move(p.first), std::move(p.second), kErrors, kRows[kInternal]);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Sort matrix rows lexicographically with column and direction controls.",
    .category = "array/sorting_sets",
    .keywords = "sortrows,row sort,lexicographic,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = sort_result_type,
    .implementation = sortrows_builtin,
    .signature = &kSignature,
    .marks = sort_docs::kRecordMarks,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::sorting_sets::sortrows
