// num2str: a numeric or logical matrix as a character matrix, one text row per matrix row with
// right-aligned columns.
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/num2str_format.hpp"

namespace marvex_runtime::builtins::strings::core::num2str {

namespace {

namespace nf = num2str_format;

constexpr std::string_view kName = "num2str";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Numeric or logical scalar/vector/matrix input."}};
constexpr ParamDoc kAp[] = {
    {.name = "A", .description = "Numeric or logical input."},
    {.default_value = "15", .name = "p", .description = "General-format precision (0..52)."},
};
constexpr ParamDoc kAf[] = {
    {.name = "A", .description = "Numeric or logical input."},
    {.name = "formatSpec", .description = "Custom format such as \"%0.3f\" or \"%.5g\"."},
};
constexpr ParamDoc kLocal[] = {
    {.name = "A", .description = "Numeric or logical input."},
    {.name = "arg2", .description = "Precision or format string."},
    {.default_value = "local", .name = "local", .description = "Locale-aware decimal separator option."},
};
constexpr ParamDoc kOut[] = {{.name = "txt", .description = "Character array containing formatted numeric values."}};
constexpr SignatureForm kForms[] = {
    {.form = "txt = num2str(A)", .inputs = kA, .outputs = kOut},
    {.form = "txt = num2str(A, p)", .inputs = kAp, .outputs = kOut},
    {.form = "txt = num2str(A, formatSpec)", .inputs = kAf, .outputs = kOut},
    {.form = "txt = num2str(A, arg2, \"local\")", .inputs = kLocal, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.NUM2STR.INVALID_INPUT", "Input value is not a supported numeric/logical scalar, vector, or matrix.",
     "num2str: unsupported input type", "Marvex:num2str:InvalidInput"},
    {"MX.NUM2STR.INVALID_OPTION", "Optional arguments are malformed or too many were supplied.",
     "num2str: invalid option arguments", "Marvex:num2str:InvalidOption"},
    {"MX.NUM2STR.INVALID_PRECISION", "Precision argument is non-finite, non-integer, or out of range.",
     "num2str: invalid precision", "Marvex:num2str:InvalidPrecision"},
    {"MX.NUM2STR.INVALID_FORMAT", "Custom format string is unsupported or malformed.",
     "num2str: unsupported format string", "Marvex:num2str:InvalidFormat"},
    {"MX.NUM2STR.INTERNAL", "Internal char-array assembly failed.", "num2str: internal error",
     "Marvex:num2str:InternalError"},
};
// The enumerators index kRows by position, so both lists must keep the same order and a new error
// has to be added at the same place in each.
enum Row { kInvalidInput, kInvalidOption, kInvalidPrecision, kInvalidFormat, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "conversion"},
    .name = kName,
    .notes = "Always gathers GPU data to host memory before formatting numeric text.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Conversion builtin; not eligible for fusion and always materialises host character arrays."};

// Combines a message specific to the failing check with the identifier of the chosen row; the
// row's own general message is not used on this path.
RuntimeError num2str_error(std::string message, Row row) {
    return kErrors.message(std::move(message), kRows[row].identifier);
}

// Column-major real data or complex pairs with the matrix extents.
struct NumericMatrix {
    // Selects the vector that holds the cells: pairs when true, real when false. The other one
    // stays empty, so readers must test this flag first.
    bool complex = false;
    std::vector<double> real;
    std::vector<std::complex<double>> pairs;
    // The 1 by 1 default is what scalars and rank-0 arrays end up with, since nothing assigns
    // their extents later.
    uint64_t rows = 1;
    uint64_t cols = 1;
};

// Sets the extents from an array's shape. A one-dimensional shape becomes a column, so {3} gives 3
// rows and 1 column and therefore three text rows; an empty shape leaves the 1 by 1 default, and
// more than two dimensions is an error.
qv::Status<RuntimeError> apply_shape_rule(const Shape& shape, NumericMatrix& m) {
    if (shape.size() > 2)
        return qv::fail(num2str_error("num2str: input must be scalar, vector, or 2-D matrix", kInvalidInput));
    if (shape.size() == 1) m.rows = shape[0], m.cols = 1;
    if (shape.size() == 2) m.rows = shape[0], m.cols = shape[1];
    return qv::Ok{};
}

// Brings each accepted kind of value into one column-major form so that the formatting loop has
// just two cases, real and complex. Integers and logicals become doubles, with any nonzero logical
// byte read as 1.
qv::Result<NumericMatrix, RuntimeError> numeric_matrix_from_value(const Value& v) {
    NumericMatrix m;
    switch (v.kind()) {
        case Value::Kind::Int: m.real = {static_cast<double>(v.as<IntValue>().to_i64())}; break;
        case Value::Kind::Num: m.real = {v.as<double>()}; break;
        case Value::Kind::Bool: m.real = {v.as<bool>() ? 1.0 : 0.0}; break;
        case Value::Kind::Complex:
            m.complex = true;
            m.pairs = {v.as<std::complex<double>>()};
            break;
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            m.real.reserve(l.data.size());
            for (uint8_t b : l.data) m.real.push_back(b ? 1.0 : 0.0);
            QV_CHECK(apply_shape_rule(l.shape, m));
            break;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            m.real = t.data.vec();
            QV_CHECK(apply_shape_rule(t.shape, m));
            break;
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            if (t.shape.size() > 2)
                return qv::fail(
                    num2str_error("num2str: complex input must be scalar, vector, or 2-D matrix", kInvalidInput));
            m.complex = true;
            m.pairs = t.data.vec();
            // The extents come from the tensor's own rows and cols here; its shape serves just for
            // the rank check above.
            m.rows = t.rows, m.cols = t.cols;
            break;
        }
        default:
            return qv::fail(num2str_error(
                "num2str: unsupported input type " + v.fmt_debug() + "; expected numeric or logical values",
                kInvalidInput));
    }
    return m;
}

