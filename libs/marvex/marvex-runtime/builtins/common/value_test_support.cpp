// The literal reader of the test values and the table runners built on it.
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>

namespace marvex_runtime::testing {
namespace {

using C = std::complex<double>;

bool is_word_char(char c) {
    // The cast keeps characters with the high bit set from reaching isalnum as negative numbers,
    // for which its behaviour is undefined.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Moves a maker's message into error on failure. Used with Reader::from on the same string: built
// fills it while the arguments are evaluated, and from reads it afterwards.
template <class T>
std::optional<Value> built(Built<T> b, std::string& error) {
    if (!b) {
        error = b.error();
        return std::nullopt;
    }
    return Value(std::move(*b));
}

// Column-major elements of any array value, as values, with its shape; nullopt for other kinds.
struct Elements {
    std::vector<Value> values;
    Shape shape;
};

std::optional<Elements> elements_of(const Value& v) {
    Elements e;
    switch (v.kind()) {
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool:
        case Value::Kind::String:
            e.values.push_back(v);
            e.shape = {1, 1};
            return e;
        case Value::Kind::Tensor:
            for (double x : v.as<Tensor>().data) e.values.emplace_back(x);
            e.shape = v.as<Tensor>().shape;
            return e;
        case Value::Kind::ComplexTensor:
            for (C z : v.as<ComplexTensor>().data) e.values.emplace_back(z);
            e.shape = v.as<ComplexTensor>().shape;
            return e;
        case Value::Kind::LogicalArray:
            for (uint8_t b : v.as<LogicalArray>().data) e.values.emplace_back(b != 0);
            e.shape = v.as<LogicalArray>().shape;
            return e;
        case Value::Kind::StringArray:
            for (const std::string& s : v.as<StringArray>().data) e.values.emplace_back(s);
            e.shape = v.as<StringArray>().shape;
            return e;
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // Chars are stored row by row, so the column loop runs outside to list them column by
            // column: for 2x3 the storage positions are visited as 0, 3, 1, 4, 2, 5.
            for (uint64_t j = 0; j < c.cols; ++j) {
                for (uint64_t i = 0; i < c.rows; ++i)
                    e.values.emplace_back(*make_char_array({c.data[i * c.cols + j]}, 1, 1));
            }
            e.shape = {c.rows, c.cols};
            return e;
        }
        default: return std::nullopt;
    }
}

// Recursive-descent reader over one text. i_ is the cursor the methods share, and a method enters
// with the cursor before its own first character or just behind an opening parenthesis. The first
// error is kept in error_ and stops the loops, after which the values returned mean nothing, so a
// caller must test ok() before using them. The text is viewed, not copied, and must outlive the
// reader.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    std::vector<Value> list() {
        std::vector<Value> out;
        skip_space();
        if (at_end()) return out;
        // After a comma another value is required, so "1," fails with an unexpected end instead of
        // giving one value.
        while (ok()) {
            out.push_back(value());
            skip_space();
            if (at_end() || !ok()) break;
            if (!take(',')) fail("expected ',' between values");
        }
        return out;
    }

    bool at_end() const { return i_ >= s_.size(); }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    size_t position() const { return i_; }

private:
    std::string_view s_;
    size_t i_ = 0;
    // Empty means no error so far; fail writes it only once, so the message reported is that of
    // the first problem.
    std::string error_;

