/*
 * Lays out a value as console lines, in a full form and in a short form for struct fields.
 * top_lines writes the full form and nested_lines the short one, both into a LineOut; struct_lines
 * joins them by writing each field through nested_lines, and cell grids take their entries from
 * cell_element_summary. Numeric arrays pass through numeric_pages to numeric_grid, one grid per
 * page. Kinds without a layout of their own fall back on display_text, and the optional hook is
 * asked only about datetime and duration objects. Numbers follow the calling thread's display
 * format.
 */
#include "marvex/marvex-builtins/display_lines.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <variant>

#include "marvex/marvex-builtins/display.hpp"

namespace marvex_builtins {

namespace {

// Lines held in one buffer, "\n" between them; `starts` marks where each begins (a line may itself
// hold line feeds, as a char row does).
struct LineOut {
    std::string text;
    std::vector<size_t> starts;

    // Whether a separator is due is judged by starts, not by text, so an empty first line still
    // counts as a line. The reference is to the whole buffer: append to it only, and finish the
    // line before starting another.
    std::string& begin_line() {
        if (!starts.empty()) text += '\n';
        starts.push_back(text.size());
        return text;
    }
    void line(std::string_view s) { begin_line().append(s); }
    std::string_view at(size_t i) const {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
        return std::string_view(text).substr(starts[i], end - starts[i]);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        out.reserve(starts.size());
        for (size_t i = 0; i < starts.size(); ++i) out.emplace_back(at(i));
        return out;
    }
};

// Unicode scalar values in UTF-8 text.
size_t char_width(std::string_view s) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and aren't counted, so the two bytes C3 A9
    // of "é" count as one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string int_text(const IntValue& v) {
    char buf[24];
    char* end = std::visit([&](auto x) { return std::to_chars(buf, buf + sizeof buf, x).ptr; }, v.variant());
    return std::string(buf, end);
}

std::string number_text(double x, DisplayFormat f) {
    std::string s;
    append_number_for_display(s, x, f);
    return s;
}

std::string bracketed(std::string_view inner) { return "[" + std::string(inner) + "]"; }

// Numeric grid of one page: every text is made once, column by column, behind a length byte;
// the widths come from that pass and the lines from a second one that walks each column's texts
// with a cursor of its own. Numbers and complex texts are ASCII, so widths are byte counts.
template <class AppendText>
void numeric_grid(uint64_t rows, uint64_t cols, uint64_t offset, AppendText&& append, LineOut& out) {
    // Each entry is a length byte followed by its characters, and cursor[c] is the position of
    // column c's next entry. The columns lie one after another, so a cursor per column lets the
    // second pass read across a row.
    std::string texts;
    texts.reserve(rows * cols * 8);
    std::vector<size_t> cursor(cols);
    std::vector<size_t> widths(cols, 6);
    for (uint64_t c = 0; c < cols; ++c) {
        cursor[c] = texts.size();
        size_t width = 6;
        for (uint64_t r = 0; r < rows; ++r) {
            // An index and not a pointer, because append may make texts reallocate before the
            // length is filled in.
            const size_t at = texts.size();
            texts.push_back('\0');
            append(texts, offset + r + c * rows);
            // One byte holds at most 255, so a longer text is cut to that; the resize keeps the
            // stored characters in step with the stored length.
            const size_t len = std::min<size_t>(texts.size() - at - 1, 255);
            texts.resize(at + 1 + len);
            texts[at] = static_cast<char>(len);
            width = std::max(width, len);
        }
        widths[c] = width;
    }
    // cols must be at least 1, or this unsigned subtraction wraps. tensor_lines and complex_lines
    // turn empty data away before they get here.
    size_t line_len = 2 * (cols - 1);
    for (size_t w : widths) line_len += w;
    out.text.reserve(out.text.size() + rows * (line_len + 1) + 1);
    for (uint64_t r = 0; r < rows; ++r) {
        std::string& s = out.begin_line();
        size_t pos = s.size();
        // The line is filled with blanks first, so gaps and padding need no writing and only the
        // texts are copied in. p points into s, which must not grow until the row is done.
        s.resize(pos + line_len, ' ');
        char* p = s.data() + pos;
        for (uint64_t c = 0; c < cols; ++c) {
            if (c) p += 2;
            // char may be signed, and a length of 128 or more would then turn negative without the
            // cast.
            const size_t len = static_cast<unsigned char>(texts[cursor[c]]);
            // Right-aligns the text. A Short column of 1 and 2.5 holds "1" and "2.5000", so its
            // width is 6 and the first line skips five blanks.
            p += widths[c] - len;
            std::memcpy(p, texts.data() + cursor[c] + 1, len);
            p += len;
            cursor[c] += 1 + len;
        }
    }
}

// A grid of texts left-aligned in columns at least one character wide, two blanks apart, the last
// column padded too; `indent` before each line. entry(r, c) gives the text of (r, c).
template <class Entry>
void text_grid(uint64_t rows, uint64_t cols, std::string_view indent, Entry&& entry, LineOut& out) {
    // Texts are kept row by row, as r * cols + c, whatever order the source data has; entry does
    // the mapping. All are made before the first line is written, since a width is known only
    // after its whole column has been seen.
    std::vector<std::string> texts;
    texts.reserve(rows * cols);
    std::vector<size_t> widths(cols, 1);
    for (uint64_t r = 0; r < rows; ++r) {
        for (uint64_t c = 0; c < cols; ++c) {
            texts.push_back(entry(r, c));
            widths[c] = std::max(widths[c], char_width(texts.back()));
        }
    }
    for (uint64_t r = 0; r < rows; ++r) {
        std::string& s = out.begin_line();
        s += indent;
        for (uint64_t c = 0; c < cols; ++c) {
            if (c) s += "  ";
            const std::string& t = texts[r * cols + c];
            s += t;
            // Pads by characters and not bytes, so columns with non-ASCII text stay aligned. The
            // width is the maximum over the column, so the difference can't go below zero.
            s.append(widths[c] - char_width(t), ' ');
        }
    }
}

// Grid or pages of a real or complex array with elements; `append` writes the text of element k.
template <class AppendText>
void numeric_pages(const Shape& shape, AppendText&& append, LineOut& out) {
    // Needs at least two extents; callers get that from normalize_shape_2d.
    const uint64_t rows = shape[0], cols = shape[1];
    if (shape.size() == 2) return numeric_grid(rows, cols, 0, append, out);
    const std::span<const uint64_t> outer(shape.begin() + 2, shape.end());
    std::vector<uint64_t> index(outer.size(), 0);
    const uint64_t pages = element_count(outer);
    for (uint64_t p = 0; p < pages; ++p) {
        if (p) out.line("");
        out.line(page_header(index));
        numeric_grid(rows, cols, p * rows * cols, append, out);
        // Counts up like an odometer, first outer dimension fastest: with outer extents 3 and 2
        // the index runs 0,0 then 1,0 then 2,0 then 0,1. An extent that is reached resets to 0 and
        // carries on to the next. This matches the data offset p * rows * cols.
        for (size_t k = 0; k < index.size() && ++index[k] == outer[k]; ++k) index[k] = 0;
    }
}

void tensor_lines(std::span<const double> data, const Shape& raw_shape, LineOut& out) {
    const Shape shape = normalize_shape_2d(raw_shape);
    if (data.empty()) {
        // Only 0x0 is written as "[]"; other empty shapes keep their extents, as in "Empty matrix:
        // 0-by-3".
        if (shape == Shape{0, 0}) return out.line("[]");
        return out.line("Empty matrix: " + shape_text_by(shape));
    }
    const DisplayFormat f = display_format();
    // Limited to two dimensions: a lone element in a 1x1x1 array still gets its page header.
    if (shape.size() == 2 && data.size() == 1) return out.line(number_text(data[0], f));
    numeric_pages(shape, [&](std::string& s, uint64_t k) { append_number_for_display(s, data[k], f); }, out);
}

void complex_lines(const ComplexTensor& t, LineOut& out) {
    const Shape shape = normalize_shape_2d(t.shape);
    // Unlike tensor_lines, empty complex data shows as "[]" whatever its shape.
    if (t.data.empty()) return out.line("[]");
    if (shape.size() == 2 && t.data.size() == 1) return out.line(complex_text(t.data[0]));
    const DisplayFormat f = display_format();
    numeric_pages(shape, [&](std::string& s, uint64_t k) { append_complex_text(s, t.data[k], f); }, out);
}

// The hook may be null or may decline by returning nothing; either way display_text supplies the
// text.
std::string object_text(const Value& v, ObjectPlace place, ObjectDisplayText hook) {
    if (hook) {
        if (auto text = hook(v, place)) return std::move(*text);
    }
    return display_text(v);
}

bool is_shown_by_hook(const ObjectInstance& o) { return o.class_name == "datetime" || o.class_name == "duration"; }

// Declared ahead of struct_lines, which calls it. The two don't recurse without end, because
// nested_lines writes a struct as "[1x1 struct]" and doesn't open it.
void nested_lines(const Value& v, ObjectDisplayText hook, LineOut& out);

void struct_lines(const StructValue& s, ObjectDisplayText hook, LineOut& out) {
    if (s.fields.empty()) return out.line("struct with no fields.");
    for (const auto& [name, field] : s.fields) {
        // The field is laid out in a buffer of its own since it may take several lines, as a char
        // matrix does. The first line gets the name after four blanks, and the rest are indented
        // by eight.
        LineOut inner;
        nested_lines(field, hook, inner);
        for (size_t i = 0; i < inner.starts.size(); ++i) {
            std::string& line = out.begin_line();
            if (i == 0) {
                line += "    ";
                line += name;
                line += ": ";
            } else {
                line += "        ";
            }
            line += inner.at(i);
        }
    }
}

void top_lines(const Value& v, ObjectDisplayText hook, LineOut& out) {
    switch (v.kind()) {
        case Value::Kind::Int: return out.line(int_text(v.as<IntValue>()));
        case Value::Kind::Num: return out.line(format_number_for_display(v.as<double>()));
        case Value::Kind::Complex: return out.line(complex_text(v.as<std::complex<double>>()));
        case Value::Kind::Bool: return out.line(v.as<bool>() ? "1" : "0");
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.empty()) return out.line("[]");
            // Converted so that logicals share the numeric grid. The span passed on borrows from
            // t, which lives until tensor_lines has returned.
            const Tensor t = Tensor::from_logical(l);
            return tensor_lines({t.data.data(), t.data.size()}, t.shape, out);
        }
        case Value::Kind::String:
            for (std::string& line : text_lines(v.as<std::string>())) out.line(line);
            return;
        case Value::Kind::StringArray: {
            const StringArray& s = v.as<StringArray>();
            const Shape shape = normalize_shape_2d(s.shape);
            // The element count is checked against the shape as well, so the grid below can't
            // index past the data; a mismatch shows as a summary.
            if (shape.size() > 2 || shape[0] == 0 || shape[1] == 0 || s.data.size() != shape[0] * shape[1])
                return out.line(shape_text(shape) + " string array");
            const uint64_t rows = shape[0];
            // String arrays are stored by column, hence r + c * rows here, while the cell grid
            // further down reads r * cols + col because cells are stored by row.
            return text_grid(
                rows, shape[1], "", [&](uint64_t r, uint64_t c) { return quote_string(s.data[r + c * rows]); }, out);
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            if (c.rows == 0 || c.cols == 0) return out.line("");
            for (uint64_t r = 0; r < c.rows; ++r) out.line(c.row_text(r));
            return;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return tensor_lines({t.data.data(), t.data.size()}, t.shape, out);
        }
        case Value::Kind::ComplexTensor: return complex_lines(v.as<ComplexTensor>(), out);
        case Value::Kind::Cell: {
            const CellArray& c = v.as<CellArray>();
            const Shape shape = normalize_shape_2d(c.shape);
            if (c.shape.size() > 2 || shape[0] == 0 || shape[1] == 0 || c.data.size() != shape[0] * shape[1])
                return out.line(shape_text(shape) + " cell");
            const uint64_t cols = shape[1];
            static const Value kEmpty = empty_matrix_value();
            return text_grid(
                shape[0], cols, "    ",
                [&](uint64_t r, uint64_t col) {
                    const Value* e = c.data[r * cols + col].get();
                    return cell_element_summary(e ? *e : kEmpty);
                },
                out);
        }
        case Value::Kind::Struct: return struct_lines(v.as<StructValue>(), hook, out);
        case Value::Kind::Object:
            if (is_shown_by_hook(v.as<ObjectInstance>())) {
                for (std::string& line : text_lines(object_text(v, ObjectPlace::TopLevel, hook))) out.line(line);
                return;
            }
            return out.line(display_text(v));
        default: return out.line(display_text(v));
    }
}

