#include "marvex/marvex-runtime/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtin_call_site.hpp"
#include "marvex/marvex-runtime/call_by_move.hpp"
#include "marvex/marvex-runtime/class_instantiation.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"
#include "marvex/marvex-runtime/recent_misses.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime {

using namespace marvex_builtins;

namespace {

constexpr std::string_view kUndefinedFunction = "Marvex:UndefinedFunction";
constexpr std::string_view kMethodPrivate = "Marvex:MethodPrivate";

std::optional<std::string>& class_context() {
    thread_local std::optional<std::string> context;
    return context;
}

RuntimeError undefined_function(std::string message) {
    return error_with_identifier(new_runtime_error(message), kUndefinedFunction);
}

bool is_comparison(std::string_view name) {
    return name.size() == 2 &&
           (name == "eq" || name == "ne" || name == "gt" || name == "ge" || name == "lt" || name == "le");
}

// Runs one builtin; a request for more memory than there is (or than a container can hold), and
// any other exception escaping the builtin or a console forwarder it wrote to, becomes the
// builtin's runtime error instead of ending the process.
template <class Call>
BuiltinResult guarded(const BuiltinFunction& f, Call&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return qv::fail(build_runtime_error(std::string(f.name) + ": out of memory", f.name));
    } catch (const std::length_error&) {
        return qv::fail(build_runtime_error(std::string(f.name) + ": requested size is too large", f.name));
    } catch (const std::exception& e) {
        return qv::fail(build_runtime_error(std::string(f.name) + ": internal error: " + e.what(), f.name));
    } catch (...) {
        return qv::fail(build_runtime_error(std::string(f.name) + ": internal error", f.name));
    }
}

// The implementations paired with reading entries: written before main, read by every call.
struct ReadingEntries {
    std::array<std::pair<BuiltinImpl, ReadingEntry>, 16> pairs{};
    std::atomic<size_t> size{0};
    std::mutex writer;
};
constinit ReadingEntries g_reading{};

BuiltinResult invoke_guarded(const BuiltinFunction& f, std::span<const Value> args) {
    if (const ReadingEntry read = reading_entry_of(f.implementation)) return guarded(f, [&] { return read(args); });
    return guarded(f, [&] { return f.invoke(args); });
}

// A comparison answering a logical scalar answers the number 0 or 1.
void comparison_as_number(std::string_view name, BuiltinResult& r) {
    if (r && is_comparison(name) && r->is<bool>()) r = Value(r->as<bool>() ? 1.0 : 0.0);
}

// The device retry: every argument holding a device array replaced by its host copy.
BuiltinResult retry_on_host(const BuiltinFunction& f, std::span<const Value> args) {
    std::vector<Value> host;
    host.reserve(args.size());
    for (const Value& a : args) {
        if (value_contains_gpu(a)) {
            host.push_back(QV_TRY(gather_value(a)));
        } else {
            host.push_back(a.clone());
        }
    }
    return invoke_guarded(f, host);
}

bool mentions_gpu(const RuntimeError& e) { return ascii_lower(e.message).find("gpu") != std::string::npos; }

// One candidate run: its value, else the device retry's value, else the error that stands for it.
BuiltinResult run_candidate(std::string_view name, const BuiltinFunction& f, std::span<const Value> args) {
    BuiltinResult r = invoke_guarded(f, args);
    if (r) {
        comparison_as_number(name, r);
        return r;
    }
    if (!mentions_gpu(r.error()) || !std::any_of(args.begin(), args.end(), value_contains_gpu)) return r;
    BuiltinResult retried = retry_on_host(f, args);
    // With no provider to download from, the retry cannot help: the builtin's own error stands.
    if (!retried && retried.error().identifier == "Marvex:gather:ProviderUnavailable") return r;
    r = std::move(retried);
    return r;  // every way out returns r, which is then built in the caller's place
}

BuiltinResult call_candidates(std::string_view name, std::span<const Value> args,
                              std::span<const BuiltinFunction* const> newest_first) {
    const size_t total = newest_first.size();
    if (total == 1) return run_candidate(name, *newest_first[0], args);
    // Records with an empty category first, then the others; each group in registration order.
    std::optional<RuntimeError> last_error;
    for (bool empty_category : {true, false}) {
        for (size_t k = total; k-- > 0;) {
            const BuiltinFunction& f = *newest_first[k];
            if (f.category.empty() != empty_category) continue;
            BuiltinResult r = run_candidate(name, f, args);
            if (r) return r;
            last_error = std::move(r).error();
        }
    }
    if (last_error->identifier) return qv::fail(std::move(*last_error));
    std::string message = "No matching overload for `" + std::string(name) + "` with " + std::to_string(args.size()) +
                          " args: " + last_error->message;
    RuntimeError overload = error_with_identifier(new_runtime_error(message), "Marvex:NoMatchingOverload");
    return qv::fail(error_with_source(std::move(overload), std::move(*last_error)));
}

