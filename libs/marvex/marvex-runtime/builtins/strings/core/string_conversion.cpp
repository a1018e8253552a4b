// Conversion of one value to a string array: numbers as their shortest texts, logical values as
// true and false, char rows as strings, cells element by element, datetimes and durations by
// their Format.
#include "marvex/marvex-runtime/builtins/strings/core/string_conversion.hpp"

#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/datetime_values.hpp"
#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/builtins/common/int_text.hpp"

namespace marvex_runtime::builtins::strings::core::string_conversion {

namespace {

using builtins::common::format_int_value;
using builtins::common::format::format_complex_shortest;
using builtins::common::format::format_real_shortest;

// Turns one host value into a string array, keeping the shape of arrays and giving scalars a
// 1-by-1 result. string_conversion is the entry: it first offers the value to time_strings, then
// switches on its kind, and sends each cell element through cell_element_text, which must yield
// exactly one text. Array results go through string_array or char_rows_to_strings to pair the
// texts with their shape. Failures leave as errors built by string_invalid_input, so they share
// one builtin name and identifier.
template <class T>
using Checked = qv::Result<T, RuntimeError>;

// The texts must already be in column-major order and match the shape in number. A refusal by
// make_string_array is reported as an error of this builtin, with its reason after the "string: "
// prefix.
BuiltinResult string_array(std::vector<std::string> texts, Shape shape) {
    auto out = marvex_builtins::make_string_array(std::move(texts), std::move(shape));
    if (!out) return qv::fail(string_invalid_input("string: " + out.error()));
    return Value(std::move(out).value());
}

// A datetime or duration object's texts; nothing for other values.
Checked<std::optional<StringArray>> time_strings(const Value& v) {
    auto texts = builtins::common::time::datetime_to_strings(v);
    // Durations are tried only when the datetime attempt succeeded and found nothing. A failed
    // datetime attempt skips this line, so its error is kept and reported below.
    if (texts && !*texts) texts = builtins::common::time::duration_to_strings(v);
    if (!texts) return qv::fail(string_invalid_input(texts.error().message));
    return std::move(texts).value();
}

// Yields the one text that a cell element contributes. Containers are accepted only with a single
// element, because each cell slot fills exactly one slot of the result; a 1-by-1 tensor works, a
// 1-by-2 tensor is an error.
Checked<std::string> cell_element_text(const Value& v) {
    if (v.kind() == Value::Kind::Object) {
        const auto& cls = v.as<ObjectInstance>().class_name;
        // An object that is neither a datetime nor a duration gives no texts here and falls
        // through to the switch, where the default case rejects it.
        if (auto texts = QV_TRY(time_strings(v))) {
            if (texts->data.size() != 1)
                return qv::fail(string_invalid_input(cls == "datetime"
                                                         ? "string: cell datetime values must be scalar"
                                                         : "string: cell duration values must be scalar"));
            return texts->data[0];
        }
    }
    switch (v.kind()) {
        case Value::Kind::Int: return format_int_value(v.as<IntValue>());
        case Value::Kind::Num: return format_real_shortest(v.as<double>());
        case Value::Kind::Complex: {
            const auto z = v.as<std::complex<double>>();
            return format_complex_shortest(z.real(), z.imag());
        }
        case Value::Kind::Bool: return std::string(v.as<bool>() ? "true" : "false");
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.size() != 1) return qv::fail(string_invalid_input("string: cell logical values must be scalar"));
            return std::string(l.data[0] ? "true" : "false");
        }
        case Value::Kind::String: return v.as<std::string>();
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            // An empty string array is refused as well as a longer one, since neither supplies
            // exactly one text.
            if (sa.data.size() != 1)
                return qv::fail(
                    string_invalid_input("string: cell elements must contain string scalars, not string arrays"));
            return sa.data[0];
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // The test is on rows alone: a 1-by-0 char array passes, but a 0-by-0 one is refused
            // because it has no row 0 to read.
            if (c.rows != 1) return qv::fail(string_invalid_input("string: cell character arrays must be row vectors"));
            return c.row_text(0);
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.size() != 1) return qv::fail(string_invalid_input("string: cell numeric values must be scalar"));
            return format_real_shortest(t.data[0]);
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            if (t.data.size() != 1) return qv::fail(string_invalid_input("string: cell complex values must be scalar"));
            return format_complex_shortest(t.data[0].real(), t.data[0].imag());
        }
        // Nested cells, structs and other kinds without a case above end here; conversion does not
        // recurse into cells.
        default:
            return qv::fail(string_invalid_input("string: unsupported cell element type " + v.fmt_debug() +
                                                 "; expected text or scalar values"));
    }
}

}  // namespace