// One-line summaries of field values (a char matrix keeps one line per row).
void nested_lines(const Value& v, ObjectDisplayText hook, LineOut& out) {
    const DisplayFormat f = display_format();
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        // These scalars read the same in both forms; top_lines writes one line for them and
        // doesn't call back here.
        case Value::Kind::Bool: return top_lines(v, hook, out);
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.empty()) return out.line("[]");
            if (l.data.size() == 1) return out.line(l.data[0] ? "1" : "0");
            return out.line(bracketed(shape_text(normalize_shape_2d(l.shape)) + " logical"));
        }
        case Value::Kind::String: return out.line(quote_string(v.as<std::string>()));
        case Value::Kind::StringArray: {
            const StringArray& s = v.as<StringArray>();
            if (s.data.size() == 1) return out.line(quote_string(s.data[0]));
            const std::string shape = shape_text(normalize_shape_2d(s.shape));
            if (s.data.empty()) return out.line(shape + " string array");
            return out.line(bracketed(shape + " string"));
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            if (c.rows == 0 || c.cols == 0) return out.line("''");
            for (uint64_t r = 0; r < c.rows; ++r) {
                std::string& line = out.begin_line();
                line += '\'';
                for (char ch : c.row_text(r)) {
                    // A quote inside the row is doubled, so it's is written 'it''s'.
                    if (ch == '\'') line += '\'';
                    line += ch;
                }
                line += '\'';
            }
            return;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.empty()) return out.line("[]");
            if (t.data.size() == 1) return out.line(number_text(t.data[0], f));
            return out.line(bracketed(shape_text(normalize_shape_2d(t.shape)) + " double"));
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            if (t.data.empty()) return out.line("[]");
            if (t.data.size() == 1) return out.line(complex_text(t.data[0]));
            return out.line(bracketed(shape_text(normalize_shape_2d(t.shape)) + " complex double"));
        }
        // No brackets here, whereas cell_element_summary writes the same cell as "[2x2 cell]".
        case Value::Kind::Cell: return out.line(shape_text(normalize_shape_2d(v.as<CellArray>().shape)) + " cell");
        case Value::Kind::Struct: return out.line("[1x1 struct]");
        case Value::Kind::Object:
            if (is_shown_by_hook(v.as<ObjectInstance>())) return out.line(object_text(v, ObjectPlace::Field, hook));
            return out.line(display_text(v));
        default: return out.line(display_text(v));
    }
}

}  // namespace

