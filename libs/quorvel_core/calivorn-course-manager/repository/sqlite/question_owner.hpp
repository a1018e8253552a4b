// Which course a question belongs to, for records that name only the question: reads that are given a
// question id alone, and rows written before records were kept per course.
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace calivorn_course_manager::repository::sqlite {

// The course that holds the question: the one stored course whose manifest has it; among several, the
// one of the newest attempt at it, else the newest import; when no stored course has it, the course of
// its newest attempt. None when nothing names it. Tables that do not exist hold nothing.
SqlResult<std::optional<std::string>> owning_course(const Connection& conn, std::string_view question_id);

enum class ScopedTable { attempts, mistake_book };

// Gives the rows of `table` whose course id is empty the course that holds their question, by the rule
// of owning_course, in one transaction: one pass over the stored courses' questions and one indexed pass
// over the attempts at the questions concerned. A mistake-book row whose course already has an entry for
// the question is merged into that entry, which keeps the older creation time, the later update time, the
// sum of both review counts, the notes of both and its own schedule (else the row's). Rows whose question
// no course holds keep the empty course id; they are tried again only once the stored courses or the
// rows without a course have changed (what was tried is kept in the table `unscoped_rows_checked`, made
// when rows are first left).
SqlStatus assign_unscoped_rows(const Connection& conn, ScopedTable table);

}  // namespace calivorn_course_manager::repository::sqlite
