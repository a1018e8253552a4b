/*
 * Checks receivers and operands for the OverIdx members and reads numeric properties from objects.
 * A two-operand operator goes through overidx_binary, which hands two plain doubles to the
 * operator's own function. Indexing goes through overidx_access, which reports an unsuitable
 * receiver, kind or payload as an empty optional rather than an error, so the caller decides what
 * failure to raise.
 */
#include "marvex/marvex-runtime/builtins/introspection/test_methods/test_methods.hpp"

namespace marvex_runtime::builtins::introspection::test_methods {

// No conversion is tried: an int32 k of 2 reads as 0, the same as a missing k.
double numeric_property(const ObjectInstance& obj, std::string_view name) {
    const Value* v = obj.properties.find(name);
    const double* d = v ? v->get_if<double>() : nullptr;
    return d ? *d : 0.0;
}

qv::Result<const ObjectInstance*, RuntimeError> expect_overidx_receiver(const Value& receiver,
                                                                        std::string_view member) {
    // The pointer refers to the object inside receiver, so it must not be used after that value is
    // gone.
    if (const ObjectInstance* obj = receiver.get_if<ObjectInstance>()) return obj;
    constexpr BuiltinErrors errors{"OverIdx", kOverIdxRows};
    return qv::fail(errors.row(0, std::string(member) + ": got " + receiver.fmt_debug()));
}

BuiltinResult overidx_binary(std::span<const Value> args, std::string_view member, double (*op)(double k, double x)) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    const ObjectInstance* obj = QV_TRY(expect_overidx_receiver(args[0], member));
    const double k = numeric_property(*obj, "k");
    // The operand is converted after the receiver check, so with both wrong the receiver's error
    // is the one reported.
    auto x = args[1].to_f64();
    if (!x) return qv::fail(new_runtime_error(std::move(x).error()));
    return Value(op(k, *x));
}

}  // namespace marvex_runtime::builtins::introspection::test_methods

namespace marvex_runtime::builtins::introspection::test_methods {

// The result's obj points into receiver and allows changes in place.
std::optional<OverIdxAccess> overidx_access(Value& receiver, std::string_view kind, const Value& payload) {
    ObjectInstance* obj = receiver.get_if<ObjectInstance>();
    if (!obj) return std::nullopt;
    if (kind == "()" || kind == "{}") {
        if (!payload.is<CellArray>()) return std::nullopt;
        return OverIdxAccess{.obj = obj, .field = {}};
    }
    if (kind != ".") return std::nullopt;
    if (auto* s = payload.get_if<std::string>()) return OverIdxAccess{.obj = obj, .field = *s};
    if (auto* c = payload.get_if<CharArray>()) {
        return OverIdxAccess{.obj = obj, .field = marvex_builtins::encode_utf8({c->data.begin(), c->data.end()})};
    }
    return std::nullopt;
}

}  // namespace marvex_runtime::builtins::introspection::test_methods
