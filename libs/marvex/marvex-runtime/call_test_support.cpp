// The call-path test helpers, compiled once for every test binary that uses them.
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

BuiltinResult call(std::string_view name, std::vector<Value> args, OutputCount count) {
    return call_builtin(name, args, count);
}

// The span views the array behind the braced list, which lives until the end of the caller's full
// expression and so outlasts the call.
BuiltinResult call(std::string_view name, std::initializer_list<Value> args, OutputCount count) {
    return call_builtin(name, std::span<const Value>(args.begin(), args.size()), count);
}

Value str(std::string_view s) { return Value::from_str(s); }
Value chars(std::string_view s) { return Value(make_char_row(s)); }

std::ostream& operator<<(std::ostream& os, const Failure& f) {
    return os << '"' << f.message << "\" [" << f.identifier.value_or("<none>") << ']';
}

// A success becomes a Failure with the value's debug text in its message and no identifier.
// Comparing it with an expected failure then mismatches and the report shows what the call
// returned.
Failure failure_of(const BuiltinResult& r) {
    if (r) return {"<success: " + r->fmt_debug() + ">", std::nullopt};
    return {r.error().message, r.error().identifier};
}

void expect_failure(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                    std::string_view message, const char* identifier) {
    // A null identifier has to become nullopt here, since building a std::string from a null
    // pointer is undefined.
    Failure expected{std::string(message), identifier ? std::optional<std::string>(identifier) : std::nullopt};
    expect_failure(label, name, args, expected);
}

void expect_failure(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                    std::string_view message, const std::string& identifier) {
    expect_failure(label, name, args, Failure{std::string(message), identifier});
}

// The other expect_failure overloads and the Failure form of expect_call end up here. EXPECT_EQ
// does not stop the test, so the remaining rows of a table still run.
void expect_failure(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                    const Failure& expected) {
    EXPECT_EQ(failure_of(call(name, args)), expected) << label;
}

void expect_call(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                 const Value& expected) {
    BuiltinResult r = call(name, args);
    // The value may be read only from a successful result, so a failure is reported and the
    // comparison skipped.
    if (!r) {
        ADD_FAILURE() << label << " failed: " << r.error().message;
        return;
    }
    EXPECT_EQ(*r, expected) << label << " gave " << r->fmt_debug();
}

void expect_call(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                 const Failure& expected) {
    expect_failure(label, name, args, expected);
}

// Held by shared_ptr from the fixture and from both hooks, so a hook that is still referenced
// elsewhere keeps valid state after the fixture is gone.
struct UserFunctions::State {
    std::map<std::string, uint64_t> ids;
    Body body;
    std::vector<Invocation> invocations;
};

UserFunctions::UserFunctions(std::map<std::string, uint64_t> ids, Body body)
    : state_(std::make_shared<State>(State{std::move(ids), std::move(body), {}})) {
    // A local copy, because the lambdas must capture the shared_ptr itself; capturing this would
    // tie them to the fixture's lifetime.
    auto state = state_;
    set_user_function_resolver(std::make_shared<const UserFunctionResolver>(
        [state](std::string_view name) -> std::optional<FunctionId> {
            // Names match exactly, without trimming.
            auto it = state->ids.find(std::string(name));
            if (it == state->ids.end()) return std::nullopt;
            return FunctionId{it->second};
        }));
    set_user_function_invoker(std::make_shared<const UserFunctionInvoker>(
        [state](FunctionId id, std::span<const Value> args, size_t count) -> BuiltinResult {
            // Recorded before the body runs, so calls that the body fails are listed too. The
            // arguments are copied because the span only views the caller's values.
            state->invocations.push_back({id.value, {args.begin(), args.end()}, count});
            if (state->body) return state->body(id.value, args, count);
            // With no body the id itself is the answer: a function mapped to 51 returns 51.0,
            // which tells a test which function ran.
            return Value(static_cast<double>(id.value));
        }));
}

// Both hooks are cleared, and hooks set earlier are not put back, so fixtures on one thread should
// not overlap.
UserFunctions::~UserFunctions() {
    set_user_function_resolver(nullptr);
    set_user_function_invoker(nullptr);
}

const std::vector<UserFunctions::Invocation>& UserFunctions::invocations() const { return state_->invocations; }

MethodDef method(std::string class_name, std::string name, Access access, bool is_static) {
    MethodDef m;
    // Built before the two strings are moved from below; class Pt and method area give "Pt.area".
    m.function_name = class_name + "." + name;
    m.name = std::move(name);
    m.owner_class = std::move(class_name);
    m.access = access;
    m.is_static = is_static;
    return m;
}

ClassDef class_def(std::string name, std::optional<std::string> parent, std::vector<MethodDef> methods) {
    ClassDef d;
    d.name = std::move(name);
    d.parent = std::move(parent);
    // Keyed by the short method name, not by the class-qualified function_name.
    for (MethodDef& m : methods) d.methods.emplace(m.name, std::move(m));
    return d;
}

}  // namespace marvex_runtime::testing
