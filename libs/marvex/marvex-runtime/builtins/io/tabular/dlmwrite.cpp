// dlmwrite: a numeric or logical matrix as delimiter-separated text, with offsets, a precision
// (digits or a printf format for one double), append mode and a chosen line ending.
#include <cmath>

#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular::dlmwrite {

namespace {

constexpr std::string_view kName = "dlmwrite";

constexpr ParamDoc kFile{.name = "filename", .description = "Output file path.", .kind = ParamKind::Text};
constexpr ParamDoc kData{.name = "M", .description = "Numeric/logical matrix to write."};
constexpr ParamDoc kDelim{.default_value = "\",\"", .name = "delimiter", .description = "Delimiter token.", .kind = ParamKind::Text};
constexpr ParamDoc kRow{.default_value = "0", .name = "row", .description = "Row offset before writing matrix rows.", .kind = ParamKind::Integer};
constexpr ParamDoc kCol{.default_value = "0", .name = "col", .description = "Column offset before writing matrix columns.", .kind = ParamKind::Integer};
constexpr ParamDoc kOptName{.name = "name", .description = "Option name.", .kind = ParamKind::Text};
constexpr ParamDoc kOptValue{.name = "optionValue", .description = "Option value."};
constexpr ParamDoc kRest{.name = "args", .description = "Optional delimiter/offset/append and name-value options.", .repeating = true};
constexpr ParamDoc kOut[] = {
    {.name = "bytesWritten", .description = "Number of bytes written to the output file.", .kind = ParamKind::Number}};
constexpr ParamDoc kF1[] = {kFile, kData};
constexpr ParamDoc kF2[] = {kFile, kData, kDelim, kRow, kCol};
constexpr ParamDoc kF3[] = {kFile, kData, kOptName, kOptValue};
constexpr ParamDoc kF4[] = {kFile, kData, kRest};
constexpr SignatureForm kForms[] = {
    {.form = "bytesWritten = dlmwrite(filename, M)", .inputs = kF1, .outputs = kOut},
    {.form = "bytesWritten = dlmwrite(filename, M, delimiter, row, col)", .inputs = kF2, .outputs = kOut},
    {.form = "bytesWritten = dlmwrite(filename, M, name, optionValue)", .inputs = kF3, .outputs = kOut},
    {.form = "bytesWritten = dlmwrite(filename, M, args...)", .inputs = kF4, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.DLMWRITE.ARG_CONFIG", "Argument sequence or name-value grammar is malformed.",
     "dlmwrite: invalid argument configuration", std::nullopt},
    {"MX.DLMWRITE.FILENAME", "Filename is missing, empty, or not a scalar string/char vector.",
     "dlmwrite: invalid filename input", std::nullopt},
    {"MX.DLMWRITE.OPTION", "Option name or value is invalid.", "dlmwrite: invalid option value", std::nullopt},
    {"MX.DLMWRITE.DATA", "Input data cannot be converted to a supported numeric/logical matrix.",
     "dlmwrite: invalid input data", std::nullopt},
    {"MX.DLMWRITE.DATA_SHAPE", "Input matrix is not 2-D.", "dlmwrite: input must be 2-D", std::nullopt},
    {"MX.DLMWRITE.FORMAT", "Numeric precision format is invalid or unsupported.", "dlmwrite: invalid precision format",
     std::nullopt},
    {"MX.DLMWRITE.IO", "File inspection/open/write/flush operations fail.", "dlmwrite: file write failed", std::nullopt},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-dlmwrite"},
    .name = kName,
    .notes = "Runs entirely on the host; gpuArray inputs are gathered before formatting.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Not eligible for fusion; performs synchronous file I/O."};

using Error = RuntimeError;
template <class T>
using R = qv::Result<T, RuntimeError>;

// Adds the builtin's name in front, so callers pass the bare detail.
Error fail_text(std::string_view detail) { return kErrors.message("dlmwrite: " + std::string(detail)); }

// Holds the defaults that parse_options starts from; later arguments overwrite earlier ones. When
// digits is empty, format decides how numbers are written; when digits is set, format is ignored
// even if an earlier option filled it.
struct Options {
    std::string delimiter = ",";
    std::optional<uint32_t> digits = 5;  // else the format text
    std::string format;
    uint64_t roffset = 0, coffset = 0;
    bool append = false;
    // A view, so it may refer only to string literals, as set_option does. Pointing it at an
    // argument's text could leave it dangling.
    std::string_view newline = "\r\n";
};

bool is_text(const Value& v) { return v.get_if<std::string>() || v.get_if<StringArray>() || v.get_if<CharArray>(); }

// Trims and lowercases, so the comparisons in set_option and is_option_name can use plain
// lowercase words.
std::optional<std::string> keyword(const Value& v) {
    auto t = common::value_to_string(v);
    if (!t) return std::nullopt;
    return ascii_lower(trim_unicode_space(*t));
}

bool is_append_flag(const Value& v) {
    auto t = common::value_as_text(v);
    return t && ascii_lower(trim_unicode_space(*t)) == "-append";
}

// Accepts the same kinds as scalar(), so a pair of values that passes here can be read by
// parse_offset.
bool is_numeric_scalar(const Value& v) {
    if (v.get_if<IntValue>() || v.get_if<double>() || v.get_if<bool>()) return true;
    if (auto* l = v.get_if<LogicalArray>()) return l->data.size() == 1;
    if (auto* t = v.get_if<Tensor>()) return t->data.size() == 1;
    return false;
}

std::optional<double> scalar(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
    if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) return l->data[0] ? 1.0 : 0.0;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

// Unlike dlmread, numeric codes are not accepted: a delimiter must be text, of one or more
// characters.
R<std::string> delimiter_from_value(const Value& v) {
    auto t = common::value_as_text(v);
    if (!t) return qv::fail(fail_text("delimiter must be a string scalar or character vector"));
    if (t->empty()) return qv::fail(fail_text("delimiter must not be empty"));
    if (*t == "\\t") return std::string("\t");
    if (*t == "\\n") return std::string("\n");
    if (*t == "\\r") return std::string("\r");
    return std::move(*t);
}

R<uint64_t> parse_offset(const Value& v, const std::string& label) {
    const auto x = scalar(v);
    if (!x) return qv::fail(fail_text(label + " must be numeric scalar"));
    if (!std::isfinite(*x)) return qv::fail(fail_text(label + " must be finite"));
    const double r = std::round(*x);
    // Tolerates small rounding noise: 2.0000000001 is read as 2, while 2.5 is refused with its
    // value in the message.
    if (std::fabs(r - *x) > 1e-9)
        return qv::fail(fail_text(label + " must be an integer, got " + marvex_builtins::f64_plain_shortest(*x)));
    // Tested after rounding, so -1e-10 becomes negative zero, which is not below 0, and gives
    // offset 0.
    if (r < 0) return qv::fail(fail_text(label + " must be >= 0"));
    // The literal equals 2^64 as a double, one past the largest uint64_t, so values from there up
    // are capped before a cast that would be undefined.
    return r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Writes its result into o; the returned true only signals success. Numbers set digits, and text
// clears digits and sets format, so the last precision given wins. Text is always taken as a
// format, even "5", and is not parsed here: dlmwrite_builtin does that after the file has been
// opened.
R<bool> parse_precision(Options& o, const Value& v) {
    if (auto* i = v.get_if<IntValue>()) {
        const int64_t n = i->to_i64();
        if (n <= 0) return qv::fail(fail_text("precision must be a positive integer"));
        // Capped to the largest uint32_t, since a plain cast would wrap: 4294967297 would turn
        // into 1.
        o.digits = static_cast<uint32_t>(std::min<int64_t>(n, 4294967295));
        return true;
    }
    std::optional<double> x;
    if (auto* d = v.get_if<double>()) x = *d;
    else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) x = t->data[0];
    if (x) {
        if (!std::isfinite(*x)) return qv::fail(fail_text("precision scalar must be finite"));
        const double r = std::round(*x);
        if (std::fabs(r - *x) > 1e-9) return qv::fail(fail_text("precision scalar must be an integer"));
        if (r <= 0) return qv::fail(fail_text("precision must be a positive integer"));
        o.digits = static_cast<uint32_t>(std::min(r, 4294967295.0));
        return true;
    }
    std::optional<bool> flag;
    if (auto* b = v.get_if<bool>()) flag = *b;
    else if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) flag = l->data[0] != 0;
    // A logical counts as the number it stands for, so true asks for one digit and false is
    // refused like 0.
    if (flag) {
        if (!*flag) return qv::fail(fail_text("precision must be a positive integer"));
        o.digits = 1;
        return true;
    }
    if (auto t = common::value_as_text(v)) {
        if (t->empty()) return qv::fail(fail_text("precision format string must not be empty"));
        o.digits.reset();
        o.format = std::move(*t);
        return true;
    }
    return qv::fail(fail_text("precision must be numeric or a format string"));
}

