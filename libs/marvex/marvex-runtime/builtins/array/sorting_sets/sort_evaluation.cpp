// Option parsing and dispatch of sort and argsort.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <span>
#include <utility>
#include <optional>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace {

// Turns the option arguments into a SortOptions, then routes the input by kind to the device,
// complex or real sort. evaluate_sort is the entry point: options come first, so a bad one fails
// before any download or conversion. Each route returns a SortEvaluation, which pack_sorted shapes
// into the outputs requested. Errors share one table, indexed through Row, and small shape helpers
// serve the slice-wise code.
constexpr BuiltinErrors kErrors{"sort", kSortRows};
// The order must match the rows of kSortRows, because each enumerator is used as an index into
// that table.
enum Row { kInvalidDimension, kRequiresString, kMethodUnknown, kMissingPlacement, kInvalidArgument, kInternal };

// Pairs a specific text with the row's identifier, whereas kErrors.row is used where no detail is
// added.
RuntimeError raised(std::string text, Row row) { return kErrors.message(std::move(text), kSortRows[row].identifier); }

std::string trimmed_lower(std::string_view s) { return marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(s)); }

// Lets an empty array hold the place of the dimension, as in sort(A, [], 'descend').
bool is_empty_placeholder(const Value& v) {
    if (const auto* t = v.get_if<Tensor>()) return t->data.empty();
    if (const auto* l = v.get_if<LogicalArray>()) return l->data.empty();
    return false;
}

enum class Word { Ascend, Descend, Method, Missing };
// Matches exact lower-case words only, so raw text has to pass through trimmed_lower first.
std::optional<Word> sort_word(std::string_view w) {
    if (w == "ascend" || w == "ascending") return Word::Ascend;
    if (w == "descend" || w == "descending") return Word::Descend;
    if (w == "comparisonmethod") return Word::Method;
    if (w == "missingplacement") return Word::Missing;
    return std::nullopt;
}

qv::Result<ordering::Method, RuntimeError> method_from_text(const std::string& text) {
    if (auto m = ordering::method_from_word(text)) return *m;
    return qv::fail(raised("sort: unsupported ComparisonMethod '" + text + "'", kMethodUnknown));
}

// Reads arguments left to right. Until a dimension is found each one is tried as a dimension
// first, then as a word; a later direction word replaces an earlier one.
qv::Result<SortOptions, RuntimeError> parse_sort_options(std::span<const Value> args) {
    // Tokens are read with the same index as args, so the two lists have to stay parallel.
    const std::vector<marvex_builtins::ArgToken> tokens = common::args_to_option_tokens(args);
    SortOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const Value& arg = args[i];
        if (!o.dim_given) {
            // Skipping leaves dim_given false, so sort(A, [], 2) still sorts along dimension 2.
            // Once a dimension is set, an empty array is no longer skipped.
            if (is_empty_placeholder(arg)) continue;
            auto d = common::parse_dimension_argument(arg, "sort");
            if (d) {
                o.dim = *d;
                o.dim_given = true;
                continue;
            }
            // A number cannot be an option word, so its dimension error is final; other kinds go
            // on to the word match.
            if (arg.is<IntValue>() || arg.is<double>()) return qv::fail(raised(d.error(), kInvalidDimension));
        }
        std::optional<Word> word;
        // Remembers how the option name was recognised, because the value after it is then read
        // the same way.
        bool from_token = false;
        if (const auto* t = std::get_if<std::string>(&tokens[i].v)) {
            word = sort_word(*t);
            from_token = word.has_value();
        }
        if (!word) {
            if (auto text = common::value_to_string(arg)) word = sort_word(trimmed_lower(*text));
        }
        if (!word) return qv::fail(raised("sort: unrecognised argument " + arg.fmt_debug(), kInvalidArgument));
        switch (*word) {
            case Word::Ascend: o.descending = false; break;
            case Word::Descend: o.descending = true; break;
            // Rejected as soon as the name is seen, whatever value follows.
            case Word::Missing: return qv::fail(kErrors.row(kMissingPlacement));
            case Word::Method: {
                if (i + 1 >= args.size())
                    return qv::fail(raised("sort: expected a value for 'ComparisonMethod'", kInvalidArgument));
                // Steps onto the method value, so that the loop does not read it as an option of
                // its own.
                ++i;
                std::optional<std::string> text;
                if (from_token) {
                    if (const auto* t = std::get_if<std::string>(&tokens[i].v)) text = *t;
                } else if (auto raw = common::value_as_text(args[i])) {
                    text = trimmed_lower(*raw);
                }
                if (!text) return qv::fail(kErrors.row(kRequiresString));
                o.method = QV_TRY(method_from_text(*text));
                break;
            }
        }
    }
    return o;
}

