// readmatrix: a delimited text file as a numeric (or logical) matrix, with options.
#include <cmath>
#include <limits>
#include <unordered_set>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular::readmatrix {

namespace {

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

constexpr double kEps = 2.220446049250313e-16;

using Error = RuntimeError;
template <class T>
using R = qv::Result<T, RuntimeError>;

Error fail_text(std::string_view detail) { return kErrors.message("readmatrix: " + std::string(detail)); }

enum class Output : uint8_t { Double, Logical, Like };

struct Options {
    std::optional<double> empty_value;
    std::optional<RangeSpec> range;
    DelimiterKind kind = DelimiterKind::Detect;
    std::string delimiter;
    Output output = Output::Double;
    std::optional<Value> like;
    std::unordered_set<std::string> missing;
    uint64_t header_lines = 0;
    std::string decimal = ".";
    std::optional<std::string> thousands;
};

bool name_is(std::string_view name, std::string_view option) {
    if (name.size() != option.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if ((name[i] | 0x20) != (option[i] | 0x20)) return false;
    return true;
}

R<std::string> option_text(const Value& v, std::string_view option) {
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() != 1)
        return qv::fail(fail_text(std::string(option) + " must be a scalar string array"));
    if (auto t = common::value_as_text(v)) return std::move(*t);
    return qv::fail(fail_text("expected " + std::string(option) + " as a string scalar or character vector"));
}

R<std::string> separator(const Value& v, std::string_view option) {
    std::string t = QV_TRY(option_text(v, option));
    if (marvex_builtins::utf8_char_count(t) != 1) return qv::fail(fail_text(std::string(option) + " must be a single character"));
    if (t == "\n" || t == "\r") return qv::fail(fail_text(std::string(option) + " cannot be a newline character"));
    return t;
}

R<uint64_t> header_lines(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) {
        if (i->is_signed() && i->to_i64() < 0) return qv::fail(fail_text("NumHeaderLines must be a non-negative integer"));
        return static_cast<uint64_t>(i->to_i64());
    }
    const double* d = v.get_if<double>();
    if (!d) return qv::fail(fail_text("NumHeaderLines must be provided as a numeric scalar"));
    if (!std::isfinite(*d)) return qv::fail(fail_text("NumHeaderLines must be a finite non-negative integer"));
    if (*d < 0) return qv::fail(fail_text("NumHeaderLines must be a non-negative integer"));
    const double r = std::round(*d);
    if (std::fabs(r - *d) > kEps) return qv::fail(fail_text("NumHeaderLines must be an integer value"));
    return r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

std::string number_word(double x) { return x == 0 ? "0" : marvex_builtins::f64_plain_shortest(x); }

std::string int_word(const IntValue& i) {
    if (const auto* u = std::get_if<uint64_t>(&i.variant())) return std::to_string(*u);
    return std::to_string(i.to_i64());
}

R<bool> add_missing(const Value& v, std::vector<std::string>& out) {
    if (auto* s = v.get_if<std::string>()) {
        out.push_back(*s);
    } else if (auto* a = v.get_if<StringArray>()) {
        out.insert(out.end(), a->data.begin(), a->data.end());
    } else if (auto* c = v.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(fail_text("TreatAsMissing values must be strings or numeric scalars"));
        out.push_back(c->row_text(0));
    } else if (auto* i = v.get_if<IntValue>()) {
        out.push_back(int_word(*i));
    } else if (auto* d = v.get_if<double>()) {
        out.push_back(number_word(*d));
    } else if (auto* t = v.get_if<Tensor>()) {
        if (t->data.size() != 1) return qv::fail(fail_text("TreatAsMissing entries must be scalar values"));
        out.push_back(number_word(t->data[0]));
    } else if (auto* cell = v.get_if<CellArray>()) {
        for (const auto& p : cell->data) {
            Value e = p.is_null() ? empty_matrix_value() : *p;
            QV_TRY(add_missing(QV_TRY(gather_kept(kErrors, e)), out));
        }
    } else {
        return qv::fail(fail_text("TreatAsMissing values must be strings or numeric scalars"));
    }
    return true;
}

R<double> empty_value(const Value& v) {
    std::optional<double> x;
    if (auto* d = v.get_if<double>()) x = *d;
    else if (auto* i = v.get_if<IntValue>()) x = static_cast<double>(i->to_i64());
    else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) x = t->data[0];
    if (!x) return qv::fail(fail_text("EmptyValue must be a numeric scalar"));
    if (!std::isfinite(*x)) return qv::fail(fail_text("EmptyValue must be a finite numeric scalar"));
    return *x;
}

R<RangeSpec> range_value(const Value& v) {
    qv::Result<RangeSpec, std::string> r = qv::fail(std::string("Range must be provided as a string or numeric vector"));
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() != 1)
        r = qv::fail(std::string("Range string array inputs must be scalar"));
    else if (auto* c = v.get_if<CharArray>(); c && c->rows != 1)
        ;
    else if (auto t = common::value_as_text(v))
        r = parse_range_text(*t, true);
    else if (auto* t = v.get_if<Tensor>())
        r = parse_range_numbers(t->data.vec(), true);
    if (!r) return qv::fail(fail_text(r.error()));
    return *r;
}

