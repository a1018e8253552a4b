#include "quorvel_core/course_model/test_records.hpp"

QV_COURSE_MODEL_COURSE_READERS(QV_COURSE_MODEL_READER)
