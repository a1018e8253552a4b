// The format form of string (also compose's): format texts paired with data elements, one engine
// pass per output element.
#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/string_conversion.hpp"

namespace marvex_runtime::builtins::strings::core::string_conversion {

namespace format_form {
namespace {

using builtins::common::format::format_complex_shortest;

template <class T>
using Checked = qv::Result<T, RuntimeError>;

// One data argument flattened into Int, Num and String values, with its shape.
struct FormatArgument {
    // Holds one entry per element of the argument. An argument without elements leaves it empty,
    // and string_format tests for that separately.
    std::vector<Value> values;
    // Only a candidate for the result's shape. string_format adopts it when this argument is the
    // one that fixes the number of outputs.
    Shape shape;
};

// Looks for a percent sign, then optional flags, width digits and a precision, and accepts any
// ASCII letter after them without checking that the letter names a real conversion. "%-8.3f" gives
// true; "50%% off", "100%" and "5% of" give false, the last because a space follows the percent
// sign.
bool text_has_conversion(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // A percent sign at the very end has nothing after it to convert, and stopping here keeps
        // s[i] below inside the text.
        if (++i >= s.size()) return false;
        // The index already stands on the second percent sign, so the loop's own increment steps
        // past the whole "%%" pair. Without that, the second sign would be taken for the start of
        // a conversion.
        if (s[i] == '%') continue;
        while (i < s.size() && (s[i] == '#' || s[i] == '+' || s[i] == '-' || s[i] == '0')) ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        }
        // The text ran out among flags, width or precision, as in "%5.", so no letter can follow.
        if (i >= s.size()) return false;
        const char c = s[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    }
    return false;
}

Value complex_text(std::complex<double> z) {
    return Value(format_complex_shortest(z.real(), z.imag()));
}

// Reduces one cell element to exactly one value. This is stricter than format_argument_values,
// which spreads a top-level array over many values: here an array must hold one element and a char
// array one row, so that each cell position pairs with one output element.
Checked<Value> cell_format_value(const Value& v) {
    auto not_scalar = [] { return string_invalid_input("string: cell format arguments must contain scalar values"); };
    auto unsupported = [&] {
        return string_invalid_input("string: unsupported cell format argument " + v.fmt_debug() +
                                    "; expected scalar text or numeric values");
    };
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::String: return v;
        case Value::Kind::Complex: return complex_text(v.as<std::complex<double>>());
        // Logical values travel as the numbers 1.0 and 0.0, so the format engine gets only Int,
        // Num and String values. The array cases below and format_argument_values do the same.
        case Value::Kind::Bool: return Value(v.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() != 1) return qv::fail(not_scalar());
            return Value(v.as<LogicalArray>().data[0] ? 1.0 : 0.0);
        case Value::Kind::StringArray:
            if (v.as<StringArray>().data.size() != 1) return qv::fail(unsupported());
            return Value(std::string(v.as<StringArray>().data[0]));
        case Value::Kind::CharArray:
            // Both a matrix of several rows and a char array with no rows are refused, which makes
            // row_text(0) valid below.
            if (v.as<CharArray>().rows != 1)
                return qv::fail(string_invalid_input("string: cell format arguments must contain char row vectors"));
            return Value(v.as<CharArray>().row_text(0));
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) return qv::fail(not_scalar());
            return Value(v.as<Tensor>().data[0]);
        case Value::Kind::ComplexTensor:
            if (v.as<ComplexTensor>().data.size() != 1) return qv::fail(not_scalar());
            return complex_text(v.as<ComplexTensor>().data[0]);
        default: return qv::fail(unsupported());
    }
}

