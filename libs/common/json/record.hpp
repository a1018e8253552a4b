// Records read from and written to JSON by their field tables.
//
// A record type R describes itself with a RecordTraits<R> specialisation:
//
//   template <> struct qv::json::RecordTraits<Module> {
//       static constexpr std::string_view expecting = "struct Module";
//       static constexpr auto fields = field_list(
//           required("id", &Module::id), defaulted("language", &Module::language),
//           optional("author", &Module::author));
//   };
//
// (A std::tuple of fields is taken too; field_list is the lighter one to compile.)
//
// Reading follows one set of rules: keys matched exactly, unknown keys skipped (any depth), a key
// given twice fails ("duplicate field `k`"), required keys checked in table order after the object
// ("missing field `k`"), defaulted keys keep the member's initial value, optional members are
// std::optional and read null as no value, `.also("other")` accepts a second key for a field (the
// duplicate error names the first). An array reads the fields in table order. Writing emits every
// field in table order, compact, with `null` for no value.
//
// Include this header from .cpp files only.
#pragma once

#include "common/json/source.hpp"
#include "common/json/value_io.hpp"
#include "common/json/writer.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv::json {

// ---------------------------------------------------------------------------------------------
// Error texts

// "invalid type: <what stands here>, expected <expecting>"; scalars are consumed to name them.
JsonError invalid_type(TextSource& s, std::string_view expecting);
// "invalid value: <unexpected>, expected <expecting>"
JsonError invalid_value(TextSource& s, std::string_view unexpected, std::string_view expecting);
// "unknown variant `x`, expected one of `a`, `b`" (or "expected `a`", "expected `a` or `b`").
JsonError unknown_variant(TextSource& s, std::string_view found, std::span<const std::string_view> names);
std::string one_of(std::span<const std::string_view> names);

// ---------------------------------------------------------------------------------------------
// Field tables

enum class Presence : std::uint8_t { Required, Optional, Default };

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Presence presence;
    bool omit_when_empty = false;  // the writer leaves out an optional field without value
    std::string_view alias{};      // a second key the reader takes for the same field

    // The same field, read under `other` too (a field met under both keys is a duplicate).
    constexpr Field also(std::string_view other) const {
        Field f = *this;
        f.alias = other;
        return f;
    }
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, Presence::Required};
}
template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*member) {
    return {key, member, Presence::Optional};
}
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    return {key, member, Presence::Default};
}
// Optional, and left out by the writer when without value.
template <class R, class M>
constexpr Field<R, M> omitted_when_empty(std::string_view key, M R::*member) {
    return {key, member, Presence::Optional, true};
}

// A light tuple of fields: one base per field, found by its index.
template <std::size_t I, class F>
struct FieldSlot {
    F field;
};

template <class Seq, class... F>
struct FieldList;

template <std::size_t... I, class... F>
struct FieldList<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
    static constexpr std::size_t size = sizeof...(F);
};

template <class... F>
constexpr FieldList<std::index_sequence_for<F...>, F...> field_list(const F&... f) {
    return {{f}...};
}

template <class R>
struct RecordTraits;

template <class E>
struct EnumTraits;  // static constexpr std::array<std::string_view, K> names; values 0..K-1 in that order

// Records tagged by a key inside the object:
//   static constexpr std::string_view tag, name;  static constexpr std::array kinds;
//   using Variant = std::variant<...> (one alternative per kind, in order; each has RecordTraits);
//   static Variant& variant(T&); static const Variant& variant(const T&);
template <class T>
struct TaggedTraits;

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordTraits<T>::fields)>> : std::true_type {};

template <class T, class = void>
struct is_enum_record : std::false_type {};
template <class T>
struct is_enum_record<T, std::void_t<decltype(EnumTraits<T>::names)>> : std::true_type {};

template <class T, class = void>
struct is_tagged : std::false_type {};
template <class T>
struct is_tagged<T, std::void_t<decltype(TaggedTraits<T>::kinds)>> : std::true_type {};

// A type with its own `static JStatus read_json(TextSource&, T&)` and `static void write_json(Writer&, const T&)`.
template <class T, class = void>
struct has_custom_codec : std::false_type {};
template <class T>
struct has_custom_codec<T, std::void_t<decltype(T::read_json(std::declval<TextSource&>(), std::declval<T&>()))>>
    : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---------------------------------------------------------------------------------------------
// Reading values

template <class T>
JStatus read(TextSource& s, T& out);

