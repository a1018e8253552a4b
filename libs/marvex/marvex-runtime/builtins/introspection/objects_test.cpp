// The object builtins by name: creation, indexing dispatch, handles, bound-method calls, dependent
// property accessors, listeners and the arity checks.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "marvex/marvex-runtime/builtins/introspection/arity_check.hpp"
#include "marvex/marvex-runtime/builtins/introspection/listener_registry.hpp"
#include "marvex/marvex-runtime/builtins/introspection/objects_test_support.hpp"
#include "marvex/marvex-runtime/function_values.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::objects_test {
namespace {

using namespace testing;
using namespace testing::objects;

using builtins::introspection::CallArityScope;

// ---------------------------------------------------------------------------------------------
// Builtins of this test binary

// Callback log of the listener tests: tags in call order, with the argument count.
std::mutex g_log_mutex;
std::vector<std::string> g_log;

void log_call(std::string tag) {
    std::lock_guard lock(g_log_mutex);
    g_log.push_back(std::move(tag));
}
std::vector<std::string> take_log() {
    std::lock_guard lock(g_log_mutex);
    return std::exchange(g_log, {});
}

BuiltinResult callback(std::string_view tag, std::span<const Value> args) {
    log_call(std::string(tag) + "/" + std::to_string(args.size()));
    return Value(1.0);
}

std::atomic<int> g_counted{0};

void add(std::string_view name, BuiltinImpl impl) {
    submit_builtin_function({.name = name, .summary = "Test builtin.", .category = "general", .implementation = impl});
}

const StaticRegistration kTestBuiltins([] {
    add("ObjFail.subsref", [](BuiltinArgs) -> BuiltinResult {
        return qv::fail(error_with_identifier(new_runtime_error("ObjFail: boom"), "Marvex:ot:Boom"));
    });
    add("ObjUndef.subsref", [](BuiltinArgs) -> BuiltinResult {
        return qv::fail(
            error_with_identifier(new_runtime_error("Undefined function: inner"), "Marvex:UndefinedFunction"));
    });
    add("ObjCount.subsref", [](BuiltinArgs) -> BuiltinResult {
        auto n = requested_output_count();
        return Value(n ? static_cast<double>(*n) : -1.0);
    });
    add("ot_scope", [](BuiltinArgs) -> BuiltinResult {
        return Value::from_str(current_class_context().value_or("<none>"));
    });
    add("ObjBase.greet", [](BuiltinArgs args) -> BuiltinResult {
        return Value::from_str("base greet/" + std::to_string(args.size()));
    });
    add("ObjKid.loose", [](BuiltinArgs) -> BuiltinResult { return Value::from_str("kid loose"); });
    add("ObjKid.scope", [](BuiltinArgs) -> BuiltinResult {
        return Value::from_str(current_class_context().value_or("<none>"));
    });
    add("ot_cb_a", [](BuiltinArgs args) { return callback("A", args); });
    add("ot_cb_b", [](BuiltinArgs args) { return callback("B", args); });
    add("ot_cb_c", [](BuiltinArgs args) { return callback("C", args); });
    add("ot_cb_fail", [](BuiltinArgs args) -> BuiltinResult {
        (void)callback("F", args);
        return qv::fail(error_with_identifier(new_runtime_error("ot_cb_fail: no"), "Marvex:ot:CallbackFailed"));
    });
    // Adds ot_cb_c to the event "Grow" of its source while that event is being notified.
    add("ot_cb_grow", [](BuiltinArgs args) -> BuiltinResult {
        (void)callback("G", args);
        return call("addlistener", {args[0], str("Grow"), Value(FunctionHandle{"ot_cb_c"})});
    });
    // Asks for its output count; the listener call asks for one.
    add("ot_cb_nargout", [](BuiltinArgs) -> BuiltinResult {
        log_call("nargout=" + std::to_string(requested_output_count().value_or(99)));
        return Value(1.0);
    });
    add("ot_cb_count", [](BuiltinArgs) -> BuiltinResult {
        g_counted.fetch_add(1);
        return Value(1.0);
    });
    // Registers a listener and notifies from inside a callback.
    add("ot_cb_reenter", [](BuiltinArgs args) -> BuiltinResult {
        auto added = call("addlistener", {args[0], str("Inner"), Value(FunctionHandle{"ot_cb_count"})});
        if (!added) return added;
        return call("notify", {args[0], str("Inner")});
    });
});

Value handle() {
    return call_ok("new_handle_object", {str("ObjBox")});
}
Value one_row_cell(std::initializer_list<Value> values) {
    const uint64_t n = values.size();
    return Value(*make_cell_array_handles(std::vector<Value>(values), {1, n}));
}
Value fh(std::string name) {
    return Value(FunctionHandle{std::move(name)});
}

class ObjectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(call("__register_test_classes", {}));
        ClassDef box = class_def("ObjBox", std::nullopt);
        box.properties.emplace("x", PropertyDef{.name = "x", .default_value = Value(0.0)});
        register_class(std::move(box));
        register_class(class_def("ObjBase", std::nullopt, {method("ObjBase", "greet")}));
        register_class(class_def("ObjKid", "ObjBase"));
        mark_class_abstract("ObjAbstract");
    }
    void SetUp() override { take_log(); }
};

