// How the assignment of rows stored without a course divides its work into transactions.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace calivorn_course_manager::repository::sqlite {

struct AssignmentPace {
    // Rows without a course that one transaction goes over at most, and the time it spends on them at
    // most (its commit aside; it goes over one row at least).
    std::size_t rows_per_transaction = 1000;
    std::chrono::steady_clock::duration time_per_transaction = std::chrono::milliseconds(20);
    // Called after each transaction that did part of the work, with the number committed so far.
    std::function<void(std::size_t)> between_transactions;
};

}  // namespace calivorn_course_manager::repository::sqlite
