// What the delimited-text builtins share: the range grammar, the grid of parsed rows, the reading
// core (line splitting, quoting, number parsing, empty values) and the number writers. Nothing here
// knows values or builtins: failures are detail texts or records that each builtin words itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_runtime::builtins::io::tabular {

// ---------------------------------------------------------------------------------------------
// Ranges (zero-based rows and columns; absent ends run to the last row or column)

struct RangeSpec {
    uint64_t start_row = 0;
    uint64_t start_col = 0;
    std::optional<uint64_t> end_row;
    std::optional<uint64_t> end_col;
};

struct CellReference {
    std::optional<uint64_t> row;
    std::optional<uint64_t> col;
};

// Failures are the message after "<builtin>: ".
qv::Result<CellReference, std::string> parse_cell_reference(std::string_view piece);
// B2:D10, B:D, B2:D, B:D10, C3 ($ skipped, case ignored). A text of three or more pieces is named
// as given when `name_as_given`, else trimmed.
qv::Result<RangeSpec, std::string> parse_range_text(std::string_view text, bool name_as_given);
// [r1 c1] or [r1 c1 r2 c2]: one-based indices (at least 1) or zero-based ones (non-negative).
qv::Result<RangeSpec, std::string> parse_range_numbers(std::span<const double> xs, bool one_based);

// ---------------------------------------------------------------------------------------------
// The grid: parsed rows kept as padded columns, so the column-major result is a copy of runs.

struct Matrix {
    std::vector<double> data;  // column-major
    uint64_t rows = 0;
    uint64_t cols = 0;
};

class Grid {
public:
    explicit Grid(double fill, size_t expected_rows = 0) : fill_(fill), expected_rows_(expected_rows) {}

    // A row not parsed, before any parsed row: counted, never stored.
    void skip_row() { ++leading_; }
    void push(double v) {
        if (k_ < cols_.size())
            cols_[k_].push_back(v);
        else
            new_column(v);
        ++k_;
    }
    void end_row();

    uint64_t rows() const { return leading_ + rows_; }
    uint64_t cols() const { return cols_.size(); }
    // Rows first_row.. and columns first_col.., up to the ends when given (clamped to the data);
    // a field a row does not have is the fill. Empty (0-by-0) when nothing is selected.
    Matrix crop(uint64_t first_row, std::optional<uint64_t> last_row, uint64_t first_col,
                std::optional<uint64_t> last_col) &&;

private:
    void new_column(double v);

    double fill_;
    size_t expected_rows_;
    uint64_t leading_ = 0, rows_ = 0;
    size_t k_ = 0;
    std::vector<std::vector<double>> cols_;
};

// ---------------------------------------------------------------------------------------------
// Fields and numbers

// Unicode white space trimmed from both ends (ASCII handled without decoding).
std::string_view trim_space(std::string_view s);
// An optional sign, then decimal digits with an optional point and exponent, or the words inf,
// infinity and nan in any case: the nearest double; none for anything else.
std::optional<double> parse_number(std::string_view t);

// The text as read: `bytes` must stay alive. `utf8_fault` is the offset of the first byte that is
// not UTF-8 (SIZE_MAX when none); a reader reaching the line that holds it fails there.
struct Text {
    std::string_view bytes;
    size_t utf8_fault = SIZE_MAX;
};
Text text_of_bytes(std::string_view bytes);

// Why a reading core stopped: the line that is not UTF-8, or a field that is not a number.
struct ReadFailure {
    bool utf8 = false;
    std::string token;
    uint64_t line = 0;
    uint64_t column = 0;
};

// csvread and dlmread. csvread drops blank lines, strips double quotes round a field and skips the
// first `skip_rows` non-blank lines; dlmread keeps every line as a row (the first `skip_rows` not
// parsed) and drops a byte-order mark. Fields before `skip_cols` read as 0 unparsed.
struct ZeroBasedOptions {
    bool csv = true;
    std::string delimiter = ",";  // dlmread: one character or a longer text, as UTF-8
    uint64_t skip_rows = 0;
    uint64_t skip_cols = 0;
};
struct ZeroBasedRead {
    Grid grid{0.0};
    uint64_t dropped = 0;  // csvread: non-blank lines dropped by skip_rows
};
qv::Result<ZeroBasedRead, ReadFailure> read_zero_based(const Text& text, const ZeroBasedOptions& options);

// readmatrix.
enum class DelimiterKind : uint8_t { Detect, Char, Text, Whitespace };
struct MatrixReadOptions {
    DelimiterKind kind = DelimiterKind::Detect;
    std::string delimiter;  // Char: one character, Text: two or more, as UTF-8
    uint64_t header_lines = 0;
    std::string decimal = ".";
    std::optional<std::string> thousands;
    double empty_value = 0.0;  // NaN unless EmptyValue
    std::span<const std::string> missing;  // trimmed, ASCII lower-cased
};
qv::Result<Grid, ReadFailure> read_matrix_text(const Text& text, const MatrixReadOptions& options);

// ---------------------------------------------------------------------------------------------
// Number texts of the writers, appended to `out`

// writematrix: 15 decimals fixed for 0 and 1e-4 <= |x| < 1e15, else 15 in scientific notation,
// trailing zeros dropped; "-0" is "0".
void append_writematrix_number(std::string& out, double x);
// csvwrite: five significant digits, fixed for exponents -4..4, else e+05 style.
void append_csv_number(std::string& out, double x);
// dlmwrite's %.<digits>g.
void append_general_number(std::string& out, double x, uint32_t digits);

// A printf format text for one double: literal text, "%%", and exactly one f, F, e, E, g, G, a or
// A conversion with flags, width and precision (each at most 4096); no '*', no length modifier.
struct DoubleFormat {
    std::string prefix, suffix;  // literal text, "%%" already reduced
    char conversion = 'g';
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    uint32_t width = 0;
    std::optional<uint32_t> precision;
};
std::optional<DoubleFormat> parse_double_format(std::string_view format);
void append_formatted(std::string& out, const DoubleFormat& format, double x);

}  // namespace marvex_runtime::builtins::io::tabular
