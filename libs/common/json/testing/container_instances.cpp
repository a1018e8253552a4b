/*
 * Holds the one compiled copy of nlohmann's serializer, const iterator, array vector and object
 * map.
 */
#include "common/json/testing/instances.hpp"

QV_JSON_CONTAINER_INSTANCES(template)
