// fileread: a whole file, named by its path, as one char row.
#include <memory>

#include "marvex/marvex-builtins/text_encoding.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/whole_file.hpp"

namespace marvex_runtime::builtins::io::filetext::fileread {

namespace {

constexpr std::string_view kName = "fileread";

constexpr ParamDoc kFilename = {.name = "filename", .description = "Path to a readable file."};
constexpr ParamDoc kF1[] = {kFilename};
constexpr ParamDoc kF2[] = {kFilename,
                            {.default_value = "\"auto\"",
                             .name = "encoding",
                             .description = "Encoding label (for example 'utf-8', 'latin1', 'ascii', 'raw').",
                             .kind = ParamKind::Text}};
constexpr ParamDoc kF3[] = {kFilename,
                            {.default_value = "\"Encoding\"",
                             .name = "name",
                             .description = "Name of supported option; currently only 'Encoding'.",
                             .kind = ParamKind::OptionName},
                            {.default_value = "\"auto\"",
                             .name = "value",
                             .description = "Option value for the provided option name.",
                             .kind = ParamKind::OptionValue}};
constexpr ParamDoc kOutputs[] = {
    {.name = "text", .description = "File contents as a 1-by-N character vector.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {
    {.form = "text = fileread(filename)", .inputs = kF1, .outputs = kOutputs},
    {.form = "text = fileread(filename, encoding)", .inputs = kF2, .outputs = kOutputs},
    {.form = "text = fileread(filename, \"Encoding\", encoding)", .inputs = kF3, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.FILEREAD.INVALID_INPUT", "Filename or argument cardinality/type constraints are violated.",
     "fileread: invalid input arguments", "Marvex:fileread:InvalidInput"},
    {"MX.FILEREAD.INVALID_OPTION", "Encoding option syntax or value is invalid.", "fileread: invalid option configuration",
     "Marvex:fileread:InvalidOption"},
    {"MX.FILEREAD.DECODE", "Requested decoding of bytes fails (for example UTF-8 or ASCII mismatch).",
     "fileread: unable to decode file contents", "Marvex:fileread:DecodeFailed"},
    {"MX.FILEREAD.IO", "Filesystem read operation fails.", "fileread: file read failed", "Marvex:fileread:IoFailure"},
    {"MX.FILEREAD.INTERNAL", "Internal runtime control-flow or conversion fails.", "fileread: internal error",
     std::nullopt},
};
// Indexes into kRows, so the two must keep the same order; kRows[kIo] is also read directly for
// its message and identifier.
enum Row { kInvalidInput, kInvalidOption, kDecode, kIo, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-file-read"},
    .name = kName,
    .notes = "Performs synchronous host file I/O; acceleration providers are not involved.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not eligible for fusion; executes as a standalone host operation."};

using Text = qv::Result<std::string, RuntimeError>;

// Takes an option argument as text, for the keyword as well as the encoding name. Other kinds,
// arrays of several strings and char arrays without exactly one row fail as an invalid option,
// where filename_text reports invalid input.
Text encoding_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* a = v.get_if<StringArray>()) {
        if (a->data.size() != 1) return qv::fail(kErrors.row(kInvalidOption, "encoding inputs must be scalar string arrays"));
        return a->data[0];
    }
    if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(kErrors.row(kInvalidOption, "encoding name must be a 1-by-N character vector"));
        return c->row_text(0);
    }
    return qv::fail(kErrors.row(kInvalidOption,
                                "expected encoding as string scalar or character vector, got " + v.fmt_debug()));
}

// Ignores ASCII case but not surrounding spaces, so "ENCODING" matches and " encoding" does not.
// An argument that is not text is an error here rather than a plain false.
qv::Result<bool, RuntimeError> is_encoding_keyword(const Value& v) {
    return ascii_lower(QV_TRY(encoding_text(v))) == "encoding";
}

