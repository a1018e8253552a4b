#include "marvex/marvex-runtime/dispatcher.hpp"

#include <gtest/gtest.h>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/nested_test_support.hpp"
#include "marvex/marvex-gc/gc.hpp"
#include "marvex/marvex-runtime/builtin_call_site.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/call_by_move.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"
#include "marvex/marvex-runtime/console.hpp"
#include "marvex/marvex-runtime/output_count.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;

// ---------------------------------------------------------------------------------------------
// Builtins of this test binary

BuiltinResult text_result(const char* text) { return Value::from_str(text); }

bool first_is(const std::vector<Value>& args, double x) { return !args.empty() && args[0] == Value(x); }

// Two records of one name: the first answers 1, the second 2; both fail otherwise, without identifier.
BuiltinResult pick_a(BuiltinArgs args) {
    if (first_is(args, 1)) return text_result("A");
    return qv::fail(new_runtime_error("tst_pick A: no"));
}
BuiltinResult pick_b(BuiltinArgs args) {
    if (first_is(args, 2)) return text_result("B");
    return qv::fail(new_runtime_error("tst_pick B: no"));
}
BuiltinResult fail_plain(BuiltinArgs) { return qv::fail(build_runtime_error("tst: plain failure", "tst")); }
BuiltinResult fail_with_id(BuiltinArgs) {
    return qv::fail(error_with_identifier(new_runtime_error("tst: identified failure"), "Marvex:tst:Identified"));
}
BuiltinResult category_general(BuiltinArgs) { return text_result("general"); }
BuiltinResult category_empty(BuiltinArgs) { return text_result("empty"); }

// The requested output count as a number (-1 when absent), or that count as an error.
BuiltinResult nargout(BuiltinArgs) {
    return Value(static_cast<double>(requested_output_count() ? static_cast<double>(*requested_output_count()) : -1.0));
}
BuiltinResult nargout_fails(BuiltinArgs) { return qv::fail(new_runtime_error("tst_nargout_fails: no")); }
// Calls tst_nargout with 3 requested outputs, then reports its own count.
BuiltinResult nested(BuiltinArgs) {
    auto inner = call_builtin("tst_nargout", {}, 3);
    if (!inner || *inner != Value(3.0)) return qv::fail(new_runtime_error("tst_nested: inner count wrong"));
    return nargout({});
}

// Refuses device arrays with a message that names the GPU; echoes its first argument otherwise.
BuiltinResult host_only(BuiltinArgs args) {
    for (const Value& a : args) {
        if (value_contains_gpu(a)) return qv::fail(new_runtime_error("tst_host_only: GPU input not supported"));
    }
    return args.empty() ? Value(0.0) : args[0];
}
BuiltinResult refuses_device(BuiltinArgs args) {
    for (const Value& a : args) {
        if (value_contains_gpu(a)) return qv::fail(new_runtime_error("tst_refuses_device: device input not supported"));
    }
    return Value(1.0);
}

// What a request for more memory than there is, or than a container can hold, throws; thrown
// directly so that the outcome does not depend on the allocator (a sanitizer's allocator stops
// the process on huge requests instead of failing them).
BuiltinResult huge_allocation(BuiltinArgs) { throw std::bad_alloc(); }
BuiltinResult huge_length(BuiltinArgs) { throw std::length_error("vector::_M_default_append"); }
BuiltinResult throws_logic(BuiltinArgs) { throw std::logic_error("broken invariant"); }
BuiltinResult throws_other(BuiltinArgs) { throw 42; }
// Its first argument, a struct, with the field y set to 1.
BuiltinResult sets_y(BuiltinArgs args) {
    if (args.empty() || !args[0].is<StructValue>()) return qv::fail(new_runtime_error("tst_sets_y: struct expected"));
    args[0].as<StructValue>().insert("y", Value(1.0));
    return std::move(args[0]);
}
// How many values hold the record of the first argument while the builtin runs.
BuiltinResult holders_read(std::span<const Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("tst_holders: an argument expected"));
    return Value(static_cast<double>(args[0].sharing().holders));
}
BuiltinResult holders(BuiltinArgs args) { return holders_read(args); }
BuiltinResult holders_copied(BuiltinArgs args) { return holders_read(args); }
BuiltinResult prints(BuiltinArgs) {
    console_write(ConsoleStream::Stdout, "hello");
    return Value(1.0);
}

