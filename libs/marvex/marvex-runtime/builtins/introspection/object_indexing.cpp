#include "marvex/marvex-runtime/builtins/introspection/object_indexing.hpp"

#include "marvex/marvex-runtime/builtins/introspection/call_method.hpp"
#include "marvex/marvex-runtime/call_by_move.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/function_values.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::introspection {

namespace object_indexing {

namespace {

// The field name of a "." access: a string's text, or all characters of a char array.
std::optional<std::string> field_name(const Value& payload) {
    if (auto* s = payload.get_if<std::string>()) return *s;
    if (auto* c = payload.get_if<CharArray>()) return marvex_builtins::encode_utf8({c->data.begin(), c->data.end()});
    return std::nullopt;
}

}  // namespace

}  // namespace object_indexing

BuiltinResult dispatch_object_indexing(const IndexingDispatch& d, Value receiver, std::string_view kind, Value payload,
                                       std::optional<Value> rhs) {
    std::optional<std::string> class_name = receiver_class_name(receiver);
    if (!class_name) return qv::fail(d.errors.row(0, "receiver must be object, got " + receiver.fmt_debug()));
    const size_t count = requested_output_count().value_or(1);
    // The values are lent to the overload lookup and taken back when no overload answers.
    const bool write = rhs.has_value();
    Value args[] = {std::move(receiver), Value(std::string(kind)), std::move(payload), write ? std::move(*rhs) : Value()};
    std::optional<BuiltinResult> r =
        call_class_method_if_defined(std::move(*class_name), std::span<const Value>(args, write ? 4 : 3), d.method, count);
    if (r && (*r || !error_is_undefined_function(r->error()))) return std::move(*r);

    std::optional<std::string> field = kind == "." ? object_indexing::field_name(args[2]) : std::nullopt;
    if (!field) return qv::fail(d.errors.row(1));
    BuiltinArgs fallback_args;
    fallback_args.push_back(std::move(args[0]));
    fallback_args.push_back(Value(std::move(*field)));
    if (write) fallback_args.push_back(std::move(args[3]));
    return call_builtin_moved(d.fallback, std::move(fallback_args), count);
}

}  // namespace marvex_runtime::builtins::introspection
