/*
 * Compiles the constructors and EXPECT_EQ comparisons for the listed literal lengths and scalar
 * types, matching the header's extern declarations.
 */
#include "common/json/testing/instances.hpp"

QV_JSON_LITERAL_INSTANCES(DEFINE)
QV_JSON_SCALAR_INSTANCES(DEFINE)
template testing::AssertionResult testing::internal::CmpHelperEQ<nlohmann::json, nlohmann::json>(
    const char*, const char*, const nlohmann::json&, const nlohmann::json&);