void add(std::string_view name, BuiltinImpl impl, std::string_view category = "general") {
    submit_builtin_function({.name = name, .summary = "Test builtin.", .category = category, .implementation = impl});
}

const StaticRegistration kTestBuiltins([] {
    add("tst_pick", pick_a);
    add("tst_pick", pick_b);
    add("tst_pick_id", fail_plain);
    add("tst_pick_id", fail_with_id);
    add("tst_single", fail_plain);
    add("tst_category", category_general);
    add("tst_category", category_empty, "");
    add("tst_nargout", nargout);
    add("tst_nargout_fails", nargout_fails);
    add("tst_nested", nested);
    add("tst_host_only", host_only);
    add("tst_refuses_device", refuses_device);
    add("tst_huge_allocation", huge_allocation);
    add("tst_huge_length", huge_length);
    add("tst_throws_logic", throws_logic);
    add("tst_throws_other", throws_other);
    add("tst_prints", prints);
    add("tst_sets_y", sets_y);
    add("tst_holders", holders);
    add("tst_holders_copied", holders_copied);
});
const ReadingEntryRegistration kHoldersRead(holders, holders_read);

// ---------------------------------------------------------------------------------------------
// A device provider whose buffers are host vectors.

class FakeProvider final : public AccelProvider {
public:
    std::map<uint64_t, HostTensor> buffers;
    qv::Result<HostTensor, AccelError> download(const GpuTensorHandle& h) override {
        auto it = buffers.find(h.buffer_id);
        if (it == buffers.end()) return qv::fail(AccelError{"unknown buffer " + std::to_string(h.buffer_id)});
        return it->second;
    }
    qv::Status<AccelError> free(const GpuTensorHandle&) override { return qv::Ok{}; }
    uint32_t device_id() const override { return 0; }
    DeviceInfo device_info() const override { return {0, "fake", "test", std::nullopt, std::nullopt}; }
    ProviderPrecision precision() const override { return ProviderPrecision::F64; }
    qv::Result<double, AccelError> read_scalar(const GpuTensorHandle& h, uint64_t i) override {
        return buffers.at(h.buffer_id).data.at(i);
    }
};

// ---------------------------------------------------------------------------------------------

TEST(DispatcherTest, CandidatesOfOneNameRunInRegistrationOrder) {
    EXPECT_EQ(*call("tst_pick", {Value(1.0)}), str("A"));
    EXPECT_EQ(*call("tst_pick", {Value(2.0)}), str("B"));
    // Records with an empty category come before the others.
    EXPECT_EQ(*call("tst_category", {}), str("empty"));
}

TEST(DispatcherTest, FailuresOfAllCandidates) {
    auto none = call("tst_pick", {Value(3.0), Value(4.0)});
    ASSERT_FALSE(none);
    EXPECT_EQ(failure_of(none), (Failure{"No matching overload for `tst_pick` with 2 args: tst_pick B: no",
                                         "Marvex:NoMatchingOverload"}));
    ASSERT_NE(none.error().cause(), nullptr);
    EXPECT_EQ(none.error().cause()->display(), "tst_pick B: no");
    EXPECT_FALSE(none.error().context.builtin);

    // The last error has an identifier: it is the result, unchanged.
    EXPECT_EQ(failure_of(call("tst_pick_id", {})), (Failure{"tst: identified failure", "Marvex:tst:Identified"}));
    // A single candidate's error is the result whatever its identifier.
    auto single = call("tst_single", {});
    EXPECT_EQ(failure_of(single), (Failure{"tst: plain failure", std::nullopt}));
    EXPECT_EQ(single.error().context.builtin, "tst");
    EXPECT_EQ(single.error().cause(), nullptr);
}

