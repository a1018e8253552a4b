// filewrite: text or byte values written to a file named by its path, overwriting or appending.
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/whole_file.hpp"

namespace marvex_runtime::builtins::io::filetext::filewrite {

namespace {

constexpr std::string_view kName = "filewrite";

constexpr ParamDoc kFilename = {.name = "filename", .description = "Path to target file."};
constexpr ParamDoc kData = {.name = "data", .description = "Text or uint8-compatible data to write."};
// The trailing underscore keeps it apart from kName, the builtin's own name.
constexpr ParamDoc kName_ = {
    .name = "name", .description = "Option name: 'Encoding' or 'WriteMode'.", .kind = ParamKind::OptionName};
constexpr ParamDoc kValue = {
    .name = "value", .description = "Option value associated with option name.", .kind = ParamKind::OptionValue};
constexpr ParamDoc kF2[] = {kFilename, kData};
constexpr ParamDoc kF3[] = {kFilename,
                            kData,
                            {.default_value = "\"auto\"",
                             .name = "encoding",
                             .description = "Positional encoding label.",
                             .kind = ParamKind::Text}};
constexpr ParamDoc kF4[] = {kFilename, kData, kName_, kValue};
constexpr ParamDoc kOutputs[] = {
    {.name = "count", .description = "Number of bytes written.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "count = filewrite(filename, data)", .inputs = kF2, .outputs = kOutputs},
    {.form = "count = filewrite(filename, data, encoding)", .inputs = kF3, .outputs = kOutputs},
    {.form = "count = filewrite(filename, data, \"Encoding\", encoding)", .inputs = kF4, .outputs = kOutputs},
    {.form = "count = filewrite(filename, data, ..., \"WriteMode\", mode)", .inputs = kF4, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.FILEWRITE.INVALID_INPUT", "Filename/data argument constraints are violated.",
     "filewrite: invalid input arguments", "Marvex:filewrite:InvalidInput"},
    {"MX.FILEWRITE.INVALID_OPTION", "Name/value options are malformed or unsupported.",
     "filewrite: invalid option configuration", "Marvex:filewrite:InvalidOption"},
    {"MX.FILEWRITE.INVALID_DATA", "Input data cannot be converted to writable bytes.",
     "filewrite: unsupported data payload", "Marvex:filewrite:InvalidData"},
    {"MX.FILEWRITE.ENCODE", "Encoding selected output bytes/chars fails.", "filewrite: failed to encode payload",
     "Marvex:filewrite:EncodeFailed"},
    {"MX.FILEWRITE.IO", "Filesystem open/write/flush operation fails.", "filewrite: file I/O failed",
     "Marvex:filewrite:IoFailure"},
    {"MX.FILEWRITE.INTERNAL", "Internal runtime control-flow or conversion fails.", "filewrite: internal error",
     std::nullopt},
};
// Indexes into kRows; the order of both must stay the same.
enum Row { kInvalidInput, kInvalidOption, kInvalidData, kEncode, kIo, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-file-write"},
    .name = kName,
    .notes = "Performs synchronous host file I/O; GPU providers do not participate.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Standalone host-side operation; never fused with other kernels."};

using Text = qv::Result<std::string, RuntimeError>;

// Reads option names, encoding names and write modes alike, so a value of the wrong kind or shape
// is also reported as an invalid option.
Text keyword_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* a = v.get_if<StringArray>()) {
        if (a->data.size() != 1) return qv::fail(kErrors.row(kInvalidOption, "keyword inputs must be scalar string arrays"));
        return a->data[0];
    }
    if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(kErrors.row(kInvalidOption, "keyword names must be 1-by-N character vectors"));
        return c->row_text(0);
    }
    return qv::fail(
        kErrors.row(kInvalidOption, "expected keyword as string scalar or character vector, got " + v.fmt_debug()));
}

