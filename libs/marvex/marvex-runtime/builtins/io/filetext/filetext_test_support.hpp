// Helpers of the file builtins' tests: files in a temporary folder, calls on an identifier with the
// rest of the arguments written as literals, and readers of the results.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-filesystem/test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::filetext {

using Path = std::filesystem::path;
using marvex_filesystem::test_support::put;
using marvex_filesystem::test_support::slurp;
using marvex_filesystem::test_support::TempDir;

// The path as a char row.
Value path_value(const Path& p);
// fopen(p, permission[, machinefmt[, encoding]]) with the identifier expected (a test failure
// otherwise); empty texts are left out.
double open_file(const Path& p, std::string_view permission = "r", std::string_view machinefmt = "",
                 std::string_view encoding = "");
// The file `name` in `dir` holding `content`, opened.
double open_with(const TempDir& dir, std::string_view name, std::string_view content,
                 std::string_view permission = "r", std::string_view encoding = "");
void close_file(double fid);

// `name` called on the identifier followed by the values of the literal list `args`.
BuiltinResult on_fid(std::string_view name, double fid, std::string_view args = "", OutputCount count = std::nullopt);

// A fid-first call of a table (the identifier is the fixture's) and its failure.
struct FidFailure {
    const char* args;
    const char* message;
    const char* identifier = nullptr;
};
void expect_fid_failures(std::string_view name, double fid, std::span<const FidFailure> rows);

// The value of a call, or the text "<failed: message>".
Value ok(const BuiltinResult& r);

// The text of a char row (UTF-8) or string scalar; "<not text>" otherwise.
std::string text_of(const Value& v);
// The numbers of a real tensor, logical array or scalar, column-major.
std::vector<double> numbers(const Value& v);
// The extents of an array value.
Shape shape_of(const Value& v);
// Value i of an output list (the value itself for i = 0 when it is not a list).
Value output(const BuiltinResult& r, size_t i);
// A byte text from byte values.
std::string bytes(std::initializer_list<int> values);
// The bytes written to the console since the last call, by stream (0 standard output, 1 error).
std::string console(int stream);

}  // namespace marvex_runtime::testing::filetext

namespace marvex_builtins {
// Values in test reports by their debug text.
void PrintTo(const Value& v, std::ostream* os);
}  // namespace marvex_builtins
