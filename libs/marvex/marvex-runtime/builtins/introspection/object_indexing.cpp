#include "marvex/marvex-runtime/builtins/introspection/object_indexing.hpp"

#include <array>
#include <optional>

#include "marvex/marvex-builtins/builtin_lookup.hpp"
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-builtins/plain_property.hpp"
#include "marvex/marvex-runtime/builtin_call_site.hpp"
#include "marvex/marvex-runtime/builtins/introspection/call_method.hpp"
#include "marvex/marvex-runtime/call_by_move.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/function_values.hpp"
#include "marvex/marvex-runtime/output_count.hpp"
#include "marvex/marvex-runtime/recent_misses.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::introspection {

namespace object_indexing {

namespace {

// The field name of a "." access: a string's text, or all characters of a char array.
std::optional<std::string> field_name(const Value& payload) {
    if (auto* s = payload.get_if<std::string>()) return *s;
    if (auto* c = payload.get_if<CharArray>()) return marvex_builtins::encode_utf8({c->data.begin(), c->data.end()});
    return std::nullopt;
}

// The class whose overload is looked for (a handle's target object's class where it has one) and
// the class the receiver names itself, which the dispatcher's method lookup goes by.
struct ReceiverClasses {
    const std::string* overload = nullptr;
    const std::string* own = nullptr;
};

ReceiverClasses receiver_classes(const Value& v) {
    if (auto* o = v.get_if<ObjectInstance>()) return {&o->class_name, &o->class_name};
    if (auto* h = v.get_if<HandleRef>()) {
        const ObjectInstance* target = h->target ? std::as_const(*h->target).get_if<ObjectInstance>() : nullptr;
        return {target ? &target->class_name : &h->class_name, &h->class_name};
    }
    return {};
}

// The object whose property a "." read reaches: the object itself, or a valid handle's target.
const ObjectInstance* property_holder(const Value& v) {
    if (auto* o = v.get_if<ObjectInstance>()) return o;
    if (auto* h = v.get_if<HandleRef>(); h && marvex_builtins::is_handle_valid(h->target, h->valid))
        return std::as_const(*h->target).get_if<ObjectInstance>();
    return nullptr;
}

// Overloads found missing, per thread: class.method had no builtin, and the class registry nothing
// that answers to it for a receiver of that class, at that registry version. A later call skips
// the overload lookup while both still hold; the user functions are asked every time.
RecentMisses<marvex_builtins::BuiltinLookup>& missing_overloads() {
    thread_local RecentMisses<marvex_builtins::BuiltinLookup> cache;
    return cache;
}

// Whether class.method (written in `qualified`) is known to be missing for the receiver class.
bool known_missing_overload(std::string_view qualified, std::string_view receiver_class) {
    marvex_builtins::BuiltinLookup* lookup =
        missing_overloads().find(qualified, receiver_class, marvex_builtins::class_registry_version());
    return lookup && lookup->find().empty();
}

// class.method in the buffer when it fits; nothing otherwise.
std::optional<std::string_view> qualified_name(std::string_view class_name, std::string_view method,
                                               std::array<char, 128>& buffer) {
    const size_t n = class_name.size() + 1 + method.size();
    if (class_name.empty() || n > buffer.size()) return std::nullopt;
    std::copy(class_name.begin(), class_name.end(), buffer.begin());
    buffer[class_name.size()] = '.';
    std::copy(method.begin(), method.end(), buffer.begin() + static_cast<std::ptrdiff_t>(class_name.size() + 1));
    return std::string_view(buffer.data(), n);
}

// The fallback builtin (getfield or setfield), found once per thread.
BuiltinCallSite& fallback_site(std::string_view fallback) {
    thread_local BuiltinCallSite getfield("getfield"), setfield("setfield");
    if (fallback == getfield.name()) return getfield;
    if (fallback == setfield.name()) return setfield;
    thread_local std::optional<BuiltinCallSite> other;
    if (!other || other->name() != fallback) other.emplace(fallback);
    return *other;
}

}  // namespace

}  // namespace object_indexing

BuiltinResult dispatch_object_indexing(const IndexingDispatch& d, Value receiver, std::string_view kind, Value payload,
                                       std::optional<Value> rhs) {
    using namespace object_indexing;
    const ReceiverClasses classes = receiver_classes(receiver);
    if (!classes.overload) return qv::fail(d.errors.row(0, "receiver must be object, got " + receiver.fmt_debug()));
    const size_t count = requested_output_count().value_or(1);
    const bool write = rhs.has_value();
    std::array<char, 128> buffer;
    const std::optional<std::string_view> qualified = qualified_name(*classes.overload, d.method, buffer);
    // A miss seen before is answered without the lookup, unless a user function now takes the name.
    const bool known_missing = qualified && known_missing_overload(*qualified, *classes.own) &&
                               !lookup_user_function(*qualified);
    // What the fallback getfield answers for a plain property, read where it is.
    if (known_missing && !write && kind == ".") {
        const ObjectInstance* holder = property_holder(receiver);
        const std::string* name = payload.get_if<std::string>();
        if (holder && name) {
            if (const Value* v = marvex_builtins::plain_property(*holder, *name)) return *v;
        }
    }
    if (!known_missing) {
        // The values are lent to the overload lookup and taken back when no overload answers.
        const uint64_t version = marvex_builtins::class_registry_version();
        std::string overload_class = *classes.overload;  // an object's record moves with it
        Value args[] = {std::move(receiver), Value(std::string(kind)), std::move(payload),
                        write ? std::move(*rhs) : Value()};
        std::optional<BuiltinResult> r = call_class_method_if_defined(
            std::move(overload_class), std::span<const Value>(args, write ? 4 : 3), d.method, count);
        if (r && (*r || !error_is_undefined_function(r->error()))) return std::move(*r);
        if (!r && qualified && marvex_builtins::find_builtins(*qualified).empty())
            missing_overloads().add(*qualified, *receiver_classes(args[0]).own, version);
        receiver = std::move(args[0]);
        payload = std::move(args[2]);
        if (write) rhs = std::move(args[3]);
    }

    if (kind != ".") return qv::fail(d.errors.row(1));
    BuiltinArgs fallback_args;
    if (payload.is<std::string>()) {
        fallback_args.push_back(std::move(receiver));
        fallback_args.push_back(std::move(payload));
    } else {
        std::optional<std::string> field = object_indexing::field_name(payload);
        if (!field) return qv::fail(d.errors.row(1));
        fallback_args.push_back(std::move(receiver));
        fallback_args.push_back(Value(std::move(*field)));
    }
    if (write) fallback_args.push_back(std::move(*rhs));
    return fallback_site(d.fallback).call_moved(std::move(fallback_args), count);
}

}  // namespace marvex_runtime::builtins::introspection