// Any nonzero number turns appending on, NaN included, because NaN compares unequal to 0. Text
// must be one of the eight words below, after trimming and lowercasing; other text is an error
// rather than false.
R<bool> parse_append(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return i->to_i64() != 0;
    if (auto* d = v.get_if<double>()) return *d != 0;
    if (auto* b = v.get_if<bool>()) return *b;
    if (auto t = common::value_as_text(v)) {
        const std::string k = ascii_lower(trim_unicode_space(*t));
        if (k == "1" || k == "true" || k == "yes" || k == "on") return true;
        if (k == "0" || k == "false" || k == "no" || k == "off") return false;
    }
    return qv::fail(fail_text("append value must be logical"));
}

// Expects name already trimmed and lowercased by keyword(). Each call overwrites the earlier
// setting, so with a repeated option the last value holds.
R<bool> set_option(Options& o, const std::string& name, const Value& v) {
    if (name == "delimiter") {
        o.delimiter = QV_TRY(delimiter_from_value(v));
    } else if (name == "precision") {
        QV_TRY(parse_precision(o, v));
    } else if (name == "newline") {
        const auto k = keyword(v);
        if (!k) return qv::fail(fail_text("newline must be a string scalar or character vector"));
        // The option takes names of line endings, not the characters themselves.
        if (*k == "pc" || *k == "crlf" || *k == "windows") o.newline = "\r\n";
        else if (*k == "unix" || *k == "lf") o.newline = "\n";
        else if (*k == "cr" || *k == "mac") o.newline = "\r";
        else return qv::fail(fail_text("unsupported newline setting '" + *k + "' (expected 'pc' or 'unix')"));
    } else if (name == "roffset") {
        o.roffset = QV_TRY(parse_offset(v, "row offset"));
    } else if (name == "coffset") {
        o.coffset = QV_TRY(parse_offset(v, "column offset"));
    } else if (name == "append") {
        o.append = QV_TRY(parse_append(v));
    } else {
        return qv::fail(fail_text("unsupported name-value pair '" + name + "'"));
    }
    return true;
}

