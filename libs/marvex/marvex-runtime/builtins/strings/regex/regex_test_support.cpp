// The regular-expression family's table runners, compiled once.
#include "marvex/marvex-runtime/builtins/strings/regex/regex_test_support.hpp"

namespace marvex_runtime::testing::regex {

namespace {

// Zero stays a real request for no outputs; a negative number alone becomes the empty count, which
// regexp answers with a single value.
OutputCount count_of(int outputs) {
    return outputs < 0 ? OutputCount() : OutputCount(static_cast<size_t>(outputs));
}

std::string shown(const char* builtin, const char* args, int outputs) {
    return std::string(builtin) + "(" + args + ") with " + std::to_string(outputs) + " outputs";
}

}  // namespace

// A failed call is recorded and skipped, because r has no value to print, and the remaining rows
// still run.
void expect_calls(std::span<const CallRow> rows) {
    for (const CallRow& row : rows) {
        const BuiltinResult r = call(row.builtin, values_of(row.args), count_of(row.outputs));
        const std::string where = shown(row.builtin, row.args, row.outputs);
        if (!r) {
            ADD_FAILURE() << where << " failed: " << r.error().message;
            continue;
        }
        EXPECT_EQ(r->fmt_debug(), value_of(row.expected).fmt_debug()) << where;
    }
}

// These calls state no output count, so a message has to arise whatever number of outputs is
// wanted.
void expect_errors(std::span<const ErrorRow> rows) {
    for (const ErrorRow& row : rows) {
        const BuiltinResult r = call(row.builtin, values_of(row.args));
        const std::string where = shown(row.builtin, row.args, kNoCount);
        if (r) {
            ADD_FAILURE() << where << " gave " << r->fmt_debug();
            continue;
        }
        const std::string message = message_of(row.message);
        EXPECT_EQ(r.error().message, message) << where;
        EXPECT_EQ(r.error().identifier, std::nullopt) << where;
        // The argument count is checked before any helper attaches the builtin's name, so
        // "expected at least 2 args, got 1" must come without one.
        const bool count_error = message.starts_with("expected at least");
        EXPECT_EQ(r.error().context.builtin, count_error ? std::nullopt : std::optional<std::string>(row.builtin))
            << where;
    }
}

// The "error: " prefix keeps a failure distinct from a result whose debug text happens to match
// the message.
std::string result_text(const char* builtin, const char* args, int outputs) {
    const BuiltinResult r = call(builtin, values_of(args), count_of(outputs));
    return r ? r->fmt_debug() : "error: " + r.error().message;
}

}  // namespace marvex_runtime::testing::regex
