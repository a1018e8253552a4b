// sortrows: reorders the rows of a matrix by a list of signed columns, stably.
#include <algorithm>
#include <cmath>
#include <optional>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/ordering.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_docs.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sortrows.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::sorting_sets::sortrows {

namespace {

// Registers sortrows and carries it out for host and device arrays. The constant tables describe
// its forms, parameters and provider hook for the registration at the end. A call enters
// sortrows_builtin, which passes the first argument to dispatch and the rest on as options.
// Dispatch picks a path by the kind of the value; the path reads the options against the column
// count and hands the data to a row sort or to the provider. The sorted rows and their positions
// travel back as a Pair, which pack_sorted turns into the outputs.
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
// The first six forms return B alone and the last six repeat the same inputs with [B, I], so a new
// input form needs an entry in both halves.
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
// The table of errors listed here is also indexed with kInternal in sortrows_builtin, so its order
// has to match the error constants.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "sortrows"}};
constexpr GpuOpSpec kGpuSpec = sort_docs::gpu_spec(
    kName, kName, kHooks,
    "Providers may implement a row-sort kernel; explicit MissingPlacement overrides fall back to host memory until "
    "native support exists.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes =
        "`sortrows` terminates fusion chains and materialises results on the host; upstream tensors are gathered "
        "when necessary.",
    .marks = sort_docs::kFusionClosed,
};

// A shape with fewer than two dimensions counts as one column: {5} gives 1 and {3, 4} gives 4.
uint64_t real_columns(const Shape& shape) {
    return shape.size() >= 2 ? shape[1] : 1;
}

qv::Result<Pair, RuntimeError> sortrows_real(Tensor a, std::span<const Value> args) {
    // Comes before the options are read because the column count looks at the second dimension
    // only: a 2-by-3-by-4 array would pass as having 3 columns.
    if (a.shape.size() > 2) return qv::fail(raised("sortrows: input must be a 2-D matrix", kMatrixRequired));
    // The column count goes to the parser, so it has to be taken before a is moved into the sort.
    const SortRowsOptions o = QV_TRY(parse_sortrows_options(args, real_columns(a.shape)));
    return sort_real_rows(std::move(a), o);
}

qv::Result<Pair, RuntimeError> sortrows_complex(ComplexTensor a, std::span<const Value> args) {
    if (a.shape.size() > 2) return qv::fail(raised("sortrows: input must be a 2-D matrix", kMatrixRequired));
    const SortRowsOptions o = QV_TRY(parse_sortrows_options(args, a.cols));
    return sort_complex_rows(std::move(a), o);
}

// Needs no check on the number of dimensions, since a char array is made from a row count and a
// column count.
qv::Result<Pair, RuntimeError> sortrows_char(CharArray a, std::span<const Value> args) {
    const SortRowsOptions o = QV_TRY(parse_sortrows_options(args, a.cols));
    return sort_char_rows(std::move(a), o);
}

// The provider's rows as host values; a one-element array as a number.
qv::Result<Pair, RuntimeError> provider_rows(marvex_builtins::SortedHost sorted) {
    auto b = make_tensor(std::move(sorted.values.data), std::move(sorted.values.shape));
    // Provider data that make_tensor rejects ends the call with an internal error; the host sort
    // is not tried at this point.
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
    // The hook receives the columns and the method but no placement, so a request for a particular
    // placement of missing values has to stay on the host.
    if (o.placement == Placement::Auto) {
        if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
            // An empty answer means the provider declined, and control falls through to the
            // download below.
            if (auto sorted = p->sortrows(h, o.columns, static_cast<uint8_t>(o.method)))
                return provider_rows(std::move(*sorted));
        }
    }
    return sort_real_rows(QV_TRY(common::gather_to_host(h)), o);
}

// Takes the value by copy or move so that the tensor, complex and char branches can move the data
// out of it. Logical arrays and real scalars become a Tensor first and a complex scalar a 1-by-1
// array, which leaves three host sorts to maintain: real, complex and char.
qv::Result<Pair, RuntimeError> dispatch(Value a, std::span<const Value> args) {
    if (const auto* h = a.get_if<GpuTensorHandle>()) return sortrows_device(*h, args);
    if (const auto* l = a.get_if<LogicalArray>()) return sortrows_real(Tensor::from_logical(*l), args);
    if (auto* t = a.get_if<Tensor>()) return sortrows_real(std::move(*t), args);
    if (a.is<IntValue>() || a.is<double>() || a.is<bool>()) {
        auto t = common::tensor::value_into_tensor(kName, std::move(a));
        // Passes the conversion message on unchanged, whereas the other internal errors here add
        // the "sortrows: " prefix themselves.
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
    // The branches that move from a also return, so the value is still whole when it is printed
    // here.
    return qv::fail(raised(
        "sortrows: unsupported input type " + a.fmt_debug() + "; expected numeric, logical, complex, or char arrays",
        kUnsupportedInput));
}

BuiltinResult sortrows_builtin(BuiltinArgs args) {
    // Must precede the access to args[0] below.
    if (args.empty()) return qv::fail(no_input_error());
    // Only the first argument is moved from; the span starts behind it, so the options stay intact
    // while they are parsed.
    Pair p = QV_TRY(dispatch(std::move(args[0]), std::span<const Value>(args).subspan(1)));
    return pack_sorted(std::move(p.first), std::move(p.second), kErrors, kRows[kInternal]);
}

// Takes the addresses of kSignature, kGpuSpec and kFusionSpec, which therefore have to remain
// objects with static lifetime.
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