qv::Result<WholeFileEncoding, RuntimeError> parse_filewrite_encoding(const Value& v) {
    const std::string text = QV_TRY(keyword_text(v));
    // Only the blank test uses the trimmed text; the lookup and the error message get it
    // unchanged.
    if (trim_unicode_space(text).empty())
        return qv::fail(kErrors.row(kInvalidOption, "encoding name must not be empty"));
    auto e = whole_file_encoding(text);
    if (!e) return qv::fail(kErrors.row(kInvalidOption, "unsupported encoding '" + text + "'"));
    return *e;
}

struct Options {
    // Used when no encoding is named. Text is then written as UTF-8 and bytes go out as they are.
    WholeFileEncoding encoding = WholeFileEncoding::Auto;
    // False replaces the file's contents, true adds to their end.
    bool append = false;
};

// Accepts an optional positional encoding followed by keyword/value pairs in either order. With
// ("latin1", "WriteMode", "append") the first argument is consumed, start becomes 1 and the two
// left form one pair.
qv::Result<Options, RuntimeError> parse_options(std::span<const Value> options) {
    Options out;
    if (options.empty()) return out;
    // Ignores ASCII case only; a key with spaces around it does not match.
    auto is_key = [](std::string_view text, std::string_view key) { return ascii_lower(text) == key; };
    const std::string first = QV_TRY(keyword_text(options[0]));
    bool have_encoding = false, have_mode = false;
    size_t start = 0;
    // A first argument that is neither keyword is tried as an encoding name.
    if (!is_key(first, "encoding") && !is_key(first, "writemode")) {
        auto positional = parse_filewrite_encoding(options[0]);
        if (positional) {
            out.encoding = *positional;
            have_encoding = true;
            start = 1;
        } else if (options.size() == 1) {
            return qv::fail(std::move(positional).error());
        }
    }
    // Also guarantees that options[i + 1] exists for each key in the loop below.
    if ((options.size() - start) % 2 != 0)
        return qv::fail(kErrors.row(kInvalidOption, "expected keyword/value argument pairs"));
    for (size_t i = start; i < options.size(); i += 2) {
        const std::string key = QV_TRY(keyword_text(options[i]));
        if (is_key(key, "writemode")) {
            // A repeated mode is refused even if it has the same value, so no setting silently
            // replaces another.
            if (have_mode) return qv::fail(kErrors.row(kInvalidOption, "duplicate 'WriteMode' argument"));
            const std::string value = QV_TRY(keyword_text(options[i + 1]));
            // The mode is compared trimmed and in lower case, so " Append " is accepted, while the
            // error message quotes the value as given.
            const std::string mode = ascii_lower(trim_unicode_space(value));
            if (mode.empty()) return qv::fail(kErrors.row(kInvalidOption, "write mode must not be empty"));
            if (mode == "overwrite" || mode == "replace" || mode == "truncate") {
                out.append = false;
            } else if (mode == "append" || mode == "add") {
                out.append = true;
            } else {
                return qv::fail(kErrors.row(kInvalidOption,
                                            "unsupported write mode '" + value + "'; use 'overwrite' or 'append'"));
            }
            have_mode = true;
        } else if (is_key(key, "encoding")) {
            // A positional encoding has already set this flag, so naming one again with the
            // keyword is a duplicate too.
            if (have_encoding) return qv::fail(kErrors.row(kInvalidOption, "duplicate 'Encoding' argument"));
            out.encoding = QV_TRY(parse_filewrite_encoding(options[i + 1]));
            have_encoding = true;
        } else {
            return qv::fail(kErrors.row(kInvalidOption, "unrecognised option '" + key + "'"));
        }
    }
    return out;
}

Text filename_text(const Value& v) {
    std::string name;
    if (auto* s = v.get_if<std::string>()) {
        name = *s;
    } else if (auto* a = v.get_if<StringArray>()) {
        if (a->data.size() != 1)
            return qv::fail(kErrors.row(kInvalidInput, "string array filename inputs must be scalar"));
        name = a->data[0];
    } else if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(kErrors.row(kInvalidInput, "filename must be a 1-by-N character vector"));
        name = c->row_text(0);
    } else {
        return qv::fail(kErrors.row(kInvalidInput,
                                    "expected filename as string scalar or character vector, got " + v.fmt_debug()));
    }
    // Refuses only a name of no characters; blanks are kept as part of the path.
    if (name.empty()) return qv::fail(kErrors.row(kInvalidInput, "filename must not be empty"));
    return name;
}