// Spreads an argument into one value per element. Scalars give one value, arrays one per element,
// char arrays one per row and cells one per slot. The first cell element that cell_format_value
// refuses fails the whole argument.
Checked<FormatArgument> format_argument_values(const Value& v) {
    FormatArgument out;
    // Fits the scalar kinds, which leave it alone; each container case overwrites it with its own
    // shape.
    out.shape = {1, 1};
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::String: out.values.push_back(v); break;
        case Value::Kind::Complex: out.values.push_back(complex_text(v.as<std::complex<double>>())); break;
        case Value::Kind::Bool: out.values.emplace_back(v.as<bool>() ? 1.0 : 0.0); break;
        case Value::Kind::LogicalArray:
            for (uint8_t b : v.as<LogicalArray>().data) out.values.emplace_back(b ? 1.0 : 0.0);
            out.shape = v.as<LogicalArray>().shape;
            break;
        case Value::Kind::StringArray:
            for (const std::string& s : v.as<StringArray>().data) out.values.emplace_back(s);
            out.shape = v.as<StringArray>().shape;
            break;
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            for (uint64_t r = 0; r < c.rows; ++r) out.values.emplace_back(c.row_text(r));
            // A row is one text, so a 3-by-5 char array counts as three values in a 3-by-1 shape.
            out.shape = {c.rows, 1};
            break;
        }
        case Value::Kind::Tensor:
            out.values.reserve(v.as<Tensor>().data.size());
            for (double x : v.as<Tensor>().data) out.values.emplace_back(x);
            out.shape = v.as<Tensor>().shape;
            break;
        case Value::Kind::ComplexTensor:
            for (const auto& z : v.as<ComplexTensor>().data) out.values.push_back(complex_text(z));
            out.shape = v.as<ComplexTensor>().shape;
            break;
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            for (uint64_t c = 0; c < cell.cols; ++c) {
                for (uint64_t r = 0; r < cell.rows; ++r) {
                    // Cell slots are stored row by row but read column by column here. A 2-by-3
                    // cell is visited at indexes 0, 3, 1, 4, 2, 5. format_spec_texts uses the same
                    // order, so a cell of formats and a cell of data of equal size pair up slot by
                    // slot; change both or neither.
                    const GcPtr& p = cell.data[r * cell.cols + c];
                    out.values.push_back(QV_TRY(cell_format_value(p ? *p : empty_matrix_value())));
                }
            }
            out.shape = {cell.rows, cell.cols};
            break;
        }
        default: return qv::fail(string_invalid_input("string: unsupported format argument type"));
    }
    return out;
}

}  // namespace
}  // namespace format_form

// True as soon as one text in the value holds a conversion. Numbers and other kinds that carry no
// text give false rather than an error.
bool has_format_conversion(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::String: return format_form::text_has_conversion(v.as<std::string>());
        case Value::Kind::StringArray:
            for (const std::string& s : v.as<StringArray>().data)
                if (format_form::text_has_conversion(s)) return true;
            return false;
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            for (uint64_t r = 0; r < c.rows; ++r)
                if (format_form::text_has_conversion(c.row_text(r))) return true;
            return false;
        }
        case Value::Kind::Cell: {
            // Nested cells are walked with a stack of elements still to examine.
            std::vector<const Value*> pending{&v};
            while (!pending.empty()) {
                const Value* e = pending.back();
                pending.pop_back();
                if (e->kind() != Value::Kind::Cell) {
                    // The recursion goes one level at most, because cells are kept on the stack
                    // and never passed down here. Deep nesting therefore does not use up the call
                    // stack.
                    if (has_format_conversion(*e)) return true;
                    continue;
                }
                // Null slots hold no text and are skipped. The order of the visit does not matter,
                // since one hit anywhere settles the answer.
                for (const GcPtr& p : e->as<CellArray>().data)
                    if (p) pending.push_back(p.get());
            }
            return false;
        }
        default: return false;
    }
}

// Flattens the format argument into texts plus a shape, with one text per string element, char row
// or cell slot. An empty container is no error here; string_format decides what zero formats mean.
qv::Result<FormatSpecTexts, RuntimeError> format_spec_texts(const Value& spec) {
    FormatSpecTexts out;
    switch (spec.kind()) {
        case Value::Kind::String:
            out.texts.push_back(spec.as<std::string>());
            out.shape = {1, 1};
            return out;
        case Value::Kind::StringArray:
            out.texts = spec.as<StringArray>().data.vec();
            out.shape = spec.as<StringArray>().shape;
            return out;
        case Value::Kind::CharArray: {
            StringArray rows = char_rows_to_strings(spec.as<CharArray>());
            out.texts = rows.data.vec();
            out.shape = rows.shape;
            return out;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = spec.as<CellArray>();
            for (uint64_t c = 0; c < cell.cols; ++c) {
                for (uint64_t r = 0; r < cell.rows; ++r) {
                    const GcPtr& p = cell.data[r * cell.cols + c];
                    // A null slot is tested as the empty matrix, like in format_argument_values,
                    // and a slot that yields no text fails the call.
                    auto text = builtins::common::value_as_text(p ? *p : empty_matrix_value());
                    if (!text)
                        return qv::fail(string_invalid_input("string: formatSpec cell elements must be text scalars"));
                    out.texts.push_back(std::move(*text));
                }
            }
            out.shape = {cell.rows, cell.cols};
            return out;
        }
        default: return qv::fail(string_invalid_input("string: formatSpec must be text (string, char, or cellstr)"));
    }
}

