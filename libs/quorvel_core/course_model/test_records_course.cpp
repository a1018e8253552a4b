/*
 * Instantiates the JSON reader, writer and test helpers for Stage and Module.
 */
#include "quorvel_core/course_model/test_records.hpp"

QV_COURSE_MODEL_COURSE_RECORDS(QV_COURSE_MODEL_RECORD)
