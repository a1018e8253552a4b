// Test values written as MATLAB-style literals, so that a table of test rows is plain text (static
// data, nothing to construct per row) and the values are built by one parser compiled once:
//   3  -0  2.5e-3  0x1p-52  NaN  Inf  -Inf     a double (Num)
//   3+4i  -2i  1-0i  complex(1, NaN)          a complex scalar
//   true  false                               a logical scalar (Bool)
//   int8(-3) ... uint64(7)                    an integer scalar
//   'ab'  "ab"                                a 1-by-n char row; a string scalar ('' and "" quote)
//   [1 2 3]  [1; 2]  [1 2; 3 4]  [5]  []      a double array, rows as written ([5] is 1-by-1, [] 0-by-0)
//   [1+2i 3]  [true false]  ["a" "b"]         complex, logical and string arrays
//   ['ab'; 'cd']  char([97 0])                a char matrix; one of those character codes
//   reshape(A, d1, d2, ...)                   A's elements in column-major order over that shape (one
//                                             extent n: the one-dimension shape [n])
//   zeros(d...)  ones(d...)  repmat(x, d...)  constant arrays (one size n: n-by-n); x a scalar
//   strings(d...)                             a string array of empty strings
//   single(A)  uint8(A)  uint16(A)            a double array tagged with that class (a scalar: 1-by-1)
//   logical(A)  complex(A)                    a logical array (non-zero: true); a complex array or scalar
//   {a, b; c, d}  {}                          a cell array of any values
//   struct('a', 1, 'b', 'x')                  a struct with those fields in that order
//   cell()  object('Point')  @sin             a default cell record (no dimensions); an object; a handle
//   gpuhandle([2 3], 0, 7)                    a device array handle: recorded shape, device, buffer
//   outputs(a, b)                             the output list of a call with several outputs
// A list is values separated by commas. A malformed text is a test failure naming it.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing {

Value value_of(std::string_view text);
std::vector<Value> values_of(std::string_view text);

// The items of a list written "a; b; c" (each trimmed; an empty text has none), e.g. a provider's calls.
std::vector<std::string> texts_of(std::string_view text);

// The counts of a list written "name=n; ..." (e.g. the hooks a fake provider fails).
std::map<std::string, int> counts_of(std::string_view text);

// The shape written as a row literal, e.g. "[2 3]" (integer extents exact up to 2^64 - 1).
Shape dims_of(std::string_view literal);

// An expected message with each "$(literal)" replaced by the debug text of that value.
std::string message_of(std::string_view text);

// The identifier of a table row's failure: none for a null text.
std::optional<std::string> identifier_of(const char* text);

// An expected failure in a table row: a message as message_of reads it and an identifier (null: none).
struct FailureText {
    const char* message;
    const char* identifier = nullptr;
};

Failure failure_from(const FailureText& f);

// The numbers of a row literal ("[1 2 3]", "[]") or of one number ("4").
std::vector<double> numbers_of(std::string_view literal);

// A call of a table and the value it gives.
struct ValueRow {
    const char* label;
    const char* args;
    const char* expected;
};

// A call of a table and the failure it gives (a null identifier: none; the message as message_of reads it).
struct FailureRow {
    const char* label;
    const char* args;
    const char* message;
    const char* identifier = nullptr;
};

// Each row called by name gives its value (compared with ==) or its failure.
void expect_values(std::string_view builtin, std::span<const ValueRow> rows);
void expect_failures(std::string_view builtin, std::span<const FailureRow> rows);

// The same for rows whose label is the builtin's name: called by name, or invoked directly (without the
// call path's conversions and host retries).
void expect_named_values(std::span<const ValueRow> rows);
void expect_named_failures(std::span<const FailureRow> rows);
void expect_direct_values(std::span<const ValueRow> rows);
void expect_direct_failures(std::span<const FailureRow> rows);

// Rows whose label is the builtin's name, called by name, each result equal to its expected value
// bit for bit: the kind, shape and class, and every number's bits (signed zeros apart, NaN equal to NaN).
void expect_named_exact(std::span<const ValueRow> rows);
// The same comparison of two values.
bool same_bits(const Value& a, const Value& b);

}  // namespace marvex_runtime::testing
