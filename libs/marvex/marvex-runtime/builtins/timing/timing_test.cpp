// tic, toc and timeit by name. Nothing here measures time: the tests check the stack discipline,
// the handles, the invocations and the errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "marvex/marvex-runtime/builtins/common/time_test_support.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime {
namespace {

using namespace testing;
using namespace testing::time;

Failure failure(std::string_view name, BuiltinArgs args) {
    return failure_of(call(name, std::move(args)));
}

// In a fresh process: no tic on the stack, and the first handle. Exits 0 when both are as expected.
[[noreturn]] void toc_without_tic_and_the_first_handle() {
    // Has to come first: the refusal shows only while the stack is still empty.
    const bool refused = failure("toc", {}) == Failure{"toc: no matching tic", "Marvex:toc:NoMatchingTic"};
    auto first = call("tic", {});
    const bool zero = first && first->as<double>() == 0.0;  // its start precedes the reference instant
    // The toc with a handle leaves the stack alone, so the plain toc after it still finds the tic.
    const bool measured = call("toc", {Value(0.0)}) && call("toc", {});
    if (!refused || !zero || !measured)
        std::fprintf(stderr, "refused %d, zero %d, measured %d\n", refused, zero, measured);
    // The exit code carries the verdict, since what the child changes in memory does not reach the
    // parent.
    std::exit(refused && zero && measured ? 0 : 1);
}

// The stack and the reference instant belong to the process: the check runs in a child started afresh.
TEST(FreshProcessDeathTest, TocWithoutTicAndTheFirstHandle) {
    // In this style the child runs the test binary again instead of going on from a fork, so the
    // tics of earlier tests are not in its stack and its reference instant is unset.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(toc_without_tic_and_the_first_handle(), ::testing::ExitedWithCode(0), "");
}

// Relies on the tests before it in this process having popped their own tics, because the last
// check expects an empty stack.
TEST(StopwatchTest, TocPopsTheMostRecentTic) {
    const double h1 = call("tic", {})->as<double>();
    const double h2 = call("tic", {})->as<double>();
    // Not strictly less, as two readings of the clock may be equal.
    EXPECT_LE(h1, h2);
    const double inner = call("toc", {})->as<double>();
    // Without this sleep the two results could come out equal, and the strict comparison below
    // would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double outer = call("toc", {})->as<double>();
    EXPECT_GE(inner, 0.0);
    EXPECT_GT(outer, inner);  // the first tic started earlier and has run longer
    EXPECT_EQ(failure_of(call("toc", {})).identifier, "Marvex:toc:NoMatchingTic");
}

// The tic pushes one start. Two tocs with its handle must both work, and the plain toc after them
// must still find that start.
TEST(StopwatchTest, HandlesMeasureWithoutTouchingTheStack) {
    const Value h = *call("tic", {});
    EXPECT_GE(call("toc", {h})->as<double>(), 0.0);
    EXPECT_GE(call("toc", {h})->as<double>(), 0.0);
    EXPECT_TRUE(call("toc", {}));  // the tic of h is still there
    // Handles count from the reference instant, so 0 names that instant itself. It works as an
    // integer too, and with the stack empty again.
    EXPECT_TRUE(call("toc", {Value(IntValue::i32(0))}));
    EXPECT_TRUE(call("toc", {Value(0.0)}, 0));
}

TEST(StopwatchTest, Errors) {
    const Failure invalid{"toc: invalid timer handle", "Marvex:toc:InvalidTimerHandle"};
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // A start 1000 seconds after the latest tic lies in the future, so no time can have passed
    // since.
    const double later = call("tic", {})->as<double>() + 1000;
    // -0.0 is refused although it compares equal to the valid handle 0.0, and the 1-by-1 tensor
    // although it holds a single number.
    for (Value h : {Value(-1.0), Value(-0.0), Value(nan), Value(inf), str("abc"), row({1, 2}), Value(true),
                    Value(1e300), Value(later), Value(IntValue::i8(-1)), tensor({1}, {1, 1})})
        EXPECT_EQ(failure("toc", {h}), invalid) << h.fmt_debug();
    EXPECT_EQ(failure("toc", {Value(1.0), Value(2.0)}),
              (Failure{"toc: too many input arguments", "Marvex:toc:TooManyInputs"}));
    // An argument count error from tic has no identifier, unlike the one from toc.
    EXPECT_EQ(failure("tic", {Value(1.0)}), (Failure{"expected 0 args, got 1", std::nullopt}));
    EXPECT_EQ(call("toc", {Value(1.0), Value(2.0)}).error().context.builtin, "toc");
    EXPECT_TRUE(call("toc", {}));  // the tic above leaves the stack as it was
}

// Where two arguments are wrong, the expected error shows which check runs first.
TEST(TimeitTest, ArgumentErrorsInOrder) {
    const Value f = str("@sin");
    auto check = [&](std::initializer_list<Value> args, const Failure& failure) {
        EXPECT_EQ(failure_of(call("timeit", args)), failure);
    };
    check({}, {"expected at least 1 args, got 0", std::nullopt});
    check({f, Value(1.0), Value(2.0)}, {"timeit: too many input arguments", "Marvex:timeit:TooManyInputs"});
    check({f, Value(1.5)}, {"timeit: numOutputs must be an integer value", "Marvex:timeit:NumOutputsInteger"});
    check({f, Value(-1.0)},
          {"timeit: numOutputs must be a nonnegative integer", "Marvex:timeit:NumOutputsNonnegative"});
    check({f, Value(IntValue::i8(-2))},
          {"timeit: numOutputs must be a nonnegative integer", "Marvex:timeit:NumOutputsNonnegative"});
    check({f, Value(std::nan(""))}, {"timeit: numOutputs must be finite", "Marvex:timeit:NumOutputsFinite"});
    // A logical is not taken as a number here, and neither is a cell that holds one.
    check({f, Value(true)}, {"timeit: numOutputs must be a scalar numeric value", "Marvex:timeit:NumOutputsScalar"});
    check({f, str("1")}, {"timeit: numOutputs must be a scalar numeric value", "Marvex:timeit:NumOutputsScalar"});
    check({f, row({1})}, {"timeit: numOutputs must be a scalar numeric value", "Marvex:timeit:NumOutputsScalar"});
    // Both arguments are bad, and numOutputs is reported because it is read first.
    check({Value(42.0), Value(-1.0)},
          {"timeit: numOutputs must be a nonnegative integer", "Marvex:timeit:NumOutputsNonnegative"});
    // Without the '@' a known function name is still not a handle.
    check({str("sin")},
          {"timeit: expected a function handle string beginning with '@'", "Marvex:timeit:ExpectedAtHandleString"});
    check({str("@  ")}, {"timeit: empty function handle string", "Marvex:timeit:EmptyFunctionHandle"});
    check({Value(FunctionHandle{" "})}, {"timeit: empty function handle string", "Marvex:timeit:EmptyFunctionHandle"});
    check({strings({"@a", "@b"}, {1, 2})},
          {"timeit: function handle must be a string scalar or function handle", "Marvex:timeit:HandleKind"});
    // The message ends with the debug text of the value, so the expectation builds it the same
    // way.
    check({Value(42.0)}, {"timeit: first argument must be a function handle, got " + Value(42.0).fmt_debug(),
                          "Marvex:timeit:FirstArgKind"});
}

TEST(TimeitTest, CallsTheNormalisedCallableWithTheOutputCount) {
    // Each call sleeps at least 1 ms, so calibration ends at a batch of 8 or sooner. That limits
    // the run to 1 warm-up call, 15 calibration calls and 7 samples of 8, or 72 in all.
    UserFunctions fns({{"myfun", 7}}, [](uint64_t, std::span<const Value> args, size_t) -> BuiltinResult {
        EXPECT_TRUE(args.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Value(1.0);
    });
    // Space before the '@', after it and behind the name must all be dropped for the lookup of
    // myfun to succeed.
    auto t = call("timeit", {str("  @ myfun "), Value(IntValue::i8(2))});
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_GT(t->as<double>(), 0.0);
    const auto& calls = fns.invocations();
    ASSERT_GE(calls.size(), 3u);  // at least the warm-up, a calibration batch and a sample
    // Holds for the warm-up and calibration calls as well as the samples: each goes to the bound
    // id and asks for two outputs.
    for (const auto& call : calls) {
        EXPECT_EQ(call.id, 7u);
        EXPECT_EQ(call.count, 2u);
    }
}

TEST(TimeitTest, ASlowCallableRunsThreeTimes) {
    UserFunctions fns({{"slow", 1}}, [](uint64_t, std::span<const Value>, size_t) -> BuiltinResult {
        // 260 ms is beyond both limits: the first calibration batch passes 5 ms, so v stays 1, and
        // the first sample passes 250 ms, so sampling stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(260));
        return Value(0.0);
    });
    ASSERT_TRUE(call("timeit", {Value(FunctionHandle{"slow"})}));
    EXPECT_EQ(fns.invocations().size(), 3u);  // warm-up, one calibration batch of one, one sample
}

TEST(TimeitTest, TheCallablesErrorPassesUnchanged) {
    UserFunctions fns({{"bad", 1}}, [](uint64_t, std::span<const Value>, size_t) -> BuiltinResult {
        return qv::fail(error_with_identifier(new_runtime_error("bad: broke"), "Test:bad"));
    });
    // Message and identifier are the callable's own, with nothing added by timeit.
    EXPECT_EQ(failure("timeit", {str("@bad")}), (Failure{"bad: broke", "Test:bad"}));
    EXPECT_EQ(fns.invocations().size(), 1u);  // the warm-up
}

}  // namespace
}  // namespace marvex_runtime