TEST(DispatcherTest, UndefinedNames) {
    for (const char* name : {"tst_no_such_function", "Tst_pick", "a.b", ""}) {
        auto r = call(name, {Value(1.0)});
        EXPECT_EQ(failure_of(r), (Failure{"Undefined function: " + std::string(name), "Marvex:UndefinedFunction"}));
        EXPECT_TRUE(error_is_undefined_function(r.error()));
        EXPECT_FALSE(r.error().context.builtin);
    }
    RuntimeError other = error_with_identifier(new_runtime_error("x"), "Marvex:UndefinedFunctionX");
    EXPECT_FALSE(error_is_undefined_function(other));
    EXPECT_FALSE(error_is_undefined_function(new_runtime_error("Undefined function: x")));
}

TEST(DispatcherTest, OutputCountIsPushedForTheCallAndRestoredOnEveryWayOut) {
    EXPECT_EQ(requested_output_count(), std::nullopt);
    EXPECT_EQ(*call("tst_nargout", {}), Value(-1.0));
    EXPECT_EQ(*call("tst_nargout", {}, 0), Value(0.0));
    EXPECT_EQ(*call("tst_nargout", {}, 2), Value(2.0));
    push_output_count(7);
    EXPECT_EQ(*call("tst_nargout", {}), Value(-1.0));  // an absent count is pushed too
    EXPECT_FALSE(call("tst_nargout_fails", {}, 4));
    EXPECT_FALSE(call("tst_no_such_function", {}, 4));
    EXPECT_EQ(*call("tst_nested", {}, 1), Value(1.0));
    EXPECT_EQ(requested_output_count(), 7u);
    pop_output_count();
    EXPECT_EQ(requested_output_count(), std::nullopt);
}

// The arguments handed over: the same answers, errors and output counts as lent ones.
TEST(DispatcherTest, ArgumentsHandedOverAnswerAsLentOnes) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        OutputCount count;
    };
    const std::vector<Case> cases = {
        {"tst_pick", {Value(2.0)}, std::nullopt},              // several candidates
        {"tst_pick", {Value(3.0), Value(4.0)}, std::nullopt},  // no candidate answers
        {"tst_single", {}, std::nullopt},
        {"tst_no_such_function", {Value(1.0)}, 1},
        {"tst_nargout", {}, 2},
        {"tst_throws_logic", {}, std::nullopt},
        {"tst_host_only", {Value(2.0), Value(3.0)}, std::nullopt},
    };
    for (const Case& c : cases) {
        const BuiltinResult lent = call(c.name, c.args, c.count);
        const BuiltinResult moved = call_builtin(c.name, BuiltinArgs(c.args), c.count);
        ASSERT_EQ(bool(lent), bool(moved)) << c.name;
        if (lent) {
            EXPECT_EQ(*moved, *lent) << c.name;
        } else {
            EXPECT_EQ(failure_of(moved), failure_of(lent)) << c.name;
        }
    }
    EXPECT_EQ(requested_output_count(), std::nullopt);
}

// A call site answers as the call by name, lent or handed over, and so does a call of the
// arguments after the first few.
TEST(DispatcherTest, CallSitesAnswerAsCallsByName) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        OutputCount count;
    };
    const std::vector<Case> cases = {
        {"tst_pick", {Value(2.0)}, std::nullopt},
        {"tst_pick", {Value(3.0), Value(4.0)}, std::nullopt},
        {"tst_single", {}, std::nullopt},
        {"tst_no_such_function", {Value(1.0)}, 1},
        {"", {}, std::nullopt},
        {"tst_nargout", {}, 2},
        {"tst_throws_logic", {}, std::nullopt},
        {"tst_host_only", {Value(2.0), Value(3.0), Value(4.0), Value(5.0), Value(6.0)}, std::nullopt},
    };
    auto same = [](const BuiltinResult& got, const BuiltinResult& expected, const std::string& what) {
        ASSERT_EQ(bool(got), bool(expected)) << what;
        if (expected) {
            EXPECT_EQ(*got, *expected) << what;
        } else {
            EXPECT_EQ(failure_of(got), failure_of(expected)) << what;
        }
    };
    for (const Case& c : cases) {
        const BuiltinResult expected = call(c.name, c.args, c.count);
        BuiltinCallSite site(c.name);
        EXPECT_EQ(site.name(), c.name);
        for (int round = 0; round < 2; ++round) {  // the second round answers from what the site kept
            same(site.call(c.args, c.count), expected, std::string(c.name) + " lent");
            same(site.call_moved(BuiltinArgs(c.args), c.count), expected, std::string(c.name) + " handed over");
        }
        for (size_t first : {0, 1, 3}) {
            BuiltinArgs list;
            for (size_t k = 0; k < first; ++k) list.push_back(str("before"));
            list.insert(list.end(), c.args.begin(), c.args.end());
            same(call_builtin_moved_from(c.name, list, first, c.count), expected,
                 std::string(c.name) + " after " + std::to_string(first));
            for (size_t k = 0; k < first; ++k) EXPECT_EQ(list[k], str("before")) << c.name;
        }
    }
    EXPECT_EQ(requested_output_count(), std::nullopt);
}