JStatus read_string(TextSource& s, std::string& out);
JStatus read_bool(TextSource& s, bool& out);
JStatus read_f64(TextSource& s, double& out);
JStatus read_unsigned(TextSource& s, std::uint64_t& out, std::uint64_t max, std::string_view expecting);
JStatus read_signed(TextSource& s, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expecting);
JStatus read_json_value(TextSource& s, nlohmann::json& out);
// The unit value of a plain-name variant: null (and, inside a tagged record's content, an empty object).
JStatus read_unit(TextSource& s);
// A plain-name enumeration; returns the index of the name.
JResult<std::size_t> read_enum_index(TextSource& s, std::span<const std::string_view> names);

template <class T>
constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

template <class R>
JStatus read_record(TextSource& s, R& out);
template <class T>
JStatus read_tagged(TextSource& s, T& out);
template <class T>
JStatus read_container(TextSource& s, std::vector<T>& out);
template <class T>
JStatus read_container(TextSource& s, std::map<std::string, T>& out);
template <class T>
void write(Writer& w, const T& v);
template <class T>
void write_container(Writer& w, const std::vector<T>& v);
template <class T>
void write_container(Writer& w, const std::map<std::string, T>& v);

template <class T>
JStatus read(TextSource& s, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        return read_string(s, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_bool(s, out);
    } else if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        QV_CHECK(read_f64(s, d));
        out = static_cast<T>(d);
        return {};
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        std::uint64_t v = 0;
        QV_CHECK(read_unsigned(s, v, std::numeric_limits<T>::max(), int_name<T>()));
        out = static_cast<T>(v);
        return {};
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t v = 0;
        QV_CHECK(read_signed(s, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), int_name<T>()));
        out = static_cast<T>(v);
        return {};
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return read_json_value(s, out);
    } else if constexpr (is_optional<T>::value) {
        Token t = QV_TRY(s.peek());
        if (t == Token::Null) {
            QV_CHECK(s.read_null());
            out.reset();
            return {};
        }
        out.emplace();
        return read(s, *out);
    } else if constexpr (has_custom_codec<T>::value) {
        return T::read_json(s, out);
    } else if constexpr (is_enum_record<T>::value) {
        std::size_t k = QV_TRY(read_enum_index(s, EnumTraits<T>::names));
        out = static_cast<T>(k);
        return {};
    } else if constexpr (is_tagged<T>::value) {
        return read_tagged(s, out);
    } else if constexpr (is_record<T>::value) {
        return read_record(s, out);
    } else {
        return read_container(s, out);
    }
}

template <class T>
JStatus read_container(TextSource& s, std::vector<T>& out) {
    Token t = QV_TRY(s.peek());
    if (t != Token::Array) return fail(invalid_type(s, "a sequence"));
    QV_CHECK(s.begin_array());
    out.clear();
    while (QV_TRY(s.next_element())) {
        out.emplace_back();
        QV_CHECK(read(s, out.back()));
    }
    return {};
}

