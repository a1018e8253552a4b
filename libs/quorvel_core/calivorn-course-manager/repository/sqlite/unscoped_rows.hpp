// Rows that older versions stored without a course, given the course that holds their question.
#pragma once

#include "quorvel_core/calivorn-course-manager/repository/sqlite/assignment_pace.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/statement.hpp"

namespace calivorn_course_manager::repository::sqlite {

enum class ScopedTable { attempts, mistake_book };

// Gives the rows of `table` whose course id is empty the course that holds their question, by the rule
// of owning_course. A mistake-book row whose course already has an entry for the question is merged
// into that entry, which keeps the older creation time, the later update time, the sum of both review
// counts, the notes of both and its own schedule (else the row's). Rows whose question no course holds
// keep the empty course id; they are tried again only once the stored courses or the rows without a
// course have changed (what was tried is kept in the table `unscoped_rows_checked`, made when rows are
// first left).
// The work goes over the rows in rowid order in short transactions (`pace`), so that other connections
// write between them and what was done stays done when the process ends before the rest. The stored
// courses' questions are read once, in one pass; the rows of a question go to the course chosen at its
// first row. A transaction that finds a course imported or deleted since has the stored courses read
// anew: the work goes on with what is left, and a question keeps its course while that course is stored.
SqlStatus assign_unscoped_rows(const Connection& conn, ScopedTable table, const AssignmentPace& pace = {});

// The same on a connection of its own to the repository's file (on the repository's connection, under its
// lock, for a database in memory), so that the repository's operations go on meanwhile. Failures are
// Validation with the error text.
CmStatus assign_unscoped_rows_beside(LockedConnection& conn, ScopedTable table, const AssignmentPace& pace);

}  // namespace calivorn_course_manager::repository::sqlite
