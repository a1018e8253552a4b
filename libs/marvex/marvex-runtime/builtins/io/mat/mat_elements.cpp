// MAT-file array bodies parsed into MatArrays.
#include <algorithm>

#include "common/text/utf8.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_read.hpp"

namespace marvex_runtime::builtins::io::mat::reader {

using marvex_builtins::build_runtime_error;
using marvex_builtins::error_with_identifier;
using marvex_builtins::error_with_source;

// Turns the bytes of one array element into a MatArray and then a named value. ElementCursor::next
// cuts a buffer into typed pieces that only view it, and parse_array takes those pieces in a fixed
// order (flags, dimensions, name, class data), calling itself through parse_nested for the
// contents of cells and structs. The data is copied out of the buffer, so a finished MatArray no
// longer depends on it. read_variable is the way in: it starts at depth 0, collects the name and
// passes the array on to to_value. Each failure is built by format_error or io_error and ends the
// whole parse.
RuntimeError format_error(std::string message) {
    // The message is used as given, so callers must write the "load: " prefix themselves, whereas
    // io_error adds it.
    return error_with_identifier(build_runtime_error(std::move(message), "load"), "Marvex:load:InvalidArgument");
}

// The detail goes in twice: at the end of the message, as in "load: failed to read MAT padding:
// failed to fill whole buffer", and alone as the source error, which tests read back through
// cause().
RuntimeError io_error(std::string_view what, const std::string& detail) {
    RuntimeError e = build_runtime_error("load: " + std::string(what) + ": " + detail, "load");
    e = error_with_identifier(std::move(e), "Marvex:load:Io");
    return error_with_source(std::move(e), marvex_builtins::new_runtime_error(detail));
}

// Each call returns one element and moves pos_ past it and its padding. The returned data is a
// view into bytes_, so the buffer must outlive the element. On failure pos_ stays where it was.
Res<std::optional<Element>> ElementCursor::next() {
    const size_t left = bytes_.size() - pos_;
    // One to three leftover bytes cannot hold a tag and count as the end, not as an error.
    if (left < 4) return std::optional<Element>();
    const uint32_t word = le32(bytes_.data() + pos_);
    // A nonzero upper half marks the compact form: the size sits in the high 16 bits, the type in
    // the low 16, and the data in the next 4 bytes. For 0x00040001 that is type 1 with 4 bytes.
    if (word > 0xFFFF) {
        if (left < 8) return qv::fail(io_error("failed to read compact MAT element", std::string(kEof)));
        // The size is capped at 4 because the slot holds no more, whatever the tag claims.
        Element e{word & 0xFFFF, bytes_.subspan(pos_ + 4, std::min<uint32_t>(word >> 16, 4))};
        pos_ += 8;
        return std::optional<Element>(e);
    }
    if (left < 8) return qv::fail(io_error("failed to read MAT element length", std::string(kEof)));
    const uint64_t count = le32(bytes_.data() + pos_ + 4);
    // Each check subtracts only what earlier checks proved to be there, so the unsigned arithmetic
    // cannot wrap. Keep this order.
    if (left - 8 < count) return qv::fail(io_error("failed to read MAT element body", std::string(kEof)));
    Element e{word, bytes_.subspan(pos_ + 8, count)};
    // The outer modulo turns a full 8 into 0: a count of 5 gives 3 bytes of padding, a count of 16
    // gives none.
    const uint64_t pad = (8 - count % 8) % 8;
    if (left - 8 - count < pad) return qv::fail(io_error("failed to read MAT padding", std::string(kEof)));
    pos_ += 8 + count + pad;
    return std::optional<Element>(e);
}

namespace {

// The next sub-element, or `missing` as the error when there is none.
Res<Element> require(ElementCursor& c, std::string_view missing) {
    std::optional<Element> e = QV_TRY(c.next());
    if (!e) return qv::fail(format_error(std::string(missing)));
    return *e;
}

// Gives one code point as its own string, for appending to a name.
std::string utf8_of(char32_t c) {
    std::string s;
    marvex_builtins::append_utf8(s, c);
    return s;
}

// 8-bit names end at the first zero byte; invalid UTF-8 gives the empty name.
std::string name_from_bytes(Bytes b) {
    // A name that fills its slot has no zero byte; find then returns the end and the whole slot is
    // taken.
    const auto end = std::find(b.begin(), b.end(), uint8_t{0});
    std::string s(b.begin(), end);
    if (qv::text::is_valid_utf8(s)) return s;
    return std::string();
}

// Accepts 8-bit and 16-bit names; any other element type is an error, even where the caller throws
// the name away.
Res<std::string> read_name(const Element& e) {
    if (e.type == kMiInt8 || e.type == kMiUint8) return name_from_bytes(e.data);
    if (e.type == kMiUint16) {
        std::string s;
        // Testing k + 1 leaves out an odd last byte. Units are low byte first, a zero unit ends
        // the name, and surrogates are dropped one by one, so even a valid pair adds nothing.
        for (size_t k = 0; k + 1 < e.data.size(); k += 2) {
            const uint16_t u = static_cast<uint16_t>(e.data[k] | (e.data[k + 1] << 8));
            if (u == 0) break;
            if (!is_surrogate(u)) s += utf8_of(u);
        }
        return s;
    }
    return qv::fail(format_error("load: unsupported array name encoding"));
}

// Copies with memcpy because the view may start at an address not aligned for T. Bytes beyond the
// last whole T are dropped, so callers check the size first where that matters.
template <class T>
std::vector<T> copy_values(Bytes b) {
    std::vector<T> out(b.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * sizeof(T));
    return out;
}

// Declared early because parse_array and parse_nested call each other.
Res<MatArray> parse_array(Bytes body, size_t depth, std::string* name);

// Contents of cells and structs go one level deeper, and a null name pointer discards their own
// names.
Res<MatArray> parse_nested(const Element& e, size_t depth) {
    return parse_array(e.data, depth + 1, nullptr);
}

// On success the MatArray has the variant member that matches mat_class. The data length is not
// compared with dims here for numbers, logicals and characters, so the two may still disagree in
// the result.
Res<MatArray> parse_array(Bytes body, size_t depth, std::string* name) {
    // Bounds the recursion, whose depth the file decides. The outermost array is depth 0, so depth
    // 512 still passes and 513 is refused.
    if (depth > kMaxNesting) {
        return qv::fail(format_error("load: arrays nested deeper than " + std::to_string(kMaxNesting) +
                                     " levels are not supported"));
    }
    ElementCursor c(body);
    const Element flags = QV_TRY(require(c, "load: matrix element missing array flags"));
    // Two 32-bit words are required, though only the first is used.
    if (flags.type != kMiUint32 || flags.data.size() < 8)
        return qv::fail(format_error("load: invalid array flags block"));
    // The low byte is the class and higher bits are flags: 0x0806 is class 6 with the complex
    // flag, 0x0206 is class 6 turned logical.
    const uint32_t word = le32(flags.data.data());
    MatArray a;
    switch (word & 0xFF) {
        case 1: a.mat_class = MatClass::Cell; break;
        case 2: a.mat_class = MatClass::Struct; break;
        case 4: a.mat_class = MatClass::Char; break;
        case 6: a.mat_class = (word & kFlagLogical) ? MatClass::Logical : MatClass::Double; break;
        case 9: a.mat_class = MatClass::Logical; break;
        default: return qv::fail(format_error("load: unsupported MATLAB class"));
    }
    // The complex flag counts only for doubles; on any other class it is ignored and no imaginary
    // part is read.
    const bool complex = a.mat_class == MatClass::Double && (word & kFlagComplex);

    const Element dims = QV_TRY(require(c, "load: matrix element missing dimensions"));
    if (dims.type != kMiInt32) return qv::fail(format_error("load: dimension block must use MI_INT32"));
    // At least one dimension is needed, and a single one is accepted as it stands.
    if (dims.data.empty() || dims.data.size() % 4) return qv::fail(format_error("load: malformed dimension block"));
    for (size_t k = 0; k < dims.data.size(); k += 4) {
        // Read as signed, so 0xFFFFFFFF is -1 and is refused instead of becoming a huge size.
        const int32_t d = static_cast<int32_t>(le32(dims.data.data() + k));
        if (d < 0) return qv::fail(format_error("load: negative dimensions are not supported"));
        a.dims.push_back(static_cast<uint64_t>(d));
    }

    const Element name_element = QV_TRY(require(c, "load: matrix element missing name"));
    std::string array_name = QV_TRY(read_name(name_element));
    // The name is decoded before this test, so a bad encoding fails nested arrays too.
    if (name) *name = std::move(array_name);

    switch (a.mat_class) {
        case MatClass::Double: {
            MatNumeric n;
            const Element re = QV_TRY(require(c, "load: numeric array missing real component"));
            // The multiple-of-8 check means copy_values drops no trailing bytes.
            if (re.type != kMiDouble || re.data.size() % 8) {
                return qv::fail(format_error("load: numeric data must be stored as MI_DOUBLE"));
            }
            n.real = copy_values<double>(re.data);
            if (complex) {
                const Element im = QV_TRY(require(c, "load: numeric array missing imaginary component"));
                if (im.type != kMiDouble || im.data.size() % 8) {
                    return qv::fail(format_error("load: imaginary component must be MI_DOUBLE"));
                }
                n.imag = copy_values<double>(im.data);
            }
            a.data = std::move(n);
            break;
        }
        case MatClass::Logical: {
            const Element e = QV_TRY(require(c, "load: logical array missing data block"));
            if (e.type != kMiUint8) return qv::fail(format_error("load: logical arrays must be stored as MI_UINT8"));
            // Bytes are kept raw here, so values other than 0 and 1 can be present.
            a.data = MatLogical{std::vector<uint8_t>(e.data.begin(), e.data.end())};
            break;
        }
        case MatClass::Char: {
            const Element e = QV_TRY(require(c, "load: character array missing data block"));
            if (e.type != kMiUint16) return qv::fail(format_error("load: character data must be stored as MI_UINT16"));
            if (e.data.size() % 2) return qv::fail(format_error("load: malformed character data"));
            a.data = MatChar{copy_values<uint16_t>(e.data)};
            break;
        }
        case MatClass::Cell: {
            // When no count can be given, the largest one stands in. The loop then runs until the
            // body has no more elements and fails with the missing payload error.
            const uint64_t count = marvex_builtins::checked_element_count(a.dims).value_or(UINT64_MAX);
            MatCell cell;
            for (uint64_t k = 0; k < count; ++k) {
                const Element e = QV_TRY(require(c, "load: cell element missing matrix payload"));
                if (e.type != kMiMatrix) return qv::fail(format_error("load: cell elements must be matrices"));
                cell.elements.push_back(QV_TRY(parse_nested(e, depth)));
            }
            a.data = std::move(cell);
            break;
        }
        case MatClass::Struct: {
            // Must be exactly two dimensions of 1; {1} and {1, 1, 1} are refused as well.
            if (a.dims != std::vector<uint64_t>{1, 1}) {
                return qv::fail(format_error("load: struct arrays are not supported yet"));
            }
            const Element len = QV_TRY(require(c, "load: struct missing maximum field length specifier"));
            if (len.type != kMiInt32 || len.data.size() != 4) {
                return qv::fail(format_error("load: struct field length must be MI_INT32"));
            }
            const int32_t l = static_cast<int32_t>(le32(len.data.data()));
            // Zero would be a divisor below, and a negative length would turn into a huge size_t.
            if (l <= 0) return qv::fail(format_error("load: struct field length must be positive"));
            const Element table = QV_TRY(require(c, "load: struct missing field name table"));
            if (table.type != kMiInt8 && table.type != kMiUint8) {
                return qv::fail(format_error("load: struct field names must be stored as MI_INT8/MI_UINT8"));
            }
            const size_t slot = static_cast<size_t>(l);
            // The table is cut into slots of equal length: 6 bytes with length 3 give two names.
            // An empty table passes and gives a struct without fields.
            if (table.data.size() % slot) return qv::fail(format_error("load: malformed struct field name table"));
            MatStruct s;
            for (size_t k = 0; k < table.data.size(); k += slot)
                s.field_names.push_back(name_from_bytes(table.data.subspan(k, slot)));
            // The names set how many matrices are read, and fields[k] belongs to field_names[k].
            // Repeated names are kept as separate entries.
            for (size_t k = 0; k < s.field_names.size(); ++k) {
                const Element e = QV_TRY(require(c, "load: struct field missing matrix payload"));
                if (e.type != kMiMatrix) return qv::fail(format_error("load: struct fields must be matrices"));
                s.fields.push_back(QV_TRY(parse_nested(e, depth)));
            }
            a.data = std::move(s);
            break;
        }
    }
    // Elements left over after the class data are not looked at.
    return a;
}

}  // namespace

Res<std::pair<std::string, Value>> read_variable(Bytes body) {
    std::string name;
    MatArray a = QV_TRY(parse_array(body, 0, &name));
    Value v = QV_TRY(to_value(std::move(a)));
    return std::pair<std::string, Value>(std::move(name), std::move(v));
}

}  // namespace marvex_runtime::builtins::io::mat::reader
