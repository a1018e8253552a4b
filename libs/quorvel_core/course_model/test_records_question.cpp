/*
 * Instantiates the JSON reader, writer and test helpers for ValidationStrategy and Question.
 */
#include "quorvel_core/course_model/test_records.hpp"

QV_COURSE_MODEL_QUESTION_RECORDS(QV_COURSE_MODEL_RECORD)