// Asks the provider for a slice sort where there is one to make; its refusal is dropped and the
// download sorted on the host.
qv::Result<SortEvaluation, RuntimeError> sort_device(const GpuTensorHandle& h, const SortOptions& o) {
    // Converts the 1-based option to a 0-based dimension: dim 2 gives d = 1. With no dimension,
    // shape {1, 5} also gives d = 1.
    const size_t d = o.dim_given ? o.dim - 1 : first_non_singleton(h.shape);
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    // The rank test guards the shape[d] read. Slices shorter than 2 have nothing to reorder and
    // skip the provider.
    if (p && d < h.shape.size() && h.shape[d] >= 2) {
        if (auto sorted = p->sort_dim(h, d, o.descending, static_cast<uint8_t>(o.method))) {
            // From here a malformed provider reply is an error rather than a reason to sort on the
            // host.
            auto values = make_tensor(std::move(sorted->values.data), std::move(sorted->values.shape));
            if (!values) return qv::fail(raised("sort: " + values.error(), kInternal));
            auto idx = make_tensor(std::move(sorted->indices.data), std::move(sorted->indices.shape));
            if (!idx) return qv::fail(raised("sort: " + idx.error(), kInternal));
            // Indices come first in SortEvaluation, the reverse of the output order.
            return SortEvaluation{std::move(idx).value(), real_result(std::move(values).value())};
        }
    }
    return sort_real(QV_TRY(common::gather_to_host(h)), o);
}

}  // namespace

BuiltinResult pack_sorted(Value b, Tensor i, const BuiltinErrors& errors, const ErrorRow& internal) {
    const OutputCount count = requested_output_count();
    // No count and a count of 0 differ: the first yields the bare value, the second an empty list.
    if (!count) return b;
    if (*count == 0) return Value(OutputList{});
    std::vector<Value> results{std::move(b)};
    if (*count >= 2) results.push_back(real_result(std::move(i)));
    auto list = common::make_output_list(*count, std::move(results));
    if (!list) return qv::fail(errors.message(std::string(errors.builtin()) + ": " + list.error(), internal.identifier));
    return std::move(list).value();
}

RuntimeError sort_internal_error(std::string text) { return raised(std::move(text), kInternal); }

RuntimeError no_input_error() { return new_runtime_error("expected at least 1 args, got 0"); }

Value real_result(Tensor t) {
    // The test is on element count, so any one-element shape becomes a number, while an empty
    // tensor stays a tensor.
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

// For shape {2, 3, 4} and d = 1 this gives inner 2, n 3 and outer 4, so neighbours within a slice
// lie 2 elements apart. A d past the last dimension leaves n at 1.
SliceLayout slice_layout(const Shape& shape, size_t d) {
    SliceLayout l;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i < d) l.inner *= shape[i];
        else if (i == d) l.n = shape[i];
        else l.outer *= shape[i];
    }
    return l;
}

size_t first_non_singleton(const Shape& shape) {
    for (size_t i = 0; i < shape.size(); ++i) {
        // Extents of 0 are passed over like 1: {0, 3} gives 1, and {1, 1} falls through to 0.
        if (shape[i] >= 2) return i;
    }
    return 0;
}

// Scalar and array inputs give arrays; other kinds are not known.
Type sort_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& a = args[0];
    // Scalars carry no shape into the result type, unlike the two array cases below.
    if (a.get_if<Type::Int>() || a.get_if<Type::Num>() || a.get_if<Type::Bool>()) return Type::Tensor{};
    if (const auto* l = a.get_if<Type::Logical>()) return Type::Tensor{l->shape};
    if (const auto* t = a.get_if<Type::Tensor>()) return Type::Tensor{t->shape};
    return Type::Any{};
}

qv::Result<SortEvaluation, RuntimeError> evaluate_sort(Value a, std::vector<Value> options) {
    const SortOptions o = QV_TRY(parse_sort_options(options));
    if (const auto* h = a.get_if<GpuTensorHandle>()) return sort_device(*h, o);
    if (const auto* z = a.get_if<ordering::Complex>()) {
        // A lone complex number becomes a 1 by 1 tensor so that it shares the array path.
        auto c = marvex_builtins::make_complex_tensor({*z}, {1, 1});
        if (!c) return qv::fail(raised("sort: " + c.error(), kInternal));
        return sort_complex(std::move(c).value(), o);
    }
    if (auto* c = a.get_if<ComplexTensor>()) return sort_complex(std::move(*c), o);
    // All remaining kinds must convert to a real tensor; a failure is reported as an invalid
    // argument.
    auto t = common::tensor::value_into_tensor("sort", std::move(a));
    if (!t) return qv::fail(raised(t.error(), kInvalidArgument));
    return sort_real(std::move(t).value(), o);
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
