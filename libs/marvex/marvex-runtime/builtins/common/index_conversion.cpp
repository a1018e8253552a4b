/*
 * Turns a size argument into a list of extents and the list into strides. parse_size_vector picks
 * a route by kind: one-element values go to scalar_size_vector, longer arrays to vector_size and
 * cells to cell_size, which checks its entries through size_entry_from_f64. index_strides then
 * takes the extents. size_vector_from_token reads the same sizes from constant tokens, but answers
 * with no value where the others give an error.
 */
#include "marvex/marvex-runtime/builtins/common/index_conversion.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/plot_error.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

namespace {

constexpr std::string_view kNotNumeric = "Size vector must be a numeric vector.";
constexpr std::string_view kNotPositive = "Size arguments must be positive integers.";
constexpr std::string_view kEmpty = "Size vector must have at least one element.";

RuntimeError named(std::string_view message, std::string_view builtin) {
    return build_runtime_error(std::string(message), builtin);
}

// A whole number of at least 1 within 2^-52, saturating at the largest count.
std::optional<uint64_t> positive_whole(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    const double r = std::round(x);
    // The slack matters only next to 1 and 2: 1 + 2^-52 counts as 1, but the next double above 2
    // is 2^-51 away and is refused. Zero is whole, yet fails r < 1.
    if (std::fabs(r - x) > 2.220446049250313e-16 || r < 1) return std::nullopt;
    // Must come before the cast, since converting 2^64 or more to uint64_t is undefined.
    if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

IndexResult<SizeVector> vector_size(const Value& v, std::string_view builtin) {
    // The result has two layers: an outer failure is reported as bad entries, an absent inner
    // value as a bad shape.
    auto dims = tensor::dimensions_from_value(v);
    if (!dims) return qv::fail(named(kNotPositive, builtin));
    if (!*dims) return qv::fail(named("Size vector must be a row vector.", builtin));
    if ((*dims)->empty()) return qv::fail(named(kEmpty, builtin));
    for (uint64_t e : **dims) {
        // One zero extent refuses the whole vector, so [3 0] is an error and not an empty size.
        if (e == 0) return qv::fail(named(kNotPositive, builtin));
    }
    return std::move(**dims);
}

IndexResult<SizeVector> cell_size(const CellArray& c, std::string_view builtin) {
    if (c.data.empty()) return qv::fail(plot_error_with_message(builtin, std::string(kEmpty)));
    SizeVector out;
    out.reserve(c.data.size());
    for (const GcPtr& p : c.data) {
        double x = 0;
        if (p && p->is<IntValue>()) {
            // Integers take the same double path as other numbers: -3 is refused as not positive,
            // and magnitudes above 2^53 may round to a neighbouring value.
            x = static_cast<double>(p->as<IntValue>().to_i64());
        } else if (p && p->is<double>()) {
            x = p->as<double>();
        } else {
            return qv::fail(plot_error_with_message(builtin, "Size vector must contain numeric values."));
        }
        // The first bad entry ends the loop with its error, so no partial size is returned.
        out.push_back(QV_TRY(size_entry_from_f64(x, builtin)));
    }
    return out;
}

}  // namespace

IndexResult<GatheredIndexValue> gather_index_value(Value v) {
    if (const auto* h = v.get_if<GpuTensorHandle>()) {
        Tensor t = QV_TRY(gather_to_host(*h));
        return GatheredIndexValue{Value(std::move(t)), true};
    }
    return GatheredIndexValue{std::move(v), false};
}

IndexResult<SizeVector> scalar_size_vector(const Value& v, std::string_view builtin) {
    // Two layers again: the outer failure means a number that is no valid extent, an absent inner
    // value means something not numeric.
    auto d = tensor::scalar_dimension(builtin, v, false);
    if (!d) return qv::fail(named(kNotPositive, builtin));
    if (!*d) return qv::fail(named(kNotNumeric, builtin));
    return SizeVector{**d};
}

IndexResult<uint64_t> size_entry_from_f64(double x, std::string_view builtin) {
    if (auto e = positive_whole(x)) return *e;
    return qv::fail(named(kNotPositive, builtin));
}

IndexResult<SizeVector> parse_size_vector(const Value& v, std::string_view builtin) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num: return scalar_size_vector(v, builtin);
        case Value::Kind::Tensor:
            return v.as<Tensor>().data.size() == 1 ? scalar_size_vector(v, builtin) : vector_size(v, builtin);
        case Value::Kind::GpuTensor: {
            // An element count that cannot be computed leaves n empty and takes the vector route.
            auto n = tensor::element_count(v.as<GpuTensorHandle>().shape);
            return n && *n == 1 ? scalar_size_vector(v, builtin) : vector_size(v, builtin);
        }
        case Value::Kind::Cell: return cell_size(v.as<CellArray>(), builtin);
        default: return qv::fail(named(kNotNumeric, builtin));
    }
}

IndexResult<std::vector<uint64_t>> index_strides(std::span<const uint64_t> sizes, std::string_view builtin) {
    std::vector<uint64_t> strides;
    strides.reserve(sizes.size());
    uint64_t p = 1;
    for (uint64_t e : sizes) {
        // Pushed before multiplying, so a stride is the product of the earlier extents only: sizes
        // 2, 3, 4 give 1, 2, 6. The last multiplication, to 24, yields no stride but still checks
        // that the total count fits.
        strides.push_back(p);
        if (__builtin_mul_overflow(p, e, &p)) {
            return qv::fail(named("Size vector elements overflow the maximum supported size.", builtin));
        }
    }
    return strides;
}

std::optional<SizeVector> size_vector_from_token(std::span<const ArgToken> tokens) {
    if (tokens.empty()) return std::nullopt;
    if (const double* x = tokens[0].as_number()) {
        if (auto e = positive_whole(*x)) return SizeVector{*e};
        return std::nullopt;
    }
    const auto* list = tokens[0].as_list();
    if (!list || list->empty()) return std::nullopt;
    SizeVector out;
    for (const ArgToken& t : *list) {
        const double* x = t.as_number();
        auto e = x ? positive_whole(*x) : std::nullopt;
        // One unusable element discards the whole list: [3, 4] gives both extents, [3, 0] gives
        // nothing.
        if (!e) return std::nullopt;
        out.push_back(*e);
    }
    return out;
}

}  // namespace marvex_runtime::builtins::common
