/*
 * Calls whatever value stands for a function: text starting with @, named handles, bound handles,
 * closures and objects. feval_value switches on the kind of the value and passes control to a
 * helper. Names are trimmed and then go straight to a builtin, when the name is undotted and no
 * user function takes it, or else through identity_from_name and call_callable. The requested
 * output count is read at the entry and handed down as a plain number to the paths that take one.
 * value_to_callable does the name lookup ahead of time, so that a stored callback can already
 * carry its function id.
 */
#include "marvex/marvex-runtime/function_values.hpp"

#include <algorithm>
#include <iterator>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/call_by_move.hpp"
#include "marvex/marvex-runtime/builtins/introspection/call_method.hpp"
#include "marvex/marvex-runtime/builtins/introspection/function_handle_text.hpp"
#include "marvex/marvex-runtime/builtins/introspection/object_indexing.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/output_count.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime {

using namespace marvex_builtins;
using builtins::introspection::invoke_object_method;
using builtins::introspection::parse_function_handle_text;

namespace {

constexpr std::string_view kFeval = "feval";
constexpr std::string_view kNameInvalid = "feval: function handle name must not be empty";
constexpr std::string_view kShapeInvalid = "feval: function handle text input must be scalar row text";
constexpr std::string_view kSemanticUnavailable = "feval: semantic function handle is unavailable";

// A row message of feval's table, ": " and a detail.
RuntimeError feval_error(std::string_view row_message, std::string detail, std::string_view identifier) {
    return builtin_error_with_id(kFeval, std::string(row_message) + ": " + detail, identifier);
}

// The name a handle calls, trimmed (a name that starts and ends with a letter, digit or underscore
// has nothing to trim).
std::string_view trimmed_target(std::string_view name) {
    auto word_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    // Looking at both ends is enough, since trimming does not touch the inside: "fv_args" is
    // returned as it is, while " fv_args" goes through the full trim. Bytes outside ASCII are no
    // word bytes, so names that start or end with them take the full trim too.
    const bool plain = !name.empty() && word_byte(name.front()) && word_byte(name.back());
    return plain ? name : trim_unicode_space(name);
}

RuntimeError blank_name() { return build_builtin_error(kFeval, kNameInvalid, "Marvex:FevalHandleNameInvalid"); }

// A plain name that no user function takes is a call of the builtin by that name.
bool builtin_target(std::string_view trimmed) { return !is_dotted_name(trimmed) && !lookup_user_function(trimmed); }

// feval_by_name of args[first..], those handed over; `name` may view one of the arguments before.
BuiltinResult feval_name_moved(std::string_view name, BuiltinArgs& args, size_t first, size_t count) {
    const std::string_view trimmed = trimmed_target(name);
    if (trimmed.empty()) return qv::fail(blank_name());
    if (builtin_target(trimmed)) return call_builtin_moved_from(trimmed, args, first, count);
    auto [identity, form] = identity_from_name(trimmed);
    using Moved = std::move_iterator<Value*>;
    // Only the arguments from first on are moved out. Those before it stay in place, because name
    // may view the text of a handle there: with first = 1 and args {handle, a, b} the vector
    // receives a and b.
    return call_callable(identity, form, std::vector<Value>(Moved(args.begin() + first), Moved(args.end())), count);
}

// The name of a handle that calls by name; null for other values.
const std::string* called_name(const Value& f) {
    // The pointer leads into the value itself, so it holds only while that value is neither moved
    // nor destroyed.
    if (auto* h = f.get_if<FunctionHandle>()) return &h->name;
    if (auto* h = f.get_if<ExternalFunctionHandle>()) return &h->name;
    return nullptr;
}

BuiltinResult feval_handle_text(const std::string& text, std::span<const Value> args, size_t n) {
    // The @ must be the very first character. Blanks after it are trimmed later by feval_by_name,
    // blanks before it are an error: "@ f" calls f, " @f" fails.
    if (text.empty() || text[0] != '@') {
        return qv::fail(feval_error("feval: expected function handle string starting with '@'", "got " + text,
                                    "Marvex:FevalHandleStringInvalid"));
    }
    return feval_by_name(std::string_view(text).substr(1), args, n);
}

// Calls a user function by its id, so the name plays no part in finding it. An empty answer means
// that no user function took the call and becomes the unavailable error with the caller's detail;
// a filled answer is passed on as it is, even if it holds an error.
BuiltinResult bound_call(uint64_t id, std::vector<Value> args, size_t n, std::string detail) {
    UserCall answer =
        call_user_function(CallableIdentity::bound_function(id), NameForm::Unexamined, std::move(args), n);
    if (answer) return std::move(*answer);
    return qv::fail(feval_error(kSemanticUnavailable, std::move(detail), "Marvex:SemanticFunctionUnavailable"));
}

// obj(a, b): the indexing read "()" of the object's class overload class.subsref, with a one-row
// cell of the arguments.
BuiltinResult call_object(Value object, BuiltinArgs args) {
    // The size is read before args is moved into the cell. Two arguments give the shape {1, 2},
    // none gives {1, 0}.
    const size_t count = args.size();
    auto cell = make_gc_cell_value(std::move(args), {1, count});
    if (!cell) {
        return qv::fail(error_with_identifier(new_runtime_error("feval object index payload: " + cell.error()),
                                              "Marvex:ShapeMismatch"));
    }
    return builtins::introspection::object_subsref(std::move(object), "()", std::move(cell).value());
}

// Puts the captures before the call's arguments and then picks the target in a fixed order: a
// bound id wins over the name, then comes the call_method form, then a user function of that name,
// and last the general name call.
BuiltinResult call_closure(const Closure& closure, std::span<const Value> given, size_t n) {
    std::vector<Value> args = closure.captures;
    args.insert(args.end(), given.begin(), given.end());
    if (closure.bound_function) {
        return bound_call(*closure.bound_function, std::move(args), n,
                          "semantic closure '" + closure.function_name + "' (" +
                              std::to_string(*closure.bound_function) + ") is unavailable");
    }
    // The form needs a receiver and a method name among the captures. With fewer than two,
    // call_method is treated as an ordinary function name further down.
    if (closure.function_name == "call_method" && closure.captures.size() >= 2) {
        Value receiver = closure.captures[0];
        const Value& method = closure.captures[1];
        std::optional<std::string> name;
        if (auto* s = method.get_if<std::string>()) name = *s;
        if (auto* c = method.get_if<CharArray>(); c && c->rows == 1) name = c->row_text(0);
        if (!name) {
            return qv::fail(build_builtin_error("call_method", "call_method: closure captures must include method name text",
                                                "Marvex:CallMethodNameInvalid"));
        }
        // args begins with the captures, so its first two entries are the receiver and the method
        // name and are skipped. Captures {obj, "move", 3} and the argument 4 leave {3, 4}.
        std::vector<Value> method_args(args.begin() + 2, args.end());
        return invoke_object_method(std::move(receiver), *name, std::move(method_args));
    }
    if (auto id = lookup_user_function(closure.function_name)) {
        // args is passed without a move, because an empty answer falls through to the name call
        // below, which still needs the values.
        UserCall answer =
            call_user_function(CallableIdentity::bound_function(id->value), NameForm::Unexamined, args, n);
        if (answer) return std::move(*answer);
    }
    BuiltinArgs list(std::move(args));
    return feval_name_moved(closure.function_name, list, 0, n);
}

}  // namespace

