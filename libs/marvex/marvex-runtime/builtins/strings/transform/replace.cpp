// replace: every text rewritten by (search, replacement) pairs applied one after the other.
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::replace {

namespace {

// Rewrites texts by a list of search and replacement pairs. The three arguments are fetched to the
// host, and the second and third are read into lists that are matched up pair by pair. A Mapper
// holding the pairs then goes to the shared transform_texts, which walks the container. For one
// text the pairs run in list order, each on the result of the one before, so their order can
// change the outcome.
constexpr std::string_view kName = "replace";

constexpr ParamDoc kInputs[] = {
    {.name = "str", .description = "Input text (string/char/cell)."},
    {.name = "oldText", .description = "Search text list (scalar or array/cell)."},
    {.name = "newText", .description = "Replacement text list (scalar or matching-size list)."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "newText", .description = "Text with replacements applied, preserving input container kind."}};
constexpr SignatureForm kForms[] = {
    {.form = "newText = replace(str, oldText, newText)", .inputs = kInputs, .outputs = kOutputs}};
// The values index kRows, so a new error must be added at the same position in both lists.
enum Row : size_t {
    kInvalidInput,
    kPatternType,
    kReplacementType,
    kEmptyPattern,
    kEmptyReplacement,
    kSizeMismatch,
    kCellElement,
    kInternal
};
constexpr ErrorRow kRows[] = {
    {"MX.REPLACE.INVALID_INPUT", "First argument is not a string array, char array, or cell array of text scalars.",
     "replace: first argument must be a string array, character array, or cell array of character vectors",
     "Marvex:replace:InvalidInput"},
    {"MX.REPLACE.PATTERN_TYPE", "Second argument is not a text scalar/array/cell of text scalars.",
     "replace: second argument must be a string array, character array, or cell array of character vectors",
     "Marvex:replace:PatternType"},
    {"MX.REPLACE.REPLACEMENT_TYPE", "Third argument is not a text scalar/array/cell of text scalars.",
     "replace: third argument must be a string array, character array, or cell array of character vectors",
     "Marvex:replace:ReplacementType"},
    {"MX.REPLACE.EMPTY_PATTERN", "Search text list is empty.",
     "replace: second argument must contain at least one search string", "Marvex:replace:EmptyPattern"},
    {"MX.REPLACE.EMPTY_REPLACEMENT", "Replacement text list is empty.",
     "replace: third argument must contain at least one replacement string", "Marvex:replace:EmptyReplacement"},
    {"MX.REPLACE.SIZE_MISMATCH", "Replacement list is neither scalar nor equal in length to search list.",
     "replace: replacement array must be a scalar or match the number of search strings",
     "Marvex:replace:SizeMismatch"},
    {"MX.REPLACE.CELL_ELEMENT", "Cell arrays contain non-text elements or non-row char arrays.",
     "replace: cell array elements must be string scalars or character vectors", "Marvex:replace:CellElement"},
    {"MX.REPLACE.INTERNAL", "Internal output container construction failed.", "replace: internal error",
     "Marvex:replace:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU; GPU-resident inputs are gathered to host memory prior to replacement.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "String manipulation builtin; not eligible for fusion plans and always gathers GPU inputs."};

// Reads the search or the replacement argument, and the two rows passed in make the error name the
// right one. A bad cell element has a common row for both. The list returned has at least one
// entry, which replace_builtin relies on when it uses replacement[0].
qv::Result<std::vector<std::string>, RuntimeError> text_list(const Value& v, Row kind_row, Row empty_row) {
    auto list = split_rules::parse_split_delimiters(v);
    if (!list)
        return qv::fail(
            kErrors.row(list.error() == split_rules::DelimiterFailure::CellElement ? kCellElement : kind_row));
    if (list->empty()) return qv::fail(kErrors.row(empty_row));
    return std::move(list).value();
}

// Applies the pairs to one text. With a to b and then b to c, the text ab becomes bb and then cc.
struct Mapper final : text_transform::TextMapper {
    std::vector<std::pair<std::string, std::string>> pairs;
    qv::Status<RuntimeError> map(std::string_view text, bool from_string, std::string& out) const override {
        out.assign(text);
        // The text has been copied to out by now, so a missing string is returned unchanged even
        // if a search would match inside it. Char text spelled the same way is edited.
        if (from_string && text_transform::is_missing(text)) return {};
        std::string next;
        for (const auto& [search, replacement] : pairs) {
            // Replacing a text by itself changes nothing, so the scan and the copy can be skipped.
            if (search == replacement) continue;
            // The result is written to next while out is still being read. A result too large for
            // memory fails here before it is built, and the failure ends the remaining pairs.
            QV_CHECK(text_transform::replace_all_checked(out, search, replacement, next, from_string, kName,
                                                         *kRows[kInternal].identifier));
            // Makes the new text the input of the next pair, and leaves the old buffer to be
            // written over.
            out.swap(next);
        }
        return {};
    }
};

BuiltinResult replace_builtin(BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    // Fetches the three arguments before the first of them is checked, since the lists are read
    // from host values.
    for (Value& v : args) v = QV_TRY(strings::common::host_argument(kName, std::move(v)));
    // The search list is checked first, then the replacements, and the text last, so replace(1, 1,
    // "b") reports the second argument.
    std::vector<std::string> search = QV_TRY(text_list(args[1], kPatternType, kEmptyPattern));
    std::vector<std::string> replacement = QV_TRY(text_list(args[2], kReplacementType, kEmptyReplacement));
    // One replacement serves the whole search list; otherwise the counts must agree. Two searches
    // with three replacements fail.
    if (replacement.size() != search.size() && replacement.size() != 1) return qv::fail(kErrors.row(kSizeMismatch));
    Mapper mapper;
    // Search texts can be moved because each is used once. A replacement is copied, since a single
    // one may be needed for several pairs.
    for (size_t i = 0; i < search.size(); ++i)
        mapper.pairs.emplace_back(std::move(search[i]), replacement.size() == 1 ? replacement[0] : replacement[i]);
    // Empty rows are passed on as well, because an empty search matches in an empty text: a 1x0
    // char array can become x.
    const text_transform::TransformFrame frame{
        .errors = kErrors, .rows = {kInvalidInput, kCellElement, kInternal}, .map_empty_rows = true};
    return text_transform::transform_texts(frame, std::move(args[0]), mapper);
}

// The types accept anything, so replace_builtin checks the kinds itself and reports them through
// kRows.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Replace substring occurrences in strings, character arrays, and cell arrays.",
    .category = "strings/transform",
    .keywords = "replace,strrep,strings,character array,text",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_transform_type_resolver,
    .implementation = replace_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::replace