struct Options {
    nf::Num2strFormat format = nf::Precision{};
    char32_t separator = U'.';
};

// Takes the arguments after A: none, 'local' alone, a precision or format, or one of those
// followed by 'local'. The environment is consulted for a separator just when 'local' is given;
// otherwise the point stays.
qv::Result<Options, RuntimeError> read_options(std::span<const Value> opts) {
    Options o;
    if (opts.empty()) return o;
    // This test has to precede the text branch below, where the word "local" would reach
    // parse_custom_format and be refused for not starting with '%'.
    if (nf::is_local_option(opts[0])) {
        if (opts.size() >= 2) return qv::fail(num2str_error("num2str: too many input arguments", kInvalidOption));
        o.separator = nf::decimal_separator_from_env();
        return o;
    }
    // There are three outcomes: a bad number returns its error at once, a good one sets the
    // format, and an empty optional means the value is no numeric scalar and is tried as text.
    if (auto p = QV_TRY(nf::parse_num2str_precision(opts[0]))) {
        o.format = nf::Precision{*p};
    } else if (auto text = builtins::common::value_as_text(opts[0])) {
        o.format = QV_TRY(nf::parse_custom_format(*text));
    } else {
        return qv::fail(num2str_error("num2str: second argument must be a precision or format string", kInvalidOption));
    }
    if (opts.size() == 1) return o;
    // Checked before the argument count, so a wrong third argument gets this message even when a
    // fourth is present.
    if (!nf::is_local_option(opts[1]))
        return qv::fail(num2str_error("num2str: expected 'local' as the third argument", kInvalidOption));
    if (opts.size() >= 3) return qv::fail(num2str_error("num2str: too many input arguments", kInvalidOption));
    o.separator = nf::decimal_separator_from_env();
    return o;
}

// Joins the two parts, leaving out one that is zero: 3-4i gives "3 - 4i", 0-4i gives "-4i" and
// 3+0i gives "3". The imaginary part is formatted as a magnitude because its sign is written
// separately, with spaces around it when a real part precedes.
std::string complex_text(std::complex<double> z, const Options& o) {
    const double re = z.real(), im = z.imag();
    const std::string re_text = nf::format_num2str_element(re, o.format, o.separator);
    const char sign = std::signbit(im) ? '-' : '+';
    const std::string im_text = nf::format_num2str_element(im == 0 ? 0.0 : std::fabs(im), o.format, o.separator);
    if (!std::isnan(im) && im == 0) return re_text;
    // A negative zero real part counts as present here through signbit, as does NaN; a positive
    // zero falls through to the purely imaginary forms.
    if (re != 0 || std::isnan(re) || std::signbit(re)) return re_text + ' ' + sign + ' ' + im_text + 'i';
    if (std::isnan(im) || !std::signbit(im)) return im_text + 'i';
    return '-' + im_text + 'i';
}

