// writematrix: a numeric, logical or string matrix as delimited text, one row a line.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular::writematrix {

namespace {

constexpr std::string_view kName = "writematrix";

constexpr ParamDoc kData{.name = "data", .description = "Numeric or string matrix to write."};
constexpr ParamDoc kFile{.name = "filename", .description = "Output file path.", .kind = ParamKind::Text};
constexpr ParamDoc kOptName{.name = "name", .description = "Option name.", .kind = ParamKind::Text};
constexpr ParamDoc kOptValue{.name = "optionValue", .description = "Value for the preceding option name."};
constexpr ParamDoc kPairs{.name = "nameValuePairs", .description = "Name-value option pairs.", .repeating = true};
constexpr ParamDoc kOut[] = {
    {.name = "bytesWritten", .description = "Number of bytes written to the destination file.", .kind = ParamKind::Number}};
constexpr ParamDoc kF1[] = {kData, kFile};
constexpr ParamDoc kF2[] = {kData, kFile, kOptName, kOptValue};
constexpr ParamDoc kF3[] = {kData, kFile, kPairs};
constexpr SignatureForm kForms[] = {
    {.form = "bytesWritten = writematrix(data, filename)", .inputs = kF1, .outputs = kOut},
    {.form = "bytesWritten = writematrix(data, filename, name, optionValue)", .inputs = kF2, .outputs = kOut},
    {.form = "bytesWritten = writematrix(data, filename, nameValuePairs...)", .inputs = kF3, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.WRITEMATRIX.ARG_CONFIG", "Filename argument is missing or name-value options are malformed.",
     "writematrix: invalid argument configuration", std::nullopt},
    {"MX.WRITEMATRIX.FILENAME", "Filename is not a valid scalar path string.", "writematrix: invalid filename input",
     std::nullopt},
    {"MX.WRITEMATRIX.OPTION", "A provided option value is invalid.", "writematrix: invalid option value", std::nullopt},
    {"MX.WRITEMATRIX.DATA", "Input data cannot be converted into a supported writematrix matrix form.",
     "writematrix: invalid input data", std::nullopt},
    {"MX.WRITEMATRIX.DATA_SHAPE", "Input data has unsupported dimensionality.", "writematrix: input must be 2-D",
     std::nullopt},
    {"MX.WRITEMATRIX.IO", "The destination file cannot be opened or written.", "writematrix: file write failed",
     std::nullopt},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-writematrix"},
    .name = kName,
    .notes = "Runs entirely on the host; gpuArray inputs are gathered before serialisation.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Not eligible for fusion; performs host-side file I/O."};

constexpr double kEps = 2.220446049250313e-16;

RuntimeError fail_text(std::string_view detail) { return kErrors.message("writematrix: " + std::string(detail)); }

// The members start at their defaults and apply overwrites them pair by pair, so the last of a
// repeated name wins. An unset delimiter means that default_delimiter chooses it once all options
// are known. line_ending views string literals, so it needs no owner.
struct Options {
    std::optional<std::string> delimiter;
    std::string decimal = ".";
    bool append = false;
    bool quote = true;
    bool text_type = false;
    std::string_view line_ending = "\n";
};

// Setting bit 0x20 folds ASCII case. The test is exact because the option names passed in are all
// letters: 'D' (0x44) and 'd' (0x64) both become 0x64, and no other byte does.
bool name_is(std::string_view name, std::string_view option) {
    if (name.size() != option.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if ((name[i] | 0x20) != (option[i] | 0x20)) return false;
    return true;
}

qv::Result<std::string, RuntimeError> text_value(const Value& v, std::string_view option) {
    if (auto t = common::value_as_text(v)) return std::move(*t);
    return qv::fail(fail_text("expected " + std::string(option) + " as a string scalar or character vector"));
}

// Trimming goes with the case fold, so ' Windows' and 'windows' are the same word.
std::string keyword(const std::string& t) { return ascii_lower(trim_unicode_space(t)); }

// A logical is tried first, then a number, then a word; a value of another kind fails in
// text_value, as [1 0] does.
qv::Result<bool, RuntimeError> quote_strings(const Value& v) {
    if (auto* b = v.get_if<bool>()) return *b;
    std::optional<double> x;
    if (auto* i = v.get_if<IntValue>()) x = static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) x = *d;
    if (x) {
        // NaN fails both comparisons and so ends in the error below, as 0.5 does.
        if (std::fabs(*x) < kEps) return false;
        if (std::fabs(*x - 1) < kEps) return true;
        return qv::fail(fail_text("QuoteStrings must be logical (0 or 1)"));
    }
    const std::string k = keyword(QV_TRY(text_value(v, "QuoteStrings")));
    if (k == "1" || k == "on" || k == "yes" || k == "true") return true;
    if (k == "0" || k == "no" || k == "off" || k == "false") return false;
    return qv::fail(fail_text("QuoteStrings must be logical (true/on or false/off)"));
}

// Stores one option. A name that matches no branch is ignored and still reports success, so
// 'Encoding' changes nothing. Each branch checks its value before storing it.
qv::Result<bool, RuntimeError> apply(Options& o, std::string_view name, const Value& v) {
    if (name_is(name, "Delimiter")) {
        const std::string t = QV_TRY(text_value(v, "Delimiter"));
        if (t.empty()) return qv::fail(fail_text("Delimiter cannot be empty"));
        // Emptiness was tested on the untrimmed text, so a delimiter made only of white space is
        // kept: char([9]) trims to nothing and t itself is used, while ' ; ' becomes ';'.
        const std::string_view trimmed = trim_unicode_space(t);
        const std::string k = ascii_lower(trimmed);
        if (k == "tab") o.delimiter = "\t";
        else if (k == "pipe") o.delimiter = "|";
        else if (k == "space" || k == "whitespace") o.delimiter = " ";
        else if (k == "comma") o.delimiter = ",";
        else if (k == "semicolon") o.delimiter = ";";
        else o.delimiter = trimmed.empty() ? t : std::string(trimmed);
    } else if (name_is(name, "WriteMode")) {
        const std::string k = keyword(QV_TRY(text_value(v, "WriteMode")));
        if (k != "overwrite" && k != "append") return qv::fail(fail_text("WriteMode must be 'overwrite' or 'append'"));
        o.append = k == "append";
    } else if (name_is(name, "QuoteStrings")) {
        o.quote = QV_TRY(quote_strings(v));
    } else if (name_is(name, "LineEnding")) {
        const std::string k = keyword(QV_TRY(text_value(v, "LineEnding")));
        if (k == "auto" || k == "unix") o.line_ending = "\n";
        else if (k == "pc" || k == "windows") o.line_ending = "\r\n";
        else if (k == "mac") o.line_ending = "\r";
        else return qv::fail(fail_text("LineEnding must be 'auto', 'unix', 'pc', or 'mac'"));
    } else if (name_is(name, "FileType")) {
        const std::string k = keyword(QV_TRY(text_value(v, "FileType")));
        if (k == "spreadsheet")
            return qv::fail(fail_text("FileType 'spreadsheet' is not supported; export delimited text instead"));
        if (k != "delimitedtext" && k != "text") return qv::fail(fail_text("unsupported FileType"));
        // 'text' only changes the default delimiter to a space; an explicit Delimiter still wins.
        o.text_type = k == "text";
    } else if (name_is(name, "DecimalSeparator")) {
        const std::string t = QV_TRY(text_value(v, "DecimalSeparator"));
        // Characters are counted, not bytes, so one multi-byte UTF-8 character is accepted and
        // decimal has to be a string.
        if (marvex_builtins::utf8_char_count(t) != 1) return qv::fail(fail_text("DecimalSeparator must be a single character"));
        if (t == "\n" || t == "\r") return qv::fail(fail_text("DecimalSeparator cannot be a newline character"));
        o.decimal = t;
    }
    return true;
}

std::string default_delimiter(const Options& o, const std::string& file) {
    if (o.text_type) return " ";
    // Cutting at the last separator of either kind keeps a dot in a folder name from being taken
    // for the extension: 'v1.txt/m' is judged as 'm'.
    const size_t slash = file.find_last_of("/\\");
    const std::string n = slash == std::string::npos ? file : file.substr(slash + 1);
    const size_t dot = n.rfind('.');
    // A leading dot belongs to the name: '.dat' has no extension and gets a comma, while 'm.dat'
    // gets a space.
    if (dot == std::string::npos || dot == 0 || n == "..") return ",";
    const std::string ext = ascii_lower(n.substr(dot + 1));
    if (ext == "tsv" || ext == "tab") return "\t";
    if (ext == "txt" || ext == "dat" || ext == "dlm") return " ";
    return ",";
}

// On success data_of fills exactly one of numbers and strings. Elements lie column by column, so
// row r, column c is at r + c * rows.
struct Data {
    std::optional<Tensor> numbers;
    std::optional<StringArray> strings;
    uint64_t rows = 0, cols = 0;
};

// Owns its argument so that the arrays can be moved into Data. Complex, char and cell values are
// refused first to give them their own messages; what is left and is not a string goes to
// value_into_tensor, whose error text is passed on.
qv::Result<Data, RuntimeError> data_of(Value v) {
    if (v.get_if<std::complex<double>>() || v.get_if<ComplexTensor>())
        return qv::fail(fail_text("complex values are not supported; write real and imaginary parts separately"));
    if (v.get_if<CharArray>())
        return qv::fail(fail_text("character arrays are not supported; convert to string arrays or use writecell"));
    if (v.get_if<CellArray>())
        return qv::fail(fail_text("cell arrays are not supported; use writecell for heterogeneous content"));
    Data d;
    Shape shape;
    const char* kind = "numeric";
    if (auto* s = v.get_if<std::string>()) {
        d.strings = *marvex_builtins::make_string_array({*s}, {1, 1});
        shape = {1, 1};
    } else if (auto* a = v.get_if<StringArray>()) {
        d.strings = std::move(*a);
        shape = d.strings->shape;
        kind = "string";
    } else {
        auto t = common::tensor::value_into_tensor(kName, std::move(v));
        if (!t) return qv::fail(kErrors.message(t.error()));
        d.numbers = std::move(t).value();
        shape = d.numbers->shape;
    }
    // Dimensions past the second may only be 1: 2-by-2-by-1 passes and 2-by-2-by-2 fails.
    for (size_t i = 2; i < shape.size(); ++i)
        if (shape[i] != 1)
            return qv::fail(fail_text(std::string(kind) + " input must be 2-D; reshape or use writecell for higher dimensions"));
    // Missing dimensions count as 1, so an empty shape is one element and a shape of just n is a
    // column of n rows.
    d.rows = shape.empty() ? 1 : shape[0];
    d.cols = shape.size() < 2 ? 1 : shape[1];
    return d;
}

// Checks the file name, then the option pairs, then the data, and opens the file only when all
// have passed, because opening in overwrite mode empties it. A new check belongs above the open
// call for the same reason.
BuiltinResult writematrix_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() < 2) return qv::fail(fail_text("invalid argument configuration"));
    const Value name_value = QV_TRY(gather_kept(kErrors, args[1]));
    std::string file;
    // The shape checks come before value_as_text so that a string array or a char matrix of the
    // wrong shape gets its own message, not the general one.
    if (auto* a = name_value.get_if<StringArray>(); a && a->data.size() != 1)
        return qv::fail(fail_text("filename string array inputs must be scalar"));
    if (auto* c = name_value.get_if<CharArray>(); c && c->rows != 1)
        return qv::fail(fail_text("expected a 1-by-N character vector for the filename"));
    if (auto t = common::value_as_text(name_value))
        file = std::move(*t);
    else
        return qv::fail(fail_text("expected filename as string scalar or character vector, got " + name_value.fmt_debug()));
    if (trim_unicode_space(file).empty()) return qv::fail(fail_text("filename must not be empty"));
    const std::string path = QV_TRY(expand_path(kErrors, file));
    // At least two arguments are present here, so the subtraction cannot wrap. Three arguments
    // leave a name without a value and fail.
    if ((args.size() - 2) % 2 != 0) return qv::fail(fail_text("invalid argument configuration"));
    Options o;
    for (size_t i = 2; i < args.size(); i += 2) {
        const Value name = QV_TRY(gather_kept(kErrors, args[i]));
        auto text = common::value_as_text(name);
        if (!text) return qv::fail(fail_text("expected option name as a string scalar or character vector"));
        QV_TRY(apply(o, *text, QV_TRY(gather_kept(kErrors, args[i + 1]))));
    }
    const Data d = QV_TRY(data_of(QV_TRY(gather_kept(kErrors, args[0]))));
    const std::string delimiter = o.delimiter ? *o.delimiter : default_delimiter(o, path);

    // The texts follow the order of the Piece enumerators: Delimiter, Value, LineEnding, Other.
    static constexpr OutputFile::PieceTexts kTexts = {"failed to write delimiter", "failed to write value",
                                                      "failed to write line ending", "failed to write value"};
    OutputFile out = QV_TRY(OutputFile::open(kErrors, path, o.append, kTexts));
    std::string& buf = out.buffer();
    using Piece = OutputFile::Piece;
    // A null x sends the loop to the strings. An empty numeric matrix never reaches that test, as
    // it has no element to visit.
    const double* x = d.numbers ? d.numbers->data.data() : nullptr;
    const bool plain_decimal = o.decimal == ".";
    for (uint64_t r = 0; r < d.rows; ++r) {
        for (uint64_t c = 0; c < d.cols; ++c) {
            if (c > 0) buf += delimiter;
            if (x) {
                // Marks where the number starts, so that a '.' in the delimiter or in an earlier
                // field is left as it is.
                const size_t at = buf.size();
                append_writematrix_number(buf, x[r + c * d.rows]);
                if (!plain_decimal)
                    for (size_t k = at; k < buf.size(); ++k)
                        if (buf[k] == '.') {
                            // With ',' the text 1.5e-7 becomes 1,5e-7. k then moves to the last
                            // inserted byte and the loop steps past it, so a longer separator is
                            // not scanned again.
                            buf.replace(k, 1, o.decimal);
                            k += o.decimal.size() - 1;
                        }
            } else {
                const std::string& s = d.strings->data[r + c * d.rows];
                if (o.quote) {
                    buf += '"';
                    for (char ch : s) {
                        // An inner quote is doubled, so say "hi" is written as "say ""hi""".
                        if (ch == '"') buf += '"';
                        buf += ch;
                    }
                    buf += '"';
                } else {
                    buf += s;
                }
            }
        }
        // The last row and rows without columns get an ending too: zeros(3, 0) writes three line
        // endings, zeros(0, 3) writes nothing.
        buf += o.line_ending;
        // Committing only between rows keeps the offset in at valid while a number is edited; in
        // return the buffer can pass its limit by up to a row. A failed write here is reported as
        // a value, even if delimiters are in the buffer.
        QV_TRY(out.commit(Piece::Value));
    }
    // finish writes what is still buffered and reports a late write failure. Its count covers this
    // call alone, so an append returns only the bytes it added.
    return Value(static_cast<double>(QV_TRY(out.finish(Piece::LineEnding))));
}

// Built during static initialisation from pointers to the tables above, which can be taken because
// constexpr objects at namespace scope have static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write numeric or string matrices to delimited text files.",
    .category = "io/tabular",
    .keywords = "writematrix,csv,delimited text,write,append,quote strings",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = writematrix_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::tabular::writematrix
