// zeros by name: sizes, class words, prototypes, errors, and the device paths in order.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/logging/log.hpp"

#include "marvex/marvex-runtime/builtins/array/creation/creation_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

Failure zeros_error(std::string message) {
    return {std::move(message), std::nullopt};
}

// These rows run with no provider, so 'gpuArray' ends in host zeros. An empty array adds no
// dimension, as in zeros(2, []), which stays 2-by-2. Of two class words the later one wins. The
// scalar int8(5) loses its class and gives 0, while the 1-by-1 array uint8([1]) keeps it and gives
// uint8([0]).
constexpr ValueRow kSizesClassesAndPrototypesValues[] = {
    {"zeros()", "", "0"},
    {"zeros(1)", "1", "0"},
    {"zeros(1, 1)", "1, 1", "0"},
    {"zeros(3)", "3", "zeros(3, 3)"},
    {"zeros([2 3])", "[2 3]", "zeros(2, 3)"},
    {"zeros(2, 3, 4)", "2, 3, 4", "zeros(2, 3, 4)"},
    {"zeros([2 3], 4)", "[2 3], 4", "zeros(2, 3, 4)"},
    {"zeros([])", "zeros(0, 0)", "zeros(0, 0)"},
    {"zeros(0)", "0", "zeros(0, 0)"},
    {"zeros(3, 0)", "3, 0", "zeros(3, 0)"},
    {"zeros(2, [])", "2, zeros(0, 0)", "zeros(2, 2)"},
    {"zeros([1.5 2])", "[1.5 2]", "zeros(1, 2)"},
    {"zeros(ones(2, 3))", "ones(2, 3)", "zeros(2, 3)"},
    {"zeros(true)", "true", "[false]"},
    {"zeros(true(2))", "repmat(true, 2, 2)", "repmat(false, 2, 2)"},
    {"zeros(1 + 2i)", "1+2i", "[0+0i]"},
    {"zeros(2, 'Single')", R"(2, "Single")", "single(zeros(2, 2))"},
    {"zeros(1, 'single')", "1, 'single'", "0"},
    {"zeros(2, 'logical')", R"(2, "logical")", "repmat(false, 2, 2)"},
    {"zeros(1, 'logical')", R"(1, "logical")", "[false]"},
    {"zeros(2, 'single', 'double')", R"(2, "single", "double")", "zeros(2, 2)"},
    {"zeros(3, 'gpuArray') without a provider", R"(3, "gpuArray")", "zeros(3, 3)"},
    {"zeros('like', A, 2, 3)", R"("like", [true], 2, 3)", "repmat(false, 2, 3)"},
    {"zeros(2, 3, 'like', S)", R"(2, 3, "like", "S")", "zeros(2, 3)"},
    {"zeros('like', int8(5))", R"("like", int8(5))", "0"},
    {"zeros('like', uint8 1x1)", R"("like", uint8([1]))", "uint8([0])"},
    {"zeros(2, 'like', uint16)", R"(2, "like", uint16([1]))", "uint16(zeros(2, 2))"},
    {"zeros('like', single 1x2)", R"("like", single(ones(1, 2)))", "single(zeros(1, 2))"},
    {"zeros({1, 2})", "{1, 2}", "zeros(1, 2)"},
};

// The string "S" fails as a lone prototype because its shape would be needed, though it passes
// above when 2, 3 gives the size. The 'GPUARRAY' row checks that the message restores the usual
// spelling, and 'Foo' that an unknown word is reported in lower case.
constexpr FailureRow kSizesClassesAndPrototypesFailures[] = {
    // Errors.
    {"zeros(-1)", "-1", "zeros: matrix dimensions must be non-negative"},
    {"zeros(2.5)", "2.5", "zeros: dimensions must be integers"},
    {"zeros(NaN)", "NaN", "zeros: dimensions must be finite"},
    {"zeros(Inf)", "Inf", "zeros: dimensions must be finite"},
    {"zeros(2, 'Foo')", R"(2, "Foo")", "zeros: unrecognised option: 'foo'"},
    {"zeros('like')", R"("like")", "zeros: expected prototype after 'like'"},
    {"zeros('like', A, 'like', B)", R"("like", ones(2, 2), "like", ones(2, 2))",
     "zeros: multiple 'like' specifications are not supported"},
    {"zeros('single', 'like', A)", R"("single", "like", ones(2, 2))",
     "zeros: cannot combine 'like' with other class specifiers"},
    {"zeros('like', A, 'single')", R"("like", ones(2, 2), "single")",
     "zeros: cannot combine 'like' with other class specifiers: single class override"},
    {"zeros('like', A, 'GPUARRAY')", R"("like", ones(2, 2), "GPUARRAY")",
     "zeros: cannot combine 'like' with other class specifiers: gpuArray class override"},
    {"zeros('like', S)", R"("like", "S")", R"(zeros: unsupported prototype $("S"))"},
    {"zeros(s)", "struct('a', 1)", "zeros: unsupported prototype $(struct('a', 1))"},
    {"zeros(1e6, 1e6)", "1e6, 1e6", "zeros: array of size [1000000, 1000000] is too large for memory"},
};

