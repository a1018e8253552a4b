// Parsed MAT arrays converted to values.
#include <algorithm>
#include <complex>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_read.hpp"

namespace marvex_runtime::builtins::io::mat::reader {

namespace {

// Turns a builder's result into a Value by moving it out, or its error text into a runtime error
// prefixed with "load: ".
template <class T>
Res<Value> built(marvex_builtins::Built<T> b) {
    if (!b) return qv::fail(format_error("load: " + b.error()));
    return Value(std::move(*b));
}

// Each code unit becomes one character, so element counts stay as the dimensions say. A surrogate
// pair such as D83D DE00 therefore gives two replacement characters.
char32_t char_of(uint16_t u) {
    return is_surrogate(u) ? U'\uFFFD' : char32_t{u};
}

std::string text_of(const std::vector<uint16_t>& units) {
    std::string s;
    s.reserve(units.size());
    for (uint16_t u : units) marvex_builtins::append_utf8(s, char_of(u));
    while (!s.empty() && s.back() == '\0') s.pop_back();
    // Only zeros at the end have been dropped; those inside the text stay.
    return s;
}

// Accepts text with at most one row, including empty text; a char matrix of several rows doesn't
// qualify.
bool is_char_row(const MatArray& a) {
    return a.mat_class == MatClass::Char && (a.dims.empty() || a.dims[0] <= 1);
}

Res<Value> numeric_value(MatArray& a) {
    MatNumeric& n = std::get<MatNumeric>(a.data);
    if (!n.imag) {
        // A single element becomes a scalar whatever its dimensions; empty data goes on to
        // make_tensor with its shape.
        if (n.real.size() == 1) return Value(n.real[0]);
        return built(marvex_builtins::make_tensor(std::move(n.real), std::move(a.dims)));
    }
    // The loop below indexes both parts by the length of the real one, so the lengths must agree
    // first.
    if (n.imag->size() != n.real.size()) {
        return qv::fail(format_error("load: complex data has mismatched real/imag parts"));
    }
    if (n.real.size() == 1) return Value::complex(n.real[0], (*n.imag)[0]);
    std::vector<std::complex<double>> pairs(n.real.size());
    // Real {1, 3} and imaginary {2, -4} become 1+2i and 3-4i.
    for (size_t k = 0; k < pairs.size(); ++k) pairs[k] = {n.real[k], (*n.imag)[k]};
    return built(marvex_builtins::make_complex_tensor(std::move(pairs), std::move(a.dims)));
}

Res<Value> logical_value(MatArray& a) {
    std::vector<uint8_t>& bytes = std::get<MatLogical>(a.data).bytes;
    const auto count = marvex_builtins::checked_element_count(a.dims);
    // Has to come before the scalar case, which reads bytes[0] on the strength of this count.
    // Dimensions without a valid count fail here too.
    if (!count || *count != bytes.size()) return qv::fail(format_error("load: logical data length mismatch"));
    if (*count == 1) return Value(bytes[0] != 0);
    return built(marvex_builtins::make_logical_array(std::move(bytes), std::move(a.dims)));
}

Res<Value> char_value(MatArray& a) {
    const std::vector<uint16_t>& units = std::get<MatChar>(a.data).units;
    const uint64_t rows = a.dims.empty() ? 1 : a.dims[0];
    const uint64_t cols = a.dims.size() < 2 ? 1 : a.dims[1];
    std::vector<char32_t> chars(units.size());
    uint64_t cells = 0;
    // The overflow test keeps a wrapped product from matching the unit count and sending the loops
    // past the end of units.
    if (!__builtin_mul_overflow(rows, cols, &cells) && cells == units.size()) {
        for (uint64_t c = 0; c < cols; ++c) {
            // The file stores columns first, the char array rows first: "adbecf" as 2x3 becomes
            // "abcdef".
            for (uint64_t r = 0; r < rows; ++r) chars[r * cols + c] = char_of(units[c * rows + r]);
        }
    }
    return built(marvex_builtins::make_char_array(std::move(chars), rows, cols));
}

Res<Value> cell_value(MatArray& a) {
    std::vector<MatArray>& elements = std::get<MatCell>(a.data).elements;
    // When every element is a char row, the result is a string array instead of a cell array. This
    // also holds for zero elements. The texts keep the file's column order.
    if (std::all_of(elements.begin(), elements.end(), is_char_row)) {
        std::vector<std::string> texts;
        texts.reserve(elements.size());
        for (const MatArray& e : elements) texts.push_back(text_of(std::get<MatChar>(e.data).units));
        return built(marvex_builtins::make_string_array(std::move(texts), std::move(a.dims)));
    }
    if (a.dims.size() != 2) {
        return qv::fail(format_error("load: cell arrays with more than two dimensions are not supported yet"));
    }
    const uint64_t rows = a.dims[0], cols = a.dims[1];
    if (rows * cols != elements.size()) return qv::fail(format_error("load: cell array element count mismatch"));
    std::vector<Value> values(elements.size());
    for (uint64_t c = 0; c < cols; ++c) {
        // Elements go from column order to row order: in a 2x2 cell, element 1 (row 1, column 0)
        // lands at index 2. Each one is moved out once, and the first failing conversion ends the
        // whole load of this cell.
        for (uint64_t r = 0; r < rows; ++r) values[r * cols + c] = QV_TRY(to_value(std::move(elements[c * rows + r])));
    }
    return built(make_gc_cell_value(std::move(values), marvex_builtins::Shape{rows, cols}));
}

Res<Value> struct_value(MatArray& a) {
    MatStruct& s = std::get<MatStruct>(a.data);
    marvex_builtins::StructValue out = marvex_builtins::make_struct_value();
    out.fields.reserve(s.field_names.size());
    for (size_t k = 0; k < s.field_names.size(); ++k)
        out.insert(s.field_names[k], QV_TRY(to_value(std::move(s.fields[k]))));
    return Value(std::move(out));
}

}  // namespace

// Takes the array by value so that the converters can move its buffers out instead of copying
// them. mat_class has to agree with the alternative held in data, or std::get throws.
Res<Value> to_value(MatArray a) {
    switch (a.mat_class) {
        case MatClass::Double: return numeric_value(a);
        case MatClass::Logical: return logical_value(a);
        case MatClass::Char: return char_value(a);
        case MatClass::Cell: return cell_value(a);
        case MatClass::Struct: return struct_value(a);
    }
    return Value();
}

}  // namespace marvex_runtime::builtins::io::mat::reader
