/*
 * Reads scalars, enumerations, records and tagged records from a TextSource, and writes record
 * fields through tables of functions. A reader peeks at the next token, reports a mismatch with
 * what stands there, and only then consumes it. read_record opens an object or an array and lets
 * read_members or read_elements call each field's reader from the RecordEntry; read_tagged first
 * has read_tag find the kind, then runs that kind's reader. The source's buffered and tagged
 * counters are shared state that selects error texts and the forms accepted.
 */
#include "common/json/record.hpp"

#include "common/json/number_text.hpp"

namespace qv::json {

JsonError invalid_type(TextSource& s, std::string_view expecting) {
    // Naming the unexpected value may itself fail; that error is then returned in place of the
    // type error.
    auto what = s.describe_unexpected();
    if (!what) return std::move(what).error();
    return s.error("invalid type: " + *what + ", expected " + std::string(expecting));
}

JsonError invalid_value(TextSource& s, std::string_view unexpected, std::string_view expecting) {
    return s.error("invalid value: " + std::string(unexpected) + ", expected " + std::string(expecting));
}

std::string one_of(std::span<const std::string_view> names) {
    auto q = [](std::string_view n) { return "`" + std::string(n) + "`"; };
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return "expected " + q(names[0]);
    if (names.size() == 2) return "expected " + q(names[0]) + " or " + q(names[1]);
    std::string out = "expected one of ";
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k) out += ", ";
        out += q(names[k]);
    }
    return out;
}

JsonError unknown_variant(TextSource& s, std::string_view found, std::span<const std::string_view> names) {
    return s.error("unknown variant `" + std::string(found) + "`, " + one_of(names));
}

JStatus read_string(TextSource& s, std::string& out) {
    Token t = QV_TRY(s.peek());
    if (t != Token::String) return fail(invalid_type(s, "a string"));
    return s.read_string(out);
}

JStatus read_bool(TextSource& s, bool& out) {
    Token t = QV_TRY(s.peek());
    if (t != Token::True && t != Token::False) return fail(invalid_type(s, "a boolean"));
    out = QV_TRY(s.read_bool());
    return {};
}

// Integers are taken too: every Number token is converted with as_double, whichever of the three
// types it holds.
JStatus read_f64(TextSource& s, double& out) {
    Token t = QV_TRY(s.peek());
    if (t != Token::Number) return fail(invalid_type(s, "f64"));
    Number n = QV_TRY(s.read_number());
    out = n.as_double();
    return {};
}

namespace {

std::string float_text(double d) { return "floating point `" + format_f64_positional(d) + "`"; }

}  // namespace

JStatus read_unsigned(TextSource& s, std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
    Token t = QV_TRY(s.peek());
    if (t != Token::Number) return fail(invalid_type(s, expecting));
    Number n = QV_TRY(s.read_number());
    switch (n.type) {
        case Number::Type::U64:
            // For a u8 field max is 255, so 256 gives "invalid value: integer `256`, expected u8".
            // The bound is checked before out is written, so the caller's cast to the narrower
            // type loses nothing.
            if (n.u > max) return fail(invalid_value(s, "integer `" + std::to_string(n.u) + "`", expecting));
            out = n.u;
            return {};
        case Number::Type::I64:
            // An I64 is refused without looking at its value, so unsigned fields depend on the
            // source giving non-negative integers as U64.
            return fail(invalid_value(s, "integer `" + std::to_string(n.i) + "`", expecting));
        case Number::Type::F64:
            // A floating-point number is refused even when it is whole, such as 2.0. The text is
            // built here because invalid_type describes the token that comes next, and this number
            // has already been consumed.
            return fail(s.error("invalid type: " + float_text(n.f) + ", expected " + std::string(expecting)));
    }
    return {};
}