TEST(ZerosTest, SizesClassesAndPrototypes) {
    const Value s = a_struct();
    expect_values("zeros", kSizesClassesAndPrototypesValues);
    expect_failures("zeros", kSizesClassesAndPrototypesFailures);
    // Size errors are made by zeros_error and so carry the name, in contrast to the prototype
    // error below.
    EXPECT_EQ(builtin_of(call("zeros", {num(2.5)})), "zeros");
    EXPECT_EQ(builtin_of(call("zeros", {s})), std::nullopt);  // the prototype error carries its message only
}

// Uses EXPECT because GoogleTest's fatal ASSERT macros need a function returning void. On a wrong
// result it hands back an empty handle, so the caller's later checks can still run.
GpuTensorHandle handle_of(const BuiltinResult& r) {
    EXPECT_TRUE(r && r->is<GpuTensorHandle>()) << (r ? r->fmt_debug() : r.error().message);
    return r && r->is<GpuTensorHandle>() ? r->as<GpuTensorHandle>() : GpuTensorHandle{};
}

// None of these rows reaches the provider: they have fewer than two elements, are logical, or ask
// for a precision it does not work in. The call list checked in the test below proves it.
constexpr ValueRow kProviderTakesResultsOfTwoOrMoreElementsValues[] = {
    {"zeros", "1", "0"},
    {"zeros", "1, 0", "zeros(1, 0)"},
    {"zeros", R"(2, "logical")", "repmat(false, 2, 2)"},
    // A double provider does not take single requests.
    {"zeros", R"(2, "single")", "single(zeros(2, 2))"},
};

TEST(ZerosTest, ProviderTakesResultsOfTwoOrMoreElements) {
    // The provider works in double unless a test changes native_precision, and it writes down the
    // calls it receives in order.
    ThreadFakeProvider provider;
    const GpuTensorHandle h = handle_of(call("zeros", {num(2), num(3)}));
    EXPECT_EQ(h.shape, (Shape{2, 3}));
    EXPECT_EQ(handle_precision(h), ProviderPrecision::F64);
    expect_named_values(kProviderTakesResultsOfTwoOrMoreElementsValues);
    // A failing provider: the host tensor.
    provider.declined = {"zeros"};
    EXPECT_EQ(*call("zeros", {num(2)}), filled({2, 2}, 0));
    // Exactly two entries: the 2-by-3 request and the declined 2-by-2 one. Declined calls are
    // recorded too, while the table rows in between left no trace.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"zeros [2, 3]", "zeros [2, 2]"}));

    provider.calls.clear();
    provider.declined.clear();
    // Turns the precision rule round: now the single request goes to the device and the double one
    // stays on the host.
    provider.native_precision = ProviderPrecision::F32;
    const GpuTensorHandle single = handle_of(call("zeros", {num(2), str("single")}));
    EXPECT_EQ(handle_precision(single), ProviderPrecision::F32);
    EXPECT_EQ(*call("zeros", {num(2)}), filled({2, 2}, 0));
    // The one entry belongs to the single request; the double request was turned away before the
    // provider was asked.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"zeros [2, 2]"}));
}

TEST(ZerosTest, GpuArrayWordInOrder) {
    struct Case {
        std::string label;
        std::set<std::string> declined;
        std::vector<std::string> calls;
        bool on_device;
    };
    // Each case declines one more step than the case before, so the call lists show the order in
    // which the steps are tried.
    for (const Case& c : std::vector<Case>{
             {"zeros hook", {}, {"zeros [1, 1]"}, true},
             {"upload", {"zeros"}, {"zeros [1, 1]", "upload [1, 1]"}, true},
             {"host", {"zeros", "upload"}, {"zeros [1, 1]", "upload [1, 1]"}, false},
         }) {
        ThreadFakeProvider provider;
        provider.declined = c.declined;
        // One element is enough to show that the word skips the two-element threshold. It also
        // keeps the last fallback simple: real_zeros returns the number 0 for n = 1 without asking
        // the provider again.
        auto r = call("zeros", {num(1), str("gpuArray")});
        ASSERT_TRUE(r) << c.label;
        EXPECT_EQ(r->is<GpuTensorHandle>(), c.on_device) << c.label;
        if (!c.on_device) {
            EXPECT_EQ(*r, num(0)) << c.label;
        }
        EXPECT_EQ(provider.calls, c.calls) << c.label;
    }
}

