/*
 * Applies a builtin's text rule to every text in a value and rebuilds the value around the
 * results. transform_single_argument checks the argument count, brings the value to the host and
 * calls transform_texts, which picks a Transformer method by the value's kind. The Transformer
 * calls the builtin's TextMapper for the texts, reusing its buffers from one text to the next, and
 * turns failures into the error rows the frame names. The rest is kernels that mappers call: case
 * mapping, trimming and replacement, in UTF-8 and in character form.
 */
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "marvex/marvex-builtins/cell_builder.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::transform::text_transform {

namespace {

using marvex_builtins::CellArray;
using marvex_builtins::CellBuilder;
using marvex_builtins::CharArray;
using marvex_builtins::CowVec;
using marvex_builtins::GcPtr;
using marvex_builtins::StringArray;

// Lives for one transform_texts call and holds references to the frame and mapper, which must
// outlive it. The buffers carry no meaning between texts; each use clears or overwrites them
// first. It is built by position, so the member order must match the initializer in
// transform_texts.
struct Transformer {
    const TransformFrame& frame;
    const TextMapper& mapper;
    std::string scratch;
    std::string row_text;
    std::vector<char32_t> chars;

    RuntimeError internal(const std::string& message) const {
        return frame.errors.message(std::string(frame.errors.builtin()) + ": " + message,
                                    frame.errors.rows()[frame.rows.internal].identifier);
    }

    qv::Result<std::string, RuntimeError> map_string(std::string_view text) {
        std::string out;
        QV_CHECK(mapper.map(text, true, out));
        return out;
    }

    qv::Result<Value, RuntimeError> string_array(StringArray sa) {
        // The mapped text is swapped in, and the old text's buffer becomes the next scratch, which
        // saves an allocation per element. Only the elements change, so the array keeps its shape.
        for (std::string& s : sa.data.mut()) {
            QV_CHECK(mapper.map(s, true, scratch));
            s.swap(scratch);
        }
        return Value(std::move(sa));
    }

    // The new characters of the one row of `c` in `chars`, padded to the frame's width; false when
    // the mapping leaves the row as it is. The mapper's character path first; rows it leaves are
    // encoded and mapped in reused buffers, then decoded.
    qv::Result<bool, RuntimeError> map_row(const CharArray& c) {
        const std::span<const char32_t> in(c.data.data(), c.cols);
        // On Unhandled, `chars` may already hold half-done output, so the UTF-8 path below has to
        // clear it before decoding into it.
        const TextMapper::Mapped mapped = mapper.map_chars(in, chars);
        if (mapped == TextMapper::Mapped::Unchanged) return false;
        if (mapped == TextMapper::Mapped::Unhandled) {
            row_text.clear();
            for (const char32_t ch : in) {
                if (ch < 0x80) {
                    row_text.push_back(static_cast<char>(ch));
                } else {
                    marvex_builtins::append_utf8(row_text, ch);
                }
            }
            QV_CHECK(mapper.map(row_text, false, scratch));
            // Compares with the encoded row, not the characters: a row whose only difference is a
            // character that UTF-8 turns into U+FFFD counts as unchanged and keeps its original
            // characters.
            if (scratch == row_text) return false;
            chars.clear();
            // decode_utf8_at sets `len` to the bytes it consumed, and the loop steps by that
            // amount.
            for (size_t i = 0, len = 0; i < scratch.size(); i += len)
                chars.push_back(marvex_builtins::decode_utf8_at(scratch, i, len));
        }
        // Only ever pads, never cuts: a mapping that lengthens the row widens the result under
        // both width rules.
        if (frame.width == CharWidth::AtLeastInput && chars.size() < c.cols) chars.resize(c.cols, U' ');
        return true;
    }

    // A row the frame maps: one without columns only when empty rows are mapped.
    bool maps_row(const CharArray& c) const { return c.rows == 1 && (c.cols != 0 || frame.map_empty_rows); }