// ---------------------------------------------------------------------------------------------
// Creation

TEST_F(ObjectsTest, NewObjectGivesDeclaredDefaultsWithoutAConstructor) {
    EXPECT_EQ(call_ok("new_object", {str("Point")}),
              object("Point", {{"x", Value(0.0)}, {"y", Value(0.0)}, {"secret", Value(99.0)}}));
    EXPECT_EQ(call_ok("new_object", {chars("Unregistered.Thing")}), object("Unregistered.Thing"));
    EXPECT_EQ(call_ok("new_object", {Value(42.0)}), object("42"));

    expect_failure("new_object", "new_object", {}, "expected 1 args, got 0", nullptr);
    expect_failure("new_handle_object", "new_handle_object", {}, "expected 1 args, got 0", nullptr);
    expect_failure("new_object", "new_object", {str("a"), str("b")}, "expected 1 args, got 2", nullptr);
    expect_failure("new_handle_object", "new_handle_object", {str("a"), str("b")}, "expected 1 args, got 2", nullptr);
    expect_failure("new_object", "new_object", {str("ObjAbstract")}, "Cannot instantiate abstract class 'ObjAbstract'.",
                   "Marvex:AbstractMethodMissing");
    expect_failure("new_handle_object", "new_handle_object", {str("ObjAbstract")},
                   "Cannot instantiate abstract class 'ObjAbstract'.", "Marvex:AbstractMethodMissing");
    expect_failure("new_object", "new_object", {one_row_cell({str("a")})},
                   failure_of(qv::fail(new_runtime_error(value_to_scalar_string(one_row_cell({str("a")})).error()))));
    expect_failure("new_handle_object", "new_handle_object", {one_row_cell({str("a")})},
                   failure_of(qv::fail(new_runtime_error(value_to_scalar_string(one_row_cell({str("a")})).error()))));
}

TEST_F(ObjectsTest, HandleObjectsShareTheirTargetThroughEveryCopy) {
    Value h = call_ok("new_handle_object", {str(" ObjBox ")});
    ASSERT_TRUE(h.is<HandleRef>());
    EXPECT_EQ(h.as<HandleRef>().class_name, " ObjBox ");  // the given text, untrimmed
    EXPECT_TRUE(h.as<HandleRef>().valid);

    Value a = handle();
    Value b = a;  // a copy of the handle: the same heap cell
    EXPECT_TRUE(a.as<HandleRef>().target.same_target(b.as<HandleRef>().target));
    EXPECT_FALSE(a.as<HandleRef>().target.same_target(handle().as<HandleRef>().target));

    ASSERT_TRUE(call("subsasgn", {a, str("."), str("x"), Value(5.0)}));
    EXPECT_EQ(call_ok("subsref", {b, str("."), chars("x")}), Value(5.0));
    EXPECT_EQ(call_ok("subsref", {handle(), str("."), str("x")}), Value(0.0));

    // A value object comes back as an updated copy; the caller's value is unchanged.
    Value p = call_ok("new_object", {str("ObjBox")});
    Value updated = call_ok("subsasgn", {p, str("."), str("x"), Value(7.0)});
    EXPECT_EQ(call_ok("subsref", {updated, str("."), str("x")}), Value(7.0));
    EXPECT_EQ(call_ok("subsref", {p, str("."), str("x")}), Value(0.0));
}

