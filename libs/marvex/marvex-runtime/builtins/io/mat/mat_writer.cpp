// The MAT-file writer: MatArrays to miMATRIX bodies, the file header, and what save shares.
#include <algorithm>
#include <array>
#include <cstring>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"

namespace marvex_runtime::builtins::io::mat {

using marvex_builtins::build_runtime_error;
using marvex_builtins::error_with_identifier;

namespace {

template <class T>
using Res = qv::Result<T, RuntimeError>;

// Writes in the host's byte order, which agrees with the 'I', 'M' mark in the header on
// little-endian machines. Growing the vector may move it, so callers keep offsets into out, not
// pointers.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
}

// A view, not a copy: the vector must outlive the span and not be resized meanwhile.
template <class T>
std::span<const uint8_t> bytes_of(const std::vector<T>& v) {
    return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)};
}

RuntimeError too_large() {
    return save_error("save: data too large for MAT-file", "Marvex:save:Io");
}

// Logical has no class of its own in the format: it is stored as the uint8 class, 9, and
// append_body adds the logical flag to tell them apart.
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

// Declared ahead because append_body and append_nested call each other for cells and structs.
qv::Status<RuntimeError> append_body(std::vector<uint8_t>& out, const MatArray& a, std::string_view name);

// A nested miMATRIX element with an empty name, its byte count patched in after the body.
qv::Status<RuntimeError> append_nested(std::vector<uint8_t>& out, const MatArray& a) {
    put32(out, kMiMatrix);
    // An offset stays valid when the body makes the vector reallocate.
    const size_t count_at = out.size();
    put32(out, 0);
    QV_CHECK(append_body(out, a, {}));
    // Leaves out the count word itself. For a 1x1 double at the start of the buffer, count_at is 4
    // and the size ends at 64, so n is 56: 16 for flags, 16 for dimensions, 8 for the empty name,
    // 16 for data. No padding is needed, as each sub-element already ends on an 8-byte step.
    const uint64_t n = out.size() - count_at - 4;
    if (n > UINT32_MAX) return qv::fail(too_large());
    const uint32_t n32 = static_cast<uint32_t>(n);
    std::memcpy(out.data() + count_at, &n32, 4);
    return {};
}

// Checks the length before write_mat_subelement narrows it to 32 bits; used wherever the size
// depends on the user's data.
qv::Status<RuntimeError> sub(std::vector<uint8_t>& out, uint32_t type, std::span<const uint8_t> data) {
    if (data.size() > UINT32_MAX) return qv::fail(too_large());
    write_mat_subelement(out, type, data);
    return {};
}

qv::Status<RuntimeError> append_body(std::vector<uint8_t>& out, const MatArray& a, std::string_view name) {
    uint32_t flags = class_code(a.mat_class);
    if (a.mat_class == MatClass::Logical) flags |= kFlagLogical;
    // Has to match the payload below: the flag announces a second data element, which is written
    // only when imag is present.
    if (auto* n = std::get_if<MatNumeric>(&a.data); n && n->imag) flags |= kFlagComplex;
    const uint32_t flag_words[2] = {flags, 0};
    write_mat_subelement(out, kMiUint32, {reinterpret_cast<const uint8_t*>(flag_words), 8});

    std::vector<int32_t> dims;
    for (uint64_t d : a.dims) {
        // Dimensions are stored as signed 32-bit numbers, so a larger one is refused rather than
        // wrapped to a negative.
        if (d > INT32_MAX) {
            return qv::fail(
                save_error("save: dimension " + std::to_string(d) + " exceeds the MAT-file limit of 2147483647",
                           "Marvex:save:Unsupported"));
        }
        dims.push_back(static_cast<int32_t>(d));
    }
    QV_CHECK(sub(out, kMiInt32, bytes_of(dims)));
    QV_CHECK(sub(out, kMiInt8, {reinterpret_cast<const uint8_t*>(name.data()), name.size()}));

    // The case numbers follow the order of the alternatives in the data variant. If that order
    // changes, std::get throws here. The class code above comes from mat_class, so the two have to
    // agree.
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
            // Elements go out in vector order, which the reader takes as column by column.
            for (const MatArray& e : std::get<MatCell>(a.data).elements) QV_CHECK(append_nested(out, e));
            break;
        case 4: {
            // Only a single struct can be written; any other shape is an error.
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
            // The zero fill supplies the terminators and the padding of shorter names. Names "a"
            // and "count" give a longest of 5, a slot of 6 and a table of 12 bytes. Without fields
            // the slot is 1 and the table empty.
            std::vector<uint8_t> table(slot * s.field_names.size(), 0);
            for (size_t k = 0; k < s.field_names.size(); ++k) {
                std::memcpy(table.data() + k * slot, s.field_names[k].data(), s.field_names[k].size());
            }
            QV_CHECK(sub(out, kMiInt8, table));
            // Nested elements carry no name, so a value is tied to its field only by having the
            // same position as in the table.
            for (const MatArray& f : s.fields) QV_CHECK(append_nested(out, f));
            break;
        }
    }
    return {};
}

}  // namespace

