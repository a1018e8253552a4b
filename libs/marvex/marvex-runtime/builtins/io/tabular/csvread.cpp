// csvread: a comma-separated file of numbers, from zero-based offsets or a range.
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular::csvread {

namespace {

// Reads a file of comma-separated numbers into a matrix, optionally starting at a given row and
// column or limited to a range. csvread_builtin gathers the arguments, checks how many there are,
// turns them into a ZeroBasedCall and passes it to read_zero_based_file, which works on the file.
// The first failing step returns its error through QV_TRY, so a bad offset or range is reported
// before the file is read.
constexpr std::string_view kName = "csvread";

constexpr ParamDoc kFile{.name = "filename", .description = "CSV file path.", .kind = ParamKind::Text};
constexpr ParamDoc kRow{.name = "row", .description = "Zero-based starting row offset.", .kind = ParamKind::Integer};
constexpr ParamDoc kCol{.name = "col", .description = "Zero-based starting column offset.", .kind = ParamKind::Integer};
constexpr ParamDoc kRange{.name = "range", .description = "A1-style range string or numeric range vector."};
constexpr ParamDoc kOut[] = {{.name = "M", .description = "Numeric matrix read from the CSV file.", .kind = ParamKind::Array}};
constexpr ParamDoc kF1[] = {kFile};
constexpr ParamDoc kF2[] = {kFile, kRow, kCol};
constexpr ParamDoc kF3[] = {kFile, kRow, kCol, kRange};
constexpr SignatureForm kForms[] = {
    {.form = "M = csvread(filename)", .inputs = kF1, .outputs = kOut},
    {.form = "M = csvread(filename, row, col)", .inputs = kF2, .outputs = kOut},
    {.form = "M = csvread(filename, row, col, range)", .inputs = kF3, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.CSVREAD.ARG_CONFIG", "Argument list does not match supported csvread call forms.",
     "csvread: invalid argument configuration", std::nullopt},
    {"MX.CSVREAD.INDEX", "Row/column offset arguments are invalid.", "csvread: invalid row/column index", std::nullopt},
    {"MX.CSVREAD.RANGE", "Range argument is malformed or semantically invalid.", "csvread: invalid range", std::nullopt},
    {"MX.CSVREAD.FILENAME", "Filename argument is not a scalar string/char vector.", "csvread: invalid filename input",
     std::nullopt},
    {"MX.CSVREAD.FILENAME_EMPTY", "Filename resolves to an empty string.", "csvread: filename must not be empty",
     std::nullopt},
    {"MX.CSVREAD.IO_OPEN", "Input file cannot be opened.", "csvread: unable to open file", std::nullopt},
    {"MX.CSVREAD.IO_READ", "Input file cannot be read.", "csvread: failed to read file", std::nullopt},
    {"MX.CSVREAD.NON_NUMERIC_TOKEN", "A CSV field cannot be parsed as numeric.", "csvread: nonnumeric token encountered",
     std::nullopt},
    {"MX.CSVREAD.TENSOR_BUILD", "Internal tensor materialization for csvread output fails.",
     "csvread: unable to construct output matrix", std::nullopt},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-csvread"},
    .name = kName,
    .notes = "Runs entirely on the host; acceleration providers are not involved.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not eligible for fusion; executes as a standalone host operation."};

RuntimeError fail_text(const std::string& detail) { return kErrors.message("csvread: " + detail); }

// Turns one offset argument into an unsigned count. Only integer and double scalars are taken; a
// logical value or an array ends in the "numeric scalar" error, which shows the value received.
qv::Result<uint64_t, RuntimeError> offset(const Value& v, const std::string& name) {
    if (auto* i = v.get_if<IntValue>()) {
        const int64_t n = i->to_i64();
        if (n < 0) return qv::fail(fail_text(name + " must be a non-negative integer"));
        return static_cast<uint64_t>(n);
    }
    const double* d = v.get_if<double>();
    if (!d) return qv::fail(fail_text("expected " + name + " as a numeric scalar, got " + v.fmt_debug()));
    // Checked before rounding, since infinity and NaN have no integer to round to.
    if (!std::isfinite(*d)) return qv::fail(fail_text(name + " must be a finite integer"));
    // The sign is tested on the unrounded value, so -0.2 is reported as negative and not as a
    // fraction.
    if (*d < 0) return qv::fail(fail_text(name + " must be a non-negative integer"));
    const double r = std::round(*d);
    // The tolerance is the gap between 1 and the next double. 0.9999999999999999 passes as 1,
    // while 2.5 is 0.5 away from its rounded value and is refused.
    if (std::fabs(r - *d) > 2.220446049250313e-16) return qv::fail(fail_text(name + " must be an integer"));
    // As a double the literal is 2 to the power 63. Values from there on are capped at the largest
    // signed 64-bit integer, which keeps the cast within range.
    return r >= 9223372036854775807.0 ? uint64_t{9223372036854775807} : static_cast<uint64_t>(r);
}

BuiltinResult csvread_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // The arguments are replaced by their gathered values first, so the type checks that follow
    // see those and not the originals.
    for (Value& a : args) a = QV_TRY(gather_kept(kErrors, a));
    const size_t n = args.size() - 1;
    // n leaves out the filename. A row without a column (n = 1) is refused, and a range is taken
    // only after both offsets.
    if (n != 0 && n != 2 && n != 3) return qv::fail(fail_text("expected csvread(filename[, row, col[, range]])"));
    ZeroBasedCall call{.read = {}, .range = {}, .string_array_text = "string array inputs must be scalar",
                       .token_column = " column "};
    if (n >= 2) {
        // Offsets count from zero, so they serve directly as amounts to skip: row 2 leaves out the
        // first two rows.
        call.read.skip_rows = QV_TRY(offset(args[1], "row"));
        call.read.skip_cols = QV_TRY(offset(args[2], "col"));
    }
    // The two offsets have already been converted by now, so a bad offset is an error even when a
    // range is given.
    if (n == 3) call.range = QV_TRY(zero_based_range(kErrors, args[3]));
    return read_zero_based_file(kErrors, args[0], std::move(call));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read numeric data from CSV files.",
    .category = "io/tabular",
    .keywords = "csvread,csv,dlmread,numeric import,range",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = csvread_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::tabular::csvread