// ---------------------------------------------------------------------------------------------
// Indexing dispatch

TEST_F(ObjectsTest, IndexingGoesToTheClassOverload) {
    Value o = call_ok("new_object", {str("OverIdx")});
    EXPECT_EQ(call_ok("subsref", {o, str("."), str("x")}), Value(77.0));
    Value set = call_ok("subsasgn", {o, str("."), chars("x"), Value(5.0)});
    EXPECT_EQ(call_ok("subsref", {set, str("."), str("x")}), Value(5.0));
    EXPECT_EQ(call_ok("subsref", {o, str("."), str("x")}), Value(77.0));
    EXPECT_EQ(call_ok("subsref", {set, chars("()"), one_row_cell({Value(1.0)})}), Value(99.0));
    EXPECT_EQ(call_ok("subsref", {o, str("{}"), one_row_cell({})}), Value(0.0));
    Value braced = call_ok("subsasgn", {o, str("{}"), one_row_cell({}), str("kept")});
    EXPECT_EQ(call_ok("subsref", {braced, str("{}"), one_row_cell({})}), str("kept"));

    // A handle dispatches on the class of the object it refers to, not on its own name; the
    // OverIdx overload refuses handle receivers.
    HandleRef h{.class_name = "SomethingElse", .target = make_heap_cell(o), .valid = true};
    // feval of an object value is an indexing read "()".
    EXPECT_EQ(*feval_value(o, {Value(1.0)}), Value(99.0));

    const Failure unsupported{"OverIdx.subsref: unsupported payload", "Marvex:OverIdxSubsrefPayloadUnsupported"};
    EXPECT_EQ(failure_of(call("subsref", {o, str(".."), str("x")})), unsupported);
    EXPECT_EQ(failure_of(call("subsref", {o, str("()"), Value(1.0)})), unsupported);
    EXPECT_EQ(failure_of(call("subsref", {Value(h), str("()"), one_row_cell({})})), unsupported);
    EXPECT_EQ(failure_of(call("subsasgn", {o, str("()"), Value(1.0), Value(2.0)})),
              (Failure{"OverIdx.subsasgn: unsupported payload", "Marvex:OverIdxSubsasgnPayloadUnsupported"}));
}

TEST_F(ObjectsTest, WithoutAnOverloadOnlyTheDotFormFallsBackToFieldAccess) {
    Value p = call_ok("new_object", {str("pkg.PointNS")});
    EXPECT_EQ(call_ok("subsref", {p, str("."), str("y")}), Value(2.0));
    EXPECT_EQ(call_ok("subsref", {p, str("."), chars("x")}), Value(1.0));
    Value moved = call_ok("subsasgn", {p, str("."), str("y"), Value(9.0)});
    EXPECT_EQ(call_ok("getfield", {moved, str("y")}), Value(9.0));
    // The fallback's own errors pass through.
    EXPECT_EQ(failure_of(call("subsref", {p, str("."), str("zz")})).identifier,
              failure_of(call("getfield", {p, str("zz")})).identifier);

    const Failure missing_ref{"subsref: class does not define subsref for indexing operation", "Marvex:MissingSubsref"};
    const Failure missing_asgn{"subsasgn: class does not define subsasgn for indexed assignment",
                               "Marvex:MissingSubsasgn"};
    Value n = call_ok("new_object", {str("NoIdx")});
    auto missing = [&](const Value& kind, const Value& payload) {
        EXPECT_EQ(failure_of(call("subsref", {n, kind, payload})), missing_ref) << kind.fmt_debug();
        EXPECT_EQ(failure_of(call("subsasgn", {n, kind, payload, Value(1.0)})), missing_asgn) << kind.fmt_debug();
    };
    missing(str("."), Value(1.0));
    missing(str("()"), one_row_cell({}));
    missing(str("{}"), one_row_cell({}));
    missing(str(".."), str("x"));
    missing(str(" ."), str("x"));
    // An overload that reports an undefined function counts as missing; other errors pass through.
    EXPECT_EQ(failure_of(call("subsref", {object("ObjUndef"), str("()"), one_row_cell({})})), missing_ref);
    EXPECT_EQ(failure_of(call("subsref", {object("ObjFail"), str("."), str("x")})),
              (Failure{"ObjFail: boom", "Marvex:ot:Boom"}));
}