TEST(ZerosTest, DevicePrototypeInOrder) {
    ThreadFakeProvider provider;
    const Value g(provider.upload(1, {std::vector<double>(9, 4.0), {3, 3}, false}, {3, 3}));
    // The provider works in double, so marking the prototype as single shows which of the two
    // precisions the result follows.
    set_handle_precision(g.as<GpuTensorHandle>(), ProviderPrecision::F32);
    const GpuTensorHandle like = handle_of(call("zeros", {str("like"), g}));
    EXPECT_EQ(handle_precision(like), ProviderPrecision::F32);  // the prototype's recorded precision
    // The size 2 differs from the prototype's 3-by-3 shape, so this call must use zeros and not
    // zeros_like.
    handle_of(call("zeros", {num(2), str("like"), g}));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"zeros_like #1", "zeros [2, 2]"}));

    provider.calls.clear();
    provider.declined = {"zeros"};
    // With zeros declined the result must still be a device array, now made by the upload;
    // handle_of checks that.
    handle_of(call("zeros", {num(2), str("like"), g}));
    provider.declined = {"zeros", "upload"};
    // With both steps declined the prototype is gathered. Its copy is single, the provider is
    // double, and so real_zeros builds on the host without another provider call.
    EXPECT_EQ(*call("zeros", {num(2), str("like"), g}), filled({2, 2}, 0, NumericDType::F32));
    // Two entries come from the call whose upload worked and two from the call that ended on the
    // host.
    EXPECT_EQ(provider.calls,
              (std::vector<std::string>{"zeros [2, 2]", "upload [2, 2]", "zeros [2, 2]", "upload [2, 2]"}));
}

TEST(ZerosTest, DevicePrototypeWithoutProvider) {
    const Value g(GpuTensorHandle{{3, 3}, 0, 7});
    // Without a provider the class has to come from a gathered copy, and gathering needs a
    // provider as well, so the call fails instead of guessing double.
    EXPECT_EQ(failure_of(call("zeros", {str("like"), g})),
              zeros_error("zeros: gather: no acceleration provider registered"));
    // A device prototype with no shape stands for 1-by-1.
    EXPECT_EQ(failure_of(call("zeros", {str("like"), Value(GpuTensorHandle{{}, 0, 7})})),
              zeros_error("zeros: gather: no acceleration provider registered"));
}

// With MARVEX_DEBUG_ZEROS_FALLBACK on, a failed provider zeros writes its warning and a debug
// line with the reason and the size; exits 0 when both came and the result is the host one.
[[noreturn]] void run_with_debug_switch() {
    // Must come before the first zeros call that reaches a fallback, because the switch is then
    // fixed for the process. The capital in "Yes" checks that case is ignored.
    setenv("MARVEX_DEBUG_ZEROS_FALLBACK", "Yes", 1);
    // Lowers the log threshold so that the debug line is let through as well as the warning.
    qv::log::set_min_level(qv::log::Level::debug);
    std::vector<std::string> lines;
    // Keeps the lines with the target of zeros.cpp and drops other log traffic, so the exact
    // comparison below holds. The listener refers to the local vector, which stays alive because
    // the function ends in exit and does not return.
    qv::log::add_listener([&](qv::log::Level, std::string_view target, std::string_view message) {
        if (target == "marvex_runtime::builtins::array::creation::zeros") lines.emplace_back(message);
    });
    ThreadFakeProvider provider;
    provider.declined = {"zeros"};
    auto r = call("zeros", {num(2)});
    // The order matters: the warning is written before the diagnostic. The size 2 becomes [2, 2]
    // and so 4 elements.
    const std::vector<std::string> expected = {
        "zeros: provider zeros failed (zeros: not supported by this provider); falling back to host tensor path",
        "zeros fallback: provider zeros failed (size [2, 2], 4 elements, double)",
    };
    // The exit code is the only result the parent sees, so all three conditions are folded into
    // it.
    std::exit(r && *r == filled({2, 2}, 0) && lines == expected ? 0 : 1);
}

// The switch is read once per process, so the check runs in a child of its own.
TEST(ZerosDeathTest, DebugSwitchReportsEachFallback) {
    // The environment change and the listener stay in the child. GoogleTest runs suites named with
    // the DeathTest ending before the others, so the zeros tests above have not yet fixed the
    // switch when the child starts.
    EXPECT_EXIT(run_with_debug_switch(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace marvex_runtime::testing
