// Values to MatArrays, for save.
#include <algorithm>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"

namespace marvex_runtime::builtins::io::mat {

using marvex_builtins::Shape;

namespace {

template <class T>
using Res = qv::Result<T, RuntimeError>;

// Gives each shape at least two dimensions: an empty shape becomes 1x1 and a single n becomes 1xn,
// so {2} turns into {1, 2}. Shapes with two or more dimensions, such as 2x2x2, pass through
// unchanged.
std::vector<uint64_t> normalize_shape_2d(const Shape& shape) {
    if (shape.empty()) return {1, 1};
    if (shape.size() == 1) return {1, shape[0]};
    return shape;
}

MatArray numeric(std::vector<uint64_t> dims, std::vector<double> real,
                 std::optional<std::vector<double>> imag = std::nullopt) {
    return MatArray{MatClass::Double, std::move(dims), MatNumeric{std::move(real), std::move(imag)}};
}

// UTF-16 code units of a text: surrogate pairs above U+FFFF.
MatArray char_row(std::string_view text) {
    std::vector<uint16_t> units;
    // The byte count is an upper bound on the units: one to three UTF-8 bytes give one unit, and
    // four give two.
    units.reserve(text.size());
    for (char32_t c : marvex_builtins::decode_utf8(text)) {
        if (c > 0xFFFF) {
            // For U+1F600 the remainder is 0xF600. Its upper bits, 0x3D, give 0xD83D, and its
            // lower ten, 0x200, give 0xDC00 + 0x200 = 0xDE00.
            c -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(c));
        }
    }
    // The width counts units, not characters, so a single surrogate pair makes a 1x2 row. It is
    // read before the units are moved away.
    const uint64_t n = units.size();
    return MatArray{MatClass::Char, {1, n}, MatChar{std::move(units)}};
}

// Declared ahead because convert and converted_host call each other for nested values.
Res<MatArray> convert(const Value& v, size_t depth);

// Gathers a value to the host if needed and converts the result one level deeper. A failed gather
// is passed on as the conversion's error. As each call raises the depth, the check in convert also
// bounds this recursion.
Res<MatArray> converted_host(const Value& v, size_t depth) {
    marvex_builtins::BuiltinResult host = gather_if_needed(v);
    if (!host) return qv::fail(std::move(host).error());
    return convert(*host, depth + 1);
}

Res<MatArray> convert(const Value& v, size_t depth) {
    if (depth > kMaxNesting) {
        return qv::fail(
            save_error("save: values nested deeper than " + std::to_string(kMaxNesting) + " levels are not supported",
                       "Marvex:save:Unsupported"));
    }
    switch (v.kind()) {
        case Value::Kind::Int:
            // Integers become double scalars, so their integer type is not kept: int8 -3 is stored
            // as -3.0.
            return numeric({1, 1}, {static_cast<double>(v.as<marvex_builtins::IntValue>().to_i64())});
        case Value::Kind::Num: return numeric({1, 1}, {v.as<double>()});
        case Value::Kind::Complex: {
            const auto z = v.as<std::complex<double>>();
            return numeric({1, 1}, {z.real()}, std::vector<double>{z.imag()});
        }
        case Value::Kind::Bool: return MatArray{MatClass::Logical, {1, 1}, MatLogical{{uint8_t{v.as<bool>()}}}};
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<marvex_builtins::LogicalArray>();
            return MatArray{MatClass::Logical, normalize_shape_2d(l.shape),
                            MatLogical{std::vector<uint8_t>(l.data.begin(), l.data.end())}};
        }
        case Value::Kind::String: return char_row(v.as<std::string>());
        case Value::Kind::StringArray: {
            const auto& s = v.as<marvex_builtins::StringArray>();
            // A single string becomes a plain char row, whatever its shape. Any other count,
            // including zero, becomes a cell with one char row for each string, in stored order.
            if (s.data.size() == 1) return char_row(s.data[0]);
            MatCell cell;
            cell.elements.reserve(s.data.size());
            for (const std::string& text : s.data) cell.elements.push_back(char_row(text));
            return MatArray{MatClass::Cell, normalize_shape_2d(s.shape), std::move(cell)};
        }
        case Value::Kind::CharArray: {
            const auto& c = v.as<marvex_builtins::CharArray>();
            std::vector<uint16_t> units(c.data.size());
            size_t k = 0;
            // The source is stored row by row and the result column by column, so the columns form
            // the outer loop. The 2x2 rows 'ab' and 'cd' give a, c, b, d.
            for (uint64_t col = 0; col < c.cols; ++col) {
                for (uint64_t r = 0; r < c.rows; ++r) {
                    const char32_t ch = c.data[r * c.cols + col];
                    // Each element has exactly one unit, so that the unit count stays rows times
                    // columns. A character above U+FFFF would need two and is replaced by U+FFFD.
                    units[k++] = ch > 0xFFFF ? uint16_t{0xFFFD} : static_cast<uint16_t>(ch);
                }
            }
            return MatArray{MatClass::Char, {c.rows, c.cols}, MatChar{std::move(units)}};
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<marvex_builtins::Tensor>();
            return numeric(normalize_shape_2d(t.shape), std::vector<double>(t.data.begin(), t.data.end()));
        }
        case Value::Kind::ComplexTensor: {
            const auto& t = v.as<marvex_builtins::ComplexTensor>();
            // The interleaved complex pairs are split into two arrays of equal length, real and
            // imaginary.
            std::vector<double> re(t.data.size()), im(t.data.size());
            for (size_t k = 0; k < t.data.size(); ++k) {
                re[k] = t.data[k].real();
                im[k] = t.data[k].imag();
            }
            return numeric(normalize_shape_2d(t.shape), std::move(re), std::move(im));
        }
        case Value::Kind::Cell: {
            const auto& c = v.as<marvex_builtins::CellArray>();
            MatCell cell;
            cell.elements.reserve(c.rows * c.cols);
            // The same change from row to column order as for char arrays. A null handle is
            // written as an empty matrix, so the number of elements still matches the dimensions.
            for (uint64_t col = 0; col < c.cols; ++col) {
                for (uint64_t r = 0; r < c.rows; ++r) {
                    const marvex_builtins::GcPtr& h = c.data[r * c.cols + col];
                    // The first element that fails to convert ends the whole conversion with its
                    // error.
                    cell.elements.push_back(
                        QV_TRY(converted_host(h ? *h : marvex_builtins::empty_matrix_value(), depth)));
                }
            }
            return MatArray{MatClass::Cell, {c.rows, c.cols}, std::move(cell)};
        }
        case Value::Kind::Struct: {
            const auto& fields = v.as<marvex_builtins::StructValue>().fields;
            MatStruct s;
            for (const auto& entry : fields) s.field_names.push_back(entry.first);
            // Sorting makes the output independent of insertion order. The values are then looked
            // up by sorted name, so the two lists stay parallel: zeta = 1, a = 2 gives the names
            // a, zeta and the values 2, 1.
            std::sort(s.field_names.begin(), s.field_names.end());
            for (const std::string& name : s.field_names) {
                const Value* field = fields.find(name);
                if (!field)
                    return qv::fail(save_error("save: missing struct field '" + name + "'", "Marvex:save:Selection"));
                s.fields.push_back(QV_TRY(converted_host(*field, depth)));
            }
            return MatArray{MatClass::Struct, {1, 1}, std::move(s)};
        }
        // The gathered copy is converted in place of the device tensor, which uses up one nesting
        // level.
        case Value::Kind::GpuTensor: return converted_host(v, depth);
        default:
            return qv::fail(
                save_error("save: value of type '" + v.fmt_debug() + "' is not supported", "Marvex:save:Unsupported"));
    }
}

}  // namespace

qv::Result<MatArray, RuntimeError> value_to_mat_array(const Value& value) {
    // The outermost value has depth 0, so kMaxNesting further levels are accepted below it and the
    // next one is refused.
    return convert(value, 0);
}

}  // namespace marvex_runtime::builtins::io::mat
