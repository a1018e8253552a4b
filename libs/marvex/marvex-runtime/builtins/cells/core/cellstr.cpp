// cellstr: text as a cell of character rows: a char matrix gives a column of its rows without
// trailing spaces, strings give one-row char arrays in their shape, and a text cell is normalised.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/cell_order.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"

namespace marvex_runtime::builtins::cells::core::cellstr {

namespace {

// Turns a single argument into a cell whose elements are one-row char arrays, or the 0x0 char
// arrays a text cell may already hold. cellstr_builtin first brings the argument to the host, then
// branches on its kind and collects the converted elements in row-major order, the storage order
// of cells. Elements of an input cell pass through element_row, which rejects what is not a single
// piece of text. The collected rows go to build, which makes the cell and reports an allocation
// failure. The registration at the end ties the function to its name and descriptors.
constexpr std::string_view kName = "cellstr";

constexpr ParamDoc kInputs[] = {
    {.name = "str", .description = "Character array, string array, string scalar, or text cell array."}};
constexpr ParamDoc kOutputs[] = {{.name = "C", .description = "Cell array of character vectors."}};
constexpr SignatureForm kForms[] = {{.form = "C = cellstr(str)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.CELLSTR.INVALID_INPUT", "The input value is not a supported text container.",
     "cellstr: input must be text-compatible", "Marvex:cellstr:InvalidInput"},
    {"MX.CELLSTR.INVALID_CONTENTS", "Cell elements are not valid character vectors or string scalars.",
     "cellstr: cell array elements must be text scalars", "Marvex:cellstr:InvalidContents"},
    {"MX.CELLSTR.INTERNAL", "Internal conversion or allocation failed.", "cellstr: internal error", std::nullopt},
};
// These values index kRows, so their order must match the table's. The last row has no enumerator
// because its identifier is nullopt and error dereferences the identifier.
enum Row { kInvalidInput, kInvalidContents };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "text-convert"},
                             .name = kName,
                             .notes = "Host-only text conversion. Inputs originating on the GPU are gathered before "
                                      "processing, and the output is always a host cell array."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Terminates fusion because the result is a host-resident cell array of character vectors."};

// Raises a row's identifier with a more specific text than the row's own message.
RuntimeError error(Row row, std::string text) { return kErrors.message(std::move(text), *kRows[row].identifier); }

// A character row of a text cell element.
qv::Result<Value, RuntimeError> element_row(Value v) {
    // Text is returned as it stands: unlike the rows of a char matrix, an element keeps its
    // trailing spaces.
    constexpr std::string_view kNotText = "cellstr: cell array elements must be character vectors or string scalars";
    switch (v.kind()) {
        case Value::Kind::String: return Value(make_char_row(v.as<std::string>()));
        case Value::Kind::StringArray:
            // A string array counts as text when it holds exactly one string, whatever its shape;
            // an empty one or one with two strings falls through to the final error.
            if (v.as<StringArray>().data.size() != 1) break;
            return Value(make_char_row(v.as<StringArray>().data[0]));
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // A 1x0 row and the 0x0 array both pass unchanged, while 0x5 and 2x3 are refused
            // because neither is a single row.
            if (c.rows == 1 || (c.rows == 0 && c.cols == 0)) return v;
            break;
        }
        // These kinds get a message that shows the offending value; the remaining kinds share the
        // general text below.
        case Value::Kind::Listener:
        case Value::Kind::OutputList:
        case Value::Kind::FunctionHandle:
        case Value::Kind::ExternalFunctionHandle:
        case Value::Kind::MethodFunctionHandle:
        case Value::Kind::BoundFunctionHandle:
        case Value::Kind::Closure:
        case Value::Kind::ClassRef:
        case Value::Kind::MException:
            return qv::fail(error(kInvalidContents, "cellstr: unsupported cell element " + v.fmt_debug()));
        default: break;
    }
    return qv::fail(error(kInvalidContents, std::string(kNotText)));
}