// The data as bytes (numbers and logicals) or as characters (text).
struct Payload {
    std::vector<uint8_t> bytes;
    // Holds text that had to be decoded or joined; stays empty when chars looks straight into the
    // argument.
    std::vector<char32_t> owned_chars;
    // Views either owned_chars or the storage of the caller's char array, so a payload must not
    // outlive that argument. Moving a payload keeps the view valid because the vector's buffer
    // moves along, but a copy would still point into the original.
    std::span<const char32_t> chars;
    // Tells which half is in use: chars when true, bytes when false.
    bool is_text = false;
};

RuntimeError data_error(std::string detail) { return kErrors.row(kInvalidData, std::move(detail)); }

// Accepts a double that is a whole number from 0 to 255, give or take 1e-9, and names the value in
// the error otherwise.
qv::Result<uint8_t, RuntimeError> value_to_byte(double x) {
    const std::string shown = *value_to_scalar_string(Value(x));
    // Has to come first: the comparisons below are all false for a NaN, which would then reach the
    // cast.
    if (!std::isfinite(x)) return qv::fail(data_error("value " + shown + " is not finite; cannot write as raw byte"));
    const double r = std::round(x);
    // Absorbs small arithmetic error: 65.0000000001 is written as 65, while 65.5 is refused.
    if (std::fabs(x - r) > 1e-9) return qv::fail(data_error("value " + shown + " is not an integer in the range 0..255"));
    // The range is tested on the rounded value, so 255.0000000001 still gives 255.
    if (r < 0 || r > 255) return qv::fail(data_error("value " + shown + " is not in the range 0..255"));
    return static_cast<uint8_t>(r);
}

RuntimeError scalar_failure(std::string_view context, RuntimeError inner) {
    return kErrors.wrap(std::move(inner), "filewrite: " + std::string(context) + ": ");
}

void append_joined(std::vector<char32_t>& out, std::string_view text) {
    // decode_utf8_at sets len to the bytes it used, and the loop steps on by that much, so each
    // pass adds one code point.
    for (size_t i = 0, len = 0; i < text.size(); i += len) out.push_back(marvex_builtins::decode_utf8_at(text, i, len));
}