    // Three cases: an array with nothing to map goes back as it came, a single row takes map_row
    // with its character path, and several rows are all mapped as UTF-8 before the matrix is
    // built, since the common width is known only after the last row.
    qv::Result<Value, RuntimeError> char_array(CharArray c) {
        if (c.rows == 0 || (c.cols == 0 && !frame.map_empty_rows)) return Value(std::move(c));
        if (c.rows == 1) {
            if (!QV_TRY(map_row(c))) return Value(std::move(c));
            // Copied rather than moved, so `chars` keeps its buffer.
            auto built = marvex_builtins::make_char_array(CowVec<char32_t>::copy_of(chars), 1, chars.size());
            if (!built) return qv::fail(internal(built.error()));
            return Value(std::move(built).value());
        }
        // The starting width. With Fitted it is 0, so a matrix whose rows all map to empty text
        // ends with its row count and no columns.
        const uint64_t least = frame.width == CharWidth::AtLeastInput ? c.cols : 0;
        std::vector<std::vector<char32_t>> rows(c.rows);
        uint64_t width = least;
        for (uint64_t r = 0; r < c.rows; ++r) {
            QV_CHECK(mapper.map(c.row_text(r), false, scratch));
            rows[r] = marvex_builtins::decode_utf8(scratch);
            width = std::max<uint64_t>(width, rows[r].size());
        }
        std::vector<char32_t> data;
        data.reserve(c.rows * width);
        for (auto& row : rows) {
            data.insert(data.end(), row.begin(), row.end());
            // Data is laid out row by row, so each row gets its blanks right after its own
            // characters. New rows of 2 and 5 characters give width 5 and 3 blanks after the
            // first.
            data.insert(data.end(), width - row.size(), U' ');
        }
        auto built = marvex_builtins::make_char_array(std::move(data), c.rows, width);
        if (!built) return qv::fail(internal(built.error()));
        return Value(std::move(built).value());
    }

    // Pushes the mapped element; false for an element the frame refuses, or when mapping or
    // building it failed (the error in `failure`).
    bool cell_element(const Value* v, CellBuilder& out) {
        if (v == nullptr) return false;
        switch (v->kind()) {
            case Value::Kind::String: return pushed_text(map_string(v->as<std::string>()), out);
            case Value::Kind::StringArray: {
                const StringArray& sa = v->as<StringArray>();
                if (frame.cells == CellElements::AnyText) return pushed(string_array(sa), out);
                // Under TextScalars a string array counts as a scalar only with exactly one
                // element, so an empty array is refused as well.
                if (sa.data.size() != 1) return false;
                return pushed_text(map_string(sa.data[0]), out);
            }
            case Value::Kind::CharArray: {
                const CharArray& c = v->as<CharArray>();
                if (frame.cells == CellElements::TextScalars && c.rows > 1) return false;
                // An array without rows has no text to map; the mapper is told, and char_array
                // below then hands the array on untouched.
                if (c.rows == 0) mapper.skip();
                // Takes the arrays map_row cannot: no rows, several rows under AnyText, or a row
                // without columns that the frame keeps as it is.
                if (!maps_row(c)) return pushed(char_array(c), out);
                auto row = map_row(c);
                if (!row) {
                    failure = std::move(row).error();
                    return false;
                }
                if (*row) {
                    // `chars` holds the row only until the next map_row call, so it is pushed at
                    // once.
                    out.push_char_row(chars);
                } else {
                    out.emplace(c);
                }
                return true;
            }
            default: return false;
        }
    }

    bool pushed_text(qv::Result<std::string, RuntimeError> r, CellBuilder& out) {
        if (!r) {
            failure = std::move(r).error();
            return false;
        }
        out.emplace(std::move(r).value());
        return true;
    }

    bool pushed(qv::Result<Value, RuntimeError> r, CellBuilder& out) {
        if (!r) {
            failure = std::move(r).error();
            return false;
        }
        out.push(std::move(r).value());
        return true;
    }

    // Stops at the first element that fails, so `failure` is set at most once. Elements are pushed
    // in storage order, and the input's shape is given to the finished cell.
    qv::Result<Value, RuntimeError> cell(const CellArray& cell) {
        CellBuilder out(cell.data.size());
        for (const GcPtr& p : cell.data) {
            if (cell_element(p.get(), out)) continue;
            if (failure) return qv::fail(std::move(*failure));
            return qv::fail(frame.errors.row(frame.rows.cell_element));
        }
        auto built = out.finish(cell.shape);
        if (!built) return qv::fail(internal("Cell creation error: " + built.error()));
        return Value(std::move(built).value());
    }

    // Set only just before cell_element returns false, and read by cell() right after that.
    std::optional<RuntimeError> failure;
};

}  // namespace

BuiltinResult transform_texts(const TransformFrame& frame, Value value, const TextMapper& mapper) {
    // The four empty initializers are scratch, row_text, chars and failure, in declaration order.
    Transformer t{frame, mapper, {}, {}, {}, {}};
    switch (value.kind()) {
        case Value::Kind::String: return Value(QV_TRY(t.map_string(value.as<std::string>())));
        case Value::Kind::StringArray: return t.string_array(value.take<StringArray>());
        case Value::Kind::CharArray: return t.char_array(std::move(value.as<CharArray>()));
        case Value::Kind::Cell: return t.cell(value.as<CellArray>());
        default: return qv::fail(frame.errors.row(frame.rows.invalid_input));
    }
}