// object_text is the hook here and hides the helper function of the same name.
std::vector<std::string> format_value_lines(const Value& v, bool nested, ObjectDisplayText object_text) {
    LineOut out;
    if (nested) {
        nested_lines(v, object_text, out);
    } else {
        top_lines(v, object_text, out);
    }
    return out.lines();
}

// Hands over the joined buffer without splitting it, always in the full form. Where a line holds a
// line feed of its own, its end can't be told from the text; format_value_lines keeps such lines
// whole.
std::string format_value_text(const Value& v, ObjectDisplayText object_text) {
    LineOut out;
    top_lines(v, object_text, out);
    return std::move(out.text);
}

// Makes the entries of the cell grid. It takes no hook, so datetime and duration objects go to
// display_text like other objects.
std::string cell_element_summary(const Value& v) {
    const DisplayFormat f = display_format();
    switch (v.kind()) {
        case Value::Kind::Int: return bracketed(int_text(v.as<IntValue>()));
        case Value::Kind::Num: return bracketed(number_text(v.as<double>(), f));
        case Value::Kind::Complex: return bracketed(complex_text(v.as<std::complex<double>>()));
        case Value::Kind::Bool: return v.as<bool>() ? "[1]" : "[0]";
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.data.empty()) return "[]";
            if (l.data.size() == 1) return l.data[0] ? "[1]" : "[0]";
            return bracketed(shape_text(normalize_shape_2d(l.shape)) + " logical");
        }
        case Value::Kind::String: return quote_string(v.as<std::string>());
        case Value::Kind::StringArray: {
            const StringArray& s = v.as<StringArray>();
            if (s.data.size() == 1) return quote_string(s.data[0]);
            const std::string shape = shape_text(normalize_shape_2d(s.shape));
            if (s.data.empty()) return shape + " string";
            return bracketed(shape + " string");
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            if (c.rows == 0 || c.cols == 0) return "''";
            // Several rows would not fit one grid entry, so only the size is given, as in "[2x3
            // char]"; a single row is quoted in full.
            if (c.rows > 1) return bracketed(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " char");
            std::string out = "'";
            for (char ch : c.row_text(0)) {
                if (ch == '\'') out += '\'';
                out += ch;
            }
            return out + "'";
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.empty()) return "[]";
            if (t.data.size() == 1) return bracketed(number_text(t.data[0], f));
            return bracketed(shape_text(normalize_shape_2d(t.shape)) + " double");
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            if (t.data.empty()) return "[]";
            if (t.data.size() == 1) return bracketed(complex_text(t.data[0]));
            return bracketed(shape_text(normalize_shape_2d(t.shape)) + " complex double");
        }
        case Value::Kind::Cell: return bracketed(shape_text(normalize_shape_2d(v.as<CellArray>().shape)) + " cell");
        case Value::Kind::Struct: return "[1x1 struct]";
        default: return display_text(v);
    }
}

