// What csvread and dlmread share around the reading core: ranges, file names and the selection.
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_io.hpp"

namespace marvex_runtime::builtins::io::tabular {

namespace {

// Prefixes the builtin's own name, so both callers share one wording: "csvread: filename must not
// be empty" or "dlmread: filename must not be empty".
RuntimeError zero_based_error(const BuiltinErrors& errors, std::string_view detail) {
    return errors.message(std::string(errors.builtin()) + ": " + std::string(detail));
}

}  // namespace

// The result starts as the type failure, and a branch has to replace it. A char matrix with other
// than one row takes the empty branch on purpose: it keeps that first message instead of reaching
// the text conversion.
qv::Result<RangeSpec, RuntimeError> zero_based_range(const BuiltinErrors& errors, const Value& v) {
    qv::Result<RangeSpec, std::string> r = qv::fail(std::string("Range must be provided as a string or numeric vector"));
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() != 1)
        r = qv::fail(std::string("Range string array inputs must be scalar"));
    else if (auto* c = v.get_if<CharArray>(); c && c->rows != 1)
        ;
    else if (auto t = common::value_as_text(v))
        r = parse_range_text(*t, false);
    else if (auto* t = v.get_if<Tensor>())
        r = parse_range_numbers(t->data.vec(), false);
    if (!r) return qv::fail(zero_based_error(errors, r.error()));
    return *r;
}

BuiltinResult read_zero_based_file(const BuiltinErrors& errors, const Value& filename, ZeroBasedCall call) {
    std::string name;
    if (auto* s = filename.get_if<std::string>()) {
        name = *s;
    } else if (auto* a = filename.get_if<StringArray>()) {
        if (a->data.size() != 1) return qv::fail(zero_based_error(errors, call.string_array_text));
        name = a->data[0];
    } else if (auto* c = filename.get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(zero_based_error(errors, "expected a 1-by-N character vector for the file name"));
        name = c->row_text(0);
    } else {
        return qv::fail(zero_based_error(errors, "expected filename as string scalar or character vector, got " + filename.fmt_debug()));
    }
    // Trimming serves only this check; the path is expanded from the name as given, outer spaces
    // included.
    if (trim_unicode_space(name).empty()) return qv::fail(zero_based_error(errors, "filename must not be empty"));
    const std::string path = QV_TRY(expand_path(errors, name));
    const FileBytes bytes = QV_TRY(read_text_file(errors, path, "unable to open", "failed to read"));
    // A range replaces the offsets, so 9, 9, 'A1' still returns the whole file. With csv set
    // nothing is skipped, and a text header above the range fails; otherwise parsing starts at the
    // range's first row and column.
    if (call.range) {
        call.read.skip_rows = call.read.csv ? 0 : call.range->start_row;
        call.read.skip_cols = call.read.csv ? 0 : call.range->start_col;
    }
    auto read = read_zero_based(text_of_bytes(bytes.view()), call.read);
    if (!read) {
        const ReadFailure& f = read.error();
        // A decoding failure names the path, while a bad token is located by line and column.
        if (f.utf8) return qv::fail(utf8_read_error(errors, "failed to read", path));
        return qv::fail(zero_based_error(errors, "nonnumeric token '" + f.token + "' at row " + std::to_string(f.line) +
                                              std::string(call.token_column) + std::to_string(f.column)));
    }
    Grid& grid = read->grid;
    if (call.range) {
        const RangeSpec& r = *call.range;
        return matrix_value(errors, std::move(grid).crop(r.start_row, r.end_row, r.start_col, r.end_col));
    }
    // Rows the csv reader already dropped must not be cut twice: skip_rows 2 with dropped 1 crops
    // from row 1. The comparison keeps the unsigned subtraction from wrapping. Without csv the
    // full offset is cropped.
    const uint64_t first_row = call.read.csv ? (call.read.skip_rows > read->dropped ? call.read.skip_rows - read->dropped : 0)
                                             : call.read.skip_rows;
    return matrix_value(errors, std::move(grid).crop(first_row, std::nullopt, call.read.skip_cols, std::nullopt));
}

}  // namespace marvex_runtime::builtins::io::tabular