JStatus read_signed(TextSource& s, std::int64_t& out, std::int64_t min, std::int64_t max,
                    std::string_view expecting) {
    Token t = QV_TRY(s.peek());
    if (t != Token::Number) return fail(invalid_type(s, expecting));
    Number n = QV_TRY(s.read_number());
    switch (n.type) {
        case Number::Type::U64:
            // Compared as unsigned, so a number above the int64 range can't wrap to a negative one
            // and pass. The cast of max needs max to be non-negative.
            if (n.u > static_cast<std::uint64_t>(max)) {
                return fail(invalid_value(s, "integer `" + std::to_string(n.u) + "`", expecting));
            }
            out = static_cast<std::int64_t>(n.u);
            return {};
        case Number::Type::I64:
            // Only min is tested here, as positive integers are expected in the U64 case above.
            // With an i8 field, -129 is below -128 and fails.
            if (n.i < min) return fail(invalid_value(s, "integer `" + std::to_string(n.i) + "`", expecting));
            out = n.i;
            return {};
        case Number::Type::F64:
            return fail(s.error("invalid type: " + float_text(n.f) + ", expected " + std::string(expecting)));
    }
    return {};
}

// Calls itself for each element and member. No depth is counted here, so a limit on nesting has to
// come from the source.
JStatus read_json_value(TextSource& s, nlohmann::json& out) {
    Token t = QV_TRY(s.peek());
    switch (t) {
        case Token::Null:
            QV_CHECK(s.read_null());
            out = nullptr;
            return {};
        case Token::True:
        case Token::False: out = QV_TRY(s.read_bool()); return {};
        case Token::Number: {
            Number n = QV_TRY(s.read_number());
            switch (n.type) {
                case Number::Type::U64: out = n.u; break;
                case Number::Type::I64: out = n.i; break;
                case Number::Type::F64: out = n.f; break;
            }
            return {};
        }
        case Token::String: {
            std::string str;
            QV_CHECK(s.read_string(str));
            out = std::move(str);
            return {};
        }
        case Token::Array: {
            QV_CHECK(s.begin_array());
            // Set before the loop so that "[]" gives an empty array and not null; the object case
            // does the same for "{}".
            out = nlohmann::json::array();
            while (QV_TRY(s.next_element())) {
                nlohmann::json e;
                QV_CHECK(read_json_value(s, e));
                out.push_back(std::move(e));
            }
            return {};
        }
        case Token::Object: {
            QV_CHECK(s.begin_object());
            out = nlohmann::json::object();
            std::string_view key;
            while (QV_TRY(s.next_key(key))) {
                // Copied because the view comes from the source, and the nested read may take
                // further keys from it before this one is used.
                std::string k(key);
                nlohmann::json e;
                QV_CHECK(read_json_value(s, e));
                out[std::move(k)] = std::move(e);  // a key given twice keeps its later value
            }
            return {};
        }
    }
    return {};
}

JStatus read_unit(TextSource& s) {
    Token t = QV_TRY(s.peek());
    if (t == Token::Null) return s.read_null();
    // An empty object counts as unit only while read_tagged is running a kind's reader, which is
    // when tagged is above 0. from_value raises buffered alone, so there "{}" is still a type
    // error.
    if (t == Token::Object && s.tagged > 0 && s.container_is_empty()) {
        QV_CHECK(s.begin_object());
        std::string_view key;
        // The object is known to be empty, so this call finds no key; it is made to move the
        // source past the closing brace.
        QV_CHECK(s.next_key(key));
        return {};
    }
    return fail(invalid_type(s, "unit"));
}

// Accepts "name" or {"name": null}. The lambda returns names.size() for an unknown name, which
// can't be a valid index, and callers must test for it before using the result.
JResult<std::size_t> read_enum_index(TextSource& s, std::span<const std::string_view> names) {
    auto find = [&](std::string_view name) -> std::size_t {
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k] == name) return k;
        }
        return names.size();
    };
    Token t = QV_TRY(s.peek());
    if (t == Token::String) {
        std::string name;
        QV_CHECK(s.read_string(name));
        std::size_t k = find(name);
        if (k == names.size()) return fail(unknown_variant(s, name, names));
        return k;
    }
    if (t == Token::Object) {
        // {"name": null}
        QV_CHECK(s.begin_object());
        std::string_view key;
        if (!QV_TRY(s.next_key(key))) {
            // buffered is above 0 under read_tagged and from_value. Errors then describe the shape
            // of the value, while a direct read reports "expected value"; the same split recurs
            // below.
            if (s.buffered > 0) return fail(invalid_value(s, "map", "map with a single key"));
            return fail(s.error("expected value"));
        }
        std::string name(key);
        std::size_t k = find(name);
        if (k == names.size()) return fail(unknown_variant(s, name, names));
        QV_CHECK(read_unit(s));
        // Looking for a second key both refuses {"a": null, "b": null} and, when there is none,
        // takes the source past the end of the object.
        if (QV_TRY(s.next_key(key))) {
            if (s.buffered > 0) return fail(invalid_value(s, "map", "map with a single key"));
            return fail(s.error("expected value"));
        }
        return k;
    }
    if (s.buffered > 0) return fail(invalid_type(s, "string or map"));
    return fail(s.error("expected value"));
}