qv::Result<WholeFileEncoding, RuntimeError> parse_fileread_encoding(const Value& v) {
    const std::string text = QV_TRY(encoding_text(v));
    // Trimming serves only this blank test; the text goes on to the lookup and the error message
    // as it was given.
    if (trim_unicode_space(text).empty())
        return qv::fail(kErrors.row(kInvalidOption, "encoding name must not be empty"));
    auto e = whole_file_encoding(text);
    if (!e) return qv::fail(kErrors.row(kInvalidOption, "unsupported encoding '" + text + "'"));
    return *e;
}

// Maps the arguments after the filename to an encoding: none gives Auto, ("latin1") is positional,
// and ("Encoding", "latin1") is the keyword form.
qv::Result<WholeFileEncoding, RuntimeError> parse_options(std::span<const Value> options) {
    if (options.empty()) return WholeFileEncoding::Auto;
    if (options.size() > 2) return qv::fail(kErrors.row(kInvalidInput, "too many input arguments"));
    const bool keyword = QV_TRY(is_encoding_keyword(options[0]));
    if (options.size() == 1) {
        // A lone "Encoding" is read as a keyword without its value, not as the name of an unknown
        // encoding.
        if (keyword) return qv::fail(kErrors.row(kInvalidOption, "missing encoding value after 'Encoding' keyword"));
        return parse_fileread_encoding(options[0]);
    }
    if (!keyword) return qv::fail(kErrors.row(kInvalidOption, "expected 'Encoding' keyword before encoding value"));
    return parse_fileread_encoding(options[1]);
}

Text filename_text(const Value& v) {
    std::string name;
    if (auto* s = v.get_if<std::string>()) {
        name = *s;
    } else if (auto* a = v.get_if<StringArray>()) {
        if (a->data.size() != 1) return qv::fail(kErrors.row(kInvalidInput, "string array inputs must be scalar"));
        name = a->data[0];
    } else if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1)
            return qv::fail(kErrors.row(kInvalidInput, "expected a 1-by-N character vector for the file name"));
        name = c->row_text(0);
    } else {
        return qv::fail(kErrors.row(kInvalidInput,
                                    "expected filename as string scalar or character vector, got " + v.fmt_debug()));
    }
    // Only a name of no characters is refused here; blanks are kept, and whether the path exists
    // is left to the open.
    if (name.empty()) return qv::fail(kErrors.row(kInvalidInput, "filename must not be empty"));
    return name;
}

// The file's bytes, read into a buffer sized by its length and not cleared first.
struct FileBytes {
    // Owns the buffer that span() looks into, so a span taken earlier must not be used once data
    // is reset or replaced. Only the first size bytes have been written; what follows is
    // uninitialised.
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    std::span<const uint8_t> span() const { return {data.get(), size}; }
};

// Reads until a read returns no bytes. The reported length only sizes the buffer, so a file that
// shrinks, grows or has no known length still gives the bytes actually read.
fs::FsResult<FileBytes> read_whole_file(const fs::Path& path) {
    fs::OpenFlags flags;
    flags.read = true;
    auto file = QV_TRY(fs::open(path, flags));
    auto len = file->length();
    // The extra byte leaves room for the read that finds the end: a 100-byte file fills 100 of 101
    // bytes, and the next read returns 0 without the buffer growing. It also keeps the buffer from
    // being empty when the length is 0.
    size_t capacity = len ? static_cast<size_t>(*len) + 1 : 4096;
    FileBytes out{std::make_unique_for_overwrite<uint8_t[]>(capacity), 0};
    for (;;) {
        // Growing has to come before the read: with no room left the read would be given an empty
        // span, and its 0 would look like the end of the file.
        if (out.size == capacity) {
            // The file grew since its length was taken.
            auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity * 2);
            // Copies the bytes before the old buffer is released by the assignment that follows.
            std::copy(out.data.get(), out.data.get() + out.size, bigger.get());
            out.data = std::move(bigger);
            capacity *= 2;
        }
        auto n = file->read({out.data.get() + out.size, capacity - out.size});
        if (!n) {
            // An interrupted read is simply tried again; size has not moved, so nothing is lost or
            // doubled.
            if (n.error().kind() == fs::FsErrorKind::Interrupted) continue;
            return qv::fail(std::move(n).error());
        }
        if (*n == 0) return out;
        out.size += *n;
    }
}

