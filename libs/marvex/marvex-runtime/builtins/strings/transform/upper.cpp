// upper: every text in upper case (full Unicode mapping).
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::upper {

namespace {

constexpr std::string_view kName = "upper";

constexpr ParamDoc kInputs[] = {{.name = "str", .description = "String/char/cell text input to transform."}};
constexpr ParamDoc kOutputs[] = {{.name = "out", .description = "Uppercased text preserving input container kind and shape."}};
constexpr SignatureForm kForms[] = {{.form = "out = upper(str)", .inputs = kInputs, .outputs = kOutputs}};
// upper_builtin refers to these rows by index, so their order is tied to kTransformRows.
constexpr ErrorRow kRows[] = {
    {"MX.UPPER.INVALID_INPUT", "Input is not a string array, character array, or cell array of text scalars.",
     "upper: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:upper:InvalidInput"},
    {"MX.UPPER.CELL_ELEMENT", "Cell array contains a non-text element or non-row char array element.",
     "upper: cell array elements must be string scalars or character vectors", "Marvex:upper:CellElement"},
    {"MX.UPPER.INTERNAL", "Internal output container construction failed.", "upper: internal error",
     "Marvex:upper:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU; GPU-resident inputs are gathered to host memory before conversion.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "String transformation builtin; not eligible for fusion and always gathers GPU inputs."};

// Has no state, so a temporary is enough: it lives until transform_single_argument has returned.
struct Mapper final : text_transform::TextMapper {
    qv::Status<RuntimeError> map(std::string_view text, bool from_string, std::string& out) const override {
        // A missing string is written in its standard spelling, whatever letter case it came in;
        // upper-casing it would give "<MISSING>". Char text takes the normal path and does become
        // "<MISSING>".
        if (from_string && text_transform::is_missing(text)) {
            out.assign(marvex_builtins::kMissingString);
            return {};
        }
        text_transform::upper_text(text, out);
        return {};
    }
    // Settles rows of pure ASCII, including those with no letter to change. A row with any other
    // character comes back Unhandled and is mapped by map() in UTF-8, because a character may then
    // become several.
    Mapped map_chars(std::span<const char32_t> row, std::vector<char32_t>& out) const override {
        return text_transform::ascii_upper_chars(row, out);
    }
};

BuiltinResult upper_builtin(BuiltinArgs args) {
    // Indices into kRows for the invalid input, cell element and internal errors.
    static constexpr text_transform::TransformRows kTransformRows{0, 1, 2};
    // AtLeastInput keeps a char array from getting narrower, while longer mappings may still widen
    // it: the rows "aß" and "bc" become "ASS" and "BC ", so a 2x2 matrix turns into 2x3.
    const text_transform::TransformFrame frame{.errors = kErrors,
                                               .rows = kTransformRows,
                                               .width = text_transform::CharWidth::AtLeastInput};
    return text_transform::transform_single_argument(frame, std::move(args), Mapper{});
}

// The declared parameter type is Any, so the kind of the argument is checked during the call, by
// transform_texts.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert text inputs to uppercase character forms.",
    .category = "strings/transform",
    .keywords = "upper,uppercase,strings,character array,text",
    .param_types = {Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = upper_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::upper
