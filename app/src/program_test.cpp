// The program's link set carries the Marvex runtime library: its static registration records are all
// there before main.
#include <gtest/gtest.h>

#include "marvex/marvex-builtins/registry.hpp"

namespace {

TEST(Program, CarriesEveryRegistrationRecordOfTheRuntimeLibrary) {
    EXPECT_EQ(marvex_builtins::builtin_functions().size(), 562u);
    EXPECT_EQ(marvex_builtins::builtin_docs().size(), 562u);
    EXPECT_EQ(marvex_builtins::gpu_specs().size(), 371u);
    EXPECT_EQ(marvex_builtins::fusion_specs().size(), 372u);
    EXPECT_EQ(marvex_builtins::builtin_constants().size(), 11u);
}

}  // namespace