BuiltinResult transform_single_argument(const TransformFrame& frame, std::vector<Value> args,
                                        const TextMapper& mapper) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // The gathering has to come first, because transform_texts dispatches on the kind of a host
    // value.
    Value v = QV_TRY(strings::common::host_argument(frame.errors.builtin(), std::move(args[0])));
    return transform_texts(frame, std::move(v), mapper);
}

// One pass per outcome, so the result depends on precedence and not on argument order: a string
// followed by a cell of strings still gives the cell type. A cell with another or unknown element
// type decides nothing by itself.
Type text_concat_type_resolver(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    const Type any = Type::Any{}, string = Type::String{}, cell = Type::cell_of(Type::String{});
    for (const Type& t : args)
        if (t == any) return any;
    for (const Type& t : args)
        if (const auto* c = t.get_if<Type::Cell>(); c && c->element && **c->element == string) return cell;
    for (const Type& t : args)
        if (t == string) return string;
    return any;
}

bool is_missing(std::string_view text) {
    return strings::common::is_missing_text(text);
}

namespace {

// ASCII bytes mapped by `ascii`, each maximal run of other bytes by `full`. Valid for mappings
// without context across runs (upper; lower of a text without a capital sigma).
template <class Ascii, class Full>
void map_by_runs(std::string_view text, std::string& out, Ascii ascii, Full full) {
    out.clear();
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
        for (size_t k = i; k < j; ++k) out.push_back(ascii(static_cast<unsigned char>(text[k])));
        i = j;
        while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80) ++j;
        // Empty when the text ends in ASCII. The mapped run may have another length than its
        // source, so the reserve above is only a first guess.
        if (j > i) out += full(text.substr(i, j - i));
        i = j;
    }
}

// The unsigned cast turns the range test into one comparison: bytes below 'A' wrap to huge values.
// 'C' (67) gives 2 and becomes 99, 'c'; '@' (64) wraps and '[' (91) gives 26, so both stay.
char ascii_lower_byte(unsigned char b) {
    return static_cast<char>(b + (static_cast<unsigned>(b - 'A') < 26u ? 32 : 0));
}
char ascii_upper_byte(unsigned char b) {
    return static_cast<char>(b - (static_cast<unsigned>(b - 'a') < 26u ? 32 : 0));
}

}  // namespace

void lower_text(std::string_view text, std::string& out) {
    // The final-sigma rule looks at the letters around a capital sigma (U+03A3): whole text then.
    if (text.find("\xCE\xA3") != std::string_view::npos) {
        out = marvex_builtins::unicode_full_lower(text);
        return;
    }
    map_by_runs(text, out, ascii_lower_byte, [](std::string_view run) { return marvex_builtins::unicode_full_lower(run); });
}

// Needs no whole-text case, since upper mapping does not look at neighbouring letters. "straße"
// goes through as "STRA", then "SS" for the ß run, then "E".
void upper_text(std::string_view text, std::string& out) {
    map_by_runs(text, out, ascii_upper_byte, [](std::string_view run) { return marvex_builtins::unicode_full_upper(run); });
}

std::string_view trim_text(std::string_view text) {
    return marvex_builtins::trim_white_space(text);
}

// The scan goes on after each match and never looks at inserted text. Replacing "aa" by "b" in
// "aaa" matches at 0, continues at 2 where too little is left, and gives "ba". `out` must not be
// the storage behind any of the three views.
void replace_all(std::string_view text, std::string_view old_text, std::string_view new_text, std::string& out) {
    out.clear();
    if (old_text.empty()) {
        out.reserve(text.size() + (text.size() + 1) * new_text.size());
        for (char c : text) {
            // Bytes of the form 10xxxxxx continue a character, so the new text goes in only before
            // lead bytes and never inside a sequence. With "-" as new text, "ab" gives "-a-b-".
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += new_text;
            out += c;
        }
        out += new_text;
        return;
    }
    out.reserve(text.size());
    size_t from = 0;
    while (from + old_text.size() <= text.size()) {
        const size_t at = strings::common::find_bytes(text, old_text, from);
        if (at == std::string_view::npos) break;
        out.append(text.data() + from, at - from);
        out += new_text;
        from = at + old_text.size();
    }
    out.append(text.data() + from, text.size() - from);
}

