// The course model: the records of a course package's manifest and their JSON reading and writing.
#pragma once

#include "quorvel_core/course_model/code_validation.hpp"
#include "quorvel_core/course_model/course.hpp"
#include "quorvel_core/course_model/expected_output.hpp"
#include "quorvel_core/course_model/question.hpp"
#include "quorvel_core/course_model/stage.hpp"
#include "quorvel_core/course_model/validation.hpp"
