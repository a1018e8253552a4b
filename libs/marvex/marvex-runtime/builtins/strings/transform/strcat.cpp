// strcat: text arguments concatenated element by element under implicit expansion, char rows
// without their trailing blanks.
#include <deque>

#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::strcat {

namespace {

constexpr std::string_view kName = "strcat";

constexpr ParamDoc kInputs[] = {
    {.name = "str1", .description = "First text input (string/char/cell)."},
    {.name = "str2", .description = "Additional text inputs to concatenate element-wise.", .repeating = true},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "out", .description = "Concatenated text preserving strcat output container semantics."}};
constexpr SignatureForm kForms[] = {{.form = "out = strcat(str1, str2, ...)", .inputs = kInputs, .outputs = kOutputs}};
// Each value is an index into kRows, so the two lists must keep the same order. build also reads
// kRows[kInternal] directly for its identifier.
enum Row : size_t { kNotEnoughInputs, kInvalidInput, kCellElement, kSizeMismatch, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.STRCAT.NOT_ENOUGH_INPUTS", "No arguments are supplied.", "strcat: not enough input arguments",
     "Marvex:strcat:NotEnoughInputs"},
    {"MX.STRCAT.INVALID_INPUT", "An input is not a string, character array, or cell array of text scalars.",
     "strcat: inputs must be strings, character arrays, or cell arrays of character vectors",
     "Marvex:strcat:InvalidInput"},
    {"MX.STRCAT.CELL_ELEMENT", "A cell array contains a non-text element or non-row char array element.",
     "strcat: cell array elements must be character vectors or string scalars", "Marvex:strcat:CellElement"},
    {"MX.STRCAT.SIZE_MISMATCH", "Input shapes are not broadcast-compatible.",
     "strcat: array sizes are not compatible for broadcasting", "Marvex:strcat:SizeMismatch"},
    {"MX.STRCAT.INTERNAL", "Internal output container construction failed.", "strcat: internal error",
     "Marvex:strcat:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU with trailing-space trimming; GPU inputs are gathered before concatenation.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "String concatenation runs on the host and is not eligible for fusion."};

// Container of the result. strcat_builtin starts at Char, a cell raises Char to Cell, and string
// input sets String whatever came before, so argument order does not affect the outcome.
enum class Kind : uint8_t { Char, Cell, String };

// Trailing tab, line feed, form feed, carriage return and space removed.
std::string trim_char_text(std::string text) {
    size_t end = text.size();
    while (end > 0) {
        const char c = text[end - 1];
        // Comparing single bytes is enough for UTF-8, because the bytes of a multi-byte character
        // are all 0x80 or above and cannot equal one of these five. The first other byte from the
        // end stops the scan: "a \t" shrinks from 3 bytes to 1, while " a" keeps its leading
        // blank.
        if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') break;
        --end;
    }
    text.resize(end);
    return text;
}

// One argument flattened to a list of texts. texts and missing run in parallel, one entry per
// element, and strides belongs to shape. The views own nothing: they point into the Reader that
// filled them, which has to outlive the Operand.
struct Operand {
    std::vector<std::string_view> texts;  // column-major
    std::vector<uint8_t> missing;
    Shape shape;
    std::vector<uint64_t> strides;
};

// Keeps the storage behind the operands' views alive. Deques are used because push_back leaves
// references to existing elements valid; a growing vector would move its strings, and the views of
// short ones, whose characters may sit inside the string object, would dangle.
struct Reader {
    std::deque<std::string> owned;
    std::deque<Value> values;

    // The missing flag is set just for text that came from a string, so a char row spelling the
    // missing marker stays ordinary text.
    void add(Operand& op, std::string_view text, bool from_string) {
        op.texts.push_back(text);
        op.missing.push_back(from_string && text_transform::is_missing(text) ? 1 : 0);
    }
    void add_char(Operand& op, std::string text) {
        // The view has to be taken from the stored copy, after trimming, since the parameter is
        // gone once this returns.
        owned.push_back(trim_char_text(std::move(text)));
        add(op, owned.back(), false);
    }
    // Appends one cell element, or returns false for a null handle, a string array without exactly
    // one element, a char array with several rows, or another kind. A char array with no rows
    // counts as an empty text.
    bool cell_element(Operand& op, const Value* v) {
        if (v == nullptr) return false;
        switch (v->kind()) {
            case Value::Kind::String: add(op, v->as<std::string>(), true); return true;
            case Value::Kind::StringArray:
                if (v->as<StringArray>().data.size() != 1) return false;
                add(op, v->as<StringArray>().data[0], true);
                return true;
            case Value::Kind::CharArray: {
                const CharArray& c = v->as<CharArray>();
                if (c.rows > 1) return false;
                add_char(op, c.rows == 0 ? std::string() : c.row_text(0));
                return true;
            }
            default: return false;
        }
    }
    // Turns one argument into an Operand and raises kind when the argument calls for it. kind is
    // shared by the calls for all arguments, so its value is final after the last one.
    qv::Result<Operand, RuntimeError> operand(Value arg, Kind& kind) {
        // The argument is stored before it is read, so that the string views added below refer to
        // the kept value and not to the parameter.
        values.push_back(std::move(arg));
        const Value& v = values.back();
        Operand op;
        switch (v.kind()) {
            case Value::Kind::String:
                add(op, v.as<std::string>(), true);
                op.shape = {1, 1};
                kind = Kind::String;
                break;
            case Value::Kind::StringArray:
                for (const std::string& s : v.as<StringArray>().data) add(op, s, true);
                op.shape = v.as<StringArray>().shape;
                kind = Kind::String;
                break;
            case Value::Kind::CharArray: {
                const CharArray& c = v.as<CharArray>();
                // Each row is one text and is trimmed on its own, which makes an array of n rows
                // an n-by-1 operand whatever its width. kind is left alone, as Char is the lowest.
                for (uint64_t r = 0; r < c.rows; ++r) add_char(op, c.row_text(r));
                op.shape = {c.rows, 1};
                break;
            }
            case Value::Kind::Cell: {
                const CellArray& cell = v.as<CellArray>();
                op.shape = {cell.rows, cell.cols};
                // Cell data is stored row by row while texts is column-major, hence columns in the
                // outer loop. A 2-by-3 cell is read in the order 0, 3, 1, 4, 2, 5.
                for (uint64_t c = 0; c < cell.cols; ++c)
                    for (uint64_t r = 0; r < cell.rows; ++r)
                        if (!cell_element(op, cell.data[r * cell.cols + c].get()))
                            return qv::fail(kErrors.row(kCellElement));
                // A String result already settled by an earlier argument must not be lowered to
                // Cell.
                if (kind == Kind::Char) kind = Kind::Cell;
                break;
            }
            default: return qv::fail(kErrors.row(kInvalidInput));
        }
        op.strides = builtins::common::broadcast_base_strides(op.shape);
        return op;
    }
};

// Packs the joined texts, given in column-major order of shape, into the container chosen by kind.
// A failed construction is reported with the constructor's own message under the kInternal
// identifier.
BuiltinResult build(Kind kind, std::vector<std::string> texts, const Shape& shape) {
    const auto internal = [](const std::string& m) {
        return qv::fail(kErrors.message("strcat: " + m, kRows[kInternal].identifier));
    };
    if (kind == Kind::String) {
        // A single element whose dimensions are all 1 is returned as a plain string and not as a
        // 1-by-1 string array.
        bool scalar = !texts.empty();
        for (uint64_t n : shape) scalar = scalar && n == 1;
        if (scalar) return Value(std::move(texts[0]));
        auto built = marvex_builtins::make_string_array(std::move(texts), shape);
        if (!built) return internal(built.error());
        return Value(std::move(built).value());
    }
    if (kind == Kind::Char) {
        std::vector<std::vector<char32_t>> rows;
        size_t width = 0;
        for (const std::string& t : texts) {
            // Width is counted in code points, not bytes, so that rows with multi-byte characters
            // still line up. "ax" and "bcx" give width 3, and the first becomes "ax ".
            rows.push_back(marvex_builtins::decode_utf8(t));
            width = std::max(width, rows.back().size());
        }
        std::vector<char32_t> data;
        for (auto& r : rows) {
            data.insert(data.end(), r.begin(), r.end());
            data.insert(data.end(), width - r.size(), U' ');
        }
        auto built = marvex_builtins::make_char_array(std::move(data), rows.size(), rows.empty() ? 0 : width);
        if (!built) return internal(built.error());
        return Value(std::move(built).value());
    }
    const uint64_t rows = shape.empty() ? 1 : shape[0];
    // Dimensions after the first are folded into the column count. The test for zero rows avoids a
    // division by zero.
    const uint64_t cols = rows == 0 ? 0 : texts.size() / rows;
    std::vector<Value> cells;
    cells.reserve(texts.size());
    for (uint64_t r = 0; r < rows && !texts.empty(); ++r)
        for (uint64_t c = 0; c < cols; ++c) cells.emplace_back(make_char_row(texts[r + rows * c]));
    auto built = marvex_builtins::make_cell_array_handles(std::move(cells), shape);
    if (!built) return internal(built.error());
    return Value(std::move(built).value());
}

// Works in three passes: read every argument, fold the shapes into one, then join the texts per
// output element. The join has to wait for the first two, because it depends on the final kind and
// the final shape. A single argument is accepted and is still trimmed if it is char.
BuiltinResult strcat_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(kErrors.row(kNotEnoughInputs));
    Reader reader;
    std::vector<Operand> operands;
    Kind kind = Kind::Char;
    for (Value& arg : args) {
        Value host = QV_TRY(strings::common::host_argument(kName, std::move(arg)));
        operands.push_back(QV_TRY(reader.operand(std::move(host), kind)));
    }
    Shape shape = operands[0].shape;
    // Shapes are combined pairwise from the left, and the detail of a mismatch is passed on into
    // the error message.
    for (size_t i = 1; i < operands.size(); ++i) {
        auto next = builtins::common::broadcast_shape_named(kName, shape, operands[i].shape);
        if (!next) return qv::fail(kErrors.row(kSizeMismatch, next.error()));
        shape = std::move(next).value();
    }
    const uint64_t count = marvex_builtins::element_count(shape);
    std::vector<std::string> texts(count);
    for (uint64_t p = 0; p < count; ++p) {
        bool missing = false;
        for (const Operand& op : operands) {
            // Maps output position p back to the element this operand contributes. With a 1-by-3
            // row a, b, c and a 3-by-1 column 1, 2, 3, position 5 is row 2, column 1, so the
            // offsets are 1 and 2 and the text is "b3".
            const uint64_t at = builtins::common::broadcast_source_offset(p, shape, op.shape, op.strides);
            // Missing elements matter in String results alone; in a cell result the marker is
            // joined like other text.
            if (kind == Kind::String && op.missing[at]) missing = true;
            else texts[p] += op.texts[at];
        }
        // One missing part makes the whole element missing. Assigning replaces whatever the other
        // operands appended, and gives the marker its standard spelling.
        if (missing) texts[p].assign(marvex_builtins::kMissingString);
    }
    return build(kind, std::move(texts), shape);
}

// The pointers refer to constexpr objects with static storage, so they stay valid for the whole
// run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Concatenate text inputs element-wise across compatible array sizes.",
    .category = "strings/transform",
    .keywords = "strcat,string concatenation,character arrays,cell arrays",
    .param_types = {Type::Any{}},
    .type_resolver = text_transform::text_concat_type_resolver,
    .implementation = strcat_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::strcat