template <class T>
JStatus read_container(TextSource& s, std::map<std::string, T>& out) {
    Token t = QV_TRY(s.peek());
    if (t != Token::Object) return fail(invalid_type(s, "a map"));
    QV_CHECK(s.begin_object());
    out.clear();
    std::string_view key;
    while (QV_TRY(s.next_key(key))) {
        T value{};
        std::string k(key);
        QV_CHECK(read(s, value));
        out.insert_or_assign(std::move(k), std::move(value));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Reading records
//
// A record's field table becomes, once per record type, an array of field entries whose reader and
// writer reach the member through the record's address; the loops over keys and elements are
// compiled once, out of line.

namespace detail {

template <class T>
struct field_list_size : std::tuple_size<T> {};
template <class Seq, class... F>
struct field_list_size<FieldList<Seq, F...>> : std::integral_constant<std::size_t, sizeof...(F)> {};

template <class R>
constexpr std::size_t field_count() {
    return field_list_size<std::remove_cvref_t<decltype(RecordTraits<R>::fields)>>::value;
}

template <std::size_t I, class F>
constexpr const F& slot_field(const FieldSlot<I, F>& slot) {
    return slot.field;
}

// Field I of record R's table.
template <class R, std::size_t I>
constexpr const auto& field_at() {
    if constexpr (requires { RecordTraits<R>::fields.size; }) {
        return slot_field<I>(RecordTraits<R>::fields);
    } else {
        return std::get<I>(RecordTraits<R>::fields);
    }
}

struct FieldEntry {
    std::string_view key;
    std::string_view alias;
    Presence presence;
    JStatus (*read)(TextSource& s, void* record);
};

// Writes a field's key and value (nothing for an optional field without value that is left out).
using FieldWriter = void (*)(Writer& w, const void* record);

struct RecordEntry {
    std::string_view expecting;
    const FieldEntry* fields;
    std::size_t count;
};

// The fields of a record for writing (instantiated only for records that are written).
struct RecordWriter {
    const FieldWriter* fields;
    std::size_t count;
};

JStatus read_members(TextSource& s, void* out, const RecordEntry& record);
JStatus read_elements(TextSource& s, void* out, const RecordEntry& record);
JStatus read_record(TextSource& s, void* out, const RecordEntry& record);
void write_fields(Writer& w, const void* r, const RecordWriter& record);

template <class R, std::size_t I>
JStatus read_field(TextSource& s, void* r) {
    return read(s, static_cast<R*>(r)->*(field_at<R, I>().member));
}

template <class R, std::size_t I>
void write_field(Writer& w, const void* r) {
    constexpr const auto& field = field_at<R, I>();
    const auto& m = static_cast<const R*>(r)->*(field.member);
    if constexpr (is_optional<std::remove_cvref_t<decltype(m)>>::value) {
        if (field.omit_when_empty && !m) return;
    }
    w.key(field.key);
    write(w, m);
}

template <class R, std::size_t... I>
constexpr std::array<FieldEntry, sizeof...(I)> make_fields(std::index_sequence<I...>) {
    static_assert(sizeof...(I) <= 64, "a record has at most 64 fields");
    return {FieldEntry{field_at<R, I>().key, field_at<R, I>().alias, field_at<R, I>().presence, &read_field<R, I>}...};
}

template <class R, std::size_t... I>
constexpr std::array<FieldWriter, sizeof...(I)> make_writers(std::index_sequence<I...>) {
    return {&write_field<R, I>...};
}

template <class R>
inline constexpr std::array<FieldEntry, field_count<R>()> record_fields =
    make_fields<R>(std::make_index_sequence<field_count<R>()>{});

template <class R>
inline constexpr RecordEntry record_entry{RecordTraits<R>::expecting, record_fields<R>.data(),
                                          record_fields<R>.size()};

template <class R>
inline constexpr std::array<FieldWriter, field_count<R>()> field_writers =
    make_writers<R>(std::make_index_sequence<field_count<R>()>{});

template <class R>
inline constexpr RecordWriter record_writer{field_writers<R>.data(), field_writers<R>.size()};

JsonError duplicate_field(TextSource& s, std::string_view key);
JsonError missing_field(TextSource& s, std::string_view key);
JsonError invalid_length(TextSource& s, std::size_t len, std::string_view expecting, std::size_t n);
// After the last field of an array form: the array must end here.
JStatus end_seq(TextSource& s, std::size_t fields);

}  // namespace detail

// The members of an object whose '{' has been consumed (map form). Keys of no field are skipped.
template <class R>
JStatus read_record_members(TextSource& s, R& out) {
    return detail::read_members(s, &out, detail::record_entry<R>);
}

// The fields of an array form, in table order, continuing an array that is open (after a tag, for
// tagged records). Only defaulted fields may be left out at the end.
template <class R>
JStatus read_record_elements(TextSource& s, R& out) {
    return detail::read_elements(s, &out, detail::record_entry<R>);
}

template <class R>
JStatus read_record(TextSource& s, R& out) {
    return detail::read_record(s, &out, detail::record_entry<R>);
}

// ---------------------------------------------------------------------------------------------
// Tagged records

// Where a tagged record's kind was found: in an object (the source is rewound to its '{', the tag
// to be skipped), or as the first element of an array (the source stands after it).
struct TagFound {
    std::size_t kind = 0;
    bool array_form = false;
};

JResult<TagFound> read_tag(TextSource& s, std::string_view tag_key, std::span<const std::string_view> kinds,
                           std::string_view enum_name);

namespace detail {

// Reads the kind's record (in the form that was found) and makes it the variant's value.
using KindReader = JStatus (*)(TextSource& s, void* out, bool array_form);

// The tag, then the kind's record read by `readers[kind]`.
JStatus read_tagged(TextSource& s, void* out, std::string_view tag, std::span<const std::string_view> kinds,
                    std::string_view name, const KindReader* readers);
// The record of a kind: its elements, or its members (the source at the object's '{').
JStatus read_kind_record(TextSource& s, void* rec, const RecordEntry& record, bool array_form);

template <class T, std::size_t K>
JStatus read_kind(TextSource& s, void* out, bool array_form) {
    using Tr = TaggedTraits<T>;
    using Alt = std::variant_alternative_t<K, typename Tr::Variant>;
    Alt rec{};
    JStatus st = read_kind_record(s, &rec, record_entry<Alt>, array_form);
    if (st) Tr::variant(*static_cast<T*>(out)).template emplace<K>(std::move(rec));
    return st;
}

template <class T, std::size_t... K>
constexpr std::array<KindReader, sizeof...(K)> make_kind_readers(std::index_sequence<K...>) {
    return {&read_kind<T, K>...};
}

template <class T>
inline constexpr auto kind_readers = make_kind_readers<T>(std::make_index_sequence<TaggedTraits<T>::kinds.size()>{});

}  // namespace detail

template <class T>
JStatus read_tagged(TextSource& s, T& out) {
    using Tr = TaggedTraits<T>;
    return detail::read_tagged(s, &out, Tr::tag, Tr::kinds, Tr::name, detail::kind_readers<T>.data());
}

// ---------------------------------------------------------------------------------------------
// Writing

template <class R>
void write_record_fields(Writer& w, const R& r) {
    detail::write_fields(w, &r, detail::record_writer<R>);
}

template <class R>
void write_record(Writer& w, const R& r) {
    w.begin_object();
    write_record_fields(w, r);
    w.end_object();
}

namespace detail {

using KindWriter = void (*)(Writer& w, const void* v);

// The object of a tagged record: the tag with its kind's name, then the kind's fields.
void write_tagged(Writer& w, std::string_view tag, std::string_view kind, const void* rec, const RecordWriter& record);

template <class T, std::size_t K>
void write_kind(Writer& w, const void* v) {
    using Tr = TaggedTraits<T>;
    using Alt = std::variant_alternative_t<K, typename Tr::Variant>;
    const Alt& rec = *std::get_if<K>(&Tr::variant(*static_cast<const T*>(v)));
    write_tagged(w, Tr::tag, Tr::kinds[K], &rec, record_writer<Alt>);
}

template <class T, std::size_t... K>
constexpr std::array<KindWriter, sizeof...(K)> make_kind_writers(std::index_sequence<K...>) {
    return {&write_kind<T, K>...};
}

template <class T>
inline constexpr auto kind_writers = make_kind_writers<T>(std::make_index_sequence<TaggedTraits<T>::kinds.size()>{});

}  // namespace detail

template <class T>
void write_tagged(Writer& w, const T& v) {
    detail::kind_writers<T>[TaggedTraits<T>::variant(v).index()](w, &v);
}

template <class T>
void write(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        w.string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        w.f64(static_cast<double>(v));
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        w.u64(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.i64(v);
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        w.value(v);
    } else if constexpr (is_optional<T>::value) {
        if (v) {
            write(w, *v);
        } else {
            w.null();
        }
    } else if constexpr (has_custom_codec<T>::value) {
        T::write_json(w, v);
    } else if constexpr (is_enum_record<T>::value) {
        w.string(EnumTraits<T>::names[static_cast<std::size_t>(v)]);
    } else if constexpr (is_tagged<T>::value) {
        write_tagged(w, v);
    } else if constexpr (is_record<T>::value) {
        write_record(w, v);
    } else {
        write_container(w, v);
    }
}

template <class T>
void write_container(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) write(w, e);
    w.end_array();
}

template <class T>
void write_container(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
        w.key(k);
        write(w, e);
    }
    w.end_object();
}

// ---------------------------------------------------------------------------------------------
// Whole texts and parsed values

// Reads one T from a whole text: only whitespace may stand around it (a byte-order mark is no whitespace).
template <class T>
JResult<T> from_text(std::string_view text) {
    TextSource s(text);
    T out{};
    QV_CHECK(read(s, out));
    QV_CHECK(s.finish());
    return out;
}

// Reads one T from a parsed value by the same rules, at any depth (the value is written out without
// recursion, so a deep value ends in the reader's own error or a clean read); errors carry no position.
template <class T>
JResult<T> from_value(const nlohmann::json& v) {
    std::string text = to_text(v);
    TextSource s(text, false);
    s.buffered = 1;
    T out{};
    QV_CHECK(read(s, out));
    return out;
}

template <class T>
void append_text(std::string& out, const T& v) {
    Writer w(out);
    write(w, v);
}

template <class T>
std::string to_text_of(const T& v) {
    std::string out;
    append_text(out, v);
    return out;
}

// The value the writers give, as a parsed value (objects then order their keys).
template <class T>
nlohmann::json to_value(const T& v) {
    return parse_or_throw(to_text_of(v));
}

}  // namespace qv::json
