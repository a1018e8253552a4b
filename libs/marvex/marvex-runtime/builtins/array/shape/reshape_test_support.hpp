// Test shorthands of the shape and indexing families: arrays of every kind over a shape, read back
// by column-major linear index whatever their storage order.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::shape {

using C = std::complex<double>;

inline Value tensor(std::vector<double> data, Shape shape) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}
inline Value row(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor(std::move(data), {1, n});
}
inline Value col(std::vector<double> data) {
    const uint64_t n = data.size();
    return tensor(std::move(data), {n, 1});
}
inline Value logical(std::vector<uint8_t> data, Shape shape) {
    return Value(*make_logical_array(std::move(data), std::move(shape)));
}
inline Value char_matrix(std::vector<std::string> rows) {
    std::vector<char32_t> data;
    for (const std::string& r : rows) data.insert(data.end(), r.begin(), r.end());
    return Value(*make_char_array(std::move(data), rows.size(), rows.empty() ? 0 : rows[0].size()));
}
inline std::vector<std::string> char_rows(const Value& v) {
    const CharArray& c = v.as<CharArray>();
    std::vector<std::string> out;
    for (uint64_t r = 0; r < c.rows; ++r) out.push_back(c.row_text(r));
    return out;
}
inline Value cell_row(std::vector<Value> values) {
    const uint64_t n = values.size();
    return Value(*make_cell_array_handles_2d(std::move(values), 1, n));
}

enum class Kind { Real, Logical, Text, Complex, Char, Cell };
inline const char* kind_name(Kind k) {
    static const char* names[] = {"real", "logical", "string", "complex", "char", "cell"};
    return names[static_cast<int>(k)];
}

// An array of the kind whose element at column-major position L is told apart by L.
inline Value reference_array(Kind kind, const Shape& shape) {
    const uint64_t n = element_count(shape);
    switch (kind) {
        case Kind::Real: {
            std::vector<double> d(n);
            for (uint64_t i = 0; i < n; ++i) d[i] = double(i + 1);
            return tensor(d, shape);
        }
        case Kind::Logical: {
            std::vector<uint8_t> d(n);
            for (uint64_t i = 0; i < n; ++i) d[i] = (i * 7 + 3) % 5 < 2;
            return logical(d, shape);
        }
        case Kind::Text: {
            std::vector<std::string> d(n);
            for (uint64_t i = 0; i < n; ++i) d[i] = "s" + std::to_string(i);
            return Value(*make_string_array(d, shape));
        }
        case Kind::Complex: {
            std::vector<C> d(n);
            for (uint64_t i = 0; i < n; ++i) d[i] = C(double(i), -double(i) - 0.5);
            return Value(*make_complex_tensor(d, shape));
        }
        case Kind::Char: {
            const uint64_t rows = shape[0], cols = shape[1];
            std::vector<char32_t> d(n);
            for (uint64_t i = 0; i < rows; ++i) {
                for (uint64_t j = 0; j < cols; ++j) d[i * cols + j] = U'A' + char32_t((i + j * rows) % 58);
            }
            return Value(*make_char_array(d, rows, cols));
        }
        case Kind::Cell: {
            const uint64_t rows = shape[0], cols = shape[1];
            std::vector<Value> d(n);
            for (uint64_t i = 0; i < rows; ++i) {
                for (uint64_t j = 0; j < cols; ++j) d[i * cols + j] = Value(double(i + j * rows));
            }
            return Value(*make_cell_array_handles_2d(d, rows, cols));
        }
    }
    return Value();
}

// The shape list of an array result (one-element scalars: [1, 1]; char and cell: rows, cols).
inline Shape shape_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Tensor: return v.as<Tensor>().shape;
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().shape;
        case Value::Kind::StringArray: return v.as<StringArray>().shape;
        case Value::Kind::ComplexTensor: return v.as<ComplexTensor>().shape;
        case Value::Kind::CharArray: return {v.as<CharArray>().rows, v.as<CharArray>().cols};
        case Value::Kind::Cell: return {v.as<CellArray>().rows, v.as<CellArray>().cols};
        default: return {1, 1};
    }
}

// The element at column-major position L, as text.
inline std::string element_at(const Value& v, uint64_t L) {
    switch (v.kind()) {
        case Value::Kind::Num: return std::to_string(v.as<double>());
        case Value::Kind::Complex: return std::to_string(v.as<C>().real()) + "," + std::to_string(v.as<C>().imag());
        case Value::Kind::Tensor: return std::to_string(v.as<Tensor>().data[L]);
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().data[L] ? "T" : "F";
        case Value::Kind::StringArray: return v.as<StringArray>().data[L];
        case Value::Kind::ComplexTensor: {
            const C z = v.as<ComplexTensor>().data[L];
            return std::to_string(z.real()) + "," + std::to_string(z.imag());
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            return std::string(1, char(c.data[(L % c.rows) * c.cols + L / c.rows]));
        }
        case Value::Kind::Cell: {
            const CellArray& c = v.as<CellArray>();
            return c.data[(L % c.rows) * c.cols + L / c.rows]->fmt_debug();
        }
        default: return "<" + v.fmt_debug() + ">";
    }
}

// 0-based column-major subscripts of L over a shape.
inline Shape subscripts(uint64_t L, const Shape& shape) {
    Shape s(shape.size());
    for (size_t k = 0; k < shape.size(); ++k) {
        s[k] = L % shape[k];
        L /= shape[k];
    }
    return s;
}
inline uint64_t linear(const Shape& s, const Shape& shape) {
    uint64_t L = 0, stride = 1;
    for (size_t k = 0; k < shape.size(); ++k) {
        L += (k < s.size() ? s[k] : 0) * stride;
        stride *= shape[k];
    }
    return L;
}

}  // namespace marvex_runtime::testing::shape
