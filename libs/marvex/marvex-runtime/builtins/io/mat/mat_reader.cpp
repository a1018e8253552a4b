// The MAT-file reader: elements are read whole, parsed into MatArrays, then converted to values.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "common/text/utf8.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"

namespace marvex_runtime::builtins::io::mat {

using marvex_builtins::build_runtime_error;
using marvex_builtins::error_with_identifier;
using marvex_builtins::error_with_source;
using marvex_filesystem::FsError;
using marvex_filesystem::FsFile;

namespace {

using Bytes = std::span<const uint8_t>;
template <class T>
using Res = qv::Result<T, RuntimeError>;

constexpr std::string_view kEof = "failed to fill whole buffer";

RuntimeError format_error(std::string message) {
    return error_with_identifier(build_runtime_error(std::move(message), "load"), "Marvex:load:InvalidArgument");
}

RuntimeError io_error(std::string_view what, const std::string& detail) {
    RuntimeError e = build_runtime_error("load: " + std::string(what) + ": " + detail, "load");
    e = error_with_identifier(std::move(e), "Marvex:load:Io");
    return error_with_source(std::move(e), marvex_builtins::new_runtime_error(detail));
}

uint32_t le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Elements inside a buffer (array bodies, inflated data)

struct Element {
    uint32_t type = 0;
    Bytes data;
};

class ElementCursor {
public:
    explicit ElementCursor(Bytes bytes) : bytes_(bytes) {}