// A class found without an overload is remembered as such; what appears later still answers: a
// user function of the qualified name, and a class registry change (here a class named like the
// overload, whose constructor then answers).
TEST_F(ObjectsTest, AnOverloadThatAppearsAfterAMissIsCalled) {
    ClassDef late = class_def("LateIdx", std::nullopt);
    late.properties.emplace("x", PropertyDef{.name = "x", .default_value = Value(3.0)});
    register_class(std::move(late));
    const Value o = call_ok("new_object", {str("LateIdx")});
    const Value h = call_ok("new_handle_object", {str("LateIdx")});
    auto read = [](const Value& v) { return call_ok("subsref", {v, str("."), str("x")}); };
    auto write = [](const Value& v) { return call("subsasgn", {v, str("."), str("x"), Value(5.0)}); };
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read(o), Value(3.0));
        EXPECT_EQ(read(h), Value(3.0));
    }
    {
        UserFunctions fns({{"LateIdx.subsref", 42}, {"LateIdx.subsasgn", 43}});
        EXPECT_EQ(read(o), Value(42.0));
        EXPECT_EQ(read(h), Value(42.0));
        EXPECT_EQ(*write(o), Value(43.0));
        ASSERT_EQ(fns.invocations().size(), 3u);
        EXPECT_EQ(fns.invocations()[0].args, (std::vector<Value>{o, str("."), str("x")}));
    }
    EXPECT_EQ(read(h), Value(3.0));
    EXPECT_EQ(call_ok("getfield", {*write(o), str("x")}), Value(5.0));

    register_class(class_def("LateIdx.subsref", std::nullopt));
    const Value built = read(o);
    ASSERT_TRUE(built.is<ObjectInstance>()) << built.fmt_debug();
    EXPECT_EQ(built.as<ObjectInstance>().class_name, "LateIdx.subsref");
}

// Once the class is known to have no overload, a dot read still follows getfield's property rules,
// through an object and a handle alike: each read answers what getfield answers, value or error.
TEST_F(ObjectsTest, RepeatedDotReadsKeepThePropertyRules) {
    ClassDef def = class_def("RulesIdx", std::nullopt);
    def.properties.emplace("plain", PropertyDef{.name = "plain", .default_value = Value(1.0)});
    def.properties.emplace("hidden", PropertyDef{.name = "hidden", .default_value = Value(2.0),
                                                 .get_access = Access::Private});
    def.properties.emplace("shared", PropertyDef{.name = "shared", .default_value = Value(3.0), .is_static = true});
    def.properties.emplace("derived", PropertyDef{.name = "derived", .default_value = Value(4.0), .is_dependent = true});
    register_class(std::move(def));
    Value o = object("RulesIdx", {{"plain", Value(1.0)}, {"hidden", Value(2.0)}, {"shared", Value(3.0)},
                                  {"derived", Value(4.0)}, {"derived_backing", Value(5.0)}, {"extra", Value(6.0)}});
    const Value h(HandleRef{"RulesIdx", make_heap_cell(o), true});
    const Value deleted(HandleRef{"RulesIdx", make_heap_cell(o), false});
    for (const Value& receiver : {o, h, deleted}) {
        for (const char* name : {"plain", "hidden", "shared", "derived", "extra", "absent"}) {
            SCOPED_TRACE(receiver.fmt_debug() + " " + name);
            const BuiltinResult expected = call("getfield", {receiver, str(name)});
            for (int i = 0; i < 2; ++i) {
                const BuiltinResult got = call("subsref", {receiver, str("."), str(name)});
                ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(expected));
                if (got) {
                    EXPECT_EQ(*got, *expected);
                } else {
                    EXPECT_EQ(failure_of(got), failure_of(expected));
                }
            }
        }
    }
    EXPECT_EQ(call_ok("subsref", {h, str("."), str("plain")}), Value(1.0));
    EXPECT_EQ(call_ok("subsref", {h, str("."), str("derived")}), Value(5.0));
}

