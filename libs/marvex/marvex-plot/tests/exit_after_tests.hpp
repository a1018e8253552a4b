// Test binaries that drive the Vulkan driver end without running exit handlers once GoogleTest has
// printed its results: lavapipe's worker threads may still free shader code then, while the handlers
// destroy LLVM's global state under them, which corrupts the heap at exit now and then.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace marvex_plot::testing_support {

class ExitAfterTests final : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::fflush(nullptr);
        std::_Exit(unit.Passed() ? 0 : 1);
    }
};

// Called once from the first use of the device; later calls do nothing.
inline void exit_after_tests() {
    static const bool added = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new ExitAfterTests);
        return true;
    }();
    (void)added;
}

}  // namespace marvex_plot::testing_support
