// Helpers of the delimited-text tests: files in a temporary folder and tables of calls on them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "marvex/marvex-filesystem/test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::tabular {

using marvex_filesystem::test_support::put;
using marvex_filesystem::test_support::slurp;
using marvex_filesystem::test_support::TempDir;

// A call on a file holding `content`: the builtin, the file's bytes, the further arguments as a
// literal list, and the value expected (a literal, NaN equal to NaN, class and shape compared) or,
// when it begins with "!", the message of the failure (as message_of reads it).
struct FileCase {
    const char* label;
    const char* builtin;
    const char* content;
    const char* args;
    const char* expected;
};
void expect_file_cases(std::span<const FileCase> cases);

// The builtin on the path followed by the literal arguments.
BuiltinResult call_on(std::string_view builtin, const std::string& path, std::string_view args);

// A writer's call on a fresh file `name`: the bytes written, or "<failed: message>".
struct WriteCase {
    const char* label;
    const char* builtin;
    const char* data;   // the matrix literal
    const char* args;   // further arguments after the file name (and the data)
    const char* bytes;  // expected file content, or "!message"
};
// writematrix takes (data, file, ...), the others (file, data, ...).
void expect_write_cases(std::span<const WriteCase> cases, const char* file_name = "out.csv");

// Whether two values hold the same class, shape and elements, NaN equal to NaN.
bool same_array(const Value& a, const Value& b);

}  // namespace marvex_runtime::testing::tabular
