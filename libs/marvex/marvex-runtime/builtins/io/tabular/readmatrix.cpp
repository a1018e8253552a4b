// readmatrix: a delimited text file as a numeric (or logical) matrix, with options.
#include <limits>

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular::readmatrix {

namespace {

// Implements the readmatrix builtin: options, file name, file bytes, parsed grid, cropped matrix,
// in that order. parse_options folds an optional struct and the name/value pairs into one Options
// value through apply, then checks settings that depend on each other. The builtin copies these
// into the reader's options, turns a read failure into a runtime error, and picks the output form
// from OutputType or the Like prototype. The constant tables describe the call forms, errors and
// registration, and take no part in the parsing.
constexpr std::string_view kName = "readmatrix";

constexpr ParamDoc kFile{.name = "filename", .description = "Delimited text file path.", .kind = ParamKind::Text};
constexpr ParamDoc kOptions{.name = "options", .description = "Options struct containing readmatrix name/value fields."};
constexpr ParamDoc kOptName{.name = "name", .description = "Option name.", .kind = ParamKind::Text};
constexpr ParamDoc kOptValue{.name = "optionValue", .description = "Value for the preceding option name."};
constexpr ParamDoc kPairs{.name = "nameValuePairs", .description = "Name-value option pairs.", .repeating = true};
constexpr ParamDoc kOut[] = {{.name = "M",
                              .description = "Imported matrix output (numeric/logical, and may preserve gpuArray "
                                             "residency with Like)."}};
constexpr ParamDoc kF1[] = {kFile};
constexpr ParamDoc kF2[] = {kFile, kOptions};
constexpr ParamDoc kF3[] = {kFile, kOptName, kOptValue};
constexpr ParamDoc kF4[] = {kFile, kOptions, kOptName, kOptValue};
constexpr ParamDoc kF5[] = {kFile, kPairs};
constexpr SignatureForm kForms[] = {
    {.form = "M = readmatrix(filename)", .inputs = kF1, .outputs = kOut},
    {.form = "M = readmatrix(filename, options)", .inputs = kF2, .outputs = kOut},
    {.form = "M = readmatrix(filename, name, optionValue)", .inputs = kF3, .outputs = kOut},
    {.form = "M = readmatrix(filename, options, name, optionValue)", .inputs = kF4, .outputs = kOut},
    {.form = "M = readmatrix(filename, nameValuePairs...)", .inputs = kF5, .outputs = kOut},
};
// Shared by kSignature and kErrors below, so the described errors and those used at run time come
// from one list.
constexpr ErrorRow kRows[] = {
    {"MX.READMATRIX.ARG_CONFIG", "Argument list is malformed for readmatrix call forms.",
     "readmatrix: invalid argument configuration", std::nullopt},
    {"MX.READMATRIX.OPTION_NAME", "Option name is not a scalar string/char vector.", "readmatrix: invalid option name",
     std::nullopt},
    {"MX.READMATRIX.OPTION_VALUE", "A provided option value is invalid.", "readmatrix: invalid option value",
     std::nullopt},
    {"MX.READMATRIX.RANGE", "Range specification is malformed or semantically invalid.", "readmatrix: invalid range",
     std::nullopt},
    {"MX.READMATRIX.FILENAME", "Filename argument is not a scalar string/char vector.",
     "readmatrix: invalid filename input", std::nullopt},
    {"MX.READMATRIX.FILENAME_EMPTY", "Filename resolves to an empty path.", "readmatrix: filename must not be empty",
     std::nullopt},
    {"MX.READMATRIX.IO_OPEN", "Input file cannot be opened.", "readmatrix: unable to read file", std::nullopt},
    {"MX.READMATRIX.IO_READ", "Input file cannot be read.", "readmatrix: failed to read file", std::nullopt},
    {"MX.READMATRIX.NON_NUMERIC_TOKEN", "A token cannot be parsed as numeric in the selected import region.",
     "readmatrix: nonnumeric token encountered", std::nullopt},
    {"MX.READMATRIX.OUTPUT_TYPE", "OutputType/Like output coercion configuration is invalid.",
     "readmatrix: invalid output type configuration", std::nullopt},
    {"MX.READMATRIX.TENSOR_BUILD", "Internal tensor/logical output materialization fails.",
     "readmatrix: unable to construct output matrix", std::nullopt},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-readmatrix"},
    .name = kName,
    .notes = "Runs entirely on the host; acceleration providers are not involved.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not eligible for fusion; executes as a standalone host operation."};

using Error = RuntimeError;
template <class T>
using R = qv::Result<T, RuntimeError>;

// Takes the detail without the "readmatrix: " prefix, which is added here.
Error fail_text(std::string_view detail) { return kErrors.message("readmatrix: " + std::string(detail)); }

enum class Output : uint8_t { Double, Logical, Like };

struct Options {
    // Left unset unless EmptyValue is given, so that the builtin can supply NaN as its default.
    std::optional<double> empty_value;
    std::optional<RangeSpec> range;
    // Stays at Detect unless a Delimiter option is applied, and then the reader picks a delimiter
    // from the text.
    DelimiterKind kind = DelimiterKind::Detect;
    std::string delimiter;
    Output output = Output::Double;
    // Set together with output = Like, so code that sees Like may dereference it.
    std::optional<Value> like;
    std::vector<std::string> missing;
    uint64_t header_lines = 0;
    std::string decimal = ".";
    std::optional<std::string> thousands;
};

// Compares names of equal length with bit 0x20 set on both sides, which ignores the case of
// letters. Surrounding space is not trimmed, so it makes a name differ.
bool name_is(std::string_view name, std::string_view option) {
    if (name.size() != option.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if ((name[i] | 0x20) != (option[i] | 0x20)) return false;
    return true;
}

// Applies one option. A repeated name overwrites the earlier value, except that missing words add
// up and a second Like fails. A name that matches no branch changes nothing and still returns
// true.
R<bool> apply(Options& o, std::string_view name, const Value& raw) {
    // Handled before the gather below: the prototype is kept raw, because a device handle among
    // its possible types later decides where the output goes.
    if (ascii_lower(trim_unicode_space(name)) == "like") {
        if (o.like) return qv::fail(fail_text("multiple 'Like' specifications are not supported"));
        // Only the logical type conflicts; an OutputType of double set earlier is simply replaced
        // by Like.
        if (o.output == Output::Logical) return qv::fail(fail_text("cannot combine 'Like' with OutputType overrides"));
        o.like = raw;
        o.output = Output::Like;
        return true;
    }
    const Value v = QV_TRY(gather_kept(kErrors, raw));
    if (name_is(name, "Delimiter")) {
        const std::string t = QV_TRY(matrix_option_text(v, "Delimiter"));
        if (t.empty()) return qv::fail(fail_text("Delimiter cannot be empty"));
        // The key is used only to match the words; the delimiter itself keeps its spaces. A single
        // blank therefore trims to an empty key, matches no word and becomes a Char delimiter that
        // splits at every blank, unlike the word "space".
        const std::string key = ascii_lower(trim_unicode_space(t));
        static constexpr std::pair<std::string_view, char> kWords[] = {
            {"tab", '\t'}, {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'}};
        o.kind = DelimiterKind::Char;
        for (const auto& [word, ch] : kWords)
            if (key == word) {
                o.delimiter = std::string(1, ch);
                return true;
            }
        if (key == "space" || key == "whitespace") {
            o.kind = DelimiterKind::Whitespace;
        } else {
            // One character, even one of several UTF-8 bytes, is split with double-quote handling.
            // Longer text such as "::" becomes a Text delimiter, which is split at every
            // occurrence, quoted or not.
            o.kind = marvex_builtins::utf8_char_count(t) == 1 ? DelimiterKind::Char : DelimiterKind::Text;
            o.delimiter = t;
        }
    } else if (name_is(name, "NumHeaderLines")) {
        o.header_lines = QV_TRY(matrix_header_lines(v));
    } else if (name_is(name, "TreatAsMissing")) {
        std::vector<std::string> words;
        QV_TRY(matrix_missing_words(v, words));
        // Lower-cased here because the reader lower-cases each field before it looks it up.
        for (const std::string& w : words) o.missing.push_back(ascii_lower(trim_unicode_space(w)));
    } else if (name_is(name, "DecimalSeparator")) {
        o.decimal = QV_TRY(matrix_separator(v, "DecimalSeparator"));
    } else if (name_is(name, "ThousandsSeparator")) {
        o.thousands = QV_TRY(matrix_separator(v, "ThousandsSeparator"));
    } else if (name_is(name, "EmptyValue")) {
        o.empty_value = QV_TRY(matrix_empty_value(v));
    } else if (name_is(name, "OutputType")) {
        // Any OutputType after Like is refused, "double" included.
        if (o.like) return qv::fail(fail_text("cannot combine 'Like' with OutputType"));
        const std::string t = QV_TRY(matrix_option_text(v, "OutputType"));
        if (name_is(t, "double")) o.output = Output::Double;
        else if (name_is(t, "logical")) o.output = Output::Logical;
        else return qv::fail(fail_text("unsupported OutputType '" + t + "'"));
    } else if (name_is(name, "Range")) {
        o.range = QV_TRY(matrix_range(v));
    }
    return true;
}

// Expects the arguments after the file name. A struct is recognised only in first place; its
// fields are applied before the pairs, so a pair can override a field of the same name.
R<Options> parse_options(std::span<const Value> args) {
    Options o;
    size_t i = 0;
    if (!args.empty())
        if (auto* s = args[0].get_if<StructValue>()) {
            for (const auto& [field, value] : s->fields) QV_TRY(apply(o, field, value));
            i = 1;
        }
    for (; i < args.size(); i += 2) {
        // A name left without a value fails when it is reached, after the pairs before it were
        // applied.
        if (i + 1 >= args.size()) return qv::fail(fail_text("name/value inputs must appear in pairs"));
        const Value name = QV_TRY(gather_kept(kErrors, args[i]));
        auto text = common::value_as_text(name);
        if (!text) return qv::fail(fail_text("invalid option name"));
        QV_TRY(apply(o, *text, args[i + 1]));
    }
    // These checks wait until all options are in, since separators may come in any order and a
    // later Range replaces an earlier one.
    if (o.range) {
        // Open ends have nothing to compare. Equal bounds pass, as the end is inclusive: "B2:B2"
        // is one cell.
        if (o.range->end_row && *o.range->end_row < o.range->start_row)
            return qv::fail(fail_text("Range end row must be >= start row"));
        if (o.range->end_col && *o.range->end_col < o.range->start_col)
            return qv::fail(fail_text("Range end column must be >= start column"));
    }
    // Also compares against the default decimal point, so ThousandsSeparator "." needs a
    // DecimalSeparator other than "." beside it.
    if (o.thousands && *o.thousands == o.decimal)
        return qv::fail(fail_text("DecimalSeparator and ThousandsSeparator must differ"));
    return o;
}

// Accepts a string, a string array of exactly one element or a character array of exactly one row.
// Other types fail with their debug text in the message.
R<std::string> file_name(const Value& v) {
    std::string name;
    if (auto* s = v.get_if<std::string>()) {
        name = *s;
    } else if (auto* a = v.get_if<StringArray>()) {
        if (a->data.size() != 1) return qv::fail(fail_text("string array inputs must be scalar"));
        name = a->data[0];
    } else if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(fail_text("expected a 1-by-N character vector for the file name"));
        name = c->row_text(0);
    } else {
        return qv::fail(fail_text("expected filename as string scalar or character vector, got " + v.fmt_debug()));
    }
    // Checked once for all three kinds of input.
    if (name.empty()) return qv::fail(fail_text("filename must not be empty"));
    return name;
}

BuiltinResult readmatrix_builtin(BuiltinArgs args) {
    // Must come first: the subspan below needs at least one element.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Options are parsed before the file name is looked at or the file read, so a bad option is
    // reported even when the file does not exist.
    const Options o = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    const std::string name = QV_TRY(file_name(QV_TRY(gather_kept(kErrors, args[0]))));
    FileBytes bytes = QV_TRY(read_text_file(kErrors, name, "unable to read", "error reading"));
    const Text text = text_of_bytes(bytes.view());
    MatrixReadOptions ro;
    ro.kind = o.kind;
    ro.delimiter = o.delimiter;
    ro.header_lines = o.header_lines;
    ro.decimal = o.decimal;
    ro.thousands = o.thousands;
    // Without EmptyValue, empty fields and the missing ends of short rows become NaN.
    ro.empty_value = o.empty_value.value_or(std::numeric_limits<double>::quiet_NaN());
    ro.missing = o.missing;
    auto grid = read_matrix_text(text, ro);
    if (!grid) {
        const ReadFailure& f = grid.error();
        // An encoding fault has no token or position to show, so it gets its own message with the
        // file name.
        if (f.utf8) return qv::fail(utf8_read_error(kErrors, "error reading", name));
        return qv::fail(fail_text("unable to parse numeric value '" + f.token + "' on line " + std::to_string(f.line) +
                                  " column " + std::to_string(f.column)));
    }
    // The grid now holds the numbers and the text is not used again, so the file's bytes go before
    // the crop builds the matrix.
    bytes.data.reset();
    // crop consumes the grid. Without a Range the open bounds select everything; a Range that
    // starts beyond the data gives an empty matrix, not an error.
    Matrix m = o.range ? std::move(*grid).crop(o.range->start_row, o.range->end_row, o.range->start_col, o.range->end_col)
                       : std::move(*grid).crop(0, std::nullopt, 0, std::nullopt);
    // A logical prototype, scalar or array, acts like OutputType "logical".
    const bool logical = o.output == Output::Logical ||
                         (o.output == Output::Like && (o.like->get_if<bool>() || o.like->get_if<LogicalArray>()));
    // Only a device handle as prototype asks for device output; any other prototype that is not
    // logical falls back to double.
    const bool device = o.output == Output::Like && o.like->get_if<GpuTensorHandle>();
    return matrix_output(std::move(m), logical  ? MatrixOutput::Logical
                                       : device ? MatrixOutput::Device
                                                : MatrixOutput::Double);
}

// The result type hangs on option values rather than argument types, so both possible kinds are
// given whatever the arguments are.
Type resolve_matrix(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Union{{Type::Tensor{}, Type::Logical{}}};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Import numeric data from delimited text files into a Marvex matrix.",
    .category = "io/tabular",
    .keywords = "readmatrix,csv,delimited text,numeric import,table",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_matrix,
    .implementation = readmatrix_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::tabular::readmatrix
