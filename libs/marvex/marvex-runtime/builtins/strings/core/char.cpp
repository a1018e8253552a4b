// char: numeric codes and text values as one character matrix, rows padded with blanks.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"
#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::core::char_ {

namespace {

constexpr std::string_view kName = "char";

constexpr ParamDoc kOne[] = {{.name = "X", .description = "Input value to convert into character data."}};
constexpr ParamDoc kMany[] = {
    {.name = "X...", .description = "Multiple inputs converted row-wise and padded.", .kind = ParamKind::Any}};
constexpr ParamDoc kOutputs[] = {{.name = "C", .description = "Character array result."}};
constexpr SignatureForm kForms[] = {
    {.form = "C = char()", .outputs = kOutputs},
    {.form = "C = char(X)", .inputs = kOne, .outputs = kOutputs},
    {.form = "C = char(X...)", .inputs = kMany, .outputs = kOutputs},
};
// The order must match the Row enum below, which indexes this table. Most failures use a row's
// identifier with a more specific message of their own.
constexpr ErrorRow kRows[] = {
    {"MX.CHAR.INVALID_INPUT", "Input type cannot be converted to character data.", "char: invalid input",
     "Marvex:char:InvalidInput"},
    {"MX.CHAR.INVALID_CODEPOINT", "Numeric input is not a finite integer Unicode code point.",
     "char: numeric inputs must be finite Unicode code points", "Marvex:char:InvalidCodePoint"},
    {"MX.CHAR.INVALID_DIMENSION", "Array inputs are not 2-D (or trailing singleton dimensions).",
     "char: inputs must be 2-D", "Marvex:char:InvalidDimension"},
    {"MX.CHAR.INTERNAL", "Internal character array construction failed.", "char: internal error",
     "Marvex:char:InternalError"},
};
enum Row { kInvalidInput, kInvalidCodePoint, kInvalidDimension, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "conversion"},
    .name = kName,
    .notes = "Conversion always runs on the CPU; GPU tensors are gathered before building the result.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Character materialisation runs outside of fusion; results always live on the host."};

using Row32 = std::vector<char32_t>;
using Rows = std::vector<Row32>;

// Swaps in a detailed message but keeps the identifier of the chosen row, so callers can still
// tell the error class.
RuntimeError char_error(std::string message, Row row) {
    return kErrors.message(std::move(message), kRows[row].identifier);
}

// Accepts a number that is an integer to within 1e-9: 65.0000000001 becomes 65, while 65.5 is
// refused and shown as given. The order counts, as rounding and the range tests need a finite
// number and the final cast needs one from 0 to 1114111.
qv::Result<char32_t, RuntimeError> code_point_from_double(double x) {
    using builtins::common::format::format_real_shortest;
    if (!std::isfinite(x)) return qv::fail(char_error("char: numeric inputs must be finite", kInvalidCodePoint));
    const double a = std::round(x);
    if (std::fabs(x - a) > 1e-9)
        return qv::fail(char_error(
            "char: numeric inputs must be integers in the Unicode range (got " + format_real_shortest(x) + ")",
            kInvalidCodePoint));
    if (a < 0)
        return qv::fail(char_error("char: negative code points are invalid (got " + format_real_shortest(a) + ")",
                                   kInvalidCodePoint));
    if (a > 1114111) {
        // Converting a double of 2^64 or more to uint64_t is undefined, so larger values are shown
        // as the maximum.
        const uint64_t shown = a >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(a);
        return qv::fail(
            char_error("char: code point " + std::to_string(shown) + " exceeds Unicode range", kInvalidCodePoint));
    }
    const auto c = static_cast<uint32_t>(a);
    // Surrogates lie inside the numeric range but are not characters, so 55296 is refused although
    // it is below the limit.
    if (c >= 0xD800 && c <= 0xDFFF)
        return qv::fail(char_error("char: invalid code point " + std::to_string(c), kInvalidCodePoint));
    return static_cast<char32_t>(c);
}

// Dimensions past the second must be 1: 2x3x1 passes, 2x3x2 does not.
qv::Status<RuntimeError> ensure_two_dimensional(const Shape& shape) {
    for (size_t k = 2; k < shape.size(); ++k)
        if (shape[k] != 1) return qv::fail(char_error("char: inputs must be 2-D", kInvalidDimension));
    return qv::Ok{};
}

// Column-major numbers (logical bytes or doubles) examined row by row.
template <class T>
qv::Result<Rows, RuntimeError> numeric_rows(const T* data, size_t count, const Shape& shape) {
    // Refusing higher dimensions first lets the code below use the first two sizes alone.
    QV_CHECK(ensure_two_dimensional(shape));
    uint64_t rows = 0, cols = 0;
    // A shape without dimensions means a scalar if there is data, else a 0x0 result; a single
    // dimension is read as one row of that length.
    if (shape.empty()) {
        rows = cols = count > 0 ? 1 : 0;
    } else if (shape.size() == 1) {
        rows = 1, cols = shape[0];
    } else {
        rows = shape[0], cols = shape[1];
    }
    // The rows are separate vectors while the source is column-major, so in a 2x3 array row 1,
    // column 2 comes from index 1 + 2*2 = 5. The first bad number in row order decides the error.
    Rows out(rows, Row32(cols));
    for (uint64_t r = 0; r < rows; ++r)
        for (uint64_t c = 0; c < cols; ++c)
            out[r][c] = QV_TRY(code_point_from_double(static_cast<double>(data[r + rows * c])));
    return out;
}