// Sorts a value into bytes or characters without touching the file. Numbers and logicals return
// early with bytes set, while text mostly collects in owned_chars and reaches the assignment of
// chars at the end.
qv::Result<Payload, RuntimeError> payload_of(const Value& data) {
    Payload p;
    switch (data.kind()) {
        case Value::Kind::Int: {
            const IntValue& i = data.as<IntValue>();
            const int64_t n = i.to_i64();
            // A U8 value fits a byte by its type; the other classes are checked, so 256 fails
            // instead of wrapping to 0.
            if (i.int_class() != IntClass::U8 && (n < 0 || n > 255))
                return qv::fail(scalar_failure("filewrite: integer value",
                                               data_error("value " + std::to_string(n) + " is not in the range 0..255")));
            p.bytes.push_back(static_cast<uint8_t>(n));
            return p;
        }
        case Value::Kind::Num: {
            auto b = value_to_byte(data.as<double>());
            if (!b) return qv::fail(scalar_failure("filewrite: numeric value", std::move(b).error()));
            p.bytes.push_back(*b);
            return p;
        }
        case Value::Kind::Bool: p.bytes.push_back(data.as<bool>() ? 1 : 0); return p;
        case Value::Kind::LogicalArray:
            // Any nonzero element is written as 1.
            for (uint8_t b : data.as<LogicalArray>().data) p.bytes.push_back(b != 0 ? 1 : 0);
            return p;
        case Value::Kind::Tensor: {
            const auto& values = data.as<Tensor>().data;
            p.bytes.reserve(values.size());
            // Elements go out in storage order, which is column-major, so [1 2; 3 4] writes 1 3 2
            // 4. The first element that does not fit fails the whole call, named by its index from
            // 0.
            for (size_t i = 0; i < values.size(); ++i) {
                auto b = value_to_byte(values[i]);
                if (!b) return qv::fail(data_error("numeric element " + std::to_string(i) + " " + b.error().message));
                p.bytes.push_back(*b);
            }
            return p;
        }
        case Value::Kind::String:
            p.is_text = true;
            append_joined(p.owned_chars, data.as<std::string>());
            break;
        case Value::Kind::StringArray: {
            p.is_text = true;
            const auto& texts = data.as<StringArray>().data;
            for (size_t i = 0; i < texts.size(); ++i) {
                // The newline goes between elements and not after the last: ["a" "b"] gives the
                // three characters a, newline, b.
                if (i > 0) p.owned_chars.push_back(U'\n');
                append_joined(p.owned_chars, texts[i]);
            }
            break;
        }
        case Value::Kind::CharArray: {
            p.is_text = true;
            const CharArray& c = data.as<CharArray>();
            // A single row is viewed in place, without a copy. It has to return here, since the
            // assignment at the end would replace the view with the empty owned_chars.
            if (c.rows <= 1) {
                p.chars = std::span<const char32_t>(c.data.vec());
                return p;
            }
            for (uint64_t r = 0; r < c.rows; ++r) {
                if (r > 0) p.owned_chars.push_back(U'\n');
                // Char data is stored row by row, so row r starts at r * cols. Rows are copied at
                // full width, including any padding blanks.
                const char32_t* row = c.data.data() + r * c.cols;
                p.owned_chars.insert(p.owned_chars.end(), row, row + c.cols);
            }
            break;
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(data_error("complex data must be converted to text before writing"));
        case Value::Kind::Cell: return qv::fail(data_error("cell arrays are not supported inputs"));
        // The builtin gathers its arguments before this is called, so a GPU value here is an
        // internal error and not the caller's.
        case Value::Kind::GpuTensor:
            return qv::fail(kErrors.row(kInternal, "GPU tensor should be gathered before filewrite payload extraction"));
        default:
            return qv::fail(
                data_error("unsupported data type " + data.fmt_debug() + "; expected text or uint8-compatible array"));
    }
    // Set only once owned_chars is complete, because growing the vector could move its buffer and
    // leave the view dangling.
    p.chars = p.owned_chars;
    return p;
}

// At least four upper-case digits, as in the U+ notation: 0xE9 gives "00E9" and 0x1F600 gives
// "1F600".
std::string code_point(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
    return buf;
}

// Checks that the encoding has a byte for every byte or character of the payload.
qv::Status<RuntimeError> check_encodable(const Payload& p, WholeFileEncoding encoding) {
    using E = WholeFileEncoding;
    // UTF-8 has a sequence for any character, and byte payloads are written unchanged, so neither
    // needs a check.
    if (encoding == E::Auto || encoding == E::Utf8) return {};
    if (!p.is_text) {
        // Every byte has a place in Latin-1 and raw output; only ASCII stops at 0x7F.
        if (encoding != E::Ascii) return {};
        for (size_t i = 0; i < p.bytes.size(); ++i)
            if (p.bytes[i] >= 0x80) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%02X", p.bytes[i]);
                return qv::fail(kErrors.row(kEncode, std::string("byte 0x") + buf + " at index " + std::to_string(i) +
                                                         " cannot be encoded as ASCII"));
            }
        return {};
    }
    // The highest code a single byte may hold. U+00E9 passes for Latin-1 and raw but not for
    // ASCII, and U+20AC fails all three. This limit is what lets write_text narrow a character to
    // one byte without loss.
    const char32_t max = encoding == E::Ascii ? 0x7F : 0xFF;
    const char* name = encoding == E::Ascii ? "ASCII" : encoding == E::Latin1 ? "Latin-1" : "raw bytes";
    for (char32_t c : p.chars)
        if (c > max) {
            std::string shown;
            marvex_builtins::append_utf8(shown, c);
            return qv::fail(kErrors.row(kEncode, "character '" + shown + "' (U+" + code_point(c) +
                                                     ") cannot be encoded as " + name));
        }
    return {};
}