R<bool> apply(Options& o, std::string_view name, const Value& raw) {
    if (ascii_lower(trim_unicode_space(name)) == "like") {
        if (o.like) return qv::fail(fail_text("multiple 'Like' specifications are not supported"));
        if (o.output == Output::Logical) return qv::fail(fail_text("cannot combine 'Like' with OutputType overrides"));
        o.like = raw;
        o.output = Output::Like;
        return true;
    }
    const Value v = QV_TRY(gather_kept(kErrors, raw));
    if (name_is(name, "Delimiter")) {
        const std::string t = QV_TRY(option_text(v, "Delimiter"));
        if (t.empty()) return qv::fail(fail_text("Delimiter cannot be empty"));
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
            o.kind = marvex_builtins::utf8_char_count(t) == 1 ? DelimiterKind::Char : DelimiterKind::Text;
            o.delimiter = t;
        }
    } else if (name_is(name, "NumHeaderLines")) {
        o.header_lines = QV_TRY(header_lines(v));
    } else if (name_is(name, "TreatAsMissing")) {
        std::vector<std::string> words;
        QV_TRY(add_missing(v, words));
        for (const std::string& w : words) o.missing.insert(ascii_lower(trim_unicode_space(w)));
    } else if (name_is(name, "DecimalSeparator")) {
        o.decimal = QV_TRY(separator(v, "DecimalSeparator"));
    } else if (name_is(name, "ThousandsSeparator")) {
        o.thousands = QV_TRY(separator(v, "ThousandsSeparator"));
    } else if (name_is(name, "EmptyValue")) {
        o.empty_value = QV_TRY(empty_value(v));
    } else if (name_is(name, "OutputType")) {
        if (o.like) return qv::fail(fail_text("cannot combine 'Like' with OutputType"));
        const std::string t = QV_TRY(option_text(v, "OutputType"));
        if (name_is(t, "double")) o.output = Output::Double;
        else if (name_is(t, "logical")) o.output = Output::Logical;
        else return qv::fail(fail_text("unsupported OutputType '" + t + "'"));
    } else if (name_is(name, "Range")) {
        o.range = QV_TRY(range_value(v));
    }
    return true;
}

R<Options> parse_options(std::span<const Value> args) {
    Options o;
    size_t i = 0;
    if (!args.empty())
        if (auto* s = args[0].get_if<StructValue>()) {
            for (const auto& [field, value] : s->fields) QV_TRY(apply(o, field, value));
            i = 1;
        }
    for (; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return qv::fail(fail_text("name/value inputs must appear in pairs"));
        const Value name = QV_TRY(gather_kept(kErrors, args[i]));
        auto text = common::value_as_text(name);
        if (!text) return qv::fail(fail_text("invalid option name"));
        QV_TRY(apply(o, *text, args[i + 1]));
    }
    if (o.range) {
        if (o.range->end_row && *o.range->end_row < o.range->start_row)
            return qv::fail(fail_text("Range end row must be >= start row"));
        if (o.range->end_col && *o.range->end_col < o.range->start_col)
            return qv::fail(fail_text("Range end column must be >= start column"));
    }
    if (o.thousands && *o.thousands == o.decimal)
        return qv::fail(fail_text("DecimalSeparator and ThousandsSeparator must differ"));
    return o;
}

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
    if (name.empty()) return qv::fail(fail_text("filename must not be empty"));
    return name;
}

BuiltinResult output_value(const Options& o, Matrix m) {
    const bool logical =
        o.output == Output::Logical ||
        (o.output == Output::Like && (o.like->get_if<bool>() || o.like->get_if<LogicalArray>()));
    if (logical) {
        std::vector<uint8_t> bits;
        bits.reserve(m.data.size());
        for (double x : m.data) bits.push_back(x != 0);
        auto l = marvex_builtins::make_logical_array(std::move(bits), {m.rows, m.cols});
        if (!l) return qv::fail(fail_text(l.error()));
        return Value(std::move(l).value());
    }
    if (o.output == Output::Like && o.like->get_if<GpuTensorHandle>()) {
        if (auto* provider = marvex_builtins::current_accel_provider()) {
            const uint64_t shape[2] = {m.rows, m.cols};
            if (auto h = provider->upload({m.data, shape})) return Value(std::move(h).value());
        }
    }
    return matrix_value(kErrors, std::move(m));
}

BuiltinResult readmatrix_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Options o = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    const std::string name = QV_TRY(file_name(QV_TRY(gather_kept(kErrors, args[0]))));
    bool opened = false;
    auto bytes = read_file_bytes(fs::Path(name), &opened);
    if (!bytes) {
        const fs::FsError& e = bytes.error();
        const bool open = !opened;
        return qv::fail(with_fs_cause(fail_text((open ? "unable to read '" : "error reading '") + name + "': " + e.to_string()), e));
    }
    const Text text = text_of_bytes(bytes->view());
    MatrixReadOptions ro;
    ro.kind = o.kind;
    ro.delimiter = o.delimiter;
    ro.header_lines = o.header_lines;
    ro.decimal = o.decimal;
    ro.thousands = o.thousands;
    ro.empty_value = o.empty_value.value_or(std::numeric_limits<double>::quiet_NaN());
    ro.missing = &o.missing;
    auto grid = read_matrix_text(text, ro);
    if (!grid) {
        const ReadFailure& f = grid.error();
        if (f.utf8)
            return qv::fail(with_fs_cause(fail_text("error reading '" + name + "': stream did not contain valid UTF-8"),
                                          fs::FsError(fs::FsErrorKind::InvalidData, "stream did not contain valid UTF-8")));
        return qv::fail(fail_text("unable to parse numeric value '" + f.token + "' on line " + std::to_string(f.line) +
                                  " column " + std::to_string(f.column)));
    }
    bytes->data.reset();
    Matrix m = o.range ? std::move(*grid).crop(o.range->start_row, o.range->end_row, o.range->start_col, o.range->end_col)
                       : std::move(*grid).crop(0, std::nullopt, 0, std::nullopt);
    return output_value(o, std::move(m));
}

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
