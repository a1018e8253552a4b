// Option parsing, dispatch and the slice sort of sort and argsort.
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

constexpr BuiltinErrors kErrors{"sort", kSortRows};
enum Row { kInvalidDimension, kRequiresString, kMethodUnknown, kMissingPlacement, kInvalidArgument, kInternal };

RuntimeError raised(std::string text, Row row) { return kErrors.message(std::move(text), kSortRows[row].identifier); }

std::string trimmed_lower(std::string_view s) { return marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(s)); }

bool is_empty_placeholder(const Value& v) {
    if (const auto* t = v.get_if<Tensor>()) return t->data.empty();
    if (const auto* l = v.get_if<LogicalArray>()) return l->data.empty();
    return false;
}

enum class Word { Ascend, Descend, Method, Missing };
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

qv::Result<SortOptions, RuntimeError> parse_sort_options(std::span<const Value> args) {
    const std::vector<marvex_builtins::ArgToken> tokens = common::args_to_option_tokens(args);
    SortOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const Value& arg = args[i];
        if (!o.dim_given) {
            if (is_empty_placeholder(arg)) continue;
            auto d = common::parse_dimension_argument(arg, "sort");
            if (d) {
                o.dim = *d;
                o.dim_given = true;
                continue;
            }
            if (arg.is<IntValue>() || arg.is<double>()) return qv::fail(raised(d.error(), kInvalidDimension));
        }
        std::optional<Word> word;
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
            case Word::Missing: return qv::fail(kErrors.row(kMissingPlacement));
            case Word::Method: {
                if (i + 1 >= args.size())
                    return qv::fail(raised("sort: expected a value for 'ComparisonMethod'", kInvalidArgument));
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

// One slice buffer of (position, element) entries serves every slice; a stable sort under the
// chosen rule. Real data under the real order splits off the missing elements first (they keep
// their input order, last ascending and first descending) and sorts the rest by value.
template <class T>
struct Entry {
    T value;
    uint64_t pos;
};

// A stable LSD radix sort of values that are not missing, on keys that order as the doubles do
// (-0 keyed as +0, so the two stay Equal); descending sorts the complemented keys. Ties keep
// their order, so the permutation is the one of a stable comparison sort.
template <int kBits>
void radix_sort(std::span<Entry<double>> range, bool descending, std::vector<Entry<double>>& scratch) {
    constexpr int kPasses = (64 + kBits - 1) / kBits;
    constexpr uint64_t kSign = uint64_t{1} << 63, kMask = (uint64_t{1} << kBits) - 1;
    const size_t n = range.size();
    std::vector<uint64_t> keys(n), keys_out(n);
    std::vector<uint32_t> counts(size_t{kPasses} << kBits, 0);
    for (size_t i = 0; i < n; ++i) {
        const double x = range[i].value == 0.0 ? 0.0 : range[i].value;
        const uint64_t bits = std::bit_cast<uint64_t>(x);
        uint64_t key = (bits & kSign) ? ~bits : bits | kSign;
        if (descending) key = ~key;
        keys[i] = key;
        for (int p = 0; p < kPasses; ++p) ++counts[(size_t(p) << kBits) + ((key >> (p * kBits)) & kMask)];
    }
    scratch.resize(n);
    std::span<Entry<double>> from = range, to(scratch);
    bool in_scratch = false;
    for (int p = 0; p < kPasses; ++p) {
        uint32_t* c = &counts[size_t(p) << kBits];
        const uint64_t first_digit = (keys[0] >> (p * kBits)) & kMask;
        if (c[first_digit] == n) continue;  // every key shares this digit
        uint32_t sum = 0;
        for (uint64_t d = 0; d <= kMask; ++d) sum += std::exchange(c[d], sum);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t at = c[(keys[i] >> (p * kBits)) & kMask]++;
            keys_out[at] = keys[i];
            to[at] = from[i];
        }
        keys.swap(keys_out);
        std::swap(from, to);
        in_scratch = !in_scratch;
    }
    if (in_scratch) std::copy(from.begin(), from.end(), range.begin());
}

void sort_buffer(std::vector<Entry<double>>& buf, const SortOptions& o, std::vector<Entry<double>>& scratch) {
    if (o.method == ordering::Method::Abs) {
        std::stable_sort(buf.begin(), buf.end(), [&](const Entry<double>& a, const Entry<double>& b) {
            return ordering::compare_elements(a.value, b.value, o.method, o.descending) == ordering::Outcome::Less;
        });
        return;
    }
    // Missing elements keep their input order: last ascending, first descending.
    auto present = [](const Entry<double>& e) { return !ordering::is_missing(e.value); };
    auto mid = o.descending ? std::stable_partition(buf.begin(), buf.end(), std::not_fn(present))
                            : std::stable_partition(buf.begin(), buf.end(), present);
    const std::span<Entry<double>> values = o.descending ? std::span(mid, buf.end()) : std::span(buf.begin(), mid);
    if (values.size() >= 64 && values.size() < (size_t{1} << 32)) {
        // Short slices: fewer buckets to clear and sum per pass.
        if (values.size() < (size_t{1} << 16)) radix_sort<8>(values, o.descending, scratch);
        else radix_sort<11>(values, o.descending, scratch);
    } else if (o.descending) {
        std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
    } else {
        std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    }
}

void sort_buffer(std::vector<Entry<ordering::Complex>>& buf, const SortOptions& o, std::vector<Entry<ordering::Complex>>&) {
    std::stable_sort(buf.begin(), buf.end(), [&](const Entry<ordering::Complex>& a, const Entry<ordering::Complex>& b) {
        return ordering::compare_elements(a.value, b.value, o.method, o.descending) == ordering::Outcome::Less;
    });
}

template <class T>
void sort_slices(std::vector<T>& data, std::vector<double>& positions, const SliceLayout& l, const SortOptions& o) {
    std::vector<Entry<T>> buf(l.n), scratch;
    for (uint64_t outer = 0; outer < l.outer; ++outer) {
        for (uint64_t p = 0; p < l.inner; ++p) {
            const uint64_t base = p + l.inner * l.n * outer;
            for (uint64_t j = 0; j < l.n; ++j) buf[j] = {data[base + l.inner * j], j};
            sort_buffer(buf, o, scratch);
            for (uint64_t t = 0; t < l.n; ++t) {
                data[base + l.inner * t] = buf[t].value;
                positions[base + l.inner * t] = static_cast<double>(buf[t].pos + 1);
            }
        }
    }
}

// The sort dimension (0-based) of the host paths; absent when it lies beyond the shape.
std::optional<size_t> host_dimension(const Shape& shape, const SortOptions& o) {
    const size_t d = o.dim_given ? o.dim - 1 : first_non_singleton(shape);
    if (d >= shape.size()) return std::nullopt;
    return d;
}

template <class T>
qv::Result<SortEvaluation, RuntimeError> sort_host(std::vector<T> data, const Shape& shape, const SortOptions& o,
                                                   auto build, auto scalar) {
    std::vector<double> positions(data.size(), 1.0);
    const std::optional<size_t> d = host_dimension(shape, o);
    if (d && !data.empty() && shape[*d] >= 2) sort_slices(data, positions, slice_layout(shape, *d), o);
    auto idx = make_tensor(std::move(positions), shape);
    if (!idx) return qv::fail(raised("sort: " + idx.error(), kInternal));
    auto values = build(std::move(data), shape);
    if (!values) return qv::fail(raised("sort: " + values.error(), kInternal));
    SortEvaluation out{std::move(idx).value(), Value()};
    if (values->data.size() == 1) out.values = scalar(values->data[0]);
    else out.values = Value(std::move(values).value());
    return out;
}

qv::Result<SortEvaluation, RuntimeError> sort_real(Tensor t, const SortOptions& o) {
    return sort_host(std::move(t.data).take(), t.shape, o, [](auto d, Shape s) { return make_tensor(std::move(d), std::move(s)); }, [](double x) { return Value(x); });
}

qv::Result<SortEvaluation, RuntimeError> sort_complex(ComplexTensor t, const SortOptions& o) {
    return sort_host(std::move(t.data).take(), t.shape, o,
                     [](auto d, Shape s) { return marvex_builtins::make_complex_tensor(std::move(d), std::move(s)); },
                     [](const ordering::Complex& z) { return Value(z); });
}

// Asks the provider for a slice sort where there is one to make; its refusal is dropped and the
// download sorted on the host.
qv::Result<SortEvaluation, RuntimeError> sort_device(const GpuTensorHandle& h, const SortOptions& o) {
    const size_t d = o.dim_given ? o.dim - 1 : first_non_singleton(h.shape);
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (p && d < h.shape.size() && h.shape[d] >= 2) {
        if (auto sorted = p->sort_dim(h, d, o.descending, static_cast<uint8_t>(o.method))) {
            auto values = make_tensor(std::move(sorted->values.data), std::move(sorted->values.shape));
            if (!values) return qv::fail(raised("sort: " + values.error(), kInternal));
            auto idx = make_tensor(std::move(sorted->indices.data), std::move(sorted->indices.shape));
            if (!idx) return qv::fail(raised("sort: " + idx.error(), kInternal));
            return SortEvaluation{std::move(idx).value(), real_result(std::move(values).value())};
        }
    }
    return sort_real(QV_TRY(common::gather_to_host(h)), o);
}

}  // namespace