namespace detail {

JsonError duplicate_field(TextSource& s, std::string_view key) {
    return s.error("duplicate field `" + std::string(key) + "`");
}

JsonError missing_field(TextSource& s, std::string_view key) {
    return s.error("missing field `" + std::string(key) + "`");
}

JsonError invalid_length(TextSource& s, std::size_t len, std::string_view expecting, std::size_t n) {
    return s.error("invalid length " + std::to_string(len) + ", expected " + std::string(expecting) + " with " +
                   std::to_string(n) + " elements");
}

namespace {

// The first field whose key or alias is `key`, or the count.
std::size_t find_field(const RecordEntry& record, std::string_view key) {
    for (std::size_t k = 0; k < record.count; ++k) {
        const FieldEntry& f = record.fields[k];
        // The empty-alias test is needed because a JSON key may be "": without it, that key would
        // match the first field that has no alias.
        if (f.key == key || (!f.alias.empty() && f.alias == key)) return k;
    }
    return record.count;
}

}  // namespace

// Each bit of seen stands for one table index. With three fields and only the first and third
// given, seen ends as binary 101 and the second is reported if it is Required. Members of absent
// Optional and Default fields are left as they were.
JStatus read_members(TextSource& s, void* out, const RecordEntry& record) {
    std::uint64_t seen = 0;
    std::string_view key;
    while (QV_TRY(s.next_key(key))) {
        std::size_t idx = find_field(record, key);
        if (idx == record.count) {
            // The value must be consumed even though it is not wanted, or the next call to
            // next_key would start in front of it.
            QV_CHECK(s.skip_value());
            continue;
        }
        // The shift is defined for indexes 0 to 63 only; the static_assert in make_fields keeps
        // tables to 64 fields. Raising that limit needs a wider seen.
        const std::uint64_t bit = std::uint64_t{1} << idx;
        // Checked before the reader runs, so a repeated key fails without overwriting the value
        // already read.
        if (seen & bit) return fail(duplicate_field(s, record.fields[idx].key));
        seen |= bit;
        QV_CHECK(record.fields[idx].read(s, out));
    }
    for (std::size_t k = 0; k < record.count; ++k) {
        if (record.fields[k].presence == Presence::Required && !(seen & (std::uint64_t{1} << k))) {
            return fail(missing_field(s, record.fields[k].key));
        }
    }
    return {};
}

JStatus read_elements(TextSource& s, void* out, const RecordEntry& record) {
    for (std::size_t k = 0; k < record.count; ++k) {
        if (!QV_TRY(s.next_element())) {
            // The array ended before field k. Unlike in an object, a missing Optional field is an
            // error here. The length reported is the index of the first missing field that has no
            // default: with Required, Default, Required and one element, k is 1 but the error says
            // 2.
            for (std::size_t m = k; m < record.count; ++m) {
                if (record.fields[m].presence != Presence::Default) {
                    return fail(invalid_length(s, m, record.expecting, record.count));
                }
            }
            return {};
        }
        QV_CHECK(record.fields[k].read(s, out));
    }
    // Reached only when every field got an element; the early return above needs no such check
    // because next_element has already met the end of the array.
    return end_seq(s, record.count);
}

JStatus read_record(TextSource& s, void* out, const RecordEntry& record) {
    Token t = QV_TRY(s.peek());
    if (t == Token::Object) {
        QV_CHECK(s.begin_object());
        return read_members(s, out, record);
    }
    if (t == Token::Array) {
        QV_CHECK(s.begin_array());
        return read_elements(s, out, record);
    }
    return fail(invalid_type(s, record.expecting));
}

void write_fields(Writer& w, const void* r, const RecordWriter& record) {
    for (std::size_t k = 0; k < record.count; ++k) record.fields[k](w, r);
}

JStatus read_kind_record(TextSource& s, void* rec, const RecordEntry& record, bool array_form) {
    // In array form read_tag has opened the array and consumed the tag, so the fields follow
    // directly. In object form the source is back at '{', and read_members meets the tag again; it
    // skips it as an unknown key as long as the record has no field of that name.
    if (array_form) return read_elements(s, rec, record);
    QV_CHECK(s.begin_object());
    return read_members(s, rec, record);
}

JStatus read_tagged(TextSource& s, void* out, std::string_view tag, std::span<const std::string_view> kinds,
                    std::string_view name, const KindReader* readers) {
    TagFound found = QV_TRY(read_tag(s, tag, kinds, name));
    // Nested readers see the raised counters. The result is kept in st so that both come down
    // again on failure as well as success; counting, unlike a flag, lets tagged records nest.
    ++s.buffered;
    ++s.tagged;
    // found.kind is a position in kinds, so readers must follow the same order as the names.
    JStatus st = readers[found.kind](s, out, found.array_form);
    --s.tagged;
    --s.buffered;
    return st;
}

void write_tagged(Writer& w, std::string_view tag, std::string_view kind, const void* rec, const RecordWriter& record) {
    w.begin_object();
    w.key(tag);
    // The kind's fields join the same object as the tag, so a field that shared the tag's key
    // would put that key in the text twice.
    w.string(kind);
    write_fields(w, rec, record);
    w.end_object();
}

JStatus end_seq(TextSource& s, std::size_t fields) {
    // Plain reading leaves surplus elements to end_array_exactly. Otherwise they are skipped and
    // counted so the error can give the full length: two fields and three extra elements read
    // "invalid length 5, expected 2 elements in sequence". The tag of an array form is not part of
    // that count.
    if (s.buffered == 0) return s.end_array_exactly();
    std::size_t extra = 0;
    while (QV_TRY(s.next_element())) {
        QV_CHECK(s.skip_value());
        ++extra;
    }
    if (extra == 0) return {};
    return fail(s.error("invalid length " + std::to_string(fields + extra) + ", expected " +
                        std::to_string(fields) + " elements in sequence"));
}

}  // namespace detail

