/*
 * Applies a builtin's text or position operation between a start and an end boundary to each input
 * text, and returns the results in the form the input had. The input and both boundaries are read
 * into flat column-major lists with shapes, and the three shapes are broadcast together. Each
 * output element then picks its text and boundaries by offset and goes to one of the callbacks in
 * BetweenOps, unless a missing or empty value settles it first. The assembly step rebuilds a
 * string, string array, char matrix or cell from the results. Two helpers locate a marker pair and
 * convert a character index to a byte offset.
 */
#include "marvex/marvex-runtime/builtins/strings/transform/between.hpp"

#include <cmath>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::between {

namespace {

using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::StringArray;

enum class Form : uint8_t { Scalar, StringArray, CharMatrix, Cell };

// Texts in column-major order; cells are read by row and column, so they pair with other forms by
// subscript and their results return to their own positions.
struct Texts {
    // For cells, texts and from_char grow together and share an index; for the other forms
    // from_char stays empty and must not be read.
    std::vector<std::string> texts;
    Shape shape;
    std::vector<uint8_t> from_char;  // cells: per text
};

// The positions flag tells which list is filled: values when true, markers when false. The shape
// describes that list and the other stays empty, so the flag must be checked before indexing.
struct Boundary {
    bool positions = false;
    std::vector<std::string> markers;
    std::vector<uint64_t> values;
    Shape shape;
};

// One-element cells are unwrapped by recursion, so nested ones work too. A cell of another size or
// with a null element gives nothing, which the caller reports as a bad option name or value.
std::optional<std::string> option_text(const Value& v) {
    if (v.kind() == Value::Kind::Cell) {
        const CellArray& c = v.as<CellArray>();
        if (c.data.size() != 1 || c.data[0].get() == nullptr) return std::nullopt;
        return option_text(*c.data[0]);
    }
    return split_rules::text_element(v);
}

bool read_cell(const CellArray& cell, Texts& out) {
    out.shape = {cell.rows, cell.cols};
    for (uint64_t c = 0; c < cell.cols; ++c)
        for (uint64_t r = 0; r < cell.rows; ++r) {
            // The loops run by column while the cell stores by row: in a 2x3 cell the element at
            // row 1, column 0 sits at index 3 and becomes text 1.
            const Value* v = cell.data[r * cell.cols + c].get();
            if (v == nullptr) return false;
            // A char array of several rows is not a single text, so it fails the whole cell.
            if (v->kind() == Value::Kind::CharArray && v->as<CharArray>().rows > 1) return false;
            auto text = split_rules::text_element(*v);
            if (!text) return false;
            out.texts.push_back(std::move(*text));
            out.from_char.push_back(v->kind() == Value::Kind::CharArray ? 1 : 0);
        }
    return true;
}

// String, StringArray, CharArray rows or Cell; false for another kind, a failure for a bad element.
qv::Result<bool, RuntimeError> read_texts(const BuiltinErrors& errors, const Value& v, Texts& out) {
    // For an unsupported kind out is left untouched and false is returned, which lets
    // parse_boundary go on to try the value as a number.
    switch (v.kind()) {
        case Value::Kind::String:
            out.texts.push_back(v.as<std::string>());
            out.shape = {1, 1};
            return true;
        case Value::Kind::StringArray:
            out.texts.assign(v.as<StringArray>().data.begin(), v.as<StringArray>().data.end());
            out.shape = v.as<StringArray>().shape;
            return true;
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // Each row becomes one text, so a 3x5 char matrix gives three texts with shape 3x1,
            // not 3x5.
            for (uint64_t r = 0; r < c.rows; ++r) out.texts.push_back(c.row_text(r));
            out.shape = {c.rows, 1};
            return true;
        }
        case Value::Kind::Cell:
            if (!read_cell(v.as<CellArray>(), out)) return qv::fail(errors.row(kCellElement));
            return true;
        default: return false;
    }
}

// Accepts finite numbers from 1 up that are whole within a tiny tolerance: 3.0 gives 3, while 2.5,
// 0 and NaN fail.
qv::Result<uint64_t, RuntimeError> position_from_number(const BuiltinErrors& errors, double x) {
    if (!std::isfinite(x) || x < 1 || std::abs(x - std::trunc(x)) > 2.220446049250313e-16 ||
        x > 18446744073709551616.0)
        return qv::fail(errors.row(kPositionType));
    const double t = std::trunc(x);
    // The check above lets 2^64 itself through, which does not fit in uint64_t. Converting it
    // would be undefined, so it saturates at the largest value.
    return t >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(t);
}

