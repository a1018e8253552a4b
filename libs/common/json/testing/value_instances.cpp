/*
 * Compiles the listed non-template members of nlohmann::json once, for tests to link.
 */
#include "common/json/testing/instances.hpp"

QV_JSON_VALUE_INSTANCES(template)