namespace {

// The code points of a UTF-8 text: its bytes that do not continue a sequence.
uint64_t code_points(std::string_view text) {
    uint64_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The length of replace_all's result, saturating at the largest value.
uint64_t replaced_size(std::string_view text, std::string_view old_text, std::string_view new_text) {
    uint64_t matches = 0;
    if (old_text.empty()) {
        // One match before each code point and one at the end: "ab" has 3, so a one-byte new text
        // gives 2 + 3 = 5 bytes.
        matches = code_points(text) + 1;
    } else {
        for (size_t from = 0; from + old_text.size() <= text.size(); ++matches) {
            const size_t at = strings::common::find_bytes(text, old_text, from);
            if (at == std::string_view::npos) break;
            from = at + old_text.size();
        }
    }
    uint64_t added = 0, total = 0;
    // Matches do not overlap, so the bytes they cover never exceed the text and the subtraction
    // cannot wrap. On overflow the largest value is returned, so a wrapped, small size never
    // reaches the check.
    if (__builtin_mul_overflow(matches, static_cast<uint64_t>(new_text.size()), &added) ||
        __builtin_add_overflow(text.size() - matches * old_text.size(), added, &total)) {
        return UINT64_MAX;
    }
    return total;
}

}  // namespace

qv::Status<RuntimeError> replace_all_checked(std::string_view text, std::string_view old_text,
                                             std::string_view new_text, std::string& out, bool from_string,
                                             std::string_view builtin, std::string_view identifier) {
    // A new text no longer than the old one gives a result no longer than the text.
    if (new_text.size() > old_text.size()) {
        QV_CHECK(strings::common::check_text_size(builtin, replaced_size(text, old_text, new_text), !from_string,
                                                  identifier));
    }
    replace_all(text, old_text, new_text, out);
    return {};
}


void replace_all_chars(std::span<const char32_t> text, std::span<const char32_t> old_text,
                       std::span<const char32_t> new_text, std::vector<char32_t>& out) {
    out.clear();
    if (old_text.empty()) {
        out.reserve(text.size() + (text.size() + 1) * new_text.size());
        for (const char32_t c : text) {
            // Each element is a whole character, so no test for continuation bytes is needed here,
            // unlike in replace_all.
            out.insert(out.end(), new_text.begin(), new_text.end());
            out.push_back(c);
        }
        out.insert(out.end(), new_text.begin(), new_text.end());
        return;
    }
    out.reserve(text.size());
    size_t from = 0;
    while (from + old_text.size() <= text.size()) {
        const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), old_text.begin(),
                                    old_text.end());
        if (at == text.end()) break;
        const size_t k = static_cast<size_t>(at - text.begin());
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(from), at);
        out.insert(out.end(), new_text.begin(), new_text.end());
        from = k + old_text.size();
    }
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
}

// The result is a view into `chars` and is valid only as long as that storage. A row of nothing
// but white space moves `begin` to the end, which stops the second loop at once and leaves an
// empty span.
std::span<const char32_t> trim_chars(std::span<const char32_t> chars) {
    size_t begin = 0, end = chars.size();
    while (begin < end && marvex_builtins::is_unicode_space(chars[begin])) ++begin;
    while (end > begin && marvex_builtins::is_unicode_space(chars[end - 1])) --end;
    return chars.subspan(begin, end - begin);
}

namespace {

// Each character moved by `delta` when it lies in [first, first + 26), in one pass that also tells
// whether the row is ASCII and whether anything moved.
TextMapper::Mapped shift_letters(std::span<const char32_t> chars, char32_t first, char32_t delta,
                                 std::vector<char32_t>& out) {
    out.resize(chars.size());
    char32_t high = 0;
    bool moved = false;
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // Unsigned subtraction again: characters below `first` wrap and fail the test.
        const bool letter = c - first < 26u;
        high |= c;
        moved |= letter;
        out[i] = c + (letter ? delta : 0);
    }
    // The OR of all characters reaches 0x80 exactly when at least one of them does, since values
    // below 0x80 share no higher bit. This keeps the loop free of an early exit.
    if (high >= 0x80) return TextMapper::Mapped::Unhandled;
    return moved ? TextMapper::Mapped::Changed : TextMapper::Mapped::Unchanged;
}

}  // namespace

TextMapper::Mapped ascii_upper_chars(std::span<const char32_t> chars, std::vector<char32_t>& out) {
    // -32 as an unsigned value relies on wrap-around: 'a' is 97, and 97 + (2^32 - 32) comes out as
    // 65, 'A'.
    return shift_letters(chars, U'a', static_cast<char32_t>(-32), out);
}

TextMapper::Mapped ascii_lower_chars(std::span<const char32_t> chars, std::vector<char32_t>& out) {
    return shift_letters(chars, U'A', 32, out);
}

}  // namespace marvex_runtime::builtins::strings::transform::text_transform
