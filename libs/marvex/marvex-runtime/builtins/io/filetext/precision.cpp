// The precision and machine-format texts.
#include "marvex/marvex-runtime/builtins/io/filetext/precision.hpp"

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::io::filetext {

namespace {

using marvex_builtins::Value;

// Turns the precision and machine-format arguments of the file builtins into enum values or a
// stored label, and reports failures as detail texts. The entry points that take a Value extract
// its text and hand it to the text parsers; those trim and lower-case it before comparing, so the
// helpers expect text already in that form. Precisions are looked up in one table of type names,
// byte orders by comparing a key without separators. Nothing here keeps state between calls.
struct TypeName {
    std::string_view name;
    ElementType type;
};

// Matching is exact against lower-cased text, so every name here must be in lower case. Blanks
// inside a name are not removed: "unsignedchar" is found, "unsigned char" is not.
constexpr TypeName kTypeNames[] = {
    {"uint8", ElementType::U8},           {"uchar", ElementType::U8},
    {"char", ElementType::U8},            {"byte", ElementType::U8},
    {"unsignedchar", ElementType::U8},    {"int8", ElementType::I8},
    {"schar", ElementType::I8},           {"integer*1", ElementType::I8},
    {"uint16", ElementType::U16},         {"ushort", ElementType::U16},
    {"unsignedshort", ElementType::U16},  {"int16", ElementType::I16},
    {"short", ElementType::I16},          {"integer*2", ElementType::I16},
    {"uint32", ElementType::U32},         {"unsignedint", ElementType::U32},
    {"unsignedlong", ElementType::U32},   {"int32", ElementType::I32},
    {"long", ElementType::I32},           {"integer*4", ElementType::I32},
    {"uint64", ElementType::U64},         {"unsignedlonglong", ElementType::U64},
    {"int64", ElementType::I64},          {"longlong", ElementType::I64},
    {"integer*8", ElementType::I64},      {"single", ElementType::Single},
    {"float32", ElementType::Single},     {"real*4", ElementType::Single},
    {"double", ElementType::Double},      {"float64", ElementType::Double},
    {"real*8", ElementType::Double},
};

std::string_view trim(std::string_view s) { return marvex_builtins::trim_unicode_space(s); }

std::string quoted(std::string_view what, std::string_view text, std::string_view tail = {}) {
    std::string out(what);
    out += " '";
    out += text;
    out += "'";
    out += tail;
    return out;
}

qv::Result<ElementType, std::string> element_type(std::string_view name) {
    for (const TypeName& t : kTypeNames)
        if (t.name == name) return t.type;
    return qv::fail(quoted("unsupported precision", name));
}

// Only char and double results exist, so "uint8=>uint8" fails here although both names are valid
// element types. The input type is passed through unchecked; the caller judges the combination.
qv::Result<ReadPrecision, std::string> output_class(std::string_view name, ElementType input) {
    if (name == "char") return ReadPrecision{input, OutputClass::Char};
    if (name == "double" || name == "real*8" || name == "float64") return ReadPrecision{input, OutputClass::Double};
    return qv::fail(quoted("output class", name, " is not implemented yet"));
}

// The text with blanks, "-" and "_" removed.
std::string format_key(std::string_view lowered) {
    std::string key;
    for (char c : lowered)
        if (c != ' ' && c != '\t' && c != '-' && c != '_') key += c;
    return key;
}

// Exactly seven characters are compared, so a prefix of another length would never match. Whatever
// follows them is ignored, which lets "ieee-le.l64" through.
bool has_ieee_prefix(std::string_view lowered, std::string_view prefix) {
    return lowered.size() >= 7 && lowered.substr(0, 7) == prefix;
}

}  // namespace

size_t element_size(ElementType type) {
    switch (type) {
        case ElementType::U8:
        case ElementType::I8: return 1;
        case ElementType::U16:
        case ElementType::I16: return 2;
        case ElementType::U32:
        case ElementType::I32:
        case ElementType::Single: return 4;
        // The 64-bit integers and Double end up here; a new narrower type needs a case of its own.
        default: return 8;
    }
}

std::optional<std::string> text_argument(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* a = v.get_if<marvex_builtins::StringArray>(); a && a->data.size() == 1) return a->data[0];
    if (auto* c = v.get_if<marvex_builtins::CharArray>(); c && c->rows == 1) return c->row_text(0);
    return std::nullopt;
}

