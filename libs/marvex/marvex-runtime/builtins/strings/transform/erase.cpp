// erase: every occurrence of each pattern deleted, pattern after pattern.
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::erase {

namespace {

// Deletes substrings from text on the host. The builtin brings its two arguments to host memory,
// parses the second into a list of patterns and puts that list in a mapper. The shared
// transform_texts then walks the first argument, calls the mapper for its texts and builds the
// result container. Failures are reported through the rows of one error table, and the
// registration object at the end ties the documentation, specs and function to the name.
constexpr std::string_view kName = "erase";

constexpr ParamDoc kInputs[] = {
    {.name = "str", .description = "Input text (string/char/cell)."},
    {.name = "pattern", .description = "Pattern text list (scalar or array/cell)."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "newStr", .description = "Text with substring occurrences removed, preserving input container kind."}};
constexpr SignatureForm kForms[] = {{.form = "newStr = erase(str, pattern)", .inputs = kInputs, .outputs = kOutputs}};
// Values are positions in kRows, so both lists must keep the same order; a row added in the middle
// of one needs its enumerator at the same place.
enum Row : size_t { kInvalidInput, kPatternType, kCellElement, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.ERASE.INVALID_INPUT", "First argument is not a string array, char array, or cell array of text scalars.",
     "erase: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:erase:InvalidInput"},
    {"MX.ERASE.PATTERN_TYPE", "Second argument is not a text scalar/array/cell of text scalars.",
     "erase: second argument must be a string array, character array, or cell array of character vectors",
     "Marvex:erase:PatternType"},
    {"MX.ERASE.CELL_ELEMENT", "Cell arrays contain non-text elements or non-row char arrays.",
     "erase: cell array elements must be string scalars or character vectors", "Marvex:erase:CellElement"},
    {"MX.ERASE.INTERNAL", "Internal output container construction failed.", "erase: internal error",
     "Marvex:erase:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU; GPU-resident inputs are gathered to host memory before substrings are removed.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "String manipulation builtin; not eligible for fusion plans and always gathers GPU inputs before execution."};

struct Mapper final : text_transform::TextMapper {
    std::vector<std::string> patterns;
    qv::Status<RuntimeError> map(std::string_view text, bool from_string, std::string& out) const override {
        out.assign(text);
        // Only a text that came from a string can be the missing value and pass through unchanged;
        // a char row or cell text with the same spelling is edited like any other.
        if (from_string && text_transform::is_missing(text)) return {};
        std::string next;
        for (const std::string& p : patterns) {
            if (out.empty()) break;
            // An empty pattern has no characters to delete, so it is passed over before the
            // search.
            if (p.empty()) continue;
            // Each pattern works on what the earlier ones left, so list order matters: on "abc",
            // patterns "b" then "ac" leave nothing, while "ac" then "b" leave "ac". The scratch
            // string and out trade buffers after each pass, which lets later passes reuse their
            // storage.
            text_transform::replace_all(out, p, {}, next);
            out.swap(next);
        }
        return {};
    }
};

BuiltinResult erase_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    for (Value& v : args) v = QV_TRY(strings::common::host_argument(kName, std::move(v)));
    auto list = split_rules::parse_split_delimiters(args[1]);
    // A bad element inside a cell gets its own message; other parse failures are reported as a
    // wrong pattern type.
    if (!list)
        return qv::fail(
            kErrors.row(list.error() == split_rules::DelimiterFailure::CellElement ? kCellElement : kPatternType));
    Mapper mapper;
    mapper.patterns = std::move(list).value();
    const text_transform::TransformFrame frame{
        .errors = kErrors, .rows = {kInvalidInput, kCellElement, kInternal}, .map_empty_rows = true};
    return text_transform::transform_texts(frame, std::move(args[0]), mapper);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove substring occurrences from text inputs.",
    .category = "strings/transform",
    .keywords = "erase,remove substring,strings,character array,text",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = erase_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::erase
