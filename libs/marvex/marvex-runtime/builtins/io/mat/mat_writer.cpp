// The value side of the MAT-file writer: values to MatArrays, MatArrays to miMATRIX bodies.
#include <algorithm>
#include <array>
#include <cstring>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"

namespace marvex_runtime::builtins::io::mat {

using marvex_builtins::build_runtime_error;
using marvex_builtins::error_with_identifier;
using marvex_builtins::Shape;

namespace {

template <class T>
using Res = qv::Result<T, RuntimeError>;

RuntimeError save_error(std::string message, std::string_view identifier) {
    return error_with_identifier(build_runtime_error(std::move(message), "save"), identifier);
}

std::vector<uint64_t> normalize_shape_2d(const Shape& shape) {
    if (shape.empty()) return {1, 1};
    if (shape.size() == 1) return {1, shape[0]};
    return shape;
}

MatArray numeric(std::vector<uint64_t> dims, std::vector<double> real,
                 std::optional<std::vector<double>> imag = std::nullopt) {
    return MatArray{MatClass::Double, std::move(dims), MatNumeric{std::move(real), std::move(imag)}};
}

// UTF-16 code units of a text: surrogate pairs above U+FFFF.
MatArray char_row(std::string_view text) {
    std::vector<uint16_t> units;
    units.reserve(text.size());
    for (char32_t c : marvex_builtins::decode_utf8(text)) {
        if (c > 0xFFFF) {
            c -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(c));
        }
    }
    const uint64_t n = units.size();
    return MatArray{MatClass::Char, {1, n}, MatChar{std::move(units)}};
}

Res<MatArray> convert(const Value& v, size_t depth);

Res<MatArray> converted_host(const Value& v, size_t depth) {
    marvex_builtins::BuiltinResult host = gather_if_needed(v);
    if (!host) return qv::fail(std::move(host).error());
    return convert(*host, depth + 1);
}

Res<MatArray> convert(const Value& v, size_t depth) {
    if (depth > kMaxNesting) {
        return qv::fail(
            save_error("save: values nested deeper than " + std::to_string(kMaxNesting) + " levels are not supported",
                       "Marvex:save:Unsupported"));
    }
    switch (v.kind()) {
        case Value::Kind::Int:
            return numeric({1, 1}, {static_cast<double>(v.as<marvex_builtins::IntValue>().to_i64())});
        case Value::Kind::Num: return numeric({1, 1}, {v.as<double>()});
        case Value::Kind::Complex: {
            const auto z = v.as<std::complex<double>>();
            return numeric({1, 1}, {z.real()}, std::vector<double>{z.imag()});
        }
        case Value::Kind::Bool: return MatArray{MatClass::Logical, {1, 1}, MatLogical{{uint8_t{v.as<bool>()}}}};
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<marvex_builtins::LogicalArray>();
            return MatArray{MatClass::Logical, normalize_shape_2d(l.shape),
                            MatLogical{std::vector<uint8_t>(l.data.begin(), l.data.end())}};
        }
        case Value::Kind::String: return char_row(v.as<std::string>());
        case Value::Kind::StringArray: {
            const auto& s = v.as<marvex_builtins::StringArray>();
            if (s.data.size() == 1) return char_row(s.data[0]);
            MatCell cell;
            cell.elements.reserve(s.data.size());
            for (const std::string& text : s.data) cell.elements.push_back(char_row(text));
            return MatArray{MatClass::Cell, normalize_shape_2d(s.shape), std::move(cell)};
        }
        case Value::Kind::CharArray: {
            const auto& c = v.as<marvex_builtins::CharArray>();
            std::vector<uint16_t> units(c.data.size());
            size_t k = 0;
            for (uint64_t col = 0; col < c.cols; ++col) {
                for (uint64_t r = 0; r < c.rows; ++r) {
                    const char32_t ch = c.data[r * c.cols + col];
                    units[k++] = ch > 0xFFFF ? uint16_t{0xFFFD} : static_cast<uint16_t>(ch);
                }
            }
            return MatArray{MatClass::Char, {c.rows, c.cols}, MatChar{std::move(units)}};
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<marvex_builtins::Tensor>();
            return numeric(normalize_shape_2d(t.shape), std::vector<double>(t.data.begin(), t.data.end()));
        }
        case Value::Kind::ComplexTensor: {
            const auto& t = v.as<marvex_builtins::ComplexTensor>();
            std::vector<double> re(t.data.size()), im(t.data.size());
            for (size_t k = 0; k < t.data.size(); ++k) {
                re[k] = t.data[k].real();
                im[k] = t.data[k].imag();
            }
            return numeric(normalize_shape_2d(t.shape), std::move(re), std::move(im));
        }
        case Value::Kind::Cell: {
            const auto& c = v.as<marvex_builtins::CellArray>();
            MatCell cell;
            cell.elements.reserve(c.rows * c.cols);
            for (uint64_t col = 0; col < c.cols; ++col) {
                for (uint64_t r = 0; r < c.rows; ++r) {
                    const marvex_builtins::GcPtr& h = c.data[r * c.cols + col];
                    cell.elements.push_back(
                        QV_TRY(converted_host(h ? *h : marvex_builtins::empty_matrix_value(), depth)));
                }
            }
            return MatArray{MatClass::Cell, {c.rows, c.cols}, std::move(cell)};
        }
        case Value::Kind::Struct: {
            const auto& fields = v.as<marvex_builtins::StructValue>().fields;
            MatStruct s;
            for (const auto& entry : fields) s.field_names.push_back(entry.first);
            std::sort(s.field_names.begin(), s.field_names.end());
            for (const std::string& name : s.field_names) {
                const Value* field = fields.find(name);
                if (!field)
                    return qv::fail(save_error("save: missing struct field '" + name + "'", "Marvex:save:Selection"));
                s.fields.push_back(QV_TRY(converted_host(*field, depth)));
            }
            return MatArray{MatClass::Struct, {1, 1}, std::move(s)};
        }
        case Value::Kind::GpuTensor: return converted_host(v, depth);
        default:
            return qv::fail(
                save_error("save: value of type '" + v.fmt_debug() + "' is not supported", "Marvex:save:Unsupported"));
    }
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
}