    // The next element, or none when fewer than 4 bytes are left.
    Res<std::optional<Element>> next() {
        const size_t left = bytes_.size() - pos_;
        if (left < 4) return std::optional<Element>();
        const uint32_t word = le32(bytes_.data() + pos_);
        if (word > 0xFFFF) {
            if (left < 8) return qv::fail(io_error("failed to read compact MAT element", std::string(kEof)));
            Element e{word & 0xFFFF, bytes_.subspan(pos_ + 4, std::min<uint32_t>(word >> 16, 4))};
            pos_ += 8;
            return std::optional<Element>(e);
        }
        if (left < 8) return qv::fail(io_error("failed to read MAT element length", std::string(kEof)));
        const uint64_t count = le32(bytes_.data() + pos_ + 4);
        if (left - 8 < count) return qv::fail(io_error("failed to read MAT element body", std::string(kEof)));
        Element e{word, bytes_.subspan(pos_ + 8, count)};
        const uint64_t pad = (8 - count % 8) % 8;
        if (left - 8 - count < pad) return qv::fail(io_error("failed to read MAT padding", std::string(kEof)));
        pos_ += 8 + count + pad;
        return std::optional<Element>(e);
    }

private:
    Bytes bytes_;
    size_t pos_ = 0;
};

// The next sub-element, or `missing` as the error when there is none.
Res<Element> require(ElementCursor& c, std::string_view missing) {
    std::optional<Element> e = QV_TRY(c.next());
    if (!e) return qv::fail(format_error(std::string(missing)));
    return *e;
}

std::string utf8_of(char32_t c) {
    std::string s;
    marvex_builtins::append_utf8(s, c);
    return s;
}

bool is_surrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

// 8-bit names end at the first zero byte; invalid UTF-8 gives the empty name.
std::string name_from_bytes(Bytes b) {
    const auto end = std::find(b.begin(), b.end(), uint8_t{0});
    std::string s(b.begin(), end);
    if (qv::text::is_valid_utf8(s)) return s;
    return std::string();
}

Res<std::string> read_name(const Element& e) {
    if (e.type == kMiInt8 || e.type == kMiUint8) return name_from_bytes(e.data);
    if (e.type == kMiUint16) {
        std::string s;
        for (size_t k = 0; k + 1 < e.data.size(); k += 2) {
            const uint16_t u = static_cast<uint16_t>(e.data[k] | (e.data[k + 1] << 8));
            if (u == 0) break;
            if (!is_surrogate(u)) s += utf8_of(u);
        }
        return s;
    }
    return qv::fail(format_error("load: unsupported array name encoding"));
}

template <class T>
std::vector<T> copy_values(Bytes b) {
    std::vector<T> out(b.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * sizeof(T));
    return out;
}

Res<MatArray> parse_array(Bytes body, size_t depth, std::string* name);

Res<MatArray> parse_nested(const Element& e, size_t depth) {
    return parse_array(e.data, depth + 1, nullptr);
}

Res<MatArray> parse_array(Bytes body, size_t depth, std::string* name) {
    if (depth > kMaxNesting) {
        return qv::fail(format_error("load: arrays nested deeper than " + std::to_string(kMaxNesting) +
                                     " levels are not supported"));
    }
    ElementCursor c(body);
    const Element flags = QV_TRY(require(c, "load: matrix element missing array flags"));
    if (flags.type != kMiUint32 || flags.data.size() < 8)
        return qv::fail(format_error("load: invalid array flags block"));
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
    const bool complex = a.mat_class == MatClass::Double && (word & kFlagComplex);

    const Element dims = QV_TRY(require(c, "load: matrix element missing dimensions"));
    if (dims.type != kMiInt32) return qv::fail(format_error("load: dimension block must use MI_INT32"));
    if (dims.data.empty() || dims.data.size() % 4) return qv::fail(format_error("load: malformed dimension block"));
    for (size_t k = 0; k < dims.data.size(); k += 4) {
        const int32_t d = static_cast<int32_t>(le32(dims.data.data() + k));
        if (d < 0) return qv::fail(format_error("load: negative dimensions are not supported"));
        a.dims.push_back(static_cast<uint64_t>(d));
    }

    const Element name_element = QV_TRY(require(c, "load: matrix element missing name"));
    std::string array_name = QV_TRY(read_name(name_element));
    if (name) *name = std::move(array_name);

    switch (a.mat_class) {
        case MatClass::Double: {
            MatNumeric n;
            const Element re = QV_TRY(require(c, "load: numeric array missing real component"));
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
            if (a.dims != std::vector<uint64_t>{1, 1}) {
                return qv::fail(format_error("load: struct arrays are not supported yet"));
            }
            const Element len = QV_TRY(require(c, "load: struct missing maximum field length specifier"));
            if (len.type != kMiInt32 || len.data.size() != 4) {
                return qv::fail(format_error("load: struct field length must be MI_INT32"));
            }
            const int32_t l = static_cast<int32_t>(le32(len.data.data()));
            if (l <= 0) return qv::fail(format_error("load: struct field length must be positive"));
            const Element table = QV_TRY(require(c, "load: struct missing field name table"));
            if (table.type != kMiInt8 && table.type != kMiUint8) {
                return qv::fail(format_error("load: struct field names must be stored as MI_INT8/MI_UINT8"));
            }
            const size_t slot = static_cast<size_t>(l);
            if (table.data.size() % slot) return qv::fail(format_error("load: malformed struct field name table"));
            MatStruct s;
            for (size_t k = 0; k < table.data.size(); k += slot)
                s.field_names.push_back(name_from_bytes(table.data.subspan(k, slot)));
            for (size_t k = 0; k < s.field_names.size(); ++k) {
                const Element e = QV_TRY(require(c, "load: struct field missing matrix payload"));
                if (e.type != kMiMatrix) return qv::fail(format_error("load: struct fields must be matrices"));
                s.fields.push_back(QV_TRY(parse_nested(e, depth)));
            }
            a.data = std::move(s);
            break;
        }
    }
    return a;
}

// ---------------------------------------------------------------------------------------------
// Conversion to values

template <class T>
Res<Value> built(marvex_builtins::Built<T> b) {
    if (!b) return qv::fail(format_error("load: " + b.error()));
    return Value(std::move(*b));
}

char32_t char_of(uint16_t u) {
    return is_surrogate(u) ? U'\uFFFD' : char32_t{u};
}

std::string text_of(const std::vector<uint16_t>& units) {
    std::string s;
    s.reserve(units.size());
    for (uint16_t u : units) marvex_builtins::append_utf8(s, char_of(u));
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

bool is_char_row(const MatArray& a) {
    return a.mat_class == MatClass::Char && (a.dims.empty() || a.dims[0] <= 1);
}

Res<Value> to_value(MatArray a);

Res<Value> numeric_value(MatArray& a) {
    MatNumeric& n = std::get<MatNumeric>(a.data);
    if (!n.imag) {
        if (n.real.size() == 1) return Value(n.real[0]);
        return built(marvex_builtins::make_tensor(std::move(n.real), std::move(a.dims)));
    }
    if (n.imag->size() != n.real.size()) {
        return qv::fail(format_error("load: complex data has mismatched real/imag parts"));
    }
    if (n.real.size() == 1) return Value::complex(n.real[0], (*n.imag)[0]);
    std::vector<std::complex<double>> pairs(n.real.size());
    for (size_t k = 0; k < pairs.size(); ++k) pairs[k] = {n.real[k], (*n.imag)[k]};
    return built(marvex_builtins::make_complex_tensor(std::move(pairs), std::move(a.dims)));
}

Res<Value> logical_value(MatArray& a) {
    std::vector<uint8_t>& bytes = std::get<MatLogical>(a.data).bytes;
    const auto count = marvex_builtins::checked_element_count(a.dims);
    if (!count || *count != bytes.size()) return qv::fail(format_error("load: logical data length mismatch"));
    if (*count == 1) return Value(bytes[0] != 0);
    return built(marvex_builtins::make_logical_array(std::move(bytes), std::move(a.dims)));
}

Res<Value> char_value(MatArray& a) {
    const std::vector<uint16_t>& units = std::get<MatChar>(a.data).units;
    const uint64_t rows = a.dims.empty() ? 1 : a.dims[0];
    const uint64_t cols = a.dims.size() < 2 ? 1 : a.dims[1];
    std::vector<char32_t> chars(units.size());
    uint64_t cells = 0;
    if (!__builtin_mul_overflow(rows, cols, &cells) && cells == units.size()) {
        for (uint64_t c = 0; c < cols; ++c) {
            for (uint64_t r = 0; r < rows; ++r) chars[r * cols + c] = char_of(units[c * rows + r]);
        }
    }
    return built(marvex_builtins::make_char_array(std::move(chars), rows, cols));
}

Res<Value> cell_value(MatArray& a) {
    std::vector<MatArray>& elements = std::get<MatCell>(a.data).elements;
    if (std::all_of(elements.begin(), elements.end(), is_char_row)) {
        std::vector<std::string> texts;
        texts.reserve(elements.size());
        for (const MatArray& e : elements) texts.push_back(text_of(std::get<MatChar>(e.data).units));
        return built(marvex_builtins::make_string_array(std::move(texts), std::move(a.dims)));
    }
    if (a.dims.size() != 2) {
        return qv::fail(format_error("load: cell arrays with more than two dimensions are not supported yet"));
    }
    const uint64_t rows = a.dims[0], cols = a.dims[1];
    if (rows * cols != elements.size()) return qv::fail(format_error("load: cell array element count mismatch"));
    std::vector<Value> values(elements.size());
    for (uint64_t c = 0; c < cols; ++c) {
        for (uint64_t r = 0; r < rows; ++r) values[r * cols + c] = QV_TRY(to_value(std::move(elements[c * rows + r])));
    }
    return built(make_gc_cell_value(std::move(values), marvex_builtins::Shape{rows, cols}));
}

Res<Value> struct_value(MatArray& a) {
    MatStruct& s = std::get<MatStruct>(a.data);
    marvex_builtins::StructValue out = marvex_builtins::make_struct_value();
    out.fields.reserve(s.field_names.size());
    for (size_t k = 0; k < s.field_names.size(); ++k)
        out.insert(s.field_names[k], QV_TRY(to_value(std::move(s.fields[k]))));
    return Value(std::move(out));
}

Res<Value> to_value(MatArray a) {
    switch (a.mat_class) {
        case MatClass::Double: return numeric_value(a);
        case MatClass::Logical: return logical_value(a);
        case MatClass::Char: return char_value(a);
        case MatClass::Cell: return cell_value(a);
        case MatClass::Struct: return struct_value(a);
    }
    return Value();
}

Res<std::pair<std::string, Value>> read_variable(Bytes body) {
    std::string name;
    MatArray a = QV_TRY(parse_array(body, 0, &name));
    Value v = QV_TRY(to_value(std::move(a)));
    return std::pair<std::string, Value>(std::move(name), std::move(v));
}

// A compressed element holds further elements deflated with zlib.
Res<std::vector<uint8_t>> inflate_element(Bytes data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return qv::fail(format_error("load: invalid compressed MAT element: zlib unavailable"));
    std::vector<uint8_t> out(std::max<size_t>(4096, data.size() * 4));
    z.next_in = const_cast<Bytef*>(data.data());
    size_t produced = 0;
    size_t in_left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (produced == out.size()) out.resize(out.size() * 2);
        const uInt in_chunk = static_cast<uInt>(std::min<size_t>(in_left, UINT32_MAX));
        const uInt out_chunk = static_cast<uInt>(std::min<size_t>(out.size() - produced, UINT32_MAX));
        z.avail_in = in_chunk;
        z.next_out = out.data() + produced;
        z.avail_out = out_chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        in_left -= in_chunk - z.avail_in;
        produced += out_chunk - z.avail_out;
        if (rc == Z_BUF_ERROR && in_left == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            return qv::fail(format_error("load: invalid compressed MAT element: compressed data ends early"));
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            const std::string why = z.msg ? z.msg : "corrupt compressed data";
            inflateEnd(&z);
            return qv::fail(format_error("load: invalid compressed MAT element: " + why));
        }
    }
    inflateEnd(&z);
    out.resize(produced);
    return out;
}

Res<std::vector<std::pair<std::string, Value>>> read_compressed(Bytes data) {
    const std::vector<uint8_t> inflated = QV_TRY(inflate_element(data));
    std::vector<std::pair<std::string, Value>> vars;
    ElementCursor c(inflated);
    while (true) {
        std::optional<Element> e = QV_TRY(c.next());
        if (!e) break;
        if (e->type == kMiMatrix) vars.push_back(QV_TRY(read_variable(e->data)));
    }
    return vars;
}

// ---------------------------------------------------------------------------------------------
// The file

// Reads through an 8192-byte buffer; pieces larger than the buffer go straight to the caller.
class BufferedReader {
public:
    explicit BufferedReader(FsFile& file) : file_(file) {}