// A site that found nothing under its name finds a builtin registered afterwards.
TEST(DispatcherTest, CallSitesSeeLaterRegistrations) {
    BuiltinCallSite site("tst_registered_late");
    EXPECT_EQ(failure_of(site.call({})), (Failure{"Undefined function: tst_registered_late", "Marvex:UndefinedFunction"}));
    add("tst_registered_late", category_general);
    EXPECT_EQ(*site.call({}), str("general"));
    add("tst_registered_late", category_empty, "");
    EXPECT_EQ(*site.call_moved(BuiltinArgs{}), str("empty"));
}

// A record handed over is written where it is; a caller that keeps a copy keeps its value.
TEST(DispatcherTest, ARecordHandedOverIsWrittenInPlace) {
    StructValue s;
    s.insert("x", Value(2.0));
    Value kept(std::move(s));
    const void* entries = kept.as<StructValue>().fields.entries_identity();
    auto lent = call("tst_sets_y", {kept});
    ASSERT_TRUE(lent) << lent.error().message;
    EXPECT_FALSE(kept.as<StructValue>().fields.contains("y"));
    EXPECT_NE(lent->as<StructValue>().fields.entries_identity(), entries);

    BuiltinArgs args;
    args.push_back(std::move(kept));
    auto moved = call_builtin("tst_sets_y", std::move(args));
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->as<StructValue>().fields.entries_identity(), entries);
    EXPECT_EQ(*moved, *lent);
}

// A builtin with a reading entry reads the caller's values where they stand when called through a
// span, also at the end of feval of a handle; handed over, or without such an entry, it gets a list
// of its own (one more holder of the record).
TEST(DispatcherTest, ReadingEntriesTakeTheCallersValuesInPlace) {
    const std::vector<Value> args = {Value(make_zeros_tensor({2, 3}))};
    ASSERT_EQ(args[0].sharing().holders, 1u);
    BuiltinCallSite site("tst_holders");
    for (const BuiltinResult& r : {call_builtin("tst_holders", args), site.call(args)}) EXPECT_EQ(*r, Value(1.0));
    EXPECT_EQ(*call_builtin("tst_holders_copied", args), Value(2.0));
    EXPECT_EQ(*call_builtin("tst_holders", BuiltinArgs(args)), Value(2.0));  // args[0] and the list handed over
    std::vector<Value> feval_args = {Value(FunctionHandle{"tst_holders"}), args[0]};
    EXPECT_EQ(*call_builtin("feval", feval_args), Value(2.0));  // feval_args[1] and args[0]
    feval_args[0] = Value(FunctionHandle{"tst_holders_copied"});
    EXPECT_EQ(*call_builtin("feval", feval_args), Value(3.0));
    EXPECT_EQ(reading_entry_of(holders), holders_read);
    EXPECT_EQ(reading_entry_of(holders_copied), nullptr);
}

