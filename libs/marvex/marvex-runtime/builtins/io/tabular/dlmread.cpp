// dlmread: a file of numbers split at a given delimiter (comma by default), from zero-based
// offsets or a range.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular::dlmread {

namespace {

constexpr std::string_view kName = "dlmread";

constexpr ParamDoc kFile{.name = "filename", .description = "Delimited text file path.", .kind = ParamKind::Text};
constexpr ParamDoc kDelim{.name = "delimiter", .description = "Delimiter as string/char or numeric code."};
constexpr ParamDoc kRow{.name = "row", .description = "Zero-based starting row offset.", .kind = ParamKind::Integer};
constexpr ParamDoc kCol{.name = "col", .description = "Zero-based starting column offset.", .kind = ParamKind::Integer};
constexpr ParamDoc kRange{.name = "range", .description = "Range as A1-style string or numeric range vector."};
constexpr ParamDoc kOut[] = {
    {.name = "M", .description = "Numeric matrix parsed from the delimited text file.", .kind = ParamKind::Array}};
constexpr ParamDoc kF1[] = {kFile};
constexpr ParamDoc kF2[] = {kFile, kDelim};
constexpr ParamDoc kF3[] = {kFile, kRow, kCol};
constexpr ParamDoc kF4[] = {kFile, kDelim, kRange};
constexpr ParamDoc kF5[] = {kFile, kDelim, kRow, kCol};
constexpr ParamDoc kF6[] = {kFile, kDelim, kRow, kCol, kRange};
constexpr SignatureForm kForms[] = {
    {.form = "M = dlmread(filename)", .inputs = kF1, .outputs = kOut},
    {.form = "M = dlmread(filename, delimiter)", .inputs = kF2, .outputs = kOut},
    {.form = "M = dlmread(filename, row, col)", .inputs = kF3, .outputs = kOut},
    {.form = "M = dlmread(filename, delimiter, range)", .inputs = kF4, .outputs = kOut},
    {.form = "M = dlmread(filename, delimiter, row, col)", .inputs = kF5, .outputs = kOut},
    {.form = "M = dlmread(filename, delimiter, row, col, range)", .inputs = kF6, .outputs = kOut},
};
// Feeds both kSignature and kErrors, so the documented errors and the raised ones come from one
// table.
constexpr ErrorRow kRows[] = {
    {"MX.DLMREAD.ARG_CONFIG", "Argument list does not match supported dlmread call forms.",
     "dlmread: invalid argument configuration", std::nullopt},
    {"MX.DLMREAD.DELIMITER", "Delimiter value is invalid.", "dlmread: invalid delimiter", std::nullopt},
    {"MX.DLMREAD.INDEX", "Row/column indices are invalid.", "dlmread: invalid row/column index", std::nullopt},
    {"MX.DLMREAD.RANGE", "Range specification is malformed or semantically invalid.", "dlmread: invalid range",
     std::nullopt},
    {"MX.DLMREAD.FILENAME", "Filename argument is not a scalar string/char vector.", "dlmread: invalid filename input",
     std::nullopt},
    {"MX.DLMREAD.FILENAME_EMPTY", "Filename resolves to an empty path.", "dlmread: filename must not be empty",
     std::nullopt},
    {"MX.DLMREAD.IO_OPEN", "Input file cannot be opened.", "dlmread: unable to open file", std::nullopt},
    {"MX.DLMREAD.IO_READ", "Input file cannot be read.", "dlmread: failed to read file", std::nullopt},
    {"MX.DLMREAD.NON_NUMERIC_TOKEN", "A token cannot be parsed as numeric in the selected import region.",
     "dlmread: nonnumeric token encountered", std::nullopt},
    {"MX.DLMREAD.TENSOR_BUILD", "Internal tensor output materialization fails.",
     "dlmread: unable to construct output matrix", std::nullopt},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-dlmread"},
    .name = kName,
    .notes = "Runs entirely on the host CPU; providers are not involved.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Standalone host operation; not eligible for fusion."};

// Allowance for a code or offset that misses an integer by rounding. From 2 upward, a double that
// is not an integer lies further than this from the nearest one, so there the value must be exact:
// 44.5 rounds to 45, differs by 0.5 and is refused.
constexpr double kEps = 2.220446049250313e-16;
constexpr std::string_view kUsage = "expected dlmread(filename[, delimiter][, row, col][, range])";

RuntimeError fail_text(std::string_view detail) { return kErrors.message("dlmread: " + std::string(detail)); }

// Sorts a value by shape alone: a tensor of two or four elements, or text holding a digit or a
// colon, counts as a range. "B2" and "2:5" pass, ";" does not, and neither does a one-element
// tensor, which stays free to be an offset or a delimiter code. dlmread_builtin uses this to tell
// apart call forms with the same number of arguments. A malformed range can pass here;
// zero_based_range has to deal with it.
bool is_range_argument(const Value& v) {
    if (auto* t = v.get_if<Tensor>()) return t->data.size() == 2 || t->data.size() == 4;
    const auto text = common::value_as_text(v);
    if (!text) return false;
    const std::string_view t = trim_unicode_space(*text);
    return !t.empty() && t.find_first_of("0123456789:") != std::string_view::npos;
}

// Both callers test for IntValue first, so integers do not take the detour through double, which
// cannot hold all of them above 2^53.
std::optional<double> one_number(const Value& v) {
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

qv::Result<std::string, RuntimeError> delimiter_from_code(uint64_t code) {
    // This bound also catches negative codes, since the caller casts from a signed integer: -1
    // arrives as 18446744073709551615.
    if (code >= 0x110000) return qv::fail(fail_text("delimiter code must be within Unicode range"));
    // Surrogates are not characters of their own and have no valid UTF-8 form, so they must be
    // stopped before the encoding step.
    if (code >= 0xD800 && code <= 0xDFFF) return qv::fail(fail_text("delimiter code does not map to a Unicode scalar"));
    std::string out;
    marvex_builtins::append_utf8(out, static_cast<char32_t>(code));
    return out;
}

// Text is tried before numbers, so the text "9" means that character while the number 9 means a
// tab. Apart from the three escapes, text is used as it stands and may be longer than one
// character.
qv::Result<std::string, RuntimeError> delimiter(const Value& v) {
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() != 1)
        return qv::fail(fail_text("string array delimiters must be scalar"));
    if (auto text = common::value_as_text(v)) {
        if (text->empty()) return qv::fail(fail_text("delimiter must not be empty"));
        // The escape is matched as two characters, a backslash and a letter; a real tab needs no
        // translation and falls through to the return below.
        if (*text == "\\t") return std::string("\t");
        if (*text == "\\n") return std::string("\n");
        if (*text == "\\r") return std::string("\r");
        return std::move(*text);
    }
    if (auto* i = v.get_if<IntValue>()) return delimiter_from_code(static_cast<uint64_t>(i->to_i64()));
    if (const auto x = one_number(v)) {
        if (!std::isfinite(*x)) return qv::fail(fail_text("delimiter code must be finite"));
        const double r = std::round(*x);
        if (std::fabs(r - *x) > kEps) return qv::fail(fail_text("delimiter code must be an integer"));
        // Casting a double that does not fit int64_t is undefined, so the ends are clamped first.
        // The upper literal rounds to 2^63, which itself does not fit, hence >=. 1e30 becomes
        // INT64_MAX and -1e30 becomes INT64_MIN, and both then fail the Unicode bound in
        // delimiter_from_code.
        const int64_t code = r >= 9223372036854775807.0    ? INT64_MAX
                             : r <= -9223372036854775808.0 ? INT64_MIN
                                                           : static_cast<int64_t>(r);
        return delimiter_from_code(static_cast<uint64_t>(code));
    }
    return qv::fail(fail_text("unsupported delimiter value " + v.fmt_debug()));
}

qv::Result<uint64_t, RuntimeError> offset(const Value& v, const std::string& name) {
    if (auto* i = v.get_if<IntValue>()) {
        if (i->to_i64() < 0) return qv::fail(fail_text(name + " must be a non-negative integer"));
        return static_cast<uint64_t>(i->to_i64());
    }
    const auto x = one_number(v);
    if (!x) return qv::fail(fail_text("expected numeric scalar for " + name + ", got " + v.fmt_debug()));
    if (!std::isfinite(*x)) return qv::fail(fail_text(name + " must be finite"));
    // The sign is tested before rounding, so -1e-17 is refused rather than rounded to zero, while
    // -0.0 passes as 0.
    if (*x < 0) return qv::fail(fail_text(name + " must be a non-negative integer"));
    const double r = std::round(*x);
    if (std::fabs(r - *x) > kEps) return qv::fail(fail_text(name + " must be an integer"));
    // Huge offsets are capped at INT64_MAX instead of failing, which also keeps the cast within
    // range.
    return r >= 9223372036854775807.0 ? uint64_t{9223372036854775807} : static_cast<uint64_t>(r);
}

// Lets the three-argument form answer with the usage text when its first value cannot be a
// delimiter at all. A string array of any length passes; delimiter() checks its size later.
bool delimiter_kind(const Value& v) {
    if (v.get_if<IntValue>() || v.get_if<double>() || v.get_if<std::string>() || v.get_if<StringArray>() ||
        v.get_if<CharArray>())
        return true;
    auto* t = v.get_if<Tensor>();
    return t && t->data.size() == 1;
}

// Works in two stages: the switch only assigns arguments to roles, by their count and by
// is_range_argument, and the code after it converts those roles into a ZeroBasedCall. Conversion
// errors therefore come in the order delimiter, row, column, range, whatever the position of the
// arguments.
BuiltinResult dlmread_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Must come before the sorting below, because the type tests there look at the gathered
    // values.
    for (Value& a : args) a = QV_TRY(gather_kept(kErrors, a));
    const std::span<const Value> rest = std::span<const Value>(args).subspan(1);
    // These point into args, so args must not be resized or reassigned until the call has been
    // built.
    const Value *delim = nullptr, *row = nullptr, *col = nullptr, *range = nullptr;
    switch (rest.size()) {
        case 0: break;
        case 1: (is_range_argument(rest[0]) ? range : delim) = &rest[0]; break;
        case 2:
            // The last argument settles it: with (";", [0 0 2 3]) the four-element tensor is a
            // range, so ";" is the delimiter. Without a range at the end, both values are offsets.
            if (is_range_argument(rest[1])) {
                delim = &rest[0];
                range = &rest[1];
            } else {
                row = &rest[0];
                col = &rest[1];
            }
            break;
        case 3:
            // Here a trailing range means the first two values are offsets and the default
            // delimiter stays in force.
            if (is_range_argument(rest[2])) {
                row = &rest[0], col = &rest[1], range = &rest[2];
            } else {
                if (!delimiter_kind(rest[0])) return qv::fail(fail_text(kUsage));
                delim = &rest[0], row = &rest[1], col = &rest[2];
            }
            break;
        case 4:
            if (!is_range_argument(rest[3])) return qv::fail(fail_text("expected Range as final argument"));
            delim = &rest[0], row = &rest[1], col = &rest[2], range = &rest[3];
            break;
        default: return qv::fail(fail_text(kUsage));
    }
    ZeroBasedCall call{.read = {.csv = false}, .range = {}, .string_array_text = "string array filename inputs must be scalar",
                       .token_column = ", column "};
    if (delim) call.read.delimiter = QV_TRY(delimiter(*delim));
    // Row and col are set together in each case above, so testing one pointer covers both.
    if (row) {
        call.read.skip_rows = QV_TRY(offset(*row, "row"));
        call.read.skip_cols = QV_TRY(offset(*col, "col"));
    }
    if (range) {
        const RangeSpec r = QV_TRY(zero_based_range(kErrors, *range));
        // A bound without an end is not compared. Equal start and end pass; a start row of 3 with
        // an end row of 1 fails.
        if ((r.end_row && *r.end_row < r.start_row) || (r.end_col && *r.end_col < r.start_col))
            return qv::fail(fail_text("Range must satisfy R1 <= R2 and C1 <= C2"));
        call.range = r;
    }
    return read_zero_based_file(kErrors, args[0], std::move(call));
}

// A namespace-scope object built during static initialization. It is handed the addresses of the
// specs above, which is why those are constants with static storage and not locals.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read numeric data from delimiter-separated text files.",
    .category = "io/tabular",
    .keywords = "dlmread,delimiter,ascii import,range",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = dlmread_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::tabular::dlmread