    // Up to n bytes: fewer only at the end of the file.
    marvex_filesystem::FsResult<size_t> read_up_to(uint8_t* out, size_t n) {
        size_t got = 0;
        while (got < n) {
            if (pos_ == end_ && !QV_TRY(refill())) break;
            const size_t k = std::min(n - got, end_ - pos_);
            std::memcpy(out + got, buf_.data() + pos_, k);
            pos_ += k;
            got += k;
        }
        return got;
    }

    marvex_filesystem::FsStatus read_exact(uint8_t* out, size_t n) {
        const size_t buffered = std::min(n, end_ - pos_);
        std::memcpy(out, buf_.data() + pos_, buffered);
        pos_ += buffered;
        if (buffered == n) return {};
        if (n - buffered >= buf_.size()) return file_.read_exact({out + buffered, n - buffered});
        const size_t got = QV_TRY(read_up_to(out + buffered, n - buffered));
        if (got < n - buffered)
            return qv::fail(FsError(marvex_filesystem::FsErrorKind::UnexpectedEof, std::string(kEof)));
        return {};
    }

    // Bytes the file still holds after the buffered ones, when the file can tell.
    std::optional<uint64_t> remaining() {
        auto len = file_.length();
        auto at = file_.position();
        if (!len || !at || *at > *len) return std::nullopt;
        return *len - *at + (end_ - pos_);
    }

private:
    marvex_filesystem::FsResult<bool> refill() {
        pos_ = 0;
        end_ = 0;
        while (true) {
            auto n = file_.read(buf_);
            if (!n) {
                if (n.error().kind() == marvex_filesystem::FsErrorKind::Interrupted) continue;
                return qv::fail(std::move(n).error());
            }
            end_ = *n;
            return end_ > 0;
        }
    }