// The text in `what` ends with an opening quote, which is closed here after the name.
RuntimeError io_error(std::string_view what, const std::string& name, const fs::FsError& e) {
    return with_fs_source(kErrors.row(kIo, std::string(what) + name + "': " + e.to_string()), e);
}

// Encodes text a chunk at a time into `out` and hands each chunk to `write`.
template <class Write>
qv::Status<fs::FsError> write_text(std::span<const char32_t> chars, bool utf8, Write&& write) {
    // Counts characters, not bytes, and bounds the memory needed for encoding: 100000 characters
    // go out as 65536 and then 34464. The buffer is cleared between chunks and so can reuse its
    // storage. Empty text makes no write at all.
    constexpr size_t kChunk = size_t{1} << 16;
    std::string out;
    for (size_t i = 0; i < chars.size(); i += kChunk) {
        const size_t n = std::min(kChunk, chars.size() - i);
        out.clear();
        for (size_t k = 0; k < n; ++k) {
            const char32_t c = chars[i + k];
            // Below 0x80 the UTF-8 form is the byte itself. Without utf8 the character is cut to
            // one byte, which relies on check_encodable having refused larger codes.
            if (c < 0x80 || !utf8) {
                out.push_back(static_cast<char>(c));
            } else {
                marvex_builtins::append_utf8(out, c);
            }
        }
        // Stops at the first failed write; chunks written before it stay in the file.
        QV_CHECK(write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.data()), out.size())));
    }
    return {};
}

// Does all checking and conversion before the file is opened, then opens, writes and flushes it,
// and returns the number of bytes.
BuiltinResult filewrite_builtin(BuiltinArgs args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    // Gathered in place; the payload may later view args[1], so the arguments must stay unchanged
    // until the write is done.
    for (Value& a : args) a = QV_TRY(gather_argument(kErrors, a));
    const Options options = QV_TRY(parse_options(std::span<const Value>(args).subspan(2)));
    const std::string name = QV_TRY(filename_text(args[0]));
    const Payload payload = QV_TRY(payload_of(args[1]));
    // The last check before the open. Opening in overwrite mode empties the file, so a payload
    // found unencodable after that would cost the old contents.
    QV_CHECK(check_encodable(payload, options.encoding));

    fs::OpenFlags flags;
    // The file is created if absent. The conditional below selects which flag to set, so exactly
    // one of append and truncate is on.
    flags.write = flags.create = true;
    (options.append ? flags.append : flags.truncate) = true;
    auto file = fs::open(fs::Path(name), flags);
    if (!file) return qv::fail(io_error("unable to open '", name, file.error()));
    uint64_t written = 0;
    auto write = [&](std::span<const uint8_t> bytes) -> qv::Status<fs::FsError> {
        QV_CHECK((*file)->write_all(bytes));
        // Counts bytes, and only after they were written: a lone U+00E9 adds 2 in UTF-8 and 1 in
        // Latin-1.
        written += bytes.size();
        return {};
    };
    const bool utf8 = options.encoding == WholeFileEncoding::Auto || options.encoding == WholeFileEncoding::Utf8;
    // Text is encoded in chunks through the same lambda that takes a byte payload in one piece, so
    // both are counted alike.
    auto status = payload.is_text ? write_text(payload.chars, utf8, write) : write(payload.bytes);
    if (!status) return qv::fail(io_error("unable to write to '", name, status.error()));
    // A failure that shows only when buffered data is flushed still fails the call, so a count is
    // returned only after a successful flush.
    auto flushed = fs::flush(**file);
    if (!flushed) return qv::fail(io_error("unable to flush '", name, flushed.error()));
    // The bytes of this call alone; when appending, the earlier length of the file is not
    // included.
    return Value(static_cast<double>(written));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write text or raw bytes to files.",
    .category = "io/filetext",
    .keywords = "filewrite,io,write file,text file,append,encoding",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = filewrite_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::filewrite