bool access_allowed(Access access, const std::string& defining_class) {
    if (access == Access::Public) return true;
    const std::optional<std::string>& context = class_context();
    if (!context) return false;
    if (access == Access::Private) return *context == defining_class;
    return class_is_a(*context, defining_class);
}

// Offers the call to the user functions under the implementing function's name, then under the
// alternative name unless it is the same.
UserCall offer_to_user_functions(const std::string& function_name, const std::string& alternative,
                                 std::span<const Value> args, size_t count) {
    if (UserCall r = resolve_user_function(function_name, args, count)) return r;
    if (alternative == function_name) return std::nullopt;
    return resolve_user_function(alternative, args, count);
}

const std::string* object_class_name(const Value& v) {
    if (auto* o = v.get_if<ObjectInstance>()) return &o->class_name;
    if (auto* h = v.get_if<HandleRef>()) return &h->class_name;
    return nullptr;
}

// A non-static method of the first argument's class. Nothing when there is none or no user
// function implements it.
UserCall call_instance_method(std::string_view name, std::span<const Value> args, OutputCount count) {
    if (args.empty()) return std::nullopt;
    const std::string* class_name = object_class_name(args[0]);
    if (!class_name) return std::nullopt;
    auto method = lookup_method(*class_name, name);
    if (!method || method->def.is_static) return std::nullopt;
    if (!access_allowed(method->def.access, method->owner)) {
        return qv::fail(error_with_identifier(
            new_runtime_error("Method '" + std::string(name) + "' is not accessible from current context."), kMethodPrivate));
    }
    return offer_to_user_functions(method->def.function_name, method->owner + "." + std::string(name), args,
                                   count.value_or(1));
}

// A public static method written class.method.
UserCall call_static_method(std::string_view name, std::span<const Value> args, OutputCount count) {
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view class_part = name.substr(0, dot);
    const std::string_view method_part = name.substr(dot + 1);
    if (trim_unicode_space(class_part).empty() || trim_unicode_space(method_part).empty()) return std::nullopt;
    if (!get_class(class_part)) return std::nullopt;
    auto method = lookup_method(class_part, method_part);
    if (!method || !method->def.is_static || method->def.access != Access::Public) return std::nullopt;
    return offer_to_user_functions(method->def.function_name, method->owner + "." + std::string(method_part), args,
                                   count.value_or(1));
}

// Writes the fields of a constructor's struct result into the default instance.
Value merge_struct_into_instance(Value instance, const StructValue& fields, Value returned) {
    if (auto* object = instance.get_if<ObjectInstance>()) {
        for (const auto& [field, value] : fields.fields) object->properties.insert(field, value);
        return instance;
    }
    if (auto* handle = instance.get_if<HandleRef>()) {
        ObjectInstance* target = handle->target ? handle->target->get_if<ObjectInstance>() : nullptr;
        if (target) {
            for (const auto& [field, value] : fields.fields) target->properties.insert(field, value);
        }
        return instance;
    }
    return returned;
}

BuiltinResult construct(std::string_view name, std::span<const Value> args, OutputCount count) {
    const size_t n = count.value_or(1);
    Value instance = QV_TRY(instantiate_class(std::string(name)));
    const size_t dot = name.rfind('.');
    const std::string segment(dot == std::string_view::npos ? name : name.substr(dot + 1));
    auto find_ctor = [&] {
        auto c = lookup_method(name, segment);
        return c ? c : lookup_method(name, name);
    };
    const auto ctor = find_ctor();
    if (!ctor) return instance;
    if (!access_allowed(ctor->def.access, ctor->owner)) {
        return qv::fail(error_with_identifier(
            new_runtime_error("Constructor '" + std::string(name) + "' is not accessible from current context."),
            kMethodPrivate));
    }
    UserCall answer = offer_to_user_functions(ctor->def.function_name, ctor->owner + "." + segment, args, n);
    if (!answer) return instance;
    if (!*answer) return std::move(*answer);
    Value returned = std::move(**answer);
    if (n != 1) return returned;
    if (returned.is<ObjectInstance>() || returned.is<HandleRef>()) return returned;
    if (auto* s = returned.get_if<StructValue>()) {
        const StructValue fields = *s;
        return merge_struct_into_instance(std::move(instance), fields, std::move(returned));
    }
    return instance;
}

// Kinds that can hold other values, and so a device array below them.
bool may_hold_values(Value::Kind k) {
    return k == Value::Kind::Cell || k == Value::Kind::Struct || k == Value::Kind::Object ||
           k == Value::Kind::OutputList || k == Value::Kind::Closure;
}