TEST_F(ObjectsTest, IndexingArgumentsAndReceivers) {
    expect_failure("subsref", "subsref", {object("OverIdx"), str(".")}, "expected 3 args, got 2", nullptr);
    expect_failure("subsasgn", "subsasgn", {object("OverIdx"), str("."), str("x")}, "expected 4 args, got 3", nullptr);
    expect_failure("subsref", "subsref", {Value(3.0), str("."), str("x")},
                   "subsref: requires object receiver: receiver must be object, got Num(3.0)",
                   "Marvex:InvalidObjectDispatch");
    expect_failure("subsasgn", "subsasgn", {Value(3.0), str("."), str("x"), Value(1.0)},
                   "subsasgn: requires object receiver: receiver must be object, got Num(3.0)",
                   "Marvex:InvalidObjectDispatch");
    EXPECT_FALSE(call("subsref", {object("OverIdx"), one_row_cell({str("."), str(".")}), str("x")}));
}

TEST_F(ObjectsTest, TheOverloadIsAskedForTheRequestedOutputCountOrOne) {
    const std::vector<Value> args{object("ObjCount"), str("()"), one_row_cell({})};
    EXPECT_EQ(call_ok("subsref", args), Value(1.0));
    EXPECT_EQ(call_ok("subsref", args, 0), Value(0.0));
    EXPECT_EQ(call_ok("subsref", args, 2), Value(2.0));
}

// ---------------------------------------------------------------------------------------------
// Bound-method calls

TEST_F(ObjectsTest, BoundMethodsRunUnderTheCreatorsScopeAndRestoreIt) {
    const Value kid = object("ObjKid");
    const std::string bound = "__marvex_call_bound_method__";
    {
        ClassContextScope outer(std::string("Outer"));
        EXPECT_EQ(call_ok(bound, {kid, str("scope"), str("  Creator ")}), str("Creator"));
        EXPECT_EQ(call_ok(bound, {kid, str("scope"), str("   ")}), str("Outer"));
        EXPECT_EQ(current_class_context(), "Outer");
        // Failures after the scope was set restore it as well.
        EXPECT_EQ(failure_of(call(bound, {Value(5.0), str("scope"), str("Creator")})),
                  (Failure{"call_method: requires object receiver", "Marvex:InvalidObjectDispatch"}));
        EXPECT_EQ(failure_of(call(bound, {kid, str("  "), str("Creator")})),
                  (Failure{"call_method: method name must not be empty", "Marvex:CallMethodNameInvalid"}));
        EXPECT_EQ(current_class_context(), "Outer");
    }
    EXPECT_EQ(current_class_context(), std::nullopt);

    // An inherited method runs under its defining class; one the registry lacks under the receiver's.
    EXPECT_EQ(call_ok(bound, {kid, str(" greet "), str(""), Value(1.0)}), str("base greet/2"));
    EXPECT_EQ(call_ok(bound, {kid, str("loose"), str("")}), str("kid loose"));

    EXPECT_EQ(failure_of(call(bound, {kid, str("greet")})), (Failure{"expected at least 3 args, got 2", std::nullopt}));
    EXPECT_EQ(failure_of(call(bound, {kid, str("greet"), chars("ObjKid")})),
              (Failure{"__marvex_call_bound_method__: invalid scope argument: expected scope string, got " +
                           chars("ObjKid").fmt_debug(),
                       "Marvex:CallMethodScopeInvalid"}));
}

