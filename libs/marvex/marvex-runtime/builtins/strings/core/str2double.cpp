// str2double: every text of a text container read as a double by one strict grammar; NaN for
// texts that do not match it.
#include <charconv>
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::core::str2double {

namespace {

// Reads numbers out of a string, string array, character array or cell array and returns one
// double per text. The builtin walks the container and hands each text to parse_double_text, which
// trims it, handles the infinity and NaN words, takes off the sign and lets decimal_syntax approve
// the rest before from_chars converts it. Text that does not match gives NaN, while a wrong
// container or cell element is an error. A single result is returned as a scalar, other counts as
// a tensor.
constexpr std::string_view kName = "str2double";

constexpr ParamDoc kInputs[] = {
    {.name = "str", .description = "String, character, or cell-array text input to parse."}};
constexpr ParamDoc kOutputs[] = {{.name = "X", .description = "Parsed double values; invalid parses become NaN."}};
constexpr SignatureForm kForms[] = {{.form = "X = str2double(str)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.STR2DOUBLE.INVALID_INPUT", "Input is not a supported text container.",
     "str2double: input must be a string array, character array, or cell array of character vectors",
     "Marvex:str2double:InvalidInput"},
    {"MX.STR2DOUBLE.INVALID_CELL_ELEMENT", "Cell array contains non-text or non-scalar text entries.",
     "str2double: cell array elements must be character vectors or string scalars",
     "Marvex:str2double:InvalidCellElement"},
    {"MX.STR2DOUBLE.INTERNAL", "Internal tensor assembly failed while building parsed output.",
     "str2double: internal error", "Marvex:str2double:InternalError"},
};
// Used as indexes into kRows, so both have to keep the same order.
enum Row { kInvalidInput, kInvalidCellElement, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "conversion"},
    .name = kName,
    .notes = "Parses text on the CPU; GPU-resident inputs are gathered before conversion.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Conversion builtin; not eligible for fusion and materialises host-side doubles."};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits with at most one point (at least one digit), then an optional exponent with digits. The
// sign is already taken off; 'd' and 'D' stand for 'e'.
bool decimal_syntax(std::string_view s, size_t& exp_at) {
    size_t i = 0, digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i])) {
            ++digits;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Rejects ".", "e5" and an empty rest after a sign.
    if (digits == 0) return false;
    // For "1.5D-3" this is 3. The caller uses it to replace the letter and to split mantissa from
    // exponent.
    exp_at = i;
    if (i == s.size()) return true;
    if (s[i] != 'e' && s[i] != 'E' && s[i] != 'd' && s[i] != 'D') return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent letter needs digits after it, so "1e" and "1e+" fail here.
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!is_digit(s[i])) return false;
    return true;
}