// Works in two passes. The first formats the cells and measures the columns, and the second places
// the text in a matrix whose line length is then known. Options are read before the empty-matrix
// return, so a bad precision is reported even when A has no elements.
BuiltinResult num2str_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Value a = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    const NumericMatrix m = QV_TRY(numeric_matrix_from_value(a));
    std::vector<Value> opts;
    for (size_t i = 1; i < args.size(); ++i)
        opts.push_back(QV_TRY(strings::common::host_argument(kName, std::move(args[i]))));
    const Options o = QV_TRY(read_options(opts));
    // An input without rows gives a 0 by 0 result, while one with rows but no columns keeps its
    // row count: 0 by 5 becomes 0 by 0, and 3 by 0 stays 3 by 0.
    if (m.rows == 0 || m.cols == 0)
        return Value(marvex_builtins::make_char_array({}, m.rows == 0 ? 0 : m.rows, 0).value());
    // Cells column by column into one text pool, with each column's width.
    const uint64_t rows = m.rows, cols = m.cols, count = rows * cols;
    std::string pool;
    pool.reserve(count * 8);
    // The extra last slot lets start[k + 1] - start[k] give the byte length of each cell, the
    // final one included. This relies on cells being appended in increasing k.
    std::vector<uint64_t> start(count + 1, 0);
    std::vector<uint32_t> lengths(count);
    std::vector<uint64_t> width(cols, 0);
    // Cells beyond the stored elements are formatted as zero, which keeps the reads below in
    // bounds if the data is shorter than the extents.
    const size_t stored = m.complex ? m.pairs.size() : m.real.size();
    for (uint64_t j = 0; j < cols; ++j) {
        for (uint64_t i = 0; i < rows; ++i) {
            const uint64_t k = j * rows + i;
            start[k] = pool.size();
            if (m.complex) {
                pool += complex_text(k < stored ? m.pairs[k] : std::complex<double>(), o);
            } else {
                pool += nf::format_num2str_element(k < stored ? m.real[k] : 0.0, o.format, o.separator);
            }
            const std::string_view text(pool.data() + start[k], pool.size() - start[k]);
            // Lengths count characters, not bytes. With a separator below 0x80 the two are equal;
            // a multibyte separator would otherwise make its column too wide.
            lengths[k] =
                static_cast<uint32_t>(o.separator < 0x80 ? text.size() : marvex_builtins::utf8_char_count(text));
            width[j] = std::max<uint64_t>(width[j], lengths[k]);
        }
    }
    const bool ascii = o.separator < 0x80;
    start[count] = pool.size();
    // Each column after the first gets one blank here and another as a gap in the line length, so
    // neighbours stand at least two apart. For [1 2 3] the widths are 1, 2, 2 and the line is 1 +
    // 3 + 3 = 7 characters: "1  2  3".
    if (cols != 1)
        for (uint64_t j = 1; j < cols; ++j) ++width[j];
    uint64_t line = 0;
    for (uint64_t j = 0; j < cols; ++j) line += width[j] + (j > 0 ? 1 : 0);
    // Every row has the same length; a row is written straight into the character matrix.
    std::vector<char32_t> data(rows * line, U' ');
    for (uint64_t i = 0; i < rows; ++i) {
        char32_t* out = data.data() + i * line;
        for (uint64_t j = 0; j < cols; ++j) {
            if (j > 0) ++out;
            const uint64_t k = j * rows + i;
            // Right alignment needs no writing: the matrix is prefilled with blanks, so the
            // pointer just skips the unused part of the column.
            out += width[j] - lengths[k];
            const std::string_view text(pool.data() + start[k], start[k + 1] - start[k]);
            if (ascii) {
                for (char c : text) *out++ = static_cast<unsigned char>(c);
            } else {
                // The call sets len to the bytes consumed, and the loop advances by it, so one
                // separator of several bytes fills a single matrix cell.
                for (size_t b = 0, len = 0; b < text.size(); b += len)
                    *out++ = marvex_builtins::decode_utf8_at(text, b, len);
            }
        }
    }
    auto out = marvex_builtins::make_char_array(std::move(data), rows, line);
    if (!out) return qv::fail(kErrors.row(kInternal));
    return Value(std::move(out).value());
}

// Any argument type is admitted here, so unsupported kinds are turned away at run time by
// numeric_matrix_from_value. The pointers refer to namespace-scope constants, which outlive the
// registration's use.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert numeric values to character arrays.",
    .category = "strings/core",
    .keywords = "num2str,number to string,format,precision",
    .example = "txt = num2str([1 2 3]);",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = num2str_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::num2str