// Settles the output count and shape first, then formats one text per output. A single format or a
// single data element is repeated for every output; anything longer must have exactly as many
// elements as there are outputs. One format "%d" with a 2-by-3 tensor gives six texts in a 2-by-3
// string array.
BuiltinResult string_format(const Value& spec_value, std::vector<Value> data) {
    const FormatSpecTexts spec = QV_TRY(format_spec_texts(spec_value));
    std::vector<format_form::FormatArgument> args;
    args.reserve(data.size());
    for (const Value& d : data) args.push_back(QV_TRY(format_form::format_argument_values(d)));
    const size_t k = spec.texts.size();
    // j is the number of outputs. It starts at the number of formats and grows only while it is
    // still 0 or 1.
    size_t j = k;
    Shape shape = k >= 2 || (k == 1 && !spec.shape.empty()) ? spec.shape : Shape{};
    const auto mismatch = [] {
        return string_invalid_input("string: format data arguments must be scalars or match formatSpec size");
    };
    for (const format_form::FormatArgument& a : args) {
        const size_t l = a.values.size();
        // Single elements are repeated later and need no say in the count. Empty arguments are
        // passed over for now because they are acceptable if the whole result turns out empty; the
        // check after the k == 0 test refuses them otherwise.
        if (l == 0 || (l == 1 && j >= 1)) continue;
        // Nothing longer than one element has been seen yet, so this argument fixes count and
        // shape. With data of 3 and then 4 elements, j becomes 3 here and the second argument ends
        // in the mismatch error.
        if (j <= 1) {
            j = l;
            shape = a.shape;
        } else if (l == j) {
            // A shape already chosen wins over later ones of the same count: formats of 1-by-2
            // with data of 2-by-1 give a 1-by-2 result.
            if (shape.empty()) shape = a.shape;
        } else {
            return qv::fail(mismatch());
        }
    }
    // Neither formats nor data have elements, so the result is an empty string array that keeps
    // the format's shape, or 0-by-0 if it has none. This must come before the two checks below,
    // which would turn the case into an error.
    if (j == 0) {
        auto out = marvex_builtins::make_string_array({}, spec.shape.empty() ? Shape{0, 0} : spec.shape);
        if (!out) return qv::fail(string_invalid_input("string: " + out.error()));
        return Value(std::move(out).value());
    }
    if (shape.empty()) shape = spec.shape.empty() ? Shape{j, 1} : spec.shape;
    // Falls back to a column when the shape does not hold j elements, so that the texts and the
    // shape passed to make_string_array agree.
    if (marvex_builtins::element_count(shape) != j) shape = {j, 1};
    if (k == 0)
        return qv::fail(
            string_invalid_input("string: formatSpec must contain at least one element when formatting with data"));
    // From here at least one output is due and an empty argument has no value to give it. One
    // format "%d" with empty data therefore fails, and the indexing below never reads from an
    // empty list.
    for (const format_form::FormatArgument& a : args)
        if (a.values.empty()) return qv::fail(mismatch());
    std::vector<std::string> texts;
    texts.reserve(j);
    std::vector<Value> row(args.size());
    for (size_t i = 0; i < j; ++i) {
        // The checks above leave each list with either 1 or j values, so index 0 or i is in range.
        // The row buffer is reused, and each pass overwrites every slot.
        for (size_t a = 0; a < args.size(); ++a) row[a] = args[a].values[args[a].values.size() == 1 ? 0 : i];
        auto text = builtins::common::format::format_to_string(spec.texts[k == 1 ? 0 : i], row);
        if (!text) return qv::fail(marvex_builtins::error_with_builtin_defaults(std::move(text).error(), "string"));
        texts.push_back(std::move(text).value());
    }
    auto out = marvex_builtins::make_string_array(std::move(texts), std::move(shape));
    if (!out) return qv::fail(string_invalid_input("string: " + out.error()));
    return Value(std::move(out).value());
}

}  // namespace marvex_runtime::builtins::strings::core::string_conversion