// Looks for a device array anywhere in a value, with a stack of containers still to look into
// (on the stack frame while it is short); a cell reachable from itself is looked into once.
bool holds_device_array(const Value& root) {
    if (!may_hold_values(root.kind())) return root.kind() == Value::Kind::GpuTensor;
    std::array<const Value*, 16> near;
    size_t near_size = 0;
    std::vector<const Value*> far;
    std::unordered_set<const GcBox*> seen;
    bool found = false;
    auto visit = [&](const Value& v) {
        const Value::Kind k = v.kind();
        if (k == Value::Kind::GpuTensor) found = true;
        if (!may_hold_values(k)) return;
        if (near_size < near.size()) {
            near[near_size++] = &v;
        } else {
            far.push_back(&v);
        }
    };
    auto visit_fields = [&](const FieldMap& m) {
        if (!m.may_hold_device_arrays()) return;
        for (const auto& entry : m) visit(entry.second);
    };
    auto visit_all = [&](const std::vector<Value>& values) {
        for (const Value& x : values) visit(x);
    };
    visit(root);
    while (!found && (near_size > 0 || !far.empty())) {
        const Value* next = nullptr;
        if (!far.empty()) {
            next = far.back();
            far.pop_back();
        } else {
            next = near[--near_size];
        }
        const Value& v = *next;
        switch (v.kind()) {
            case Value::Kind::Cell:
                // Elements that hold no values are looked at where they stand; only containers,
                // which a cell can reach again, are remembered.
                for (const GcPtr& p : v.as<CellArray>().data) {
                    if (!p) continue;
                    const Value::Kind k = p->kind();
                    if (k == Value::Kind::GpuTensor) return true;
                    if (may_hold_values(k) && seen.insert(p.box()).second) visit(*p);
                }
                break;
            case Value::Kind::Struct: visit_fields(v.as<StructValue>().fields); break;
            case Value::Kind::Object: visit_fields(v.as<ObjectInstance>().properties); break;
            case Value::Kind::OutputList: visit_all(v.as<OutputList>().values); break;
            case Value::Kind::Closure: visit_all(v.as<Closure>().captures); break;
            default: break;
        }
    }
    return found;
}

// Names that no method, static method or class answers to for a first argument of a class, while
// the class registry is unchanged: a missing overload (a class without an indexing method of its
// own, say) is answered without walking the registry.
RecentMisses<std::string>& unanswered() {
    thread_local RecentMisses<std::string> names;
    return names;
}

std::string_view receiver_class_of(std::span<const Value> args) {
    const std::string* c = args.empty() ? nullptr : object_class_name(args[0]);
    return c ? std::string_view(*c) : std::string_view();
}

// The class registry has nothing that call_instance_method, call_static_method or construct
// would take up for the name.
bool registry_has_no_answer(std::string_view name, std::span<const Value> args) {
    if (!args.empty()) {
        if (const std::string* class_name = object_class_name(args[0])) {
            auto method = lookup_method(*class_name, name);
            if (method && !method->def.is_static) return false;
        }
    }
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos && get_class(name.substr(0, dot))) {
        auto method = lookup_method(name.substr(0, dot), name.substr(dot + 1));
        if (method && method->def.is_static && method->def.access == Access::Public) return false;
    }
    return !get_class(name);
}

// The builtin name a callable identity is called under when no user function takes it.
std::optional<std::string> callable_builtin_name(const CallableIdentity& identity, NameForm form) {
    const bool taken = name_node_has_form(identity, form) &&
                       ((form == NameForm::Qualified && identity.get_if<CallableIdentity::ExternalName>()) ||
                        (form == NameForm::Plain && (identity.get_if<CallableIdentity::DynamicName>() ||
                                                     identity.get_if<CallableIdentity::Imported>())));
    std::optional<std::string> name = taken ? derived_name(identity) : std::nullopt;
    if (!name || name->empty()) return std::nullopt;
    return name;
}

}  // namespace

std::optional<BuiltinResult> call_builtin_if_defined(std::string_view name, std::span<const Value> args,
                                                     OutputCount count) {
    OutputCountScope scope(count);
    std::span<const BuiltinFunction* const> candidates = find_builtins(name);
    if (!candidates.empty()) return call_candidates(name, args, candidates);
    const uint64_t version = class_registry_version();
    const std::string_view receiver_class = receiver_class_of(args);
    if (unanswered().find(name, receiver_class, version)) return std::nullopt;
    if (UserCall r = call_instance_method(name, args, count)) return r;
    if (UserCall r = call_static_method(name, args, count)) return r;
    if (get_class(name)) return construct(name, args, count);
    if (registry_has_no_answer(name, args)) unanswered().add(name, receiver_class, version);
    return std::nullopt;
}