BuiltinResult pack_sorted(Value b, Tensor i, const BuiltinErrors& errors, const ErrorRow& internal) {
    const OutputCount count = requested_output_count();
    if (!count) return b;
    if (*count == 0) return Value(OutputList{});
    std::vector<Value> results{std::move(b)};
    if (*count >= 2) results.push_back(real_result(std::move(i)));
    auto list = common::make_output_list(*count, std::move(results));
    if (!list) return qv::fail(errors.message(std::string(errors.builtin()) + ": " + list.error(), internal.identifier));
    return std::move(list).value();
}

RuntimeError no_input_error() { return new_runtime_error("expected at least 1 args, got 0"); }

Value real_result(Tensor t) {
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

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
        if (shape[i] >= 2) return i;
    }
    return 0;
}

// Scalar and array inputs give arrays; other kinds are not known.
Type sort_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& a = args[0];
    if (a.get_if<Type::Int>() || a.get_if<Type::Num>() || a.get_if<Type::Bool>()) return Type::Tensor{};
    if (const auto* l = a.get_if<Type::Logical>()) return Type::Tensor{l->shape};
    if (const auto* t = a.get_if<Type::Tensor>()) return Type::Tensor{t->shape};
    return Type::Any{};
}

qv::Result<SortEvaluation, RuntimeError> evaluate_sort(Value a, std::vector<Value> options) {
    const SortOptions o = QV_TRY(parse_sort_options(options));
    if (const auto* h = a.get_if<GpuTensorHandle>()) return sort_device(*h, o);
    if (const auto* z = a.get_if<ordering::Complex>()) {
        auto c = marvex_builtins::make_complex_tensor({*z}, {1, 1});
        if (!c) return qv::fail(raised("sort: " + c.error(), kInternal));
        return sort_complex(std::move(c).value(), o);
    }
    if (auto* c = a.get_if<ComplexTensor>()) return sort_complex(std::move(*c), o);
    auto t = common::tensor::value_into_tensor("sort", std::move(a));
    if (!t) return qv::fail(raised(t.error(), kInvalidArgument));
    return sort_real(std::move(t).value(), o);
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