// ---------------------------------------------------------------------------------------------
// Dependent property accessors

TEST_F(ObjectsTest, DependentPropertyAccessorsUseTheBackingProperty) {
    Value o = object("Dep", {{"other", Value(1.0)}});
    EXPECT_EQ(call_ok("get.p", {o}), Value(0.0));
    Value set = call_ok("set.p", {o, str("v")});
    EXPECT_EQ(set, object("Dep", {{"other", Value(1.0)}, {"p_backing", str("v")}}));
    EXPECT_EQ(call_ok("get.p", {set}), str("v"));
    EXPECT_EQ(call_ok("get.p", {o}), Value(0.0));

    expect_failure("get.p", "get.p", {}, "expected 1 args, got 0", nullptr);
    expect_failure("set.p", "set.p", {o}, "expected 2 args, got 1", nullptr);
    expect_failure("get.p", "get.p", {Value(5.0)}, "get.p: requires object receiver (got Num(5.0))",
                   "Marvex:GetPReceiverInvalid");
    expect_failure("set.p", "set.p", {Value(5.0), Value(1.0)}, "set.p: requires object receiver (got Num(5.0))",
                   "Marvex:SetPReceiverInvalid");
    EXPECT_EQ(failure_of(call("get.p", {handle()})).identifier, "Marvex:GetPReceiverInvalid");
    EXPECT_EQ(failure_of(call("set.p", {handle(), Value(1.0)})).identifier, "Marvex:SetPReceiverInvalid");
}

// ---------------------------------------------------------------------------------------------
// Listeners

uint64_t listener_id(const BuiltinResult& r) {
    return r->as<Listener>().id;
}

TEST_F(ObjectsTest, ListenersRunInRegistrationOrderAndAFailureStopsTheRest) {
    Value h = handle();
    const uint64_t first = listener_id(call("addlistener", {h, str("Changed"), fh("ot_cb_a")}));
    EXPECT_EQ(listener_id(call("addlistener", {h, chars("Changed"), fh("ot_cb_fail")})), first + 1);
    (void)call("addlistener", {h, str("Changed"), str("ot_cb_c")});
    (void)call("addlistener", {h, str("changed"), fh("ot_cb_b")});  // another event: case matters

    Value copy = h;  // every copy of the handle reaches the same listeners
    EXPECT_EQ(failure_of(call("notify", {copy, str("Changed"), Value(1.0), Value(2.0)})),
              (Failure{"ot_cb_fail: no", "Marvex:ot:CallbackFailed"}));
    EXPECT_EQ(take_log(), (std::vector<std::string>{"A/3", "F/3"}));

    EXPECT_EQ(call_ok("notify", {h, str("changed")}), Value(0.0));
    EXPECT_EQ(take_log(), (std::vector<std::string>{"B/1"}));
    EXPECT_EQ(call_ok("notify", {handle(), str("Changed")}), Value(0.0));
    EXPECT_TRUE(take_log().empty());
}

TEST_F(ObjectsTest, NotifyCallsWhatIsCallableAndSnapshotsTheList) {
    Value h = handle();
    const Value listener = call_ok("addlistener", {h, str("Grow"), fh("ot_cb_grow")});
    (void)call("addlistener", {h, str("Grow"), str("   ")});  // blank text: skipped
    (void)call("addlistener", {h, str("Grow"), Value(3.0)});  // not callable: skipped
    (void)call("addlistener", {h, str("Grow"), Value(*make_string_array({"ot_cb_nargout"}, {1, 1}))});
    (void)call("addlistener", {h, str("Grow"), fh("ot_cb_b")});

    // ot_cb_grow adds a listener during the notification: it runs from the next one on.
    EXPECT_EQ(call_ok("notify", {h, str("Grow")}), Value(0.0));
    EXPECT_EQ(take_log(), (std::vector<std::string>{"G/1", "nargout=1", "B/1"}));

    builtins::introspection::disable_listener(listener.as<Listener>().id);
    EXPECT_EQ(call_ok("notify", {h, str("Grow")}), Value(0.0));
    EXPECT_EQ(take_log(), (std::vector<std::string>{"nargout=1", "B/1", "C/1"}));
}