    FsFile& file_;
    std::array<uint8_t, 8192> buf_{};
    size_t pos_ = 0;
    size_t end_ = 0;
};

// An element body, read whole; never reserved beyond what the file holds.
struct Body {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    Bytes span() const { return {bytes.get(), size}; }
};

marvex_filesystem::FsStatus read_body(BufferedReader& in, uint64_t count, Body& body) {
    const auto remaining = in.remaining();
    if (remaining && count <= *remaining) {
        body.bytes.reset(new uint8_t[std::max<uint64_t>(count, 1)]);
        body.size = count;
        return in.read_exact(body.bytes.get(), count);
    }
    // The length is unknown or too short: grow with what arrives.
    std::vector<uint8_t> grown;
    while (grown.size() < count) {
        const size_t want = std::min<uint64_t>(count - grown.size(), std::max<size_t>(grown.size(), 1 << 16));
        const size_t at = grown.size();
        grown.resize(at + want);
        QV_CHECK(in.read_exact(grown.data() + at, want));
    }
    body.bytes.reset(new uint8_t[std::max<size_t>(grown.size(), 1)]);
    std::memcpy(body.bytes.get(), grown.data(), grown.size());
    body.size = grown.size();
    return {};
}

}  // namespace

MatResult read_mat_stream(FsFile& file) {
    BufferedReader in(file);
    std::array<uint8_t, kHeaderSize> header{};
    if (auto st = in.read_exact(header.data(), header.size()); !st) {
        return qv::fail(io_error("failed to read MAT-file header", st.error().to_string()));
    }
    if (header[126] != 'I' || header[127] != 'M') {
        return qv::fail(format_error("load: file is not a MATLAB Level-5 MAT-file"));
    }
    MatVariables vars;
    while (true) {
        uint8_t tag[4];
        auto got = in.read_up_to(tag, 4);
        if (!got) return qv::fail(io_error("failed to read MAT element header", got.error().to_string()));
        if (*got < 4) break;
        const uint32_t word = le32(tag);
        uint32_t type = word;
        Body body;
        if (word > 0xFFFF) {
            uint8_t slot[4];
            if (auto st = in.read_exact(slot, 4); !st) {
                return qv::fail(io_error("failed to read compact MAT element", st.error().to_string()));
            }
            type = word & 0xFFFF;
            body.size = std::min<uint32_t>(word >> 16, 4);
            body.bytes.reset(new uint8_t[4]);
            std::memcpy(body.bytes.get(), slot, 4);
        } else {
            uint8_t len[4];
            if (auto st = in.read_exact(len, 4); !st) {
                return qv::fail(io_error("failed to read MAT element length", st.error().to_string()));
            }
            const uint32_t count = le32(len);
            if (auto st = read_body(in, count, body); !st) {
                return qv::fail(io_error("failed to read MAT element body", st.error().to_string()));
            }
            // Compressed elements carry no padding (as other tools write them).
            if (const uint32_t pad = type == kMiCompressed ? 0 : (8 - count % 8) % 8) {
                uint8_t zeros[8];
                if (auto st = in.read_exact(zeros, pad); !st) {
                    return qv::fail(io_error("failed to read MAT padding", st.error().to_string()));
                }
            }
        }
        if (type == kMiMatrix) {
            vars.push_back(QV_TRY(read_variable(body.span())));
        } else if (type == kMiCompressed) {
            for (auto& v : QV_TRY(read_compressed(body.span()))) vars.push_back(std::move(v));
        }
    }
    return vars;
}

MatResult read_mat_file(std::string_view path) {
    marvex_filesystem::OpenFlags flags;
    flags.read = true;
    auto file = marvex_filesystem::open(marvex_filesystem::Path(std::string(path)), flags);
    if (!file) {
        const std::string detail = file.error().to_string();
        return qv::fail(io_error("failed to open '" + std::string(path) + "'", detail));
    }
    return read_mat_stream(**file);
}

}  // namespace marvex_runtime::builtins::io::mat