bool is_option_name(const std::optional<std::string>& k) {
    return k && (*k == "delimiter" || *k == "precision" || *k == "newline" || *k == "roffset" || *k == "coffset" ||
                 *k == "append");
}

// Reads leading append flags, then an optional delimiter with an optional pair of offsets, then
// name-value pairs mixed with flags. For ("-append", ";", 1, 2, "precision", 3), the flag moves i
// to 1, the delimiter to 2, the offsets to 4 and the pair to 6, the end. Offsets by position need
// a delimiter before them; without one they must be given by name.
R<Options> parse_options(std::span<const Value> a) {
    Options o;
    size_t i = 0;
    auto flags = [&] {
        while (i < a.size() && is_append_flag(a[i])) {
            o.append = true;
            ++i;
        }
    };
    // Has to run first: "-append" is text and no option name, so the next test would take it for a
    // delimiter.
    flags();
    // Text that matches an option name is never a positional delimiter; to use such a word as one,
    // it must follow the name "delimiter".
    if (i < a.size() && is_text(a[i]) && !is_option_name(keyword(a[i]))) {
        o.delimiter = QV_TRY(delimiter_from_value(a[i]));
        ++i;
        // Both offsets must be present and numeric. A single number is not consumed here and is
        // left to the loop below, which expects a name.
        if (i + 1 < a.size() && is_numeric_scalar(a[i]) && is_numeric_scalar(a[i + 1])) {
            o.roffset = QV_TRY(parse_offset(a[i], "row offset"));
            o.coffset = QV_TRY(parse_offset(a[i + 1], "column offset"));
            i += 2;
        }
        flags();
    }
    while (i < a.size()) {
        // Checked before the pairing, since the flag stands alone and would otherwise swallow the
        // next argument as its value. A later "append" pair can still switch appending off again.
        if (is_append_flag(a[i])) {
            o.append = true;
            ++i;
            continue;
        }
        const auto name = keyword(a[i]);
        if (!name) return qv::fail(fail_text("invalid argument configuration"));
        if (i + 1 >= a.size()) return qv::fail(fail_text("name-value arguments must appear in pairs"));
        QV_TRY(set_option(o, *name, a[i + 1]));
        i += 2;
    }
    return o;
}