BuiltinResult feval_value(Value f, BuiltinArgs args) {
    // The default of 1 replaces a missing count only; a recorded 0 stays 0.
    const size_t n = requested_output_count().value_or(1);
    switch (f.kind()) {
        case Value::Kind::String: return feval_handle_text(f.as<std::string>(), args, n);
        case Value::Kind::StringArray: {
            const StringArray& sa = f.as<StringArray>();
            // An empty array fails here as well, so data[0] exists below.
            if (sa.data.size() != 1) {
                return qv::fail(feval_error(kShapeInvalid, "string array must be scalar", "Marvex:FevalHandleShapeInvalid"));
            }
            return feval_handle_text(sa.data[0], args, n);
        }
        case Value::Kind::CharArray: {
            const CharArray& c = f.as<CharArray>();
            // One row is needed, but it may be empty: a 1 by 0 array passes and then fails for
            // want of an @, while a 0 by 0 array fails here.
            if (c.rows != 1) {
                return qv::fail(feval_error(kShapeInvalid, "char array must be a row vector", "Marvex:FevalHandleShapeInvalid"));
            }
            return feval_handle_text(c.row_text(0), args, n);
        }
        case Value::Kind::Object:
        case Value::Kind::HandleObject: return call_object(std::move(f), std::move(args));
        // The name is handed on as a reference into f, which lives in this frame until the call is
        // over, so f must not be moved here.
        case Value::Kind::FunctionHandle: return feval_name_moved(f.as<FunctionHandle>().name, args, 0, n);
        case Value::Kind::ExternalFunctionHandle: return feval_name_moved(f.as<ExternalFunctionHandle>().name, args, 0, n);
        // A method handle goes to call_callable under a method identity and does not use the
        // builtin shortcut of the two cases above.
        case Value::Kind::MethodFunctionHandle: {
            const std::string_view name = trim_unicode_space(f.as<MethodFunctionHandle>().name);
            if (name.empty()) return qv::fail(build_builtin_error(kFeval, kNameInvalid, "Marvex:FevalHandleNameInvalid"));
            return call_callable(CallableIdentity::method(std::string(name)), NameForm::Plain, std::move(args), n);
        }
        case Value::Kind::BoundFunctionHandle: {
            const BoundFunctionHandle& h = f.as<BoundFunctionHandle>();
            return bound_call(h.function, std::move(args), n,
                              "semantic function handle '" + h.name + "' (" + std::to_string(h.function) +
                                  ") is unavailable");
        }
        // The closure is only read: its captures are copied for the call.
        case Value::Kind::Closure: return call_closure(f.as<Closure>(), args, n);
        default:
            return qv::fail(feval_error("feval: unsupported function value", f.fmt_debug(),
                                        "Marvex:FevalFunctionValueUnsupported"));
    }
}

