// Which course a question belongs to, for records that name only the question: reads that are given a
// question id alone, and rows written before records were kept per course.
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_course_manager::repository::sqlite {

// The course that holds the question: the one stored course whose manifest has it; among several, the
// one of the newest attempt at it, else the newest import; when no stored course has it, the course of
// its newest attempt. None when nothing names it. Tables that do not exist hold nothing.
SqlResult<std::optional<std::string>> owning_course(const Connection& conn, std::string_view question_id);

// What the rule reads, for those that apply it to many questions at once: whether a table exists; every
// question id of every stored manifest with its course (columns course, question), newest import
// first; and the courses with attempts at a question, newest attempt first (by id among equal times).
SqlResult<bool> has_table(const Connection& conn, std::string_view name);
SqlResult<Statement> held_questions(const Connection& conn);
SqlResult<std::vector<std::string>> courses_answering(const Connection& conn, std::string_view question_id);

// The owner by that rule, from the courses that hold the question (newest import first) and those that
// answered it (newest attempt first).
std::optional<std::string> choose_owner(const std::vector<std::string>& owners,
                                        const std::vector<std::string>& answered);

}  // namespace calivorn_course_manager::repository::sqlite