TEST_F(ObjectsTest, ValueObjectListenersHoldACopyAndAreNotReachedByNotify) {
    Value o = object("Plain", {{"x", Value(1.0)}});
    Value l = call_ok("addlistener", {o, str("Ev"), fh("ot_cb_a")});
    EXPECT_EQ(*l.as<Listener>().target, o);
    EXPECT_EQ(l.as<Listener>().event_name, "Ev");
    EXPECT_EQ(*l.as<Listener>().callback, fh("ot_cb_a"));
    o.as<ObjectInstance>().properties.insert("x", Value(2.0));
    EXPECT_EQ(*l.as<Listener>().target, object("Plain", {{"x", Value(1.0)}}));
    EXPECT_EQ(call_ok("notify", {o, str("Ev")}), Value(0.0));
    EXPECT_TRUE(take_log().empty());
}

TEST_F(ObjectsTest, BadListenerArgumentsChangeNoRegistry) {
    Value h = handle();
    const uint64_t before = listener_id(call("addlistener", {h, str("Probe"), fh("ot_cb_a")}));
    const Value cell = one_row_cell({str("a"), str("b")});
    const std::string conversion = value_to_scalar_string(cell).error();
    expect_failure("addlistener", "addlistener", {h, str("Probe")}, "expected 3 args, got 2", nullptr);
    expect_failure("addlistener", "addlistener", {h, cell, fh("ot_cb_b")}, conversion, nullptr);
    expect_failure("addlistener", "addlistener", {Value(1.0), str("Probe"), fh("ot_cb_b")},
                   "addlistener: target must be handle or object", "Marvex:AddListenerTargetInvalid");
    expect_failure("notify", "notify", {h}, "expected at least 2 args, got 1", nullptr);
    expect_failure("notify", "notify", {h, cell}, conversion, nullptr);
    expect_failure("notify", "notify", {Value(1.0), str("Probe")}, "notify: target must be handle or object",
                   "Marvex:NotifyTargetInvalid");
    EXPECT_TRUE(take_log().empty());
    // No id was consumed and no listener added.
    EXPECT_EQ(listener_id(call("addlistener", {handle(), str("Other"), fh("ot_cb_a")})), before + 1);
    (void)call("notify", {h, str("Probe")});
    EXPECT_EQ(take_log(), (std::vector<std::string>{"A/1"}));
}

TEST_F(ObjectsTest, CallbacksMayAddListenersAndNotifyWhileOtherThreadsDoTheSame) {
    Value h = handle();
    ASSERT_TRUE(call("addlistener", {h, str("Tick"), fh("ot_cb_reenter")}));
    g_counted = 0;
    constexpr int kRounds = 200;
    auto notifier = [&] {
        for (int k = 0; k < kRounds; ++k) ASSERT_TRUE(call("notify", {h, str("Tick")}));
    };
    std::thread a(notifier), b(notifier);
    std::thread adder([&] {
        for (int k = 0; k < kRounds; ++k) ASSERT_TRUE(call("addlistener", {h, str("Tick"), fh("ot_cb_count")}));
    });
    a.join();
    b.join();
    adder.join();
    // Each notification added one "Inner" listener and then ran all of them, plus the "Tick"
    // counters registered so far: at least one count per notification.
    EXPECT_GE(g_counted.load(), 2 * kRounds);
    g_counted = 0;
    ASSERT_TRUE(call("notify", {h, str("Tick")}));
    EXPECT_EQ(g_counted.load(), kRounds + 2 * kRounds + 1);  // the Tick counters, then every Inner listener
}