// Expects the elements already in row-major order and as many as the shape calls for. A failure
// here is internal, so it carries no identifier.
BuiltinResult build(std::vector<Value> rows, Shape shape) {
    auto out = make_gc_cell_value(std::move(rows), std::move(shape));
    if (!out) return qv::fail(kErrors.message("cellstr: " + out.error()));
    return std::move(out).value();
}

BuiltinResult cellstr_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    Value v = QV_TRY(common::host_value(std::move(args[0])));
    switch (v.kind()) {
        case Value::Kind::String: return build({Value(make_char_row(v.as<std::string>()))}, {1, 1});
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            Shape shape = sa.shape;
            // An array without a shape vector falls back to its rows and cols, with 0 raised to 1
            // so that a lone string still gets a 1x1 cell.
            if (shape.empty()) shape = {std::max<uint64_t>(sa.rows, 1), std::max<uint64_t>(sa.cols, 1)};
            uint64_t n = 1;
            for (uint64_t d : shape) n *= d;
            // The reordering below relies on the shape matching the data, so a mismatch has to
            // stop here. A shape with a zero dimension skips the test.
            if (n != 0 && n != sa.data.size())
                return qv::fail(error(kInvalidInput, "cellstr: internal string array shape mismatch"));
            std::vector<Value> rows;
            rows.reserve(sa.data.size());
            for (const std::string& text : sa.data) rows.emplace_back(make_char_row(text));
            // String arrays are stored by column and cells by row. A 2x2 array stored as a, b, c,
            // d has a and c in its first row, so the cell stores a, c, b, d.
            rows = common::column_major_to_row_major(std::move(rows), shape);
            return build(std::move(rows), std::move(shape));
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            std::vector<Value> rows;
            rows.reserve(c.rows);
            for (uint64_t r = 0; r < c.rows; ++r) {
                // Characters are stored row by row, so row r starts at r * cols. For the 2x3
                // matrix with rows "ab " and "c  ", row 1 begins at index 3; n drops from 3 to 1
                // and the row becomes "c". Only the space character is trimmed, not tabs, and a
                // row of spaces alone becomes 1x0.
                uint64_t n = c.cols;
                while (n > 0 && c.data[r * c.cols + n - 1] == U' ') --n;
                std::vector<char32_t> text(c.data.begin() + r * c.cols, c.data.begin() + r * c.cols + n);
                rows.emplace_back(*marvex_builtins::make_char_array(std::move(text), 1, n));
            }
            // A matrix with no rows gives a 0x1 cell.
            return build(std::move(rows), {c.rows, 1});
        }
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            std::vector<Value> rows;
            rows.reserve(cell.data.size());
            for (const GcPtr& p : cell.data) {
                // Elements are gathered one by one, since host_value on the outer cell is not
                // relied on for its contents. A null element is read as the empty matrix and then
                // meets the same check as the others.
                Value e = QV_TRY(common::host_value(p ? *p : empty_matrix_value()));
                rows.push_back(QV_TRY(element_row(std::move(e))));
            }
            // Input and output are both cells, so the storage order already agrees and no
            // reordering is needed.
            return build(std::move(rows), cell.shape);
        }
        case Value::Kind::GpuTensor:
            // Reached when the value is still a GPU tensor after host_value.
            return qv::fail(error(kInvalidInput, "cellstr: input must be gathered to the host before conversion"));
        default:
            return qv::fail(error(kInvalidInput, "cellstr: input must be a character array, string array, or cell array of character vectors"));
    }
}

// The parameter type is Any, so unsupported kinds are turned away at run time by cellstr_builtin.
// The descriptors are passed by address and must outlive the registration, which their namespace
// scope ensures.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert text values to a cell array of character vectors.",
    .category = "cells/core",
    .keywords = "cellstr,text,character,string,conversion",
    .param_types = {Type::Any{}},
    .type_resolver = [](std::span<const Type>, const marvex_builtins::ResolverContext&) { return Type::cell_of(Type::String{}); },
    .implementation = cellstr_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::cells::core::cellstr
