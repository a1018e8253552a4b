#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

#include <cstring>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::transform::text_transform {

namespace {

using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::GcPtr;
using marvex_builtins::StringArray;

struct Transformer {
    const TransformFrame& frame;
    const TextMapper& mapper;
    std::string scratch;
    std::string row_text;

    RuntimeError internal(const std::string& message) const {
        return frame.errors.message(std::string(frame.errors.builtin()) + ": " + message,
                                    frame.errors.rows()[frame.rows.internal].identifier);
    }

    qv::Result<Value, RuntimeError> map_string(std::string_view text) {
        std::string out;
        QV_CHECK(mapper.map(text, true, out));
        return Value(std::move(out));
    }

    qv::Result<Value, RuntimeError> string_array(StringArray sa) {
        for (std::string& s : sa.data.mut()) {
            QV_CHECK(mapper.map(s, true, scratch));
            s.swap(scratch);
        }
        return Value(std::move(sa));
    }

    qv::Result<Value, RuntimeError> char_array(CharArray c) {
        if (c.rows == 0 || (c.cols == 0 && !frame.map_empty_rows)) return Value(std::move(c));
        const uint64_t least = frame.width == CharWidth::AtLeastInput ? c.cols : 0;
        std::vector<char32_t> data;
        uint64_t width = least;
        if (c.rows == 1) {
            // One row (every char element of a cell): encoded and mapped in reused buffers, kept as
            // it is when the mapping leaves it unchanged, else decoded straight into the result.
            row_text.clear();
            for (uint64_t i = 0; i < c.cols; ++i) {
                const char32_t ch = c.data[i];
                if (ch < 0x80) {
                    row_text.push_back(static_cast<char>(ch));
                } else {
                    marvex_builtins::append_utf8(row_text, ch);
                }
            }
            QV_CHECK(mapper.map(row_text, false, scratch));
            if (scratch == row_text) return Value(std::move(c));
            data = marvex_builtins::decode_utf8(scratch);
            width = std::max<uint64_t>(least, data.size());
            data.resize(width, U' ');
        } else {
            std::vector<std::vector<char32_t>> rows(c.rows);
            for (uint64_t r = 0; r < c.rows; ++r) {
                QV_CHECK(mapper.map(c.row_text(r), false, scratch));
                rows[r] = marvex_builtins::decode_utf8(scratch);
                width = std::max<uint64_t>(width, rows[r].size());
            }
            data.reserve(c.rows * width);
            for (auto& row : rows) {
                data.insert(data.end(), row.begin(), row.end());
                data.insert(data.end(), width - row.size(), U' ');
            }
        }
        auto built = marvex_builtins::make_char_array(std::move(data), c.rows, width);
        if (!built) return qv::fail(internal(built.error()));
        return Value(std::move(built).value());
    }

    qv::Result<Value, RuntimeError> cell_element(const Value* v) {
        const auto refused = [&] { return qv::fail(frame.errors.row(frame.rows.cell_element)); };
        if (v == nullptr) return refused();
        switch (v->kind()) {
            case Value::Kind::String: return map_string(v->as<std::string>());
            case Value::Kind::StringArray: {
                const StringArray& sa = v->as<StringArray>();
                if (frame.cells == CellElements::AnyText) return string_array(sa);
                if (sa.data.size() != 1) return refused();
                return map_string(sa.data[0]);
            }
            case Value::Kind::CharArray: {
                const CharArray& c = v->as<CharArray>();
                if (frame.cells == CellElements::TextScalars && c.rows > 1) return refused();
                if (c.rows == 0) mapper.skip();
                return char_array(c);
            }
            default: return refused();
        }
    }

    qv::Result<Value, RuntimeError> cell(const CellArray& cell) {
        std::vector<Value> out;
        out.reserve(cell.data.size());
        for (const GcPtr& p : cell.data) out.push_back(QV_TRY(cell_element(p.get())));
        auto built = marvex_builtins::make_cell_array_handles(std::move(out), cell.shape);
        if (!built) return qv::fail(internal("Cell creation error: " + built.error()));
        return Value(std::move(built).value());
    }
};

}  // namespace

BuiltinResult transform_texts(const TransformFrame& frame, Value value, const TextMapper& mapper) {
    Transformer t{frame, mapper, {}, {}};
    switch (value.kind()) {
        case Value::Kind::String: return t.map_string(value.as<std::string>());
        case Value::Kind::StringArray: return t.string_array(value.take<StringArray>());
        case Value::Kind::CharArray: return t.char_array(std::move(value.as<CharArray>()));
        case Value::Kind::Cell: return t.cell(value.as<CellArray>());
        default: return qv::fail(frame.errors.row(frame.rows.invalid_input));
    }
}

BuiltinResult transform_single_argument(const TransformFrame& frame, std::vector<Value> args,
                                        const TextMapper& mapper) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    Value v = QV_TRY(strings::common::host_argument(frame.errors.builtin(), std::move(args[0])));
    return transform_texts(frame, std::move(v), mapper);
}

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
        if (j > i) out += full(text.substr(i, j - i));
        i = j;
    }
}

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

void upper_text(std::string_view text, std::string& out) {
    map_by_runs(text, out, ascii_upper_byte, [](std::string_view run) { return marvex_builtins::unicode_full_upper(run); });
}

std::string_view trim_text(std::string_view text) {
    return marvex_builtins::trim_white_space(text);
}

void replace_all(std::string_view text, std::string_view old_text, std::string_view new_text, std::string& out) {
    out.clear();
    if (old_text.empty()) {
        out.reserve(text.size() + (text.size() + 1) * new_text.size());
        for (char c : text) {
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
        matches = code_points(text) + 1;
    } else {
        for (size_t from = 0; from + old_text.size() <= text.size(); ++matches) {
            const size_t at = strings::common::find_bytes(text, old_text, from);
            if (at == std::string_view::npos) break;
            from = at + old_text.size();
        }
    }
    uint64_t added = 0, total = 0;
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

}  // namespace marvex_runtime::builtins::strings::transform::text_transform