// Out of range: past the largest double (exponent of the leading digit above zero) or below
// the smallest subnormal.
double out_of_range(std::string_view mantissa, std::string_view exponent) {
    long long lead = 0;  // power of ten of the first non-zero digit
    const size_t point = mantissa.find('.');
    const size_t int_len = point == std::string_view::npos ? mantissa.size() : point;
    for (size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        // The point is skipped in the count: in "123" the first digit gives 2, in "0.05" the 5 is
        // at index 3 with int_len 1 and gives -2.
        lead = i < int_len ? static_cast<long long>(int_len - i) - 1 : -static_cast<long long>(i - int_len);
        break;
    }
    long long e = 0;
    size_t k = 0;
    bool negative = false;
    if (k < exponent.size() && (exponent[k] == '+' || exponent[k] == '-')) negative = exponent[k++] == '-';
    // Capping at a billion keeps a very long exponent from overflowing, and the sign of the sum
    // below stays right for texts of ordinary length.
    for (; k < exponent.size(); ++k) e = std::min<long long>(e * 10 + (exponent[k] - '0'), 1'000'000'000);
    // Only the sign matters, because the value is known to be out of range: "1e400" gives 0 + 400
    // and infinity, "0.001e-400" gives -3 - 400 and zero.
    return lead + (negative ? -e : e) > 0 ? kInf : 0.0;
}

double parse_double_text(std::string_view text) {
    std::string_view s = marvex_builtins::trim_white_space(text);
    if (s.empty()) return kNaN;
    // The longest accepted words, "+infinity" and "-infinity", have nine characters, so longer
    // texts skip the lowercase copy.
    if (s.size() <= 9) {
        const std::string lower = marvex_builtins::ascii_lower(s);
        if (lower == "nan") return kNaN;
        if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") return kInf;
        if (lower == "-inf" || lower == "-infinity") return -kInf;
    }
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading '+'. It is put back
    // by negation at the end, which also turns "-0" into negative zero.
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    size_t exp_at = 0;
    // This check comes before from_chars, which would by itself accept forms such as "nan(1)".
    if (!decimal_syntax(s, exp_at)) {
        // The words after a sign: "-nan", "+Infinity" in any letter case.
        const std::string lower = marvex_builtins::ascii_lower(s);
        if (lower == "nan") return kNaN;
        if (lower == "inf" || lower == "infinity") return negative ? -kInf : kInf;
        return kNaN;
    }
    // from_chars knows only 'e' as the exponent letter, so a 'd' is replaced in a copy. The buffer
    // is declared at this level because digits may view it until the end of the function.
    std::string buffer;
    std::string_view digits = s;
    if (exp_at < s.size() && (s[exp_at] == 'd' || s[exp_at] == 'D')) {
        buffer.assign(s);
        buffer[exp_at] = 'e';
        digits = buffer;
    }
    double value = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports overflow and underflow with the same code and leaves value unchanged, so
    // the text itself has to tell which one it was.
    if (r.ec == std::errc::result_out_of_range) {
        value = out_of_range(digits.substr(0, exp_at), exp_at < digits.size() ? digits.substr(exp_at + 1) : "");
    } else if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
        return kNaN;
    }
    return negative ? -value : value;
}

// Returns a view into v, so v has to outlive the result. Character arrays give nothing here; the
// caller handles them itself.
std::optional<std::string_view> cell_element_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return std::string_view(*s);
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return std::string_view(sa->data[0]);
    return std::nullopt;
}

BuiltinResult str2double_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const Value v = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    std::vector<double> values;
    Shape shape;
    switch (v.kind()) {
        case Value::Kind::String: return Value(parse_double_text(v.as<std::string>()));
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            values.resize(sa.data.size());
            const std::string* texts = sa.data.data();
            for (size_t i = 0; i < values.size(); ++i) values[i] = parse_double_text(texts[i]);
            shape = sa.shape;
            break;
        }
        // Each row is one text, giving a column of results; an array without rows gives a 0x1
        // shape.
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            values.reserve(c.rows);
            for (uint64_t r = 0; r < c.rows; ++r) values.push_back(parse_double_text(c.row_text(r)));
            shape = {c.rows, 1};
            break;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            values.reserve(cell.rows * cell.cols);
            // Cells are stored row by row but tensor data goes column by column, so the column
            // loop is the outer one. In a 2x2 cell the entries are visited at indexes 0, 2, 1, 3.
            for (uint64_t col = 0; col < cell.cols; ++col) {
                for (uint64_t r = 0; r < cell.rows; ++r) {
                    const GcPtr& p = cell.data[r * cell.cols + col];
                    const Value& e = p ? *p : empty_matrix_value();
                    if (auto text = cell_element_text(e)) {
                        values.push_back(parse_double_text(*text));
                    } else if (auto* c = e.get_if<CharArray>(); c && c->rows == 1) {
                        values.push_back(parse_double_text(c->row_text(0)));
                    } else {
                        // One unsuitable element fails the whole call, unlike unreadable text,
                        // which only yields NaN at its position.
                        return qv::fail(kErrors.row(kInvalidCellElement));
                    }
                }
            }
            shape = {cell.rows, cell.cols};
            break;
        }
        default: return qv::fail(kErrors.row(kInvalidInput));
    }
    // This holds for each container kind, so a 1x1 cell also gives a plain double and not a 1x1
    // tensor.
    if (values.size() == 1) return Value(values[0]);
    auto out = make_tensor(std::move(values), std::move(shape));
    if (!out) return qv::fail(kErrors.row(kInternal));
    return Value(std::move(out).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert text representations of numbers into double-precision values.",
    .category = "strings/core",
    .keywords = "str2double,string to double,text conversion,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = strings::common::text_count_result_type,
    .implementation = str2double_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::str2double
