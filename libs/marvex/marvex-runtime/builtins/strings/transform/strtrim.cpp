// strtrim: every text without White_Space at either end.
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::strtrim {

namespace {

constexpr std::string_view kName = "strtrim";

constexpr ParamDoc kInputs[] = {{.name = "str", .description = "String/char/cell text input to trim."}};
constexpr ParamDoc kOutputs[] = {{.name = "out", .description = "Trimmed text preserving input container kind and shape."}};
constexpr SignatureForm kForms[] = {{.form = "out = strtrim(str)", .inputs = kInputs, .outputs = kOutputs}};
// The order matters: strtrim_builtin hands the indices 0, 1 and 2 of these rows to the shared
// transform, which picks its errors by position. Moving or inserting a row means changing
// kTransformRows too.
constexpr ErrorRow kRows[] = {
    {"MX.STRTRIM.INVALID_INPUT", "Input is not a string array, character array, or cell array of text scalars.",
     "strtrim: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:strtrim:InvalidInput"},
    {"MX.STRTRIM.CELL_ELEMENT", "Cell array contains a non-text element or non-row char array element.",
     "strtrim: cell array elements must be string scalars or character vectors", "Marvex:strtrim:CellElement"},
    {"MX.STRTRIM.INTERNAL", "Internal output container construction failed.", "strtrim: internal error",
     "Marvex:strtrim:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU; GPU-resident inputs are gathered to host memory before trimming whitespace.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "String transformation builtin; not eligible for fusion and always gathers GPU inputs."};

struct Mapper final : text_transform::TextMapper {
    // Works on UTF-8 text. String values come here directly, as do the rows of a char matrix with
    // several rows; a single char row comes only after map_chars answered Unhandled.
    qv::Status<RuntimeError> map(std::string_view text, bool from_string, std::string& out) const override {
        // A missing string is copied with the letter case it has. Char text spelled the same way
        // is ordinary text and falls through to the trim.
        if (from_string && text_transform::is_missing(text)) {
            out.assign(text);
            return {};
        }
        out.assign(text_transform::trim_text(text));
        return {};
    }
    Mapped map_chars(std::span<const char32_t> row, std::vector<char32_t>& out) const override {
        // The ends decide; the middle matters only to a row that changes.
        const std::span<const char32_t> kept = text_transform::trim_chars(row);
        // trim_chars only cuts from the ends, so an equal length means nothing was removed, and
        // the caller keeps its own array without a rebuild.
        if (kept.size() == row.size()) return Mapped::Unchanged;
        // A value that is no Unicode scalar turns into U+FFFD on the way through UTF-8. Copying
        // the characters here would keep it and differ from map(), so such a row is left to map().
        if (!strings::common::all_scalar_values(row)) return Mapped::Unhandled;
        out.assign(kept.begin(), kept.end());
        return Mapped::Changed;
    }
};

BuiltinResult strtrim_builtin(BuiltinArgs args) {
    // Positions in kRows, in the member order invalid_input, cell_element, internal.
    static constexpr text_transform::TransformRows kTransformRows{0, 1, 2};
    // Fitted lets a char matrix shrink to its widest trimmed row: the rows "  ab " and " c   "
    // become "ab" and "c ", a 2x2 matrix.
    const text_transform::TransformFrame frame{.errors = kErrors,
                                               .rows = kTransformRows,
                                               .width = text_transform::CharWidth::Fitted};
    return text_transform::transform_single_argument(frame, std::move(args), Mapper{});
}

// Any value is accepted as the argument type, so a value that is not text is refused only at run
// time, by transform_texts. The signature and the specs are passed by address and must outlive the
// registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove leading and trailing whitespace from text inputs.",
    .category = "strings/transform",
    .keywords = "strtrim,trim,whitespace,strings,character array,text",
    .param_types = {Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = strtrim_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::strtrim