qv::Result<Boundary, RuntimeError> parse_boundary(const BuiltinErrors& errors, const Value& v) {
    Boundary b;
    Texts texts;
    // Text is tried first; a cell with a bad element fails here through QV_TRY instead of falling
    // through to the numeric kinds.
    if (QV_TRY(read_texts(errors, v, texts))) {
        b.markers = std::move(texts.texts);
        b.shape = std::move(texts.shape);
        return b;
    }
    b.positions = true;
    switch (v.kind()) {
        case Value::Kind::Int: {
            const int64_t n = v.as<IntValue>().to_i64();
            // Refusing zero and negatives first also keeps the cast to unsigned below from
            // wrapping.
            if (n <= 0) return qv::fail(errors.row(kPositionType));
            b.values.push_back(static_cast<uint64_t>(n));
            b.shape = {1, 1};
            return b;
        }
        case Value::Kind::Num:
            b.values.push_back(QV_TRY(position_from_number(errors, v.as<double>())));
            b.shape = {1, 1};
            return b;
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            for (double x : t.data) b.values.push_back(QV_TRY(position_from_number(errors, x)));
            // A tensor without a shape vector falls back to its row and column counts, with at
            // least one column.
            b.shape = t.shape.empty() ? Shape{t.rows, std::max<uint64_t>(t.cols, 1)} : t.shape;
            return b;
        }
        default:
            return qv::fail(errors.message(std::string(errors.rows()[kBoundaryType].message) + ": unsupported argument " +
                                               v.fmt_debug(),
                                           errors.rows()[kBoundaryType].identifier));
    }
}

bool is_missing(std::string_view t) {
    return text_transform::is_missing(t);
}

BuiltinResult assemble(const BuiltinErrors& errors, const BetweenOps& ops, Form form, const Texts& input,
                       std::vector<std::string> results, const Shape& shape) {
    const auto internal = [&](const std::string& m) {
        return qv::fail(errors.message(std::string(errors.builtin()) + ": " + m, errors.rows()[kInternal].identifier));
    };
    const auto string_array = [&]() -> BuiltinResult {
        auto built = marvex_builtins::make_string_array(std::move(results), shape);
        if (!built) return internal(built.error());
        return Value(std::move(built).value());
    };
    switch (form) {
        case Form::Scalar:
            // An empty broadcast gives no result for a scalar text. Depending on the builtin's
            // setting this becomes a string array of the empty shape, or else an empty string from
            // the next line.
            if (ops.empty_scalar_as_array && !shape.empty() && results.empty()) return string_array();
            if (results.size() <= 1) return Value(results.empty() ? std::string() : std::move(results[0]));
            return string_array();
        case Form::StringArray: return string_array();
        case Form::CharMatrix: {
            const uint64_t rows = input.texts.size();
            if (rows == 0) return Value(*marvex_builtins::make_char_array({}, 0, 0));
            if (results.size() != rows) return qv::fail(errors.row(kSizeMismatch));
            // Rows are measured in characters, not bytes, so the results must be decoded before
            // the common width is known.
            std::vector<std::vector<char32_t>> decoded;
            size_t width = 0;
            for (const std::string& r : results) {
                decoded.push_back(marvex_builtins::decode_utf8(r));
                width = std::max(width, decoded.back().size());
            }
            std::vector<char32_t> data;
            for (auto& d : decoded) {
                data.insert(data.end(), d.begin(), d.end());
                // Shorter rows are padded with spaces on the right, because a char matrix needs
                // equal widths: "ab" and "c" become "ab" and "c " in a 2x2 matrix.
                data.insert(data.end(), width - d.size(), U' ');
            }
            auto built = marvex_builtins::make_char_array(std::move(data), rows, width);
            if (!built) return internal(built.error());
            return Value(std::move(built).value());
        }
        case Form::Cell: break;
    }
    // The loops below index results and from_char by the input's shape, so the counts must agree
    // first.
    if (results.size() != input.texts.size()) return qv::fail(errors.row(kSizeMismatch));
    const uint64_t rows = input.shape[0], cols = input.shape[1];
    std::vector<Value> values;
    values.reserve(results.size());
    for (uint64_t r = 0; r < rows; ++r)
        for (uint64_t c = 0; c < cols; ++c) {
            // Turns row and column back into the column-major index used by read_cell, so each
            // result returns to its own position, and from_char decides between a char row and a
            // string.
            const size_t i = r + rows * c;
            if (input.from_char[i]) values.emplace_back(make_char_row(results[i]));
            else values.emplace_back(std::move(results[i]));
        }
    auto built = marvex_builtins::make_cell_array_handles_2d(std::move(values), rows, cols);
    if (!built) return internal(built.error());
    return Value(std::move(built).value());
}

}  // namespace

// Returns four byte offsets: start marker begin and end, then end marker begin and end. For
// "a[b]c" with "[" and "]" they are 1, 2, 3, 4, so the inner text runs from 2 up to 3.
std::optional<MarkerSpan> find_markers(std::string_view text, std::string_view start, std::string_view end) {
    const size_t s = text.find(start);
    if (s == std::string_view::npos) return std::nullopt;
    const size_t a = s + start.size();
    // Searching from the end of the start marker keeps one occurrence from serving as both
    // markers: with "|" twice in "x|y|z" the offsets are 1, 2, 3, 4.
    const size_t e = text.find(end, a);
    if (e == std::string_view::npos) return std::nullopt;
    return MarkerSpan{s, a, e, e + end.size()};
}

