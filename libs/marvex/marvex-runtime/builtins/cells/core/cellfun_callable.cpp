/*
 * Resolves a callback value into one of the four forms of CellfunCallable and calls it.
 * callable_from_value sorts by kind and sends text through callable_from_name_text, which picks
 * out the special names and leaves the others to by_name. A user function found at that point
 * becomes a Closure holding its id; otherwise the name stays Named, or Qualified if dotted.
 * invoke_callable then branches on the stored form, so the work of reading the callback is done
 * once while the call can be repeated for many elements.
 */
#include "marvex/marvex-runtime/builtins/cells/core/cellfun_callable.hpp"

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/callable_identity.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/function_values.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::cells::core {

namespace {

constexpr std::string_view kName = "cellfun";

CellfunCallable named_or_qualified(std::string name) {
    if (is_dotted_name(name)) return {CellfunCallable::Qualified{std::move(name)}};
    return {CellfunCallable::Named{name}};
}

// User functions are looked up first, so they take precedence over a builtin of the same name. The
// dotted-name test applies only when that lookup finds nothing.
CellfunCallable by_name(std::string name) {
    if (auto c = callable_from_function_name(name)) return std::move(*c);
    return named_or_qualified(std::move(name));
}

}  // namespace

RuntimeError cellfun_invalid(std::string message) {
    // This identifier also stands in the kInvalidInput row of cellfun.hpp, which is not included
    // here, so the two have to be kept in step.
    return builtin_error_with_id(kName, std::move(message), "Marvex:cellfun:InvalidInput");
}

std::optional<CellfunCallable> callable_from_function_name(std::string_view name) {
    auto id = lookup_user_function(name);
    if (!id) return std::nullopt;
    return CellfunCallable{CellfunCallable::Closure{id->value, std::string(name), {}}};
}

qv::Result<CellfunCallable, RuntimeError> callable_from_name_text(std::string_view text) {
    const std::string_view trimmed = trim_unicode_space(text);
    if (trimmed.empty()) return qv::fail(cellfun_invalid("cellfun: expected function handle or builtin name, got empty string"));
    // After an @ the name keeps its case and is not compared with the special names: "@IsClass"
    // looks for a function called IsClass, while plain " IsClass " becomes the special isclass.
    if (trimmed[0] == '@') {
        const std::string_view name = trim_unicode_space(trimmed.substr(1));
        if (name.empty()) return qv::fail(cellfun_invalid("cellfun: empty function handle"));
        return by_name(std::string(name));
    }
    std::string lower = ascii_lower(trimmed);
    if (lower == "isclass") return CellfunCallable{CellfunCallable::Special::IsClass};
    if (lower == "prodofsize") return CellfunCallable{CellfunCallable::Special::ProdOfSize};
    return by_name(std::move(lower));
}

qv::Result<CellfunCallable, RuntimeError> callable_from_value(const Value& v) {
    constexpr std::string_view kNotText = "cellfun: function name must be a character vector or string scalar";
    switch (v.kind()) {
        case Value::Kind::String: return callable_from_name_text(v.as<std::string>());
        // A handle's name takes the same path as text, so without a leading @ it is lowercased and
        // may select a special.
        case Value::Kind::FunctionHandle: return callable_from_name_text(v.as<FunctionHandle>().name);
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            if (sa.data.size() != 1) return qv::fail(cellfun_invalid(std::string(kNotText)));
            return callable_from_name_text(sa.data[0]);
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            if (c.rows != 1) return qv::fail(cellfun_invalid(std::string(kNotText)));
            return callable_from_name_text(c.row_text(0));
        }
        // The name is used exactly as stored, with no trimming, lowercasing or check for special
        // names.
        case Value::Kind::ExternalFunctionHandle: return by_name(v.as<ExternalFunctionHandle>().name);
        case Value::Kind::BoundFunctionHandle: {
            const BoundFunctionHandle& h = v.as<BoundFunctionHandle>();
            return CellfunCallable{CellfunCallable::Closure{h.function, h.name, {}}};
        }
        case Value::Kind::Closure: {
            const marvex_builtins::Closure& c = v.as<marvex_builtins::Closure>();
            std::optional<uint64_t> id = c.bound_function;
            // An unbound closure gets one lookup by name. If that fails, id stays empty and
            // invoke_callable calls it by name instead.
            if (!id) {
                if (auto found = lookup_user_function(c.function_name)) id = found->value;
            }
            return CellfunCallable{CellfunCallable::Closure{id, c.function_name, c.captures}};
        }
        default:
            return qv::fail(cellfun_invalid("cellfun: expected function handle or builtin name, got " + v.fmt_debug()));
    }
}

BuiltinResult invoke_callable(const CellfunCallable& f, std::span<const Value> args) {
    if (auto* named = std::get_if<CellfunCallable::Named>(&f.v)) {
        // The lookup is repeated on each call, because a user function of this name may have
        // become known since the callback was resolved. Without an answer from it, the builtin is
        // called.
        if (lookup_user_function(named->name())) {
            UserCall answer = call_user_function(CallableIdentity::dynamic_name(named->name()), NameForm::Plain,
                                                 {args.begin(), args.end()}, 1);
            if (answer) return std::move(*answer);
        }
        return named->builtin.call(args, 1);
    }
    if (auto* q = std::get_if<CellfunCallable::Qualified>(&f.v)) {
        auto [identity, form] = identity_from_name(q->name);
        UserCall answer = call_user_function(identity, form, {args.begin(), args.end()}, 1);
        if (answer) return std::move(*answer);
        // A qualified name has no builtin to fall back on, so a missing answer is an error.
        return qv::fail(builtin_error_with_id(kName, "Undefined function for callable identity " + identity.fmt_debug(),
                                              "Marvex:UndefinedFunction"));
    }
    if (auto* c = std::get_if<CellfunCallable::Closure>(&f.v)) {
        // Captured values come before the call's own arguments: captures {10} and argument x give
        // the list (10, x).
        BuiltinArgs all(c->captures);  // inline for a few values: no allocation per element
        all.insert(all.end(), args.begin(), args.end());
        if (c->function) {
            UserCall answer = call_user_function(CallableIdentity::bound_function(*c->function), NameForm::Unexamined,
                                                 std::move(all), 1);
            if (answer) return std::move(*answer);
            // A closure with a function id is not retried by name when that id gives no answer.
            return qv::fail(cellfun_invalid("cellfun: semantic closure '" + c->name + "' (" + std::to_string(*c->function) +
                                    ") is unavailable"));
        }
        // The captures already stand at the front of all, so the closure built here carries none;
        // listing them again would supply them twice.
        return call_value_with_count(all, Value(marvex_builtins::Closure{c->name, std::nullopt, {}}), 1);
    }
    return invoke_special(std::get<CellfunCallable::Special>(f.v), args);
}

}  // namespace marvex_runtime::builtins::cells::core
