// Test support of the optimisation builtins: user functions of a test reached through closures, and
// the numbers a call gives.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::optim {

using Body = std::function<BuiltinResult(std::span<const Value> args)>;

// f(x) of one number as a body returning a Num (a 1-by-1 tensor for a 1-by-1 tensor argument).
Body scalar(std::function<double(double)> f);
// F(x) of a vector: the argument's elements in storage order in, a row of numbers out.
Body vector(std::function<std::vector<double>(const std::vector<double>&)> f);
// A body that returns the same value whatever it is given.
Body constant(Value v);

// Functions installed as user functions for the test's lifetime, each counting its calls.
class TestFunctions {
public:
    explicit TestFunctions(std::vector<std::pair<std::string, Body>> bodies);
    ~TestFunctions();
    TestFunctions(const TestFunctions&) = delete;
    TestFunctions& operator=(const TestFunctions&) = delete;

    // A closure bound to the named function.
    Value handle(std::string_view name) const;
    size_t calls(std::string_view name) const;
    // The first argument of every call, in order.
    std::vector<double> points(std::string_view name) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The number a successful call gives (a failed call fails the test and gives NaN).
double number_of(const BuiltinResult& r);

}  // namespace marvex_runtime::testing::optim

namespace marvex_runtime::testing::optim {

// The lines printed to the console since the last take.
std::vector<std::string> console_lines();
// The elements of an output list (a failed call fails the test and gives none).
std::vector<Value> outputs_of(const BuiltinResult& r);

}  // namespace marvex_runtime::testing::optim
