// strlength: the number of characters of every text element, NaN for a missing string.
#include <cmath>

#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::core::strlength {

namespace {

constexpr std::string_view kName = "strlength";

constexpr ParamDoc kInputs[] = {
    {.name = "str", .description = "String array, character array, or cell array of text scalars."}};
constexpr ParamDoc kOutputs[] = {{.name = "L", .description = "Character counts for each text element."}};
constexpr SignatureForm kForms[] = {{.form = "L = strlength(str)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.STRLENGTH.INVALID_INPUT", "Input is not a string array, character array, or cell array of text scalars.",
     "strlength: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:strlength:InvalidInput"},
    {"MX.STRLENGTH.INVALID_CELL_ELEMENT", "A cell-array element is not a character row vector or scalar string.",
     "strlength: cell array elements must be character vectors or string scalars",
     "Marvex:strlength:InvalidCellElement"},
    {"MX.STRLENGTH.INTERNAL", "Internal tensor construction failed while building length results.",
     "strlength: internal error", "Marvex:strlength:InternalError"},
};
// Indexes into kRows, so the order here must follow the order of the rows above.
enum Row { kInvalidInput, kInvalidCellElement, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-metadata"},
    .name = kName,
    .notes = "Measures string lengths on the CPU; any GPU-resident inputs are gathered before evaluation.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Metadata-only builtin; not eligible for fusion and never emits GPU kernels."};

// Bytes that begin a character; NaN for the missing string.
double text_length_or_nan(std::string_view text) {
    // The missing string is itself held as text, so it has to be recognized before counting or its
    // bytes would be counted like those of any other string.
    if (strings::common::is_missing_text(text)) return std::nan("");
    size_t n = 0;
    // In UTF-8 the second and later bytes of a character have the form 10xxxxxx, and masking with
    // 0xC0 leaves 0x80 for exactly those. An accented letter stored as C3 A9 thus adds one, not
    // two. The result is a character count only for well-formed UTF-8.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return static_cast<double>(n);
}

// Measures a cell slot that must hold a single text: a string, a string array of one element or a
// char array of one row. Anything else, including larger text arrays, falls through to the cell
// element error.
qv::Result<double, RuntimeError> cell_element_length(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return text_length_or_nan(*s);
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return text_length_or_nan(sa->data[0]);
    // A char row counts all its columns, trailing blanks included, as a single row does outside a
    // cell.
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return static_cast<double>(c->cols);
    return qv::fail(kErrors.row(kInvalidCellElement));
}

// Collects one length per text element together with the shape they belong to, and builds the
// tensor once at the end. A string scalar needs neither and returns at once.
BuiltinResult strlength_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const Value v = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    std::vector<double> lengths;
    Shape shape;
    switch (v.kind()) {
        case Value::Kind::String: return Value(text_length_or_nan(v.as<std::string>()));
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            lengths.reserve(sa.data.size());
            for (const std::string& s : sa.data) lengths.push_back(text_length_or_nan(s));
            shape = sa.shape;
            break;
        }
        case Value::Kind::CharArray: {
            // One row counts every character; rows of a matrix drop their trailing blanks.
            const CharArray& c = v.as<CharArray>();
            lengths.reserve(c.rows);
            for (uint64_t r = 0; r < c.rows; ++r) {
                uint64_t n = c.cols;
                // Rows "ab  " and "abcd" give 2 and 4, and a row of blanks gives 0, where the n >
                // 0 test stops the loop before it leaves the row. Only the space character is
                // dropped; tabs stay counted.
                if (c.rows > 1)
                    while (n > 0 && c.data[r * c.cols + n - 1] == U' ') --n;
                lengths.push_back(static_cast<double>(n));
            }
            // One length per row in a column. A char array without rows gives an empty 0-by-1
            // shape.
            shape = {c.rows, 1};
            break;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            lengths.reserve(cell.rows * cell.cols);
            for (uint64_t col = 0; col < cell.cols; ++col) {
                for (uint64_t r = 0; r < cell.rows; ++r) {
                    // Slots are stored row by row, but the lengths are gathered column by column:
                    // a 2-by-2 cell is read at indexes 0, 2, 1, 3. Swapping the loops would put
                    // the lengths in a different order under the same shape.
                    const GcPtr& p = cell.data[r * cell.cols + col];
                    lengths.push_back(QV_TRY(cell_element_length(p ? *p : empty_matrix_value())));
                }
            }
            shape = {cell.rows, cell.cols};
            break;
        }
        default: return qv::fail(kErrors.row(kInvalidInput));
    }
    auto out = make_tensor(std::move(lengths), std::move(shape));
    if (!out) return qv::fail(kErrors.row(kInternal));
    // A single length is returned as a plain number, so a 1-by-1 string array, a char row and a
    // one-slot cell give the same kind of result as a string scalar.
    if (out->data.size() == 1) return Value(out->data[0]);
    return Value(std::move(out).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Count characters in each element of text inputs.",
    .category = "strings/core",
    .keywords = "strlength,string length,text,count,characters",
    .param_types = {Type::Any{}},
    .type_resolver = strings::common::text_count_result_type,
    .implementation = strlength_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::strlength