template <class T>
std::span<const uint8_t> bytes_of(const std::vector<T>& v) {
    return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)};
}

RuntimeError too_large() {
    return save_error("save: data too large for MAT-file", "Marvex:save:Io");
}

uint32_t class_code(MatClass c) {
    switch (c) {
        case MatClass::Double: return 6;
        case MatClass::Logical: return 9;
        case MatClass::Char: return 4;
        case MatClass::Cell: return 1;
        case MatClass::Struct: return 2;
    }
    return 0;
}

qv::Status<RuntimeError> append_body(std::vector<uint8_t>& out, const MatArray& a, std::string_view name);

// A nested miMATRIX element with an empty name, its byte count patched in after the body.
qv::Status<RuntimeError> append_nested(std::vector<uint8_t>& out, const MatArray& a) {
    put32(out, kMiMatrix);
    const size_t count_at = out.size();
    put32(out, 0);
    QV_CHECK(append_body(out, a, {}));
    const uint64_t n = out.size() - count_at - 4;
    if (n > UINT32_MAX) return qv::fail(too_large());
    const uint32_t n32 = static_cast<uint32_t>(n);
    std::memcpy(out.data() + count_at, &n32, 4);
    return {};
}

qv::Status<RuntimeError> sub(std::vector<uint8_t>& out, uint32_t type, std::span<const uint8_t> data) {
    if (data.size() > UINT32_MAX) return qv::fail(too_large());
    write_mat_subelement(out, type, data);
    return {};
}

