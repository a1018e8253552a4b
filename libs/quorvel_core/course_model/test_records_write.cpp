/*
 * Applies a macro that instantiates write_text alone, without read_text, to three lists of
 * records.
 */
#include "quorvel_core/course_model/test_records.hpp"

#define QV_COURSE_MODEL_WRITER(T) \
    template std::string course_model::testing::write_text<course_model::T>(const course_model::T&);

QV_COURSE_MODEL_VALIDATION_READERS(QV_COURSE_MODEL_WRITER)
QV_COURSE_MODEL_QUESTION_READERS(QV_COURSE_MODEL_WRITER)
QV_COURSE_MODEL_COURSE_READERS(QV_COURSE_MODEL_WRITER)
