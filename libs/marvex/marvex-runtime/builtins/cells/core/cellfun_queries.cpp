// cellfun's callables answered without a call: isclass and prodofsize, and the element queries of
// the runtime's own isempty, numel and ndims.
#include <algorithm>

#include "marvex/marvex-runtime/builtins/cells/core/cellfun_callable.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::cells::core {

namespace {

// Only the first argument is measured, and further ones are ignored. A 2x3 value gives 6 and an
// empty one gives 0.
BuiltinResult prod_of_size(std::span<const Value> args) {
    if (args.empty()) return qv::fail(cellfun_invalid("cellfun: prodofsize requires one input"));
    auto n = common::value_numel(args[0]);
    if (!n) return qv::fail(std::move(n).error());
    return Value(static_cast<double>(*n));
}

// The element comes first and the class name second, so in a cellfun call the name is usually the
// first extra argument.
BuiltinResult is_class(std::span<const Value> args) {
    if (args.size() < 2) return qv::fail(cellfun_invalid("cellfun: 'isclass' requires a class name argument"));
    const Value& requested = args[1];
    const std::optional<std::string> wanted = common::value_as_text(requested);
    if (!wanted) return qv::fail(cellfun_invalid("cellfun: class name must be a string scalar"));
    // The span covers the element alone, which keeps the requested name out of the call to class.
    Value cls = QV_TRY(call_builtin("class", std::span<const Value>(args.data(), 1)));
    const std::optional<std::string> got = common::value_as_text(cls);
    if (!got)
        return qv::fail(builtin_error_with_id("cellfun", "cellfun: failed to evaluate class name", "Marvex:cellfun:FunctionError"));
    // Case is ignored on both sides, and only the requested name is trimmed, so " Double " matches
    // double.
    return Value(ascii_lower(*got) == ascii_lower(trim_unicode_space(*wanted)));
}

// The element queries, answering as their builtins do for one argument.
std::optional<ElementAnswer> isempty_of(const Value& x) {
    auto n = common::value_numel(x);
    if (!n) return std::nullopt;
    // The logical flag makes cellfun store the answer with put_logical, so a uniform result of
    // isempty stays a logical array.
    return ElementAnswer{.logical = true, .value = *n == 0 ? 1.0 : 0.0};
}
std::optional<ElementAnswer> numel_of(const Value& x) {
    auto n = common::value_numel(x);
    if (!n) return std::nullopt;
    return ElementAnswer{.value = static_cast<double>(*n)};
}
std::optional<ElementAnswer> ndims_of(const Value& x) {
    auto d = common::value_dims(x);
    if (!d) return std::nullopt;
    // Shapes with fewer than two entries still count as two dimensions: {} and {5} give 2, while
    // {2, 3, 4} gives 3.
    return ElementAnswer{.value = static_cast<double>(std::max<size_t>(2, d->size()))};
}

struct NamedQuery {
    std::string_view name;
    ElementQuery query;
};
// A name added here needs a query that agrees with its builtin for one argument, and the builtin
// must carry kQueryCategory, or element_query_of will not use it.
constexpr NamedQuery kQueries[] = {
    {"isempty", isempty_of}, {"numel", numel_of}, {"ndims", ndims_of}};
// The category the runtime's own registrations of those names carry.
constexpr std::string_view kQueryCategory = "array/introspection";

}  // namespace

// Whatever is not ProdOfSize is treated as isclass, so a new Special value would need its own
// branch here.
BuiltinResult invoke_special(CellfunCallable::Special s, std::span<const Value> args) {
    return s == CellfunCallable::Special::ProdOfSize ? prod_of_size(args) : is_class(args);
}

ElementQuery element_query_of(const CellfunCallable& f) {
    // prodofsize shares numel_of because both rest on value_numel. isclass gets no query, since it
    // needs a second argument and a query takes one value.
    if (auto* special = std::get_if<CellfunCallable::Special>(&f.v))
        return *special == CellfunCallable::Special::ProdOfSize ? numel_of : nullptr;
    auto* named = std::get_if<CellfunCallable::Named>(&f.v);
    // Closures and qualified names can run user code, so they are left to the ordinary call.
    if (!named) return nullptr;
    for (const NamedQuery& q : kQueries) {
        if (q.name != named->name()) continue;
        const auto found = marvex_builtins::find_builtins(q.name);
        // The size test comes first so that found[0] exists. A second registration, another
        // category or a user function of that name means the call might answer differently, so no
        // query is given.
        if (found.size() != 1 || found[0]->category != kQueryCategory || lookup_user_function(q.name)) return nullptr;
        return q.query;
    }
    return nullptr;
}

}  // namespace marvex_runtime::builtins::cells::core