RuntimeError save_error(std::string message, std::string_view identifier) {
    return error_with_identifier(build_runtime_error(std::move(message), "save"), identifier);
}

// Returns the body alone, without the miMATRIX tag, which the caller has to put in front. If any
// part fails, the partly filled buffer is dropped.
qv::Result<std::vector<uint8_t>, RuntimeError> encode_mat_array(const MatArray& array, std::string_view name) {
    std::vector<uint8_t> out;
    QV_CHECK(append_body(out, array, name));
    return out;
}

// The caller must make sure that data fits a 32-bit count and doesn't point into out, which may
// reallocate while the tag is written.
void write_mat_subelement(std::vector<uint8_t>& out, uint32_t type, std::span<const uint8_t> data) {
    put32(out, type);
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // Fills up to the next multiple of 8, which the count in the tag leaves out: 3 bytes get 5
    // zeros. The outer % 8 keeps data of 8 bytes from getting 8 more.
    out.resize(out.size() + (8 - data.size() % 8) % 8, 0);
}

std::span<const uint8_t, kHeaderSize> mat_file_header() {
    // Built once, on first use; being static, it keeps the returned span valid for the rest of the
    // program.
    static const std::array<uint8_t, kHeaderSize> kHeader = [] {
        std::array<uint8_t, kHeaderSize> h{};
        constexpr std::string_view kText = "MATLAB 5.0 MAT-file, Marvex save";
        std::memcpy(h.data(), kText.data(), kText.size());
        // Together the two bytes are version 0x0100 in little-endian order, in keeping with the
        // 'I', 'M' mark that follows.
        h[124] = 0x00;
        h[125] = 0x01;
        h[126] = 'I';
        h[127] = 'M';
        return h;
    }();
    return kHeader;
}

// Keeps the file system's own error as the source of the save error, so the cause isn't lost.
RuntimeError save_io_error(std::string message, const marvex_filesystem::FsError& error) {
    return marvex_builtins::error_with_source(save_error(std::move(message), "Marvex:save:Io"),
                                              marvex_builtins::new_runtime_error(error.to_string()));
}

// Gives nothing for values that aren't text, for empty text and for text without a leading dash.
// Options come back in lower case, so "-V7" and "-v7" compare equal.
std::optional<std::string> option_token(const Value& value) {
    auto text = common::value_as_text(value);
    if (!text || text->empty() || (*text)[0] != '-') return std::nullopt;
    return marvex_builtins::ascii_lower(*text);
}

std::string mat_path(std::string text) {
    const size_t slash = text.rfind('/');
    // Looks at the last path component only, so a dot in a directory doesn't count: "runs.1/out"
    // becomes "runs.1/out.mat".
    const std::string_view leaf = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = leaf.rfind('.');
    // A leading dot is no extension, so ".hidden" gets ".mat" added, while "a." counts as having
    // one and ".." is left alone. The result is taken before text grows, since leaf points into
    // it.
    const bool has_extension = (dot != std::string_view::npos && dot > 0) || leaf == "..";
    if (!has_extension) text += ".mat";
    return text;
}

// Strips both spaces and zeros, in any mix; text made of nothing else becomes empty.
std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// All or nothing: one null handle or one element that isn't text gives no list at all. An empty
// cell gives an empty list, which is distinct from that.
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