BuiltinResult feval_front(BuiltinArgs&& args) {
    // A handle by name reaches its target with the arguments after it, where they stand.
    if (const std::string* name = called_name(args.front()))
        return feval_name_moved(*name, args, 1, requested_output_count().value_or(1));
    // The function value has to be taken out before the erase, which shifts the remaining
    // arguments down by one place.
    Value front = std::move(args.front());
    args.erase(args.begin());
    return feval_value(std::move(front), std::move(args));
}

BuiltinResult feval_front_read(std::span<const Value> args) {
    if (const std::string* name = called_name(args.front()))
        return feval_by_name(*name, args.subspan(1), requested_output_count().value_or(1));
    // The other kinds take over their arguments, so the whole list is copied first and the
    // caller's values stay as they were.
    return feval_front(BuiltinArgs(args));
}

// The reading counterpart of feval_name_moved, with the same trimming and the same choice of
// target. The arguments are copied here only for call_callable, which needs a vector of its own. A
// change to the choice in one belongs in the other too, or feval_front and feval_front_read would
// answer differently.
BuiltinResult feval_by_name(std::string_view name, std::span<const Value> args, size_t count) {
    const std::string_view trimmed = trimmed_target(name);
    if (trimmed.empty()) return qv::fail(blank_name());
    if (builtin_target(trimmed)) return call_builtin(trimmed, args, count);
    auto [identity, form] = identity_from_name(trimmed);
    return call_callable(identity, form, std::vector<Value>(args.begin(), args.end()), count);
}

BuiltinResult call_value_with_count(std::span<const Value> args, Value f, size_t count) {
    // feval_value takes its count from the recorded state and has no parameter for it, so the
    // scope must be open before the call and last until it returns.
    OutputCountScope scope(count);
    return feval_value(std::move(f), BuiltinArgs(args));
}