// Two upper-case digits, padded with a zero: 10 gives "0A".
std::string hex2(uint8_t b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

// Turns the bytes into code points, one per character of the result. Utf8 and Ascii report the
// first fault with its offset from 0, while Auto, Latin1 and Raw accept whatever bytes they get.
qv::Result<std::vector<char32_t>, RuntimeError> decode(std::span<const uint8_t> bytes, WholeFileEncoding encoding) {
    namespace mb = marvex_builtins;
    std::vector<char32_t> chars;
    switch (encoding) {
        case WholeFileEncoding::Auto:
            // A returned fault means the bytes are not valid UTF-8, and the whole file is then
            // read as Latin-1 instead. The bytes 63 61 66 E9 end in an unfinished sequence, so
            // they become four characters, the last U+00E9.
            if (mb::decode_utf8_strict(bytes, chars)) {
                // widen_latin1 must start from an empty vector, or characters decoded before the
                // fault would stay in front of the result.
                chars.clear();
                mb::widen_latin1(bytes, chars);
            }
            break;
        case WholeFileEncoding::Utf8:
            if (auto fault = mb::decode_utf8_strict(bytes, chars)) {
                const std::string reason =
                    fault->truncated
                        ? "incomplete UTF-8 sequence at end of data (after offset " + std::to_string(fault->offset) + ")"
                        : "invalid UTF-8 sequence of " + std::to_string(fault->length) +
                              (fault->length == 1 ? " byte" : " bytes") + " starting at offset " +
                              std::to_string(fault->offset);
                return qv::fail(kErrors.row(kDecode, "unable to decode file as UTF-8: " + reason));
            }
            break;
        case WholeFileEncoding::Ascii:
            // The whole input is checked before it is converted. ASCII codes are the same in
            // Latin-1, so the widening below then serves for both.
            for (size_t i = 0; i < bytes.size(); ++i)
                if (bytes[i] >= 0x80)
                    return qv::fail(kErrors.row(
                        kDecode, "byte 0x" + hex2(bytes[i]) + " at offset " + std::to_string(i) + " is not valid ASCII"));
            mb::widen_latin1(bytes, chars);
            break;
        case WholeFileEncoding::Latin1:
        // Both labels give each byte the character of the same code, 0 to 255.
        case WholeFileEncoding::Raw: mb::widen_latin1(bytes, chars); break;
    }
    return chars;
}

// Checks the arguments, reads the file, decodes it and wraps the code points as a char row, with
// each stage reporting under its own error row.
BuiltinResult fileread_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Replaces the arguments in place, so the parsers below work on the gathered values.
    for (Value& a : args) a = QV_TRY(gather_argument(kErrors, a));
    // The options are parsed before the filename and before any file access, so a bad encoding is
    // the error reported even when the name is bad too.
    const WholeFileEncoding encoding = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    const std::string name = QV_TRY(filename_text(args[0]));
    auto bytes = read_whole_file(fs::Path(name));
    if (!bytes) {
        // The message is put together by hand from the row's own text, the path and the system's
        // reason, and the file system error is attached as its source.
        const std::string message =
            std::string(kRows[kIo].message) + ": unable to read '" + name + "': " + bytes.error().to_string();
        return qv::fail(with_fs_source(kErrors.message(message, kRows[kIo].identifier), bytes.error()));
    }
    std::vector<char32_t> chars = QV_TRY(decode(bytes->span(), encoding));
    // Releases the raw bytes as soon as they are decoded, since the code points already take four
    // bytes each. No span of the buffer is used after this.
    bytes->data.reset();
    // Taken before chars is moved from. An empty file gives 0, and so a 1-by-0 row.
    const uint64_t n = chars.size();
    auto row = marvex_builtins::make_char_array(std::move(chars), 1, n);
    if (!row) return qv::fail(kErrors.row(kInternal, row.error()));
    return Value(std::move(row).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read full text files into character vectors.",
    .category = "io/filetext",
    .keywords = "fileread,io,read file,text file,character vector",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = fileread_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::fileread