// The index counts characters from zero and the result is a byte offset. Continuation bytes are
// skipped: with bytes C3 A9 61, index 1 gives offset 2. An index past the last character gives the
// text's size.
size_t char_offset(std::string_view text, uint64_t index) {
    uint64_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == index) return i;
    }
    return text.size();
}

BuiltinResult run_between(const BuiltinErrors& errors, const BetweenOps& ops, BuiltinArgs args) {
    const std::string_view name = errors.builtin();
    if (args.size() < 3)
        return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    for (size_t i = 0; i < 3; ++i) args[i] = QV_TRY(strings::common::host_argument(name, std::move(args[i])));
    if ((args.size() - 3) % 2 != 0) return qv::fail(errors.row(kNameValuePair));
    // Left unset unless the option is given, because the default depends on the kind of boundary,
    // which is parsed later. With repeated pairs the last one wins.
    std::optional<bool> inclusive;
    for (size_t i = 3; i < args.size(); i += 2) {
        const Value option = QV_TRY(strings::common::host_argument(name, std::move(args[i])));
        auto option_name = option_text(option);
        if (!option_name || ascii_lower(*option_name) != "boundaries") return qv::fail(errors.row(kOptionName));
        const Value value = QV_TRY(strings::common::host_argument(name, std::move(args[i + 1])));
        auto mode = option_text(value);
        // A value that is not text becomes an empty word, which matches neither mode and ends in
        // the option value error.
        const std::string word = mode ? ascii_lower(*mode) : std::string();
        if (word == "inclusive") inclusive = true;
        else if (word == "exclusive") inclusive = false;
        else return qv::fail(errors.row(kOptionValue));
    }
    Texts input;
    if (!QV_TRY(read_texts(errors, args[0], input))) return qv::fail(errors.row(kInvalidInput));
    // The final arm can assume a cell, since read_texts has already turned away the kinds it does
    // not support.
    const Form form = args[0].kind() == Value::Kind::String        ? Form::Scalar
                      : args[0].kind() == Value::Kind::StringArray ? Form::StringArray
                      : args[0].kind() == Value::Kind::CharArray   ? Form::CharMatrix
                                                                   : Form::Cell;
    const Boundary start = QV_TRY(parse_boundary(errors, args[1]));
    const Boundary end = QV_TRY(parse_boundary(errors, args[2]));
    // Both boundaries must be of one kind, because the loop below looks at start.positions alone
    // to choose which lists to index.
    if (start.positions != end.positions) return qv::fail(errors.row(kBoundaryType));
    // Without the option, positions include the boundaries and markers leave them out.
    const bool is_inclusive = inclusive.value_or(start.positions);

    const auto mismatch = [&](const std::string& detail) {
        return qv::fail(errors.message(std::string(errors.rows()[kSizeMismatch].message) + ": " + detail,
                                       errors.rows()[kSizeMismatch].identifier));
    };
    auto first = builtins::common::broadcast_shape_named(name, input.shape, start.shape);
    if (!first) return mismatch(first.error());
    auto shape = builtins::common::broadcast_shape_named(name, *first, end.shape);
    if (!shape) return mismatch(shape.error());
    // Char matrices and cells are rebuilt in their own layout, so boundaries may expand to the
    // input's shape but may not enlarge it.
    if ((form == Form::CharMatrix || form == Form::Cell) && *shape != input.shape)
        return qv::fail(errors.row(kSizeMismatch));

    const uint64_t count = marvex_builtins::element_count(*shape);
    std::vector<std::string> results;
    results.reserve(count);
    const auto text_strides = builtins::common::broadcast_base_strides(input.shape);
    const auto start_strides = builtins::common::broadcast_base_strides(start.shape);
    const auto end_strides = builtins::common::broadcast_base_strides(end.shape);
    for (uint64_t k = 0; k < count; ++k) {
        const std::string& text = input.texts[builtins::common::broadcast_source_offset(k, *shape, input.shape, text_strides)];
        const uint64_t si = builtins::common::broadcast_source_offset(k, *shape, start.shape, start_strides);
        const uint64_t ei = builtins::common::broadcast_source_offset(k, *shape, end.shape, end_strides);
        // The positions test must come before the marker lookups, since the marker lists are empty
        // when positions are used. A missing text or marker makes the result missing.
        if (is_missing(text) || (!start.positions && (is_missing(start.markers[si]) || is_missing(end.markers[ei])))) {
            results.emplace_back(marvex_builtins::kMissingString);
        } else if (start.positions) {
            // An empty text gives an empty result without calling the operation, whatever the
            // positions are.
            results.push_back(text.empty() ? std::string() : ops.positions(text, start.values[si], end.values[ei], is_inclusive));
        } else {
            results.push_back(ops.text(text, start.markers[si], end.markers[ei], is_inclusive));
        }
    }
    return assemble(errors, ops, form, input, std::move(results), *shape);
}

}  // namespace marvex_runtime::builtins::strings::transform::between