BuiltinResult call_class_method(std::string class_name, std::vector<Value> args, std::string_view method,
                                size_t count) {
    CallableIdentity identity = CallableIdentity::external_name({std::move(class_name), std::string(method)});
    return call_callable(identity, NameForm::Qualified, std::move(args), count);
}

std::optional<BuiltinResult> call_class_method_if_defined(std::string class_name, std::span<const Value> args,
                                                          std::string_view method, size_t count) {
    // The qualified name class.method as call_callable derives it, without building the identity.
    if (trim_unicode_space(class_name).empty() || trim_unicode_space(method).empty()) return std::nullopt;
    // Written into a buffer on the stack where it fits: no allocation per method call.
    char buffer[128];
    std::string long_name;
    std::string_view name;
    // The length includes the dot: FvPoint and move make 7 + 1 + 4 = 12 bytes. A name of exactly
    // 128 bytes still fits, since the view carries its length and no closing zero is written.
    if (const size_t n = class_name.size() + 1 + method.size(); n <= sizeof buffer) {
        std::copy(class_name.begin(), class_name.end(), buffer);
        buffer[class_name.size()] = '.';
        std::copy(method.begin(), method.end(), buffer + class_name.size() + 1);
        name = std::string_view(buffer, n);
    } else {
        long_name = std::move(class_name);
        long_name.append(".").append(method);
        // The view is taken after both appends, because a growing string may move its bytes.
        name = long_name;
    }
    // A user function that was found but failed still counts as an answer, so the builtin is tried
    // only when no user function took the name.
    if (UserCall r = resolve_user_function(name, args, count)) return r;
    return call_builtin_if_defined(name, args, count);
}

Value value_to_callable(Value v) {
    // Binds to the id known at this moment, so later calls need no lookup. The name stays in the
    // handle, where the unavailable message of feval_value reads it.
    auto bound_if_known = [](const std::string& name) -> std::optional<Value> {
        if (auto id = lookup_user_function(name)) return Value(BoundFunctionHandle{name, id->value});
        return std::nullopt;
    };
    switch (v.kind()) {
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: {
            std::optional<std::string> text;
            if (auto* s = v.get_if<std::string>()) text = *s;
            if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) text = sa->data[0];
            if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) text = c->row_text(0);
            // Text that is not a single row raises no error while a callback is stored; the shape
            // error comes when the value is called.
            if (!text) return v;
            std::string_view name = trim_unicode_space(*text);
            // One @ is dropped and the rest trimmed again, so " @ f " and "f" both look up f.
            if (!name.empty() && name[0] == '@') name = trim_unicode_space(name.substr(1));
            if (!name.empty()) {
                if (auto bound = bound_if_known(std::string(name))) return std::move(*bound);
            }
            // A name that no user function has is parsed from the original value. A failed parse
            // is not reported: the value is returned as it came.
            auto parsed = parse_function_handle_text(v);
            if (parsed) return std::move(parsed).value();
            return v;
        }
        case Value::Kind::FunctionHandle:
            if (auto bound = bound_if_known(v.as<FunctionHandle>().name)) return std::move(*bound);
            return v;
        case Value::Kind::MethodFunctionHandle:
            if (auto bound = bound_if_known(v.as<MethodFunctionHandle>().name)) return std::move(*bound);
            return v;
        case Value::Kind::ExternalFunctionHandle: {
            const std::string& name = v.as<ExternalFunctionHandle>().name;
            // Only a dotted name is looked up. An external handle with a plain name stays external
            // even if a user function has that name.
            if (is_dotted_name(name)) {
                if (auto bound = bound_if_known(name)) return std::move(*bound);
            }
            return v;
        }
        case Value::Kind::Closure: {
            Closure& c = v.as<Closure>();
            // An id already present is kept, even if the name would now lead to another function.
            // c refers into v, so setting the id changes the value that is returned.
            if (!c.bound_function) {
                if (auto id = lookup_user_function(c.function_name)) c.bound_function = id->value;
            }
            return v;
        }
        default: return v;
    }
}

}  // namespace marvex_runtime