qv::Status<RuntimeError> append_body(std::vector<uint8_t>& out, const MatArray& a, std::string_view name) {
    uint32_t flags = class_code(a.mat_class);
    if (a.mat_class == MatClass::Logical) flags |= kFlagLogical;
    if (auto* n = std::get_if<MatNumeric>(&a.data); n && n->imag) flags |= kFlagComplex;
    const uint32_t flag_words[2] = {flags, 0};
    write_mat_subelement(out, kMiUint32, {reinterpret_cast<const uint8_t*>(flag_words), 8});

    std::vector<int32_t> dims;
    for (uint64_t d : a.dims) {
        if (d > INT32_MAX) {
            return qv::fail(
                save_error("save: dimension " + std::to_string(d) + " exceeds the MAT-file limit of 2147483647",
                           "Marvex:save:Unsupported"));
        }
        dims.push_back(static_cast<int32_t>(d));
    }
    QV_CHECK(sub(out, kMiInt32, bytes_of(dims)));
    QV_CHECK(sub(out, kMiInt8, {reinterpret_cast<const uint8_t*>(name.data()), name.size()}));

    switch (a.data.index()) {
        case 0: {
            const auto& n = std::get<MatNumeric>(a.data);
            QV_CHECK(sub(out, kMiDouble, bytes_of(n.real)));
            if (n.imag) QV_CHECK(sub(out, kMiDouble, bytes_of(*n.imag)));
            break;
        }
        case 1: QV_CHECK(sub(out, kMiUint8, bytes_of(std::get<MatLogical>(a.data).bytes))); break;
        case 2: QV_CHECK(sub(out, kMiUint16, bytes_of(std::get<MatChar>(a.data).units))); break;
        case 3:
            for (const MatArray& e : std::get<MatCell>(a.data).elements) QV_CHECK(append_nested(out, e));
            break;
        case 4: {
            if (a.dims != std::vector<uint64_t>{1, 1}) {
                return qv::fail(save_error("save: struct arrays are not supported", "Marvex:save:Unsupported"));
            }
            const auto& s = std::get<MatStruct>(a.data);
            size_t longest = 0;
            for (const std::string& f : s.field_names) longest = std::max(longest, f.size());
            // Every name ends with a zero in its slot, as readers of the format expect.
            const size_t slot = longest + 1;
            if (slot > INT32_MAX) return qv::fail(too_large());
            const int32_t l = static_cast<int32_t>(slot);
            write_mat_subelement(out, kMiInt32, {reinterpret_cast<const uint8_t*>(&l), 4});
            std::vector<uint8_t> table(slot * s.field_names.size(), 0);
            for (size_t k = 0; k < s.field_names.size(); ++k) {
                std::memcpy(table.data() + k * slot, s.field_names[k].data(), s.field_names[k].size());
            }
            QV_CHECK(sub(out, kMiInt8, table));
            for (const MatArray& f : s.fields) QV_CHECK(append_nested(out, f));
            break;
        }
    }
    return {};
}

}  // namespace

qv::Result<MatArray, RuntimeError> value_to_mat_array(const Value& value) {
    return convert(value, 0);
}

qv::Result<std::vector<uint8_t>, RuntimeError> encode_mat_array(const MatArray& array, std::string_view name) {
    std::vector<uint8_t> out;
    QV_CHECK(append_body(out, array, name));
    return out;
}

void write_mat_subelement(std::vector<uint8_t>& out, uint32_t type, std::span<const uint8_t> data) {
    put32(out, type);
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + (8 - data.size() % 8) % 8, 0);
}

std::span<const uint8_t, kHeaderSize> mat_file_header() {
    static const std::array<uint8_t, kHeaderSize> kHeader = [] {
        std::array<uint8_t, kHeaderSize> h{};
        constexpr std::string_view kText = "MATLAB 5.0 MAT-file, Marvex save";
        std::memcpy(h.data(), kText.data(), kText.size());
        h[124] = 0x00;
        h[125] = 0x01;
        h[126] = 'I';
        h[127] = 'M';
        return h;
    }();
    return kHeader;
}

RuntimeError save_io_error(std::string message, const marvex_filesystem::FsError& error) {
    return marvex_builtins::error_with_source(save_error(std::move(message), "Marvex:save:Io"),
                                              marvex_builtins::new_runtime_error(error.to_string()));
}

std::optional<std::string> option_token(const Value& value) {
    auto text = common::value_as_text(value);
    if (!text || text->empty() || (*text)[0] != '-') return std::nullopt;
    return marvex_builtins::ascii_lower(*text);
}

std::string mat_path(std::string text) {
    const size_t slash = text.rfind('/');
    const std::string_view leaf = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = leaf.rfind('.');
    const bool has_extension = (dot != std::string_view::npos && dot > 0) || leaf == "..";
    if (!has_extension) text += ".mat";
    return text;
}

std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

std::optional<std::vector<std::string>> cell_texts(const marvex_builtins::CellArray& cell) {
    std::vector<std::string> texts;
    texts.reserve(cell.data.size());
    for (const marvex_builtins::GcPtr& h : cell.data) {
        auto text = h ? common::value_as_text(*h) : std::nullopt;
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

}  // namespace marvex_runtime::builtins::io::mat
