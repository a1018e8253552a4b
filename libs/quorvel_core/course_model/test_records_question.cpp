#include "quorvel_core/course_model/test_records.hpp"

QV_COURSE_MODEL_QUESTION_READERS(QV_COURSE_MODEL_READER)