// Checks the filename, the options and then the matrix before it opens the file, so an error in
// those leaves an existing file as it was. The exception is a precision format, which is judged
// only when a finite value has to be written with it. Output is built line by line in the buffer
// owned by out, and a commit follows each line.
BuiltinResult dlmwrite_builtin(BuiltinArgs args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    const Value name_value = QV_TRY(gather_kept(kErrors, args[0]));
    const auto file = common::value_as_text(name_value);
    if (!file) return qv::fail(fail_text("filename must be a string scalar or character vector"));
    // Trimming serves this test only; the path is expanded from the untrimmed text.
    if (trim_unicode_space(*file).empty()) return qv::fail(fail_text("filename must not be empty"));
    const std::string path = QV_TRY(expand_path(kErrors, *file));
    for (size_t i = 2; i < args.size(); ++i) args[i] = QV_TRY(gather_kept(kErrors, args[i]));
    const Options o = QV_TRY(parse_options(std::span<const Value>(args).subspan(2)));
    auto tensor = common::tensor::value_into_tensor(kName, QV_TRY(gather_kept(kErrors, args[1])));
    // The converter's message may already carry the builtin's name, so the prefix is added only
    // where it is absent.
    if (!tensor) {
        const std::string& m = tensor.error();
        return qv::fail(kErrors.message(m.starts_with("dlmwrite: ") ? m : "dlmwrite: " + m));
    }
    const Tensor& t = *tensor;
    // Trailing dimensions of 1 are harmless: 3x2x1 is written as 3x2, while 3x2x2 is refused.
    for (size_t i = 2; i < t.shape.size(); ++i)
        if (t.shape[i] != 1) return qv::fail(fail_text("input must be 2-D; reshape before writing"));
    // Missing dimensions count as 1, so an empty shape is a single value and a shape of [4] is a
    // column of four rows.
    const uint64_t rows = t.shape.empty() ? 1 : t.shape[0];
    const uint64_t cols = t.shape.size() < 2 ? 1 : t.shape[1];
    // The limit matters only when some line will be written. With no rows and no row offset,
    // neither loop below runs, so a huge column offset is let through. This also keeps a coffset
    // near the uint64_t maximum out of the sum for offset_delims whenever that sum is used.
    if (o.coffset > kMaxLineFields && (rows > 0 || o.roffset > 0)) return qv::fail(fail_text("column offset is too large"));

    // Asked before the file is opened for output, and only when appending, since a replaced file
    // has no last line to close off.
    const bool newline_first = o.append ? QV_TRY(needs_line_break(kErrors, path)) : false;
    static constexpr OutputFile::PieceTexts kTexts = {"failed to write offset row", "failed to write data",
                                                      "failed to write newline", "failed to insert newline before append"};
    OutputFile out = QV_TRY(OutputFile::open(kErrors, path, o.append, kTexts));
    using Piece = OutputFile::Piece;
    std::string& buf = out.buffer();
    if (newline_first) {
        buf += o.newline;
        QV_TRY(out.commit(Piece::Other));
    }
    // Gives offset lines as many fields as data lines: coffset 2 and 3 columns make 4 delimiters,
    // the same as the 2 leading and 2 separating ones in a data row. The test keeps 0 - 1 from
    // wrapping around when both are zero.
    const uint64_t offset_delims = o.coffset + cols > 0 ? o.coffset + cols - 1 : 0;
    for (uint64_t r = 0; r < o.roffset; ++r) {
        for (uint64_t k = 0; k < offset_delims; ++k) buf += o.delimiter;
        buf += o.newline;
        QV_TRY(out.commit(Piece::Delimiter));
    }
    std::optional<DoubleFormat> format;
    // Parsed once for the whole matrix. A failure is only remembered here, so a matrix holding
    // nothing but NaN and Inf is written without an error.
    if (!o.digits) format = parse_double_format(o.format);
    const double* x = t.data.data();
    // Without the test on cols, a 3x0 matrix would still produce three lines. Row offset lines are
    // written for empty matrices too.
    for (uint64_t r = 0; r < rows && cols > 0; ++r) {
        // Taken after the previous commit, so it marks the start of the current line whatever that
        // commit left in the buffer.
        const size_t line_start = buf.size();
        for (uint64_t k = 0; k < o.coffset; ++k) buf += o.delimiter;
        for (uint64_t c = 0; c < cols; ++c) {
            if (c > 0) buf += o.delimiter;
            // Data is stored column by column: in a 2x3 matrix, row 1 and column 2 (from zero) is
            // element 1 + 2 * 2 = 5.
            const double v = x[r + c * rows];
            // Handled before either number style, so these three words do not depend on the
            // precision setting.
            if (!std::isfinite(v)) {
                buf += std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf";
            } else if (o.digits) {
                append_general_number(buf, v, *o.digits);
            } else if (!format) {
                // Cuts off the unfinished line, then drains what came before it, so that output
                // ahead of the failing row is still written before the error is returned.
                buf.resize(line_start);
                QV_TRY(out.drain(Piece::Value));
                return qv::fail(fail_text(o.format.find('\0') != std::string::npos
                                              ? "precision format must not contain embedded null bytes"
                                              : "failed to apply precision format string"));
            } else {
                const size_t at = buf.size();
                append_formatted(buf, *format, v);
                // Drops the sign of negative zero: with "%.2f", -0.0 gives "-0.00" and becomes
                // "0.00". The search starts at this number's first character, so earlier fields
                // and delimiters stay untouched.
                if (v == 0) {
                    size_t k = at;
                    while (k < buf.size() && buf[k] == '-') ++k;
                    buf.erase(at, k - at);
                }
            }
        }
        buf += o.newline;
        QV_TRY(out.commit(Piece::Value));
    }
    // The count becomes a double, the numeric result type; it is exact up to 2^53 bytes.
    return Value(static_cast<double>(QV_TRY(out.finish(Piece::LineEnding))));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write numeric matrices to delimiter-separated text files.",
    .category = "io/tabular",
    .keywords = "dlmwrite,delimiter,precision,append,roffset,coffset",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = dlmwrite_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::tabular::dlmwrite