TEST(OutputCountTest, Stack) {
    EXPECT_EQ(requested_output_count(), std::nullopt);
    push_output_count(std::nullopt);
    push_output_count(2);
    EXPECT_EQ(requested_output_count(), 2u);
    pop_output_count();
    EXPECT_EQ(requested_output_count(), std::nullopt);  // the remaining entry is absent
    pop_output_count();
    pop_output_count();  // on an empty stack: nothing
    EXPECT_EQ(requested_output_count(), std::nullopt);
    {
        OutputCountScope outer(1);
        {
            OutputCountScope inner(5);
            EXPECT_EQ(requested_output_count(), 5u);
        }
        EXPECT_EQ(requested_output_count(), 1u);
    }
    EXPECT_EQ(requested_output_count(), std::nullopt);
}

// Nested calls far deeper than the common few keep every entry.
TEST(OutputCountTest, DeepNesting) {
    constexpr size_t kDepth = 1000;
    for (size_t k = 0; k < kDepth; ++k) {
        push_output_count(k % 3 == 0 ? OutputCount{} : OutputCount{k});
        ASSERT_EQ(requested_output_count(), k % 3 == 0 ? OutputCount{} : OutputCount{k});
    }
    for (size_t k = kDepth; k-- > 0;) {
        ASSERT_EQ(requested_output_count(), k % 3 == 0 ? OutputCount{} : OutputCount{k}) << k;
        pop_output_count();
    }
    EXPECT_EQ(requested_output_count(), std::nullopt);
}

TEST(DispatcherTest, AllocationsTooLargeForMemoryAreRuntimeErrors) {
    auto big = call("tst_huge_allocation", {});
    EXPECT_EQ(failure_of(big), (Failure{"tst_huge_allocation: out of memory", std::nullopt}));
    EXPECT_EQ(big.error().context.builtin, "tst_huge_allocation");
    EXPECT_EQ(failure_of(call("tst_huge_length", {})),
              (Failure{"tst_huge_length: requested size is too large", std::nullopt}));
    EXPECT_EQ(requested_output_count(), std::nullopt);
}

TEST(DispatcherTest, OtherExceptionsAreRuntimeErrorsNamingTheBuiltin) {
    EXPECT_EQ(failure_of(call("tst_throws_logic", {})),
              (Failure{"tst_throws_logic: internal error: broken invariant", std::nullopt}));
    auto other = call("tst_throws_other", {});
    EXPECT_EQ(failure_of(other), (Failure{"tst_throws_other: internal error", std::nullopt}));
    EXPECT_EQ(other.error().context.builtin, "tst_throws_other");

    // A host's console forwarder that throws.
    set_console_forwarder(std::make_shared<const ConsoleForwarder>(
        [](const ConsoleEntry&) { throw std::runtime_error("host window closed"); }));
    auto printed = call("tst_prints", {});
    set_console_forwarder(nullptr);
    (void)take_console_output();
    EXPECT_EQ(failure_of(printed), (Failure{"tst_prints: internal error: host window closed", std::nullopt}));
    EXPECT_EQ(requested_output_count(), std::nullopt);
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_thread_accel_provider(&provider);
        provider.buffers[id] = {{5}, {1, 1}, false};
    }
    void TearDown() override { set_thread_accel_provider(nullptr); }
    FakeProvider provider;
    const uint64_t id = unshared_buffer_ids();  // no other test's buffer, whatever marks the library keeps
    const Value device{GpuTensorHandle{{1, 1}, 0, id}};
    const Value five{*make_tensor({5}, {1, 1})};
};

TEST_F(DeviceTest, FailureNamingTheGpuIsRetriedWithHostCopies) {
    StructValue s;
    s.insert("x", device);
    auto r = call("tst_host_only", {Value(s), Value(2.0)});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->as<StructValue>().fields.find("x")->fmt_debug(), five.fmt_debug());
    EXPECT_EQ(*call("tst_host_only", {device}), five);

    // A message without "gpu" is not retried.
    EXPECT_EQ(failure_of(call("tst_refuses_device", {device})),
              (Failure{"tst_refuses_device: device input not supported", std::nullopt}));
    // A failed gather becomes the call's error.
    auto unknown = call("tst_host_only", {Value(GpuTensorHandle{{1, 1}, 0, 99})});
    EXPECT_EQ(failure_of(unknown), (Failure{"gather: unknown buffer 99", "Marvex:gather:DownloadFailed"}));
}

