/*
 * Compiles nlohmann's lexer, parser and SAX builders for both input adapters once.
 */
#include "common/json/testing/instances.hpp"

QV_JSON_PARSE_INSTANCES(template)
