/*
 * Checks the dimension selectors of numel and size and supplies the result type and argument-count
 * error that several queries share. A selector passes through here before extent_at looks it up,
 * so callers receive 1-based numbers of at least 1. Failures carry the name of the calling
 * builtin, which each helper takes as a parameter.
 */
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"

#include <cmath>
#include <string>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::introspection {

namespace {
RuntimeError named(std::string_view builtin, std::string_view text) {
    return marvex_builtins::build_runtime_error(std::string(builtin) + ": " + std::string(text), builtin);
}
}  // namespace

qv::Result<uint64_t, RuntimeError> scalar_selector(std::string_view builtin, const Value& v) {
    auto k = common::parse_dimension_argument(v, builtin);
    if (!k) return qv::fail(marvex_builtins::build_runtime_error(k.error(), builtin));
    return *k;
}

qv::Result<std::vector<uint64_t>, RuntimeError> selector_vector(std::string_view builtin, const Tensor& t) {
    int above_one = 0;
    // Counts extents above 1, so shapes {1, 3} and {3, 1} pass and {2, 2} fails.
    for (uint64_t e : t.shape) above_one += e > 1;
    if (above_one >= 2) return qv::fail(named(builtin, "dimension vector must be a vector of positive integers"));
    if (t.data.empty()) return qv::fail(named(builtin, "dimension vector must contain at least one element"));
    std::vector<uint64_t> out;
    out.reserve(t.data.size());
    for (double x : t.data) {
        if (!std::isfinite(x)) return qv::fail(named(builtin, "dimension must be finite"));
        const double r = std::round(x);
        // Only rounding noise near 1 is forgiven; 2.5 rounds to 3 and fails by 0.5.
        if (std::fabs(r - x) > 2.220446049250313e-16) return qv::fail(named(builtin, "dimension must be an integer"));
        if (r < 1) return qv::fail(named(builtin, "dimension must be >= 1"));
        // Converting a double of 2^64 or more to uint64_t is undefined, so such a selector is
        // clamped; extent_at then answers 1.
        out.push_back(r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r));
    }
    return out;
}

Type count_query_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    return Type::Int{};
}

RuntimeError one_argument_error(size_t got) {
    return argument_count_error(1, got);
}

}  // namespace marvex_runtime::builtins::array::introspection