// Inner quotes are doubled, so a"b becomes "a""b"; DisplayWriter puts a backslash before them
// instead.
std::string quote_string(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Gives at least one line, so an empty string still shows as a blank one. A final line feed ends
// its line and adds no empty one: "a\r\nb\n" yields "a" and "b". A carriage return is dropped only
// right before a line feed.
std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return {std::string()};
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view piece = text.substr(0, nl);
        if (nl != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        out.emplace_back(piece);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// The result has at least two extents, so callers can read shape[0] and shape[1] unchecked. An
// empty shape counts as 1x1, and a single extent of 3 becomes the row 1x3.
Shape normalize_shape_2d(std::span<const uint64_t> shape) {
    if (shape.empty()) return {1, 1};
    if (shape.size() == 1) return {1, shape[0]};
    return Shape(shape.begin(), shape.end());
}

namespace {
std::string joined(std::span<const uint64_t> shape, std::string_view sep, std::string_view none) {
    if (shape.empty()) return std::string(none);
    std::string out;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i) out += sep;
        out += std::to_string(shape[i]);
    }
    return out;
}
}  // namespace

std::string shape_text(std::span<const uint64_t> shape) { return joined(shape, "x", "0x0"); }
std::string shape_text_by(std::span<const uint64_t> shape) { return joined(shape, "-by-", "0-by-0"); }

// Indices come in from 0 and are shown from 1: {1} gives "(:,:,2) =" and {1, 0} gives "(:,:,[2,1])
// =".
std::string page_header(std::span<const uint64_t> page_index) {
    std::string out = "(:,:,";
    if (page_index.size() == 1) {
        out += std::to_string(page_index[0] + 1);
    } else {
        out += '[';
        for (size_t i = 0; i < page_index.size(); ++i) {
            if (i) out += ',';
            out += std::to_string(page_index[i] + 1);
        }
        out += ']';
    }
    return out + ") =";
}

}  // namespace marvex_builtins