TEST(DeviceRetryTest, WithoutAProviderTheBuiltinsErrorStands) {
    set_thread_accel_provider(nullptr);
    if (current_accel_provider()) GTEST_SKIP() << "a process-wide provider is registered";
    EXPECT_EQ(failure_of(call("tst_host_only", {Value(GpuTensorHandle{{1, 1}, 0, 1})})),
              (Failure{"tst_host_only: GPU input not supported", std::nullopt}));
}

// eq of this binary, unless the library registers one: a logical result; device inputs refused.
BuiltinResult fake_eq(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(new_runtime_error("expected 2 args"));
    if (value_contains_gpu(args[0]) || value_contains_gpu(args[1])) return qv::fail(new_runtime_error("eq: gpu input"));
    return Value(args[0].fmt_debug() == args[1].fmt_debug());
}

bool uses_fake_eq() {
    static const bool fake = [] {
        if (!find_builtins("eq").empty()) return false;
        add("eq", fake_eq);
        return true;
    }();
    return fake;
}

TEST_F(DeviceTest, ComparisonResultsBecomeDoublesExceptAfterTheDeviceRetry) {
    const bool fake = uses_fake_eq();
    EXPECT_EQ(*call("eq", {Value(2.0), Value(2.0)}), Value(1.0));
    EXPECT_EQ(*call("eq", {Value(2.0), Value(3.0)}), Value(0.0));
    EXPECT_EQ(*call_builtin("eq", BuiltinArgs{Value(2.0), Value(2.0)}), Value(1.0));
    if (!fake) GTEST_SKIP() << "the library's eq is registered; the device part needs the fake";
    EXPECT_EQ(*call("eq", {device, five}), Value(true));
    // Handed over, the device array is still there for the retry.
    EXPECT_EQ(*call_builtin("eq", BuiltinArgs{device, five}), Value(true));
}

// ---------------------------------------------------------------------------------------------
// Methods and constructors (offered to user functions)

class DispatcherClassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_class(class_def("DtPoint", std::nullopt,
                                 {method("DtPoint", "move"), method("DtPoint", "tst_single"),
                                  method("DtPoint", "secret", Access::Private),
                                  method("DtPoint", "guarded", Access::Protected),
                                  method("DtPoint", "origin", Access::Public, true),
                                  method("DtPoint", "hidden_static", Access::Private, true)}));
        register_class(class_def("DtChild", "DtPoint"));
        register_class(class_def("DtOther", std::nullopt));
        // Constructors answered by the user function of the same name.
        register_class(class_def("DtCtor", std::nullopt, {method("DtCtor", "DtCtor")}));
        register_class(class_def("DtHidden", std::nullopt, {method("DtHidden", "DtHidden", Access::Private)}));
        register_class(class_def("DtPlain", std::nullopt));
        ClassDef handle = class_def("DtHandle", "handle", {method("DtHandle", "DtHandle")});
        handle.properties.emplace("x", PropertyDef{.name = "x", .default_value = Value(1.0)});
        register_class(std::move(handle));
        ClassDef pkg = class_def("pkg.DtPkg", std::nullopt, {method("pkg.DtPkg", "DtPkg")});
        register_class(std::move(pkg));
    }

    static Value object(const char* class_name) { return Value(make_object_instance(class_name)); }
};