    // Gives a null character past the end, so callers can test the next character without checking
    // the bounds first.
    char peek(size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
    void skip_space() {
        while (!at_end() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    // Blanks are skipped even when c is not found, so number uses peek instead: there a blank ends
    // the value.
    bool take(char c) {
        skip_space();
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    // Returns a default Value so that a method can report and leave in one statement.
    Value fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return Value();
    }
    Value from(std::optional<Value> v, std::string& build_error) {
        if (!v) return fail(build_error);
        return std::move(*v);
    }

    // Picks the form from the first character, or from the whole word if it is a letter; the
    // chosen method reads on from there.
    Value value() {
        skip_space();
        const char c = peek();
        if (c == '[') return bracketed();
        if (c == '{') return cell();
        if (c == '\'') return Value(make_char_row(quoted('\'')));
        if (c == '"') return Value::from_str(quoted('"'));
        if (c == '@') {
            // Dots belong to the name, so @pkg.fn is one handle.
            size_t j = ++i_;
            while (j < s_.size() && (is_word_char(s_[j]) || s_[j] == '.')) ++j;
            if (j == i_) return fail("expected a function name after '@'");
            const std::string name(s_.substr(i_, j - i_));
            i_ = j;
            return Value(FunctionHandle{name});
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-') return number();
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t j = i_;
            while (j < s_.size() && is_word_char(s_[j])) ++j;
            const std::string_view word = s_.substr(i_, j - i_);
            // The cursor still stands before the word, because number reads it again through
            // strtod; this way Inf+2i works as a complex value.
            if (word == "Inf" || word == "NaN") return number();
            i_ = j;
            if (word == "true") return Value(true);
            if (word == "false") return Value(false);
            return function(word);
        }
        return fail(c ? std::string("unexpected '") + c + "'" : "unexpected end");
    }

    // Enters on the opening quote and ends behind the closing one. A doubled quote stands for one,
    // so 'it''s' reads as it's; a backslash has no special meaning.
    std::string quoted(char q) {
        ++i_;
        std::string out;
        while (true) {
            if (at_end()) {
                fail("unterminated text");
                return out;
            }
            const char c = s_[i_++];
            if (c == q) {
                if (peek() != q) return out;
                ++i_;
            }
            out.push_back(c);
        }
    }

    // A real number as strtod reads it (decimal, hex, Inf, NaN), with an optional sign.
    std::optional<double> real() {
        // strtod needs terminated text, which a string_view does not promise, hence the copy.
        const std::string rest(s_.substr(i_));
        char* end = nullptr;
        const double x = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str()) return std::nullopt;
        i_ += static_cast<size_t>(end - rest.c_str());
        return x;
    }

    Value number() {
        const std::optional<double> a = real();
        if (!a) return fail("expected a number");
        // 3i is 0+3i, but an i that runs on into a longer word is left unread.
        if (peek() == 'i' && !is_word_char(peek(1))) {
            ++i_;
            return Value(C(0, *a));
        }
        // No blank is skipped here, so [1 +2i] has two elements and [1+2i] has one.
        if (peek() == '+' || peek() == '-') {
            const size_t mark = i_;
            const std::optional<double> b = real();
            if (b && peek() == 'i' && !is_word_char(peek(1))) {
                ++i_;
                return Value(C(*a, *b));
            }
            // The signed part was no imaginary part, so the cursor goes back to the sign: 1-2
            // yields 1, and the caller then meets -2 without a separator.
            i_ = mark;
        }
        return Value(*a);
    }

    // Elements of a bracketed or braced list, row by row, each row's elements separated by spaces
    // or commas and rows by semicolons.
    std::vector<std::vector<Value>> rows(char close) {
        ++i_;
        // Starting with one row lets elements go to out.back() at once; a semicolon opens the next
        // row, so {1 2; 3 4} becomes two rows of two.
        std::vector<std::vector<Value>> out(1);
        while (ok()) {
            skip_space();
            if (at_end()) {
                fail(std::string("missing '") + close + "'");
                break;
            }
            if (peek() == close) {
                ++i_;
                break;
            }
            if (peek() == ';') {
                ++i_;
                out.emplace_back();
                continue;
            }
            // A comma separates but does not demand an element, so [1,,2] reads like [1,2].
            if (peek() == ',') {
                ++i_;
                continue;
            }
            out.back().push_back(value());
            const char next = peek();
            // An element must be followed by a blank, a comma, a semicolon or the closing bracket,
            // which stops text such as [1'a'] from passing as two elements.
            if (ok() && !std::isspace(static_cast<unsigned char>(next)) && next != ',' && next != ';' &&
                next != close) {
                fail("expected a separator");
            }
        }
        // No elements and no semicolon means an empty list, which the callers turn into 0x0.
        if (out.size() == 1 && out[0].empty()) out.clear();
        return out;
    }

    Value cell() {
        const auto r = rows('}');
        if (!ok()) return Value();
        const uint64_t n_rows = r.size(), n_cols = r.empty() ? 0 : r[0].size();
        std::vector<Value> data;
        for (const auto& row : r) {
            if (row.size() != n_cols) return fail("cell rows of different lengths");
            // Cells are stored row by row, so the rows can simply be joined in reading order.
            data.insert(data.end(), row.begin(), row.end());
        }
        std::string e;
        return from(built(make_cell_array_handles(std::move(data), {n_rows, n_cols}), e), e);
    }

    // The first element fixes what the array may hold. Numbers and complex values may mix and
    // become complex, so [1 2i] gives 1+0i and 0+2i; any other mixture is refused, and text in
    // single quotes goes to char_matrix.
    Value bracketed() {
        const auto r = rows(']');
        if (!ok()) return Value();
        std::string e;
        if (r.empty()) return from(built(make_tensor({}, {0, 0}), e), e);
        // Keeps r[0][0] below from reading an empty row, as in [;].
        if (r[0].empty()) return fail("empty row");
        if (r[0][0].is<CharArray>()) return char_matrix(r);
        const uint64_t n_rows = r.size(), n_cols = r[0].size();
        Value::Kind kind = r[0][0].kind();
        for (const auto& row : r) {
            if (row.size() != n_cols) return fail("rows of different lengths");
            for (const Value& v : row) {
                const Value::Kind k = v.kind();
                const bool numeric = k == Value::Kind::Num || k == Value::Kind::Complex;
                const bool was_numeric = kind == Value::Kind::Num || kind == Value::Kind::Complex;
                if (numeric && was_numeric) {
                    if (k == Value::Kind::Complex) kind = k;
                } else if (k != kind) {
                    return fail("elements of different kinds");
                }
            }
        }
        const Shape shape{n_rows, n_cols};
        // Maps a column-major position to the rows as read: in a 2x3 array k = 3 is row 1, column
        // 1, counted from 0.
        const auto at = [&](uint64_t k) -> const Value& { return r[k % n_rows][k / n_rows]; };
        const uint64_t n = n_rows * n_cols;
        switch (kind) {
            case Value::Kind::Num: {
                std::vector<double> d(n);
                for (uint64_t k = 0; k < n; ++k) d[k] = at(k).as<double>();
                return from(built(make_tensor(std::move(d), shape), e), e);
            }
            case Value::Kind::Complex: {
                std::vector<C> d(n);
                for (uint64_t k = 0; k < n; ++k) d[k] = at(k).is<C>() ? at(k).as<C>() : C(at(k).as<double>(), 0);
                return from(built(make_complex_tensor(std::move(d), shape), e), e);
            }
            case Value::Kind::Bool: {
                std::vector<uint8_t> d(n);
                for (uint64_t k = 0; k < n; ++k) d[k] = at(k).as<bool>() ? 1 : 0;
                return from(built(make_logical_array(std::move(d), shape), e), e);
            }
            case Value::Kind::String: {
                std::vector<std::string> d(n);
                for (uint64_t k = 0; k < n; ++k) d[k] = at(k).as<std::string>();
                return from(built(make_string_array(std::move(d), shape), e), e);
            }
            default: return fail("unsupported array elements");
        }
    }

    // Joins the pieces of each row side by side, so ['ab' 'c'; 'def'] is 2x3. Char storage is row
    // by row, so appending in reading order suffices; the first row sets the width the others must
    // match.
    Value char_matrix(const std::vector<std::vector<Value>>& r) {
        std::vector<char32_t> data;
        uint64_t cols = 0;
        for (size_t k = 0; k < r.size(); ++k) {
            uint64_t n = 0;
            for (const Value& v : r[k]) {
                if (!v.is<CharArray>() || v.as<CharArray>().rows != 1) return fail("char rows mix other values");
                const CharArray& c = v.as<CharArray>();
                data.insert(data.end(), c.data.begin(), c.data.end());
                n += c.cols;
            }
            if (k == 0) cols = n;
            if (n != cols) return fail("char rows of different lengths");
        }
        std::string e;
        return from(built(make_char_array(std::move(data), r.size(), cols), e), e);
    }

    // An integer literal (optional minus, digits) ending at a separator; nullopt otherwise.
    template <class T>
    std::optional<T> integer() {
        skip_space();
        size_t j = i_;
        if (j < s_.size() && s_[j] == '-') ++j;
        while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
        // Text such as 2.5 or 2e3 is declined here with the cursor still before it, so that a
        // caller can read it as a value instead.
        if (j < s_.size() && s_[j] != ',' && s_[j] != ')' && !std::isspace(static_cast<unsigned char>(s_[j]))) {
            return std::nullopt;
        }
        T v{};
        const auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + j, v);
        // Digits that do not fit T are an error at once, not a case for another reading:
        // uint8(300) is malformed.
        if (ec == std::errc::result_out_of_range) fail("integer out of range");
        if (ec != std::errc() || end != s_.data() + j) return std::nullopt;
        i_ = j;
        return v;
    }

    // Reads the values after an opening parenthesis that function has already taken, and takes the
    // closing one as well.
    std::vector<Value> arguments() {
        std::vector<Value> out;
        if (take(')')) return out;
        while (ok()) {
            out.push_back(value());
            if (take(')')) break;
            if (!take(',')) fail("expected ',' or ')'");
        }
        return out;
    }

    // The dimensions that end a call: integer literals or whole non-negative numbers, each after a
    // comma but for the first of a call that takes nothing else.
    std::optional<Shape> dims(bool square, bool first = false) {
        Shape shape;
        while (ok()) {
            if (!first && !take(',')) break;
            first = false;
            // Plain digits are read as uint64_t, so extents beyond 2^53 stay exact; forms like 2e3
            // come through value and must be whole and not negative.
            if (const auto d = integer<uint64_t>()) {
                shape.push_back(*d);
                continue;
            }
            const Value v = value();
            if (!v.is<double>() || v.as<double>() < 0 || std::floor(v.as<double>()) != v.as<double>()) {
                fail("expected a dimension");
                break;
            }
            shape.push_back(static_cast<uint64_t>(v.as<double>()));
        }
        if (!take(')')) fail("expected ')' after the dimensions");
        if (!ok() || shape.empty()) {
            fail("expected dimensions");
            return std::nullopt;
        }
        // zeros(3) is 3x3, while reshape passes square as false and keeps a single extent as
        // given.
        if (square && shape.size() == 1) shape.push_back(shape[0]);
        return shape;
    }

    template <class T>
    Value integer_value() {
        // The digits go straight into T, so int64(9007199254740993) keeps its last digit, which a
        // detour through double would lose.
        const auto v = integer<T>();
        if (!v) return fail("expected an integer literal");
        if (!take(')')) return fail("expected ')'");
        return Value(IntValue(*v));
    }

    Value tagged(NumericDType dtype) {
        const std::vector<Value> args = arguments();
        if (!ok()) return Value();
        if (args.size() != 1) return fail("expected one argument");
        Tensor t;
        if (args[0].is<double>()) {
            // A single number becomes a 1x1 tensor, as a plain double has no place for the dtype.
            t = *make_tensor({args[0].as<double>()}, {1, 1});
        } else if (args[0].is<Tensor>()) {
            t = args[0].as<Tensor>();
        } else {
            return fail("expected a double array");
        }
        std::string e;
        return from(built(make_tensor_with_dtype(t.data.vec(), t.shape, dtype), e), e);
    }

    Value function(std::string_view name) {
        if (!take('(')) return fail("expected '(' after " + std::string(name));
        if (name == "int8") return integer_value<int8_t>();
        if (name == "int16") return integer_value<int16_t>();
        if (name == "int32") return integer_value<int32_t>();
        if (name == "int64") return integer_value<int64_t>();
        if (name == "uint64") return integer_value<uint64_t>();
        if (name == "uint32") return integer_value<uint32_t>();
        if (name == "uint8" || name == "uint16") {
            // Looks ahead to choose between two results: uint8(7) becomes an integer value,
            // uint8([1 2]) a tensor tagged U8. The cursor goes back because the chosen reader
            // starts from the argument again; a range error found while looking stays set and
            // fails the literal.
            const size_t mark = i_;
            const bool scalar = name == "uint8" ? integer<uint8_t>().has_value() : integer<uint16_t>().has_value();
            i_ = mark;
            if (scalar) return name == "uint8" ? integer_value<uint8_t>() : integer_value<uint16_t>();
            return tagged(name == "uint8" ? NumericDType::U8 : NumericDType::U16);
        }
        if (name == "single") return tagged(NumericDType::F32);
        if (name == "zeros" || name == "ones") {
            const auto shape = dims(true, true);
            if (!shape) return Value();
            std::string e;
            return from(
                built(make_tensor(std::vector<double>(element_count(*shape), name == "ones" ? 1.0 : 0.0), *shape), e),
                e);
        }
        if (name == "strings") {
            const auto shape = dims(true, true);
            if (!shape) return Value();
            std::string e;
            return from(built(make_string_array(std::vector<std::string>(element_count(*shape)), *shape), e), e);
        }
        if (name == "repmat") return repmat();
        if (name == "reshape") return reshape();
        if (name == "logical") return logical();
        if (name == "char") return character();
        if (name == "complex") return complex();
        if (name == "struct") return structure();
        if (name == "outputs") {
            std::vector<Value> values = arguments();
            if (!ok()) return Value();
            return Value(OutputList{std::move(values)});
        }
        if (name == "cell") {
            if (!take(')')) return fail("expected ')'");
            return Value(CellArray{});
        }
        if (name == "gpuhandle") {
            const std::vector<Value> args = arguments();
            if (!ok()) return Value();
            // The shape has to be written in brackets, since a bare number is read as a double:
            // gpuhandle([2 3], 0, 7) has shape 2x3, device 0 and buffer 7.
            if (args.size() != 3 || !args[0].is<Tensor>() || !args[1].is<double>() || !args[2].is<double>()) {
                return fail("expected a shape, a device and a buffer");
            }
            GpuTensorHandle h;
            for (double d : args[0].as<Tensor>().data) h.shape.push_back(static_cast<uint64_t>(d));
            h.device_id = static_cast<uint32_t>(args[1].as<double>());
            h.buffer_id = static_cast<uint64_t>(args[2].as<double>());
            return Value(h);
        }
        if (name == "object") {
            const std::vector<Value> args = arguments();
            if (!ok()) return Value();
            // The name must be in single quotes; double quotes give a string, which is refused.
            if (args.size() != 1 || !args[0].is<CharArray>()) return fail("expected a class name");
            return Value(make_object_instance(args[0].as<CharArray>().row_text(0)));
        }
        return fail("unknown function " + std::string(name));
    }

    // Takes single elements only and fills the shape with copies; as in zeros, one extent means a
    // square, so repmat(true, 2) is a 2x2 logical array.
    Value repmat() {
        const Value x = value();
        const auto shape = dims(true);
        if (!shape) return Value();
        const uint64_t n = element_count(*shape);
        std::string e;
        if (x.is<double>()) return from(built(make_tensor(std::vector<double>(n, x.as<double>()), *shape), e), e);
        if (x.is<C>()) return from(built(make_complex_tensor(std::vector<C>(n, x.as<C>()), *shape), e), e);
        if (x.is<bool>()) {
            return from(built(make_logical_array(std::vector<uint8_t>(n, x.as<bool>() ? 1 : 0), *shape), e), e);
        }
        if (x.is<std::string>()) {
            return from(built(make_string_array(std::vector<std::string>(n, x.as<std::string>()), *shape), e), e);
        }
        return fail("repmat of an unsupported value");
    }

    Value reshape() {
        const Value a = value();
        const auto shape = dims(false);
        if (!shape) return Value();
        std::string e;
        // For the kinds stored column by column the data goes on unchanged under the new shape,
        // and whether the count fits is left to the make functions to judge.
        switch (a.kind()) {
            case Value::Kind::Num: return from(built(make_tensor({a.as<double>()}, *shape), e), e);
            case Value::Kind::Complex: return from(built(make_complex_tensor({a.as<C>()}, *shape), e), e);
            case Value::Kind::Bool:
                return from(built(make_logical_array({uint8_t(a.as<bool>() ? 1 : 0)}, *shape), e), e);
            case Value::Kind::String: return from(built(make_string_array({a.as<std::string>()}, *shape), e), e);
            case Value::Kind::Tensor:
                return from(built(make_tensor_with_dtype(a.as<Tensor>().data.vec(), *shape, a.as<Tensor>().dtype), e),
                            e);
            case Value::Kind::ComplexTensor:
                return from(built(make_complex_tensor(a.as<ComplexTensor>().data.vec(), *shape), e), e);
            case Value::Kind::LogicalArray:
                return from(built(make_logical_array(a.as<LogicalArray>().data.vec(), *shape), e), e);
            case Value::Kind::StringArray:
                return from(built(make_string_array(a.as<StringArray>().data.vec(), *shape), e), e);
            case Value::Kind::CharArray:
            case Value::Kind::Cell: {
                if (shape->size() != 2) return fail("char and cell shapes have two dimensions");
                const uint64_t rows = (*shape)[0], cols = (*shape)[1];
                // Chars and cells are stored row by row but reshape keeps column order, so the
                // elements are listed by column first and then laid into the rows of the new
                // shape.
                std::vector<Value> col_major;
                if (a.is<CharArray>()) {
                    col_major = elements_of(a)->values;
                } else {
                    const CellArray& c = a.as<CellArray>();
                    for (uint64_t j = 0; j < c.cols; ++j) {
                        for (uint64_t i = 0; i < c.rows; ++i) col_major.push_back(*c.data[i * c.cols + j]);
                    }
                }
                // Also guards the loop below: with 0 rows it lets only an empty list through, so k
                // % rows is never computed with rows at 0.
                if (col_major.size() != rows * cols) return fail("reshape changes the number of elements");
                std::vector<Value> row_major(col_major.size());
                // For a new shape of 2x3, element k = 3 belongs at row 1, column 1, which is
                // position 1 * 3 + 1 = 4.
                for (uint64_t k = 0; k < col_major.size(); ++k) row_major[(k % rows) * cols + k / rows] = col_major[k];
                if (a.is<CellArray>()) {
                    return from(built(make_cell_array_handles(std::move(row_major), *shape), e), e);
                }
                std::vector<char32_t> d;
                for (const Value& v : row_major) d.push_back(v.as<CharArray>().data[0]);
                return from(built(make_char_array(std::move(d), rows, cols), e), e);
            }
            default: return fail("reshape of an unsupported value");
        }
    }

    Value logical() {
        const std::vector<Value> args = arguments();
        if (!ok()) return Value();
        if (args.size() != 1) return fail("expected one argument");
        const auto el = elements_of(args[0]);
        // Limiting the kinds here is what lets the loop treat an element that is not a bool as a
        // double.
        if (!el || !(args[0].is<double>() || args[0].is<bool>() || args[0].is<Tensor>())) {
            return fail("logical of an unsupported value");
        }
        std::vector<uint8_t> d;
        for (const Value& v : el->values) d.push_back(v.is<bool>() ? v.as<bool>() : v.as<double>() != 0);
        std::string e;
        // The result is a logical array even for one element, so logical(1) differs in kind from
        // true.
        return from(built(make_logical_array(std::move(d), el->shape), e), e);
    }

    // char([72 105]) gives Hi. The codes must be in brackets, as char(72) passes a plain double
    // and is refused.
    Value character() {
        const std::vector<Value> args = arguments();
        if (!ok()) return Value();
        if (args.size() != 1 || !args[0].is<Tensor>() || args[0].as<Tensor>().shape.size() != 2) {
            return fail("expected a matrix of character codes");
        }
        const Tensor& t = args[0].as<Tensor>();
        const uint64_t rows = t.shape[0], cols = t.shape[1];
        std::vector<char32_t> d(rows * cols);
        for (uint64_t k = 0; k < d.size(); ++k) d[(k % rows) * cols + k / rows] = static_cast<char32_t>(t.data[k]);
        std::string e;
        return from(built(make_char_array(std::move(d), rows, cols), e), e);
    }

    Value complex() {
        const std::vector<Value> args = arguments();
        if (!ok()) return Value();
        if (args.size() == 2 && args[0].is<double>() && args[1].is<double>()) {
            return Value(C(args[0].as<double>(), args[1].as<double>()));
        }
        if (args.size() != 1) return fail("expected one or two arguments");
        // A zero imaginary part is kept, so the value stays Complex instead of becoming a Num.
        if (args[0].is<double>()) return Value(C(args[0].as<double>(), 0));
        if (args[0].is<C>()) return args[0];
        if (!args[0].is<Tensor>()) return fail("complex of an unsupported value");
        const Tensor& t = args[0].as<Tensor>();
        std::vector<C> d;
        for (double x : t.data) d.emplace_back(x, 0);
        std::string e;
        return from(built(make_complex_tensor(std::move(d), t.shape), e), e);
    }

    Value structure() {
        const std::vector<Value> args = arguments();
        if (!ok()) return Value();
        if (args.size() % 2 != 0) return fail("expected name, value pairs");
        StructValue s = make_struct_value();
        for (size_t k = 0; k < args.size(); k += 2) {
            if (!args[k].is<CharArray>()) return fail("expected a field name");
            // A value is stored as it was read, so a cell becomes the content of one field and is
            // not spread over several structs.
            s.insert(args[k].as<CharArray>().row_text(0), args[k + 1]);
        }
        return Value(std::move(s));
    }
};

// With one set, the list returned has exactly one value even after a failure, so value_of can take
// element 0 unchecked. Failures are recorded with gtest and not thrown.
std::vector<Value> read(std::string_view text, bool one) {
    Reader reader(text);
    std::vector<Value> out = reader.list();
    if (reader.ok() && one && out.size() != 1) {
        ADD_FAILURE() << "expected one test value in: " << text;
        return {Value()};
    }
    if (!reader.ok()) {
        ADD_FAILURE() << "malformed test value at " << reader.position() << " in: " << text << ": " << reader.error();
        return one ? std::vector<Value>{Value()} : std::vector<Value>{};
    }
    return out;
}

}  // namespace

Value value_of(std::string_view text) {
    return std::move(read(text, true)[0]);
}

// A malformed text yields an empty list, so a table runner still makes its call, without
// arguments, after the failure is recorded.
std::vector<Value> values_of(std::string_view text) {
    return read(text, false);
}

}  // namespace marvex_runtime::testing