namespace {

// The call once the name's builtins are known: they answer when there are any, else a method, a
// static method or a constructor does, else the undefined-function error.
BuiltinResult call_found(std::string_view name, std::span<const BuiltinFunction* const> candidates,
                         std::span<const Value> args, OutputCount count) {
    if (candidates.size() == 1) {
        OutputCountScope scope(count);
        return run_candidate(name, *candidates[0], args);
    }
    if (!candidates.empty()) {
        OutputCountScope scope(count);
        return call_candidates(name, args, candidates);
    }
    if (std::optional<BuiltinResult> r = call_builtin_if_defined(name, args, count)) return std::move(*r);
    return qv::fail(undefined_function("Undefined function: " + std::string(name)));
}

// call_found with args[first..] handed over. One builtin answering and no device array to retry
// on the host: the builtin takes them. Otherwise every candidate (and a retry) needs them, and
// they are lent.
BuiltinResult call_found_moved(std::string_view name, std::span<const BuiltinFunction* const> candidates,
                               BuiltinArgs& args, size_t first, OutputCount count) {
    const std::span<Value> given(args.data() + first, args.size() - first);
    // Only a device array or a container is looked into.
    auto may_hold_device_array = [](const Value& v) {
        return (v.kind() == Value::Kind::GpuTensor || may_hold_values(v.kind())) && value_contains_gpu(v);
    };
    if (candidates.size() != 1 || std::any_of(given.begin(), given.end(), may_hold_device_array))
        return call_found(name, candidates, given, count);
    const BuiltinFunction& f = *candidates[0];
    OutputCountScope scope(count);
    BuiltinResult r = guarded(f, [&] {
        // Built in the parameter's place: the values move once.
        if (first == 0) return f.implementation(std::move(args));
        return f.implementation(BuiltinArgs(std::make_move_iterator(given.begin()), std::make_move_iterator(given.end())));
    });
    comparison_as_number(name, r);
    return r;
}

}  // namespace

BuiltinResult call_builtin(std::string_view name, std::span<const Value> args, OutputCount count) {
    return call_found(name, find_builtins(name), args, count);
}

BuiltinResult call_builtin_moved(std::string_view name, BuiltinArgs&& args, OutputCount count) {
    return call_found_moved(name, find_builtins(name), args, 0, count);
}

BuiltinResult call_builtin_moved_from(std::string_view name, BuiltinArgs& args, size_t first, OutputCount count) {
    return call_found_moved(name, find_builtins(name), args, first, count);
}

BuiltinResult BuiltinCallSite::call(std::span<const Value> args, OutputCount count) {
    return call_found(lookup_.name(), lookup_.find(), args, count);
}

BuiltinResult BuiltinCallSite::call_moved(BuiltinArgs&& args, OutputCount count) {
    return call_found_moved(lookup_.name(), lookup_.find(), args, 0, count);
}

BuiltinResult call_callable(const CallableIdentity& identity, NameForm form, std::vector<Value> args, size_t count) {
    if (UserCall r = call_user_function(identity, form, args, count)) return std::move(*r);
    std::optional<std::string> name = callable_builtin_name(identity, form);
    if (!name) return qv::fail(undefined_function("Undefined function for callable identity " + identity.fmt_debug()));
    return call_builtin_boxed(*name, args, count);
}

std::optional<BuiltinResult> call_callable_if_defined(const CallableIdentity& identity, NameForm form,
                                                      std::span<const Value> args, size_t count) {
    if (UserCall r = call_user_function(identity, form, args, count)) return r;
    std::optional<std::string> name = callable_builtin_name(identity, form);
    if (!name) return std::nullopt;
    return call_builtin_if_defined(*name, args, count);
}

void register_reading_entry(BuiltinImpl implementation, ReadingEntry entry) {
    std::lock_guard lock(g_reading.writer);
    const size_t k = g_reading.size.load(std::memory_order_relaxed);
    if (k == g_reading.pairs.size() || !implementation || !entry) return;
    g_reading.pairs[k] = {implementation, entry};
    g_reading.size.store(k + 1, std::memory_order_release);
}

ReadingEntry reading_entry_of(BuiltinImpl implementation) {
    const size_t n = g_reading.size.load(std::memory_order_acquire);
    for (size_t k = 0; k < n; ++k) {
        if (g_reading.pairs[k].first == implementation) return g_reading.pairs[k].second;
    }
    return nullptr;
}

bool error_is_undefined_function(const RuntimeError& error) { return error.identifier == kUndefinedFunction; }

bool value_contains_gpu(const Value& v) { return holds_device_array(v); }

std::optional<std::string> current_class_context() { return class_context(); }

ClassContextScope::ClassContextScope(std::optional<std::string> class_name)
    : previous_(std::exchange(class_context(), std::move(class_name))) {}

ClassContextScope::~ClassContextScope() { class_context() = std::move(previous_); }

}  // namespace marvex_runtime