RuntimeError string_invalid_input(std::string message) {
    // The prefix test keeps messages that already name the builtin from being prefixed twice. "bad
    // size" becomes "string: invalid input: bad size", while "string: bad size" stays as it is.
    if (!message.starts_with("string:")) message = "string: invalid input: " + message;
    return error_with_identifier(error_with_builtin(new_runtime_error(message), "string"),
                                 "Marvex:string:InvalidInput");
}

StringArray char_rows_to_strings(const CharArray& c) {
    std::vector<std::string> texts;
    texts.reserve(c.rows);
    for (uint64_t r = 0; r < c.rows; ++r) texts.push_back(c.row_text(r));
    // One text is pushed per row, so the number of texts equals rows * 1 and value() can be taken
    // without a check. An array without rows gives a 0-by-1 result.
    return marvex_builtins::make_string_array(std::move(texts), {c.rows, 1}).value();
}

// Kinds with a shape keep it, since their data is walked in storage order and paired with the same
// shape. Scalars become {1, 1}, and a char array becomes a column with one string per row.
BuiltinResult string_conversion(const Value& v) {
    // This must come before the switch, because datetimes and durations are objects and the Object
    // case below is an error.
    if (auto texts = QV_TRY(time_strings(v))) return Value(std::move(*texts));
    switch (v.kind()) {
        case Value::Kind::Int: return string_array({format_int_value(v.as<IntValue>())}, {1, 1});
        case Value::Kind::Num: return string_array({format_real_shortest(v.as<double>())}, {1, 1});
        case Value::Kind::Complex: {
            const auto z = v.as<std::complex<double>>();
            return string_array({format_complex_shortest(z.real(), z.imag())}, {1, 1});
        }
        case Value::Kind::Bool: return string_array({v.as<bool>() ? "true" : "false"}, {1, 1});
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            std::vector<std::string> texts;
            texts.reserve(l.data.size());
            // Any nonzero byte counts as true.
            for (uint8_t b : l.data) texts.emplace_back(b ? "true" : "false");
            return string_array(std::move(texts), l.shape);
        }
        case Value::Kind::String: return string_array({v.as<std::string>()}, {1, 1});
        // Already in the wanted form, so it is returned with its elements and shape unchanged.
        case Value::Kind::StringArray: return v;
        case Value::Kind::CharArray: return Value(char_rows_to_strings(v.as<CharArray>()));
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            std::vector<std::string> texts;
            texts.reserve(t.data.size());
            for (double x : t.data) texts.push_back(format_real_shortest(x));
            return string_array(std::move(texts), t.shape);
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            std::vector<std::string> texts;
            texts.reserve(t.data.size());
            for (const auto& z : t.data) texts.push_back(format_complex_shortest(z.real(), z.imag()));
            return string_array(std::move(texts), t.shape);
        }
        case Value::Kind::Cell: {
            // Column by column, so that element (r, c) keeps its place in the column-major result.
            const CellArray& cell = v.as<CellArray>();
            std::vector<std::string> texts;
            texts.reserve(cell.rows * cell.cols);
            // Cell data is stored row by row, hence the index r * cols + c. In a 2-by-3 cell,
            // element (1, 0) is read from data[3] and pushed second, at column-major position 0 *
            // 2 + 1 = 1. Swapping the loops would scramble the result without changing its size,
            // so no check would notice.
            for (uint64_t c = 0; c < cell.cols; ++c) {
                for (uint64_t r = 0; r < cell.rows; ++r) {
                    const GcPtr& p = cell.data[r * cell.cols + c];
                    // A null slot is read as an empty matrix value, so it passes through the same
                    // element checks as a stored value. The first element that cannot be converted
                    // ends the whole conversion, and no partial array is returned.
                    texts.push_back(QV_TRY(cell_element_text(p ? *p : empty_matrix_value())));
                }
            }
            // The result is two-dimensional, built from rows and cols like the loops above, so the
            // count always fits the shape.
            return string_array(std::move(texts), {cell.rows, cell.cols});
        }
        case Value::Kind::Struct:
            return qv::fail(string_invalid_input("string: structs are not supported for automatic conversion"));
        // Only objects that time_strings did not recognise arrive here.
        case Value::Kind::Object:
        case Value::Kind::HandleObject:
        case Value::Kind::Listener:
            return qv::fail(string_invalid_input(
                "string: unsupported conversion from handle-based objects. Use class-specific formatters."));
        default:
            return qv::fail(string_invalid_input("string: unsupported conversion for function or exception handles"));
    }
}

}  // namespace marvex_runtime::builtins::strings::core::string_conversion