TEST_F(DispatcherClassTest, InstanceMethodsAreOfferedToUserFunctions) {
    UserFunctions users({{"DtPoint.move", 11}, {"DtPoint.guarded", 12}});
    const Value p = object("DtPoint");
    EXPECT_EQ(*call("move", {p, Value(1.0)}), Value(11.0));
    ASSERT_EQ(users.invocations().size(), 1u);
    EXPECT_EQ(users.invocations()[0].args, (std::vector<Value>{p, Value(1.0)}));
    EXPECT_EQ(users.invocations()[0].count, 1u);  // absent counts as 1
    EXPECT_EQ(*call("move", {p}, 3), Value(11.0));
    EXPECT_EQ(users.invocations()[1].count, 3u);

    // A method inherited from the parent, its function name unknown: offered as Parent.method.
    EXPECT_EQ(*call("move", {object("DtChild")}), Value(11.0));
    // A registered builtin of the name is never treated as a method.
    EXPECT_EQ(failure_of(call("tst_single", {p})), (Failure{"tst: plain failure", std::nullopt}));
    // A method without a user function, and a class without the method, fall through to undefined.
    EXPECT_TRUE(error_is_undefined_function(call("secret_less", {p}).error()));
    EXPECT_TRUE(error_is_undefined_function(call("move", {object("DtOther")}).error()));
    // Handle objects dispatch on the handle's class.
    const Value h(HandleRef{"DtPoint", make_heap_cell(object("DtPoint")), true});
    EXPECT_EQ(*call("move", {h}), Value(11.0));
}

TEST_F(DispatcherClassTest, PrivateAndProtectedAccess) {
    UserFunctions users({{"DtPoint.secret", 21}, {"DtPoint.guarded", 22}});
    const Value p = object("DtPoint");
    const Failure refused_secret{"Method 'secret' is not accessible from current context.", "Marvex:MethodPrivate"};
    const Failure refused_guarded{"Method 'guarded' is not accessible from current context.", "Marvex:MethodPrivate"};
    EXPECT_EQ(failure_of(call("secret", {p})), refused_secret);
    EXPECT_EQ(failure_of(call("guarded", {p})), refused_guarded);
    {
        ClassContextScope scope("DtPoint");
        EXPECT_EQ(current_class_context(), "DtPoint");
        EXPECT_EQ(*call("secret", {p}), Value(21.0));
        EXPECT_EQ(*call("guarded", {p}), Value(22.0));
    }
    {
        ClassContextScope scope("DtChild");
        EXPECT_EQ(failure_of(call("secret", {p})), refused_secret);
        EXPECT_EQ(*call("guarded", {p}), Value(22.0));  // a subclass reaches protected methods
        {
            ClassContextScope nested(std::nullopt);
            EXPECT_EQ(failure_of(call("guarded", {p})), refused_guarded);
        }
        EXPECT_EQ(current_class_context(), "DtChild");
    }
    EXPECT_EQ(current_class_context(), std::nullopt);
    {
        ClassContextScope scope("DtOther");
        EXPECT_EQ(failure_of(call("guarded", {p})), refused_guarded);
    }
}

TEST_F(DispatcherClassTest, StaticMethods) {
    UserFunctions users({{"DtPoint.origin", 31}, {"DtPoint.move", 32}, {"DtPoint.hidden_static", 33}});
    EXPECT_EQ(*call("DtPoint.origin", {Value(1.0)}), Value(31.0));
    EXPECT_EQ(users.invocations().back().args, (std::vector<Value>{Value(1.0)}));
    // A static method through the object syntax, and an instance method as Class.method: not called.
    EXPECT_TRUE(error_is_undefined_function(call("origin", {object("DtPoint")}).error()));
    EXPECT_TRUE(error_is_undefined_function(call("DtPoint.move", {object("DtPoint")}).error()));
    // Only public static methods; blank parts are no static call.
    EXPECT_TRUE(error_is_undefined_function(call("DtPoint.hidden_static", {}).error()));
    EXPECT_TRUE(error_is_undefined_function(call("DtPoint. ", {}).error()));
    EXPECT_EQ(users.invocations().size(), 1u);
}