Rows rows_of_texts(std::span<const std::string> texts) {
    Rows out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(marvex_builtins::decode_utf8(t));
    return out;
}

// An empty optional means the value is neither a datetime nor a duration and should be read by its
// kind; an error means that formatting failed.
qv::Result<std::optional<Rows>, RuntimeError> time_rows(const Value& v) {
    auto texts = builtins::common::time::datetime_to_strings(v);
    // Duration is tried only after the datetime reading succeeded without finding one, so an error
    // from the first is not overwritten.
    if (texts && !*texts) texts = builtins::common::time::duration_to_strings(v);
    if (!texts) return qv::fail(char_error(texts.error().message, kInternal));
    if (!*texts) return std::optional<Rows>();
    return std::optional<Rows>(rows_of_texts((*texts)->data.vec()));
}

// Cells inside cells are read by recursion, refused past this depth.
constexpr size_t kMaxCellNesting = 256;

// Turns one value into rows of possibly different lengths, leaving padding to the caller. Dates
// and durations are tried before the kind is looked at, so they become their display text.
qv::Result<Rows, RuntimeError> char_rows_from_value(const Value& v, size_t depth = 0) {
    if (auto time = QV_TRY(time_rows(v))) return std::move(*time);
    switch (v.kind()) {
        case Value::Kind::Int:
            // Passing through double may round integers above 2^53, but those are far beyond the
            // Unicode limit and are refused anyway.
            return Rows{{QV_TRY(code_point_from_double(static_cast<double>(v.as<IntValue>().to_i64())))}};
        case Value::Kind::Num: return Rows{{QV_TRY(code_point_from_double(v.as<double>()))}};
        // A Bool gives the character with code 1 or 0, not the digit, in line with how numbers are
        // read.
        case Value::Kind::Bool: return Rows{{v.as<bool>() ? U'\1' : U'\0'}};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            return numeric_rows(l.data.data(), l.data.size(), l.shape);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return numeric_rows(t.data.data(), t.data.size(), t.shape);
        }
        case Value::Kind::String: return Rows{marvex_builtins::decode_utf8(v.as<std::string>())};
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            QV_CHECK(ensure_two_dimensional(sa.shape));
            // Texts become rows in storage order, so a 2x2 string array gives four rows, its first
            // column before its second.
            return rows_of_texts(sa.data.vec());
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // A char array is stored row by row, so row r is the stretch from r*cols to
            // (r+1)*cols. Rows of width 0 are kept and still count as rows.
            Rows out(c.rows);
            for (uint64_t r = 0; r < c.rows; ++r)
                out[r].assign(c.data.begin() + r * c.cols, c.data.begin() + (r + 1) * c.cols);
            return out;
        }
        // The outermost cell has depth 0, so 256 levels are read and the 257th is refused before
        // recursion could exhaust the stack.
        case Value::Kind::Cell: {
            // Storage order, row by row; each element gives at most one row.
            if (depth == kMaxCellNesting)
                return qv::fail(char_error("char: cell arrays nested deeper than " + std::to_string(kMaxCellNesting) +
                                               " levels are not supported",
                                           kInvalidInput));
            Rows out;
            for (const GcPtr& p : v.as<CellArray>().data) {
                Rows element = QV_TRY(char_rows_from_value(p ? *p : empty_matrix_value(), depth + 1));
                if (element.size() > 1)
                    return qv::fail(
                        char_error("char: cell elements must be character vectors or string scalars", kInvalidInput));
                // An element without rows still takes up one blank row, so the result keeps one
                // row per cell element.
                out.push_back(element.empty() ? Row32{} : std::move(element[0]));
            }
            return out;
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(char_error("char: complex inputs are not supported", kInvalidInput));
        // Device arrays should have been gathered by host_argument beforehand; one that still
        // arrives here gets the table's general message.
        case Value::Kind::GpuTensor: return qv::fail(kErrors.row(kInvalidInput));
        default: return qv::fail(char_error("char: unsupported input type " + v.fmt_debug(), kInvalidInput));
    }
}

// Stacks the rows of the arguments in order and pads them to the longest. For 'ab' and 'cde' the
// width is 3 and the result is the 2x3 matrix "ab ", "cde".
BuiltinResult char_builtin(BuiltinArgs args) {
    Rows rows;
    size_t width = 0;
    for (Value& arg : args) {
        const Value host = QV_TRY(strings::common::host_argument(kName, std::move(arg)));
        Rows more = QV_TRY(char_rows_from_value(host));
        for (Row32& r : more) {
            // The width comes from actual rows, so an argument such as zeros(0, 3) adds neither
            // rows nor width.
            width = std::max(width, r.size());
            rows.push_back(std::move(r));
        }
    }
    // Reached with no arguments, or when none gave a row; the result is a 0x0 char array.
    if (rows.empty()) return Value(marvex_builtins::make_char_array({}, 0, 0).value());
    // The buffer starts out as blanks, and that is the padding: each row is copied over the start
    // of its own stretch at i * width.
    std::vector<char32_t> data(rows.size() * width, U' ');
    for (size_t i = 0; i < rows.size(); ++i) std::copy(rows[i].begin(), rows[i].end(), data.begin() + i * width);
    auto out = marvex_builtins::make_char_array(std::move(data), rows.size(), width);
    if (!out) return qv::fail(kErrors.row(kInternal));
    return Value(std::move(out).value());
}

// Constructing this object at program start registers the builtin. It holds pointers to the
// signature and the two specs, which therefore need static lifetime.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert numeric codes and text values into character arrays.",
    .category = "strings/core",
    .keywords = "char,character,string,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = char_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::char_
