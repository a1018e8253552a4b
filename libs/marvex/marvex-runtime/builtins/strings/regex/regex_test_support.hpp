// Table runners of the regular-expression builtins' tests: calls by name with a requested output
// count, values written as literals (see value_test_support.hpp).
#pragma once

#include <span>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::regex {

inline constexpr int kNoCount = -1;  // the caller states no output count

// A call and the value it gives. Results are compared by their debug text, so kinds, shapes and
// NaN positions all count.
struct CallRow {
    const char* builtin;
    int outputs;
    const char* args;
    const char* expected;
};

// A call and the message it fails with; the error names the builtin (argument-count errors name
// none) and carries no identifier.
struct ErrorRow {
    const char* builtin;
    const char* args;
    const char* message;
};

void expect_calls(std::span<const CallRow> rows);
void expect_errors(std::span<const ErrorRow> rows);

// The call's result, or its error message.
std::string result_text(const char* builtin, const char* args, int outputs = kNoCount);

}  // namespace marvex_runtime::testing::regex