TEST_F(DispatcherClassTest, ConstructorsAndTheirResults) {
    StructValue fields;
    fields.insert("x", Value(5.0));
    fields.insert("y", Value(6.0));
    BuiltinResult constructor_result = Value(fields);
    UserFunctions users({{"DtCtor.DtCtor", 41}, {"DtHandle.DtHandle", 42}, {"DtHidden.DtHidden", 43}, {"pkg.DtPkg.DtPkg", 44}},
                        [&](uint64_t, std::span<const Value>, size_t) -> BuiltinResult { return constructor_result; });

    // One output: the struct's fields are written into the default instance.
    auto one = call("DtCtor", {Value(1.0)});
    ASSERT_TRUE(one) << one.error().message;
    const ObjectInstance& obj = one->as<ObjectInstance>();
    EXPECT_EQ(obj.class_name, "DtCtor");
    EXPECT_EQ(*obj.properties.find("x"), Value(5.0));
    EXPECT_EQ(*obj.properties.find("y"), Value(6.0));
    EXPECT_EQ(users.invocations().back().args, (std::vector<Value>{Value(1.0)}));  // no instance added
    // Two outputs: the struct itself.
    EXPECT_EQ(*call("DtCtor", {}, 2), Value(fields));
    // A handle class: the fields land in the target object.
    auto handle = call("DtHandle", {});
    ASSERT_TRUE(handle);
    const HandleRef& ref = handle->as<HandleRef>();
    EXPECT_EQ(*ref.target->as<ObjectInstance>().properties.find("x"), Value(5.0));
    // A dotted class name: its constructor is the method named by the last segment.
    EXPECT_EQ(*call("pkg.DtPkg", {})->as<ObjectInstance>().properties.find("y"), Value(6.0));

    // Another value: the default instance; an object: that object; an error: the error.
    constructor_result = Value(7.0);
    EXPECT_EQ(call("DtCtor", {})->as<ObjectInstance>().properties.size(), 0u);
    constructor_result = Value(make_object_instance("Elsewhere"));
    EXPECT_EQ(call("DtCtor", {})->as<ObjectInstance>().class_name, "Elsewhere");
    constructor_result = qv::fail(new_runtime_error("ctor failed"));
    EXPECT_EQ(failure_of(call("DtCtor", {})), (Failure{"ctor failed", std::nullopt}));

    EXPECT_EQ(failure_of(call("DtHidden", {})),
              (Failure{"Constructor 'DtHidden' is not accessible from current context.", "Marvex:MethodPrivate"}));
}

TEST_F(DispatcherClassTest, ConstructorsWithoutUserFunctionsGiveTheDefaultInstance) {
    for (const char* name : {"DtCtor", "DtPlain"}) {
        auto r = call(name, {Value(1.0)});
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->as<ObjectInstance>().class_name, name);
    }
    // A builtin of a seeded class's name is called before the class.
    EXPECT_EQ(call("double", {Value(true)}).value(), Value(1.0));
    EXPECT_TRUE(call("DtHandle", {})->is<HandleRef>());
}

// ---------------------------------------------------------------------------------------------
// Device values inside containers

TEST(ValueContainsGpuTest, Kinds) {
    const Value device(GpuTensorHandle{{1}, 0, 1});
    StructValue s;
    s.insert("a", Value(1.0));
    s.insert("g", device);
    ObjectInstance o = make_object_instance("C");
    o.properties.insert("g", device);
    Closure closure{"f", std::nullopt, {Value(1.0), device}};
    struct Case {
        Value v;
        bool contains;
    };
    const std::vector<Case> cases = {
        {device, true},
        {Value(1.0), false},
        {Value(*make_cell_array_handles_2d({Value(1.0), Value(*make_cell_array_handles_2d({device}, 1, 1))}, 1, 2)),
         true},
        {Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1)), false},
        {Value(s), true},
        {Value(o), true},
        {Value(OutputList{{Value(1.0), device}}), true},
        {Value(closure), true},
        {Value(HandleRef{"C", make_heap_cell(device), true}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(value_contains_gpu(c.v), c.contains) << c.v.fmt_debug();
    EXPECT_TRUE(value_contains_gpu(marvex_builtins::testing::nested(100000, "csolf", device)));

    // A cell that holds itself is looked into once.
    auto cell_box = marvex_gc::gc_allocate(Value(1.0));
    ASSERT_TRUE(cell_box);
    Value cyclic(*make_cell_array_2d({*cell_box}, 1, 1));
    **cell_box = cyclic;
    EXPECT_FALSE(value_contains_gpu(cyclic));
    **cell_box = Value(1.0);  // break the cycle
}

}  // namespace
}  // namespace marvex_runtime