// ---------------------------------------------------------------------------------------------
// Arity checks

TEST_F(ObjectsTest, ArityChecksWithoutACallContext) {
    expect_failure("narginchk", "narginchk", {Value(1.0)}, "narginchk: not enough input arguments",
                   "Marvex:NotEnoughInputs");
    expect_failure("narginchk", "narginchk", {Value(1.0), Value(2.0), Value(3.0)},
                   "narginchk: too many input arguments", "Marvex:TooManyInputs");
    expect_failure("nargoutchk", "nargoutchk", {Value(1.0)}, "nargoutchk: not enough output arguments",
                   "Marvex:NotEnoughOutputs");
    expect_failure("narginchk", "narginchk", {Value(0.0), Value(kInf)},
                   "narginchk: function call context is unavailable", "Marvex:NarginchkContextUnavailable");
    expect_failure("nargoutchk", "nargoutchk", {Value(-1.0), Value(0.0)},
                   "nargoutchk: function call context is unavailable", "Marvex:NargoutchkContextUnavailable");
}

TEST_F(ObjectsTest, ArityChecksAgainstTheCurrentFrame) {
    CallArityScope frame({.nargin = 2, .nargout = 1});
    const Value inf(kInf);
    const Value ok(0.0);
    const Failure not_enough{"narginchk: not enough input arguments", "Marvex:NotEnoughInputs"};
    const Failure too_many{"narginchk: too many input arguments", "Marvex:TooManyInputs"};
    const Failure invalid{"narginchk: bounds must be nonnegative integer scalars", "Marvex:NarginchkArgumentInvalid"};
    const Failure bounds{"narginchk: minArgs must be less than or equal to maxArgs", "Marvex:NarginchkBoundsInvalid"};
    const Value two_elements = Value(*make_tensor({1, 2}, {1, 2}));
    auto check = [](const Value& lo, const Value& hi, const std::optional<Failure>& expected) {
        BuiltinResult r = call("narginchk", {lo, hi});
        if (expected) {
            EXPECT_EQ(failure_of(r), *expected) << lo.fmt_debug() << ", " << hi.fmt_debug();
        } else {
            EXPECT_EQ(r ? *r : Value(-1.0), Value(0.0)) << lo.fmt_debug() << ", " << hi.fmt_debug();
        }
    };
    check(Value(1.0), Value(3.0), std::nullopt);
    check(Value(2.0), Value(2.0), std::nullopt);
    check(Value(-0.0), inf, std::nullopt);
    check(Value(IntValue::i32(1)), Value(*make_tensor({kInf}, {1, 1})), std::nullopt);
    check(Value(*make_tensor({2}, {1, 1})), Value(18446744073709551616.0), std::nullopt);
    check(Value(3.0), inf, not_enough);
    check(Value(0.0), Value(1.0), too_many);
    check(Value(-1.0), Value(2.0), invalid);
    check(Value(1.5), Value(2.0), invalid);
    check(Value(kNaN), Value(2.0), invalid);
    check(Value(true), Value(2.0), invalid);
    check(Value(1.0), Value(-kInf), invalid);
    check(inf, inf, invalid);
    check(Value(1.0), Value(1.9e19), invalid);
    check(two_elements, Value(2.0), invalid);
    check(Value(3.0), Value(2.0), bounds);
    // nargoutchk reads the requested output count.
    EXPECT_TRUE(call("nargoutchk", {Value(1.0), Value(1.0)}));
    EXPECT_EQ(failure_of(call("nargoutchk", {Value(2.0), inf})),
              (Failure{"nargoutchk: not enough output arguments", "Marvex:NotEnoughOutputs"}));
    {
        CallArityScope inner({.nargin = 0, .nargout = 0});
        EXPECT_EQ(failure_of(call("narginchk", {Value(1.0), inf})), not_enough);
    }
    EXPECT_TRUE(call("narginchk", {Value(2.0), Value(2.0)}));
}

}  // namespace
}  // namespace marvex_runtime::objects_test
