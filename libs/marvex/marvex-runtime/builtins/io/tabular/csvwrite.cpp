// csvwrite: a numeric or logical matrix as comma-separated values with five significant digits.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular::csvwrite {

namespace {

// Writes a matrix as comma-separated lines ending in CR LF, after optional blank lines and leading
// commas, and returns the number of bytes written. csvwrite_builtin settles the path, the offsets
// and the matrix before it opens the output, so a bad argument is reported without touching an
// existing file. The text is built line by line in the buffer owned by OutputFile and handed on
// with commit; finish ends the output and supplies the count. Offsets pass through offset, which
// leaves doubles to from_number.
constexpr std::string_view kName = "csvwrite";

constexpr ParamDoc kFile{.name = "filename", .description = "CSV output path.", .kind = ParamKind::Text};
constexpr ParamDoc kData{.name = "M", .description = "Numeric/logical matrix data to write."};
constexpr ParamDoc kRow{.name = "row", .description = "Zero-based row offset before writing values.", .kind = ParamKind::Integer};
constexpr ParamDoc kCol{.name = "col", .description = "Zero-based column offset before writing values.", .kind = ParamKind::Integer};
constexpr ParamDoc kOut[] = {
    {.name = "bytesWritten", .description = "Number of bytes written to the output file.", .kind = ParamKind::Number}};
constexpr ParamDoc kF1[] = {kFile, kData};
constexpr ParamDoc kF2[] = {kFile, kData, kRow, kCol};
constexpr SignatureForm kForms[] = {
    {.form = "bytesWritten = csvwrite(filename, M)", .inputs = kF1, .outputs = kOut},
    {.form = "bytesWritten = csvwrite(filename, M, row, col)", .inputs = kF2, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.CSVWRITE.FILENAME", "Filename argument is not a scalar string/char vector.", "csvwrite: invalid filename input",
     std::nullopt},
    {"MX.CSVWRITE.FILENAME_EMPTY", "Filename resolves to an empty string.", "csvwrite: filename must not be empty",
     std::nullopt},
    {"MX.CSVWRITE.OFFSETS", "Offset arguments are missing, malformed, or out of bounds.",
     "csvwrite: invalid row/column offsets", std::nullopt},
    {"MX.CSVWRITE.DATA_INPUT", "Input data cannot be converted to a numeric/logical tensor.",
     "csvwrite: input must be numeric or logical", std::nullopt},
    {"MX.CSVWRITE.DATA_SHAPE", "Input data is not a 2-D matrix.", "csvwrite: input must be 2-D", std::nullopt},
    {"MX.CSVWRITE.IO_OPEN", "Output file cannot be opened.", "csvwrite: unable to open file for writing", std::nullopt},
    {"MX.CSVWRITE.IO_WRITE", "Output file write/flush fails.", "csvwrite: write failed", std::nullopt},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-csvwrite"},
    .name = kName,
    .notes = "Runs entirely on the host; gpuArray inputs are gathered before serialisation.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Not eligible for fusion; performs host-side file I/O."};

RuntimeError fail_text(std::string_view detail) { return kErrors.message("csvwrite: " + std::string(detail)); }

// Rounds first and then judges: 2.0000000001 is within 1e-9 of 2 and passes, while 2.5 is refused.
// A tiny negative such as -1e-10 rounds to zero and is accepted.
qv::Result<uint64_t, RuntimeError> from_number(double x, const std::string& name) {
    if (!std::isfinite(x)) return qv::fail(fail_text(name + " must be finite"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 1e-9) return qv::fail(fail_text(name + " must be an integer"));
    if (r < 0) return qv::fail(fail_text(name + " must be >= 0"));
    // As a double the literal is 2 to the power 64, one more than the type can hold. Casting such
    // a value would be undefined, so it is capped at UINT64_MAX.
    return r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Takes integers, logicals and doubles, and also logical or numeric arrays of exactly one element.
// Integers skip the rounding and need only the sign test.
qv::Result<uint64_t, RuntimeError> offset(const Value& v, const std::string& name) {
    if (auto* i = v.get_if<IntValue>()) {
        if (i->to_i64() < 0) return qv::fail(fail_text(name + " must be >= 0"));
        return static_cast<uint64_t>(i->to_i64());
    }
    if (auto* b = v.get_if<bool>()) return uint64_t{*b};
    if (auto* d = v.get_if<double>()) return from_number(*d, name);
    // Used only for the last message, which is reached by arrays whose size is not one; an empty
    // array reports 0 elements.
    size_t count = 0;
    if (auto* l = v.get_if<LogicalArray>()) {
        // A logical counts as 0 or 1 whatever nonzero byte it is stored as.
        if (l->data.size() == 1) return uint64_t{l->data[0] != 0};
        count = l->data.size();
    } else if (auto* t = v.get_if<Tensor>()) {
        if (t->data.size() == 1) return from_number(t->data[0], name);
        count = t->data.size();
    } else {
        return qv::fail(fail_text(name + " must be numeric, got " + v.fmt_debug()));
    }
    return qv::fail(fail_text(name + " must be a scalar, got " + std::to_string(count) + " elements"));
}

BuiltinResult csvwrite_builtin(BuiltinArgs args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    const Value name_value = QV_TRY(gather_kept(kErrors, args[0]));
    const auto file = common::value_as_text(name_value);
    if (!file) return qv::fail(fail_text("filename must be a string scalar or character vector"));
    // Trimming serves this test only. A name of nothing but spaces is refused, but spaces around a
    // real name are still there when it is expanded.
    if (trim_unicode_space(*file).empty()) return qv::fail(fail_text("filename must not be empty"));
    const std::string path = QV_TRY(expand_path(kErrors, *file));
    // Starts at 2 because the filename has been gathered already and the matrix is gathered
    // further down, once the offsets are known to be valid.
    for (size_t i = 2; i < args.size(); ++i) args[i] = QV_TRY(gather_kept(kErrors, args[i]));
    uint64_t roffset = 0, coffset = 0;
    // Offsets come as a pair or not at all, so three arguments fail in the branch below, and so do
    // five or more.
    if (args.size() == 4) {
        roffset = QV_TRY(offset(args[2], "row offset"));
        coffset = QV_TRY(offset(args[3], "column offset"));
    } else if (args.size() != 2) {
        return qv::fail(fail_text("offsets must be provided as two numeric arguments (row, column)"));
    }
    auto tensor = common::tensor::value_into_tensor(kName, QV_TRY(gather_kept(kErrors, args[1])));
    if (!tensor) return qv::fail(kErrors.message(tensor.error()));
    const Tensor& t = *tensor;
    // Further dimensions are allowed as long as they are 1: a 3 by 2 by 1 array is written as 3 by
    // 2, and a 3 by 2 by 2 array is refused.
    for (size_t i = 2; i < t.shape.size(); ++i)
        if (t.shape[i] != 1) return qv::fail(fail_text("input must be 2-D; reshape before writing"));
    // A shape with no dimensions counts as 1 by 1, and one with a single dimension as a single
    // column.
    const uint64_t rows = t.shape.empty() ? 1 : t.shape[0];
    const uint64_t cols = t.shape.size() < 2 ? 1 : t.shape[1];
    // A data line is built whole: refuse one that no memory could hold.
    if (rows > 0 && cols > 0 && coffset > kMaxLineFields) return qv::fail(fail_text("column offset is too large"));

    static constexpr OutputFile::PieceTexts kTexts = {"failed to write value", "failed to write value",
                                                      "failed to write line ending", "failed to write value"};
    OutputFile out = QV_TRY(OutputFile::open(kErrors, path, false, kTexts));
    using Piece = OutputFile::Piece;
    // A reference into out, so text appended here is what the next commit sees. Nothing in this
    // function clears it; the loops rely on commit to deal with the text already handed over.
    std::string& buf = out.buffer();
    // Skipped rows are bare line endings without commas. With a row offset of 2 the file begins
    // with two blank lines.
    for (uint64_t r = 0; r < roffset; ++r) {
        buf += "\r\n";
        QV_TRY(out.commit(Piece::LineEnding));
    }
    const double* x = t.data.data();
    // The test on cols keeps a 3 by 0 matrix from producing three empty lines. The blank lines of
    // the row offset are written even then.
    for (uint64_t r = 0; r < rows && cols > 0; ++r) {
        // One comma for each skipped column: with an offset of 2, the values 1 and 2 give ",,1,2".
        buf.append(coffset, ',');
        for (uint64_t c = 0; c < cols; ++c) {
            if (c > 0) buf += ',';
            // The data is stored column by column, so neighbours in a line lie rows elements
            // apart. In a 2 by 3 matrix, row 1 and column 2 counted from zero are at x[1 + 2 * 2],
            // the last of the six.
            append_csv_number(buf, x[r + c * rows]);
        }
        buf += "\r\n";
        QV_TRY(out.commit(Piece::Value));
    }
    // finish can fail as well, and its error is returned in place of the count, so a number comes
    // back only when the output was completed.
    return Value(static_cast<double>(QV_TRY(out.finish(Piece::LineEnding))));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write numeric matrices to CSV files.",
    .category = "io/tabular",
    .keywords = "csvwrite,csv,write,row offset,column offset",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = csvwrite_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::tabular::csvwrite