JResult<TagFound> read_tag(TextSource& s, std::string_view tag_key, std::span<const std::string_view> kinds,
                           std::string_view enum_name) {
    auto read_kind_name = [&]() -> JResult<std::size_t> {
        Token t = QV_TRY(s.peek());
        if (t != Token::String) return fail(invalid_type(s, "variant identifier"));
        std::string name;
        QV_CHECK(s.read_string(name));
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k] == name) return k;
        }
        return fail(unknown_variant(s, name, kinds));
    };

    Token t = QV_TRY(s.peek());
    if (t == Token::Array) {
        QV_CHECK(s.begin_array());
        // An empty array has no place for the tag, so it is reported as a missing field, just as
        // an object without the tag is.
        if (!QV_TRY(s.next_element())) return fail(detail::missing_field(s, tag_key));
        TagFound found;
        found.array_form = true;
        found.kind = QV_TRY(read_kind_name());
        return found;
    }
    if (t != Token::Object) return fail(invalid_type(s, "internally tagged enum " + std::string(enum_name)));

    // Scan every member for the tag first, then come back for the kind's fields.
    const std::size_t start = s.mark();
    QV_CHECK(s.begin_object());
    std::optional<std::size_t> kind;
    std::string_view key;
    // The scan runs to the end of the object even after the tag is found. The tag may therefore
    // stand anywhere, and a second one fails as a duplicate before any field of the kind is read.
    while (QV_TRY(s.next_key(key))) {
        if (key == tag_key) {
            if (kind) return fail(detail::duplicate_field(s, tag_key));
            kind = QV_TRY(read_kind_name());
        } else {
            QV_CHECK(s.skip_value());
        }
    }
    if (!kind) return fail(detail::missing_field(s, tag_key));
    // Only the object form rewinds; the array form returned earlier with the source just after the
    // tag, where read_elements continues.
    s.rewind(start);
    return TagFound{*kind, false};
}

}  // namespace qv::json