qv::Result<ReadPrecision, std::string> parse_read_precision_text(std::string_view raw) {
    const std::string text = marvex_builtins::ascii_lower(trim(raw));
    if (text.empty()) return qv::fail(std::string("precision argument must not be empty"));
    // After a star, "*char" means bytes read as characters and "*double" doubles read as doubles.
    // Any other class, such as "*single", and a star alone fail in output_class.
    if (text[0] == '*') {
        // The view is taken before substr so that rest points into text, which outlives it, and
        // not into a temporary string.
        const std::string_view rest = trim(std::string_view(text).substr(1));
        if (rest == "char") return ReadPrecision{ElementType::U8, OutputClass::Char};
        return output_class(rest, ElementType::Double);
    }
    // For "uint16 => char" the arrow is at 7: the left part is "uint16 " and the right part, from
    // 9, is " char". Each is trimmed again, so blanks around the arrow do not matter.
    if (const size_t arrow = text.find("=>"); arrow != std::string::npos) {
        const ElementType input = QV_TRY(element_type(trim(std::string_view(text).substr(0, arrow))));
        const ReadPrecision p = QV_TRY(output_class(trim(std::string_view(text).substr(arrow + 2)), input));
        // Characters are made from unsigned code units of 8 or 16 bits, so "int8=>char" and
        // "double=>char" are refused while "uint16=>char" passes.
        if (p.output == OutputClass::Char && input != ElementType::U8 && input != ElementType::U16)
            return qv::fail(std::string("char output requires an unsigned byte or unsigned 16-bit input precision"));
        return p;
    }
    const ElementType input = QV_TRY(element_type(text));
    // A bare name gives characters only when it is an unsigned byte type spelled with "char":
    // "uchar" and "unsignedchar" do, "uint8" and "byte" give doubles, and "schar" gives doubles
    // because its type is I8.
    const bool chars = text == "char" || (input == ElementType::U8 && text.find("char") != std::string::npos);
    return ReadPrecision{input, chars ? OutputClass::Char : OutputClass::Double};
}

qv::Result<ElementType, std::string> parse_write_precision_text(std::string_view raw) {
    const std::string text = marvex_builtins::ascii_lower(trim(raw));
    if (text.empty()) return qv::fail(std::string("precision argument must not be empty"));
    const size_t arrow = text.find("=>");
    // There is no star form for writing: "*uint8" is looked up whole and fails as an unsupported
    // precision.
    if (arrow == std::string::npos) return element_type(text);
    const ElementType input = QV_TRY(element_type(trim(std::string_view(text).substr(0, arrow))));
    const ElementType output = QV_TRY(element_type(trim(std::string_view(text).substr(arrow + 2))));
    // The types are compared, not the spellings, so "uint8=>uchar" is accepted.
    if (input != output) return qv::fail(std::string("differing input/output precisions are not implemented yet"));
    return input;
}

qv::Result<MachineFormat, std::string> parse_machine_format_text(std::string_view raw) {
    const std::string_view trimmed = trim(raw);
    if (trimmed.empty()) return qv::fail(std::string("machine format must not be empty"));
    const std::string lowered = marvex_builtins::ascii_lower(trimmed);
    // Aliases are compared without separators, so "Little-Endian", "little_endian" and "little
    // endian" all become "littleendian".
    const std::string key = format_key(lowered);
    if (key == "n" || key == "native" || key == "system" || key == "default") return MachineFormat::Native;
    if (key == "l" || key == "le" || key == "pc" || key == "intel" || key == "littleendian")
        return MachineFormat::LittleEndian;
    if (key == "b" || key == "be" || key == "mac" || key == "motorola" || key == "bigendian")
        return MachineFormat::BigEndian;
    // The prefix is tested on lowered because key has lost the hyphen that the prefix contains.
    if (has_ieee_prefix(lowered, "ieee-le")) return MachineFormat::LittleEndian;
    if (has_ieee_prefix(lowered, "ieee-be")) return MachineFormat::BigEndian;
    return qv::fail(quoted("unsupported machine format", trimmed));
}

qv::Result<std::string, std::string> canonical_machine_format_text(std::string_view raw) {
    const std::string_view trimmed = trim(raw);
    if (trimmed.empty()) return qv::fail(std::string("machine format must not be empty"));
    const std::string lowered = marvex_builtins::ascii_lower(trimmed);
    const std::string key = format_key(lowered);
    if (key == "n" || key == "native" || key == "system" || key == "default") return std::string("native");
    if (key == "l" || key == "le" || key == "pc" || key == "littleendian") return std::string("ieee-le");
    if (key == "b" || key == "be" || key == "mac" || key == "bigendian") return std::string("ieee-be");
    // These labels are kept for the file, but parse_machine_format_text has no match for them: a
    // read that falls back on a stored "vaxd" fails as unsupported.
    if (key == "vaxd" || key == "vaxg" || key == "cray") return key;
    // The whole lowered label is returned, so a suffix such as ".l64" survives in what is stored.
    if (has_ieee_prefix(lowered, "ieee-le") || has_ieee_prefix(lowered, "ieee-be")) return lowered;
    return qv::fail(quoted("unsupported machine format", trimmed));
}

qv::Result<ReadPrecision, std::string> parse_read_precision(const Value* v) {
    if (!v) return ReadPrecision{};
    auto text = text_argument(*v);
    if (!text) return qv::fail(std::string("precision argument must be a string scalar or character vector"));
    return parse_read_precision_text(*text);
}

qv::Result<MachineFormat, std::string> parse_read_machine_format(const Value* v, std::string_view stored_label) {
    // The stored label goes through the same parser as an explicit argument, so it can fail with
    // the same messages.
    if (!v) return parse_machine_format_text(stored_label);
    auto text = text_argument(*v);
    if (!text) return qv::fail(std::string("machine format must be a string scalar or character vector"));
    return parse_machine_format_text(*text);
}

}  // namespace marvex_runtime::builtins::io::filetext
