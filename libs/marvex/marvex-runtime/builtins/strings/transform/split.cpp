// split: every text divided at White_Space or at literal delimiters, the pieces side by side.
#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/type_resolvers.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_views.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"

namespace marvex_runtime::builtins::strings::transform::split {

namespace {

// Registers the split builtin and runs it on the CPU. A call first gathers its arguments to host
// memory, then turns everything after the text into SplitOptions, and only then checks and views
// the text itself. The longest piece count over the texts sets how many output columns each input
// column becomes, and the pieces are written straight into a column-major string array. The
// counting and cutting rules live in split_rules, and both passes must get the same options,
// because the array is sized from the count.
constexpr std::string_view kName = "split";

constexpr ParamDoc kStr{.name = "str", .description = "Input text scalar/array/cell to split."};
constexpr ParamDoc kDelimiter{.name = "delimiter", .description = "Delimiter scalar/array/cell."};
constexpr ParamDoc kOptionName{.name = "Name",
                               .description = "Option name (`CollapseDelimiters` or `IncludeDelimiters`).",
                               .kind = ParamKind::Text};
constexpr ParamDoc kOptionValue{.name = "Value", .description = "Option values and additional Name/Value pairs."};
constexpr ParamDoc kInputs1[] = {kStr};
constexpr ParamDoc kInputs2[] = {kStr, kDelimiter};
constexpr ParamDoc kInputs3[] = {kStr, kDelimiter, kOptionName, kOptionValue};
constexpr ParamDoc kInputs4[] = {kStr, kOptionName, kOptionValue};
constexpr ParamDoc kOutputs[] = {{.name = "newStr", .description = "String array containing split tokens."}};
// The second and fourth forms differ only in what the second argument spells: read_options takes
// it as an option name if it matches one, otherwise as the delimiters.
constexpr SignatureForm kForms[] = {
    {.form = "newStr = split(str)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "newStr = split(str, delimiter)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "newStr = split(str, delimiter, Name, Value, ...)", .inputs = kInputs3, .outputs = kOutputs},
    {.form = "newStr = split(str, Name, Value, ...)", .inputs = kInputs4, .outputs = kOutputs},
};
// Positions in kRows, so the two lists must keep the same order: an entry added to one alone would
// make failures report a neighbouring row's message and identifier.
enum Row : size_t {
    kInvalidInput,
    kDelimiterType,
    kNameValuePair,
    kUnknownName,
    kEmptyDelimiter,
    kCellElement,
    kOptionValueRow,
    kInternal
};
constexpr ErrorRow kRows[] = {
    {"MX.SPLIT.INVALID_INPUT",
     "First argument is not a string scalar/array, char array, or cell array of text scalars.",
     "split: first argument must be a string scalar, string array, character array, or cell array of character "
     "vectors",
     "Marvex:split:InvalidInput"},
    {"MX.SPLIT.DELIMITER_TYPE", "Delimiter input is not a supported text scalar/array/cell.",
     "split: delimiter input must be a string scalar, string array, character array, or cell array of character "
     "vectors",
     "Marvex:split:DelimiterType"},
    {"MX.SPLIT.NAME_VALUE_PAIR", "Name-value options are not supplied in complete pairs.",
     "split: name-value arguments must be supplied in pairs", "Marvex:split:NameValuePair"},
    {"MX.SPLIT.UNKNOWN_NAME", "An option name is not recognized.",
     "split: unrecognized name-value argument; supported names are 'CollapseDelimiters' and 'IncludeDelimiters'",
     "Marvex:split:UnknownName"},
    {"MX.SPLIT.EMPTY_DELIMITER", "Delimiter list is empty or contains empty delimiter entries.",
     "split: delimiters must contain at least one character", "Marvex:split:EmptyDelimiter"},
    {"MX.SPLIT.CELL_ELEMENT", "Cell arrays contain non-text elements or non-row char arrays.",
     "split: cell array elements must be string scalars or character vectors", "Marvex:split:CellElement"},
    {"MX.SPLIT.OPTION_VALUE", "Option values are not logical true/false values.",
     "split: option values must be logical true or false", "Marvex:split:OptionValue"},
    {"MX.SPLIT.INTERNAL", "Internal output container construction failed.", "split: internal error",
     "Marvex:split:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the CPU; GPU-resident inputs are gathered to host memory before splitting.",
    .marks = {2, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "String transformation builtin; not eligible for fusion planning and always gathers GPU inputs."};

// Reads what follows the text: an optional delimiter argument, then Name/Value pairs. Pairs are
// applied in order, so a repeated option takes its last value.
qv::Result<split_rules::SplitOptions, RuntimeError> read_options(std::span<const Value> rest) {
    split_rules::SplitOptions options;
    size_t next = 0;
    // A first value that spells an option name is never taken as a delimiter, whatever its case or
    // surrounding white space.
    if (!rest.empty() && !split_rules::option_name_index(rest[0], {"collapsedelimiters", "includedelimiters"})) {
        auto list = split_rules::parse_split_delimiters(rest[0]);
        if (!list)
            return qv::fail(kErrors.row(list.error() == split_rules::DelimiterFailure::CellElement ? kCellElement
                                                                                                  : kDelimiterType));
        if (list->empty()) return qv::fail(kErrors.row(kEmptyDelimiter));
        std::vector<std::string> unique;
        for (std::string& d : *list) {
            // An empty delimiter has no first byte, which the matching in split_rules reads
            // without checking, and it would match without moving the walk forward.
            if (d.empty()) return qv::fail(kErrors.row(kEmptyDelimiter));
            // Dropping repeats also lets a list such as {",", ","} shrink to one entry, which
            // count_pieces can count with its byte counter.
            if (std::find(unique.begin(), unique.end(), d) == unique.end()) unique.push_back(std::move(d));
        }
        // The matcher takes the first entry that fits, so longer ones go first. With "-" ahead of
        // "--", "a-b--c" would give an extra empty piece between b and c.
        std::stable_sort(unique.begin(), unique.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        options.delimiters = std::move(unique);
        // Explicit delimiters switch collapsing off, while White_Space splitting keeps the default
        // of true. This is set before the pairs are read so that CollapseDelimiters can still
        // override it.
        options.collapse = false;
        next = 1;
    }
    for (; next < rest.size(); next += 2) {
        auto name = split_rules::option_name_index(rest[next], {"collapsedelimiters", "includedelimiters"});
        // The name is checked before its value is looked for, so an unknown name at the end of the
        // list reports UnknownName and not NameValuePair.
        if (!name) return qv::fail(kErrors.row(kUnknownName));
        if (next + 1 >= rest.size()) return qv::fail(kErrors.row(kNameValuePair));
        const std::string_view option = *name == 0 ? "CollapseDelimiters" : "IncludeDelimiters";
        const bool value =
            QV_TRY(split_rules::parse_logical_option(rest[next + 1], option, kName, *kRows[kOptionValueRow].identifier));
        (*name == 0 ? options.collapse : options.include) = value;
    }
    return options;
}

// Options are validated before the text, so a call with both a bad option and a bad first argument
// reports the option.
BuiltinResult split_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // This comes before any reading of the arguments because the later steps look at each value's
    // kind and host data.
    for (Value& v : args) v = QV_TRY(strings::common::host_argument(kName, std::move(v)));
    const auto options = QV_TRY(read_options(std::span<const Value>(args).subspan(1)));
    const Value::Kind kind = args[0].kind();
    if (kind != Value::Kind::String && kind != Value::Kind::StringArray && kind != Value::Kind::CharArray &&
        kind != Value::Kind::Cell)
        return qv::fail(kErrors.row(kInvalidInput));
    // args[0] is moved from here, so its kind is read above. The other kinds have already been
    // turned away, and a failure is reported as a bad cell element.
    auto texts = strings::common::collect_text_views(kName, std::move(args[0]), "first argument");
    if (!texts) return qv::fail(kErrors.row(kCellElement));
    // Rows from the first dimension; every further dimension folds into the columns.
    const Shape& shape = texts->shape;
    const uint64_t rows = shape.empty() ? 1 : shape[0];
    uint64_t cols = 1;
    for (size_t d = 1; d < shape.size(); ++d) cols *= shape[d];
    const auto build = [&](std::vector<std::string> data, Shape out_shape) -> BuiltinResult {
        auto built = marvex_builtins::make_string_array(std::move(data), std::move(out_shape));
        if (!built) return qv::fail(kErrors.message("split: " + built.error(), kRows[kInternal].identifier));
        return Value(std::move(built).value());
    };
    // With no texts there is nothing to count, and the shape is kept without widening: a 0x0
    // string array stays 0x0.
    if (texts->size() == 0) return build({}, {rows, cols});

    // The pieces counted first, so that each is made once where it goes.
    size_t most = 1;
    for (std::string_view text : texts->texts) most = std::max(most, split_rules::count_pieces(text, options));
    const uint64_t out_cols = most * std::max<uint64_t>(cols, 1);
    // A single text fills its row exactly, so its pieces can be appended with no missing fill.
    if (texts->size() == 1) {
        std::vector<std::string> data;
        data.reserve(most);
        split_rules::split_text(texts->texts[0], options, data);
        return build(std::move(data), {rows, out_cols});
    }
    // Texts with fewer than most pieces leave the rest of their slots untouched, so the fill is
    // what marks those slots as missing.
    std::vector<std::string> data(rows * out_cols, std::string(marvex_builtins::kMissingString));
    // Piece k of text (r, c) goes to row r, column c * most + k, hence the stride of rows. For the
    // 2x1 input {"a b", "c"}, most is 2: the first text writes slots 0 and 2, the second writes
    // slot 1, and slot 3 stays missing.
    for (uint64_t c = 0; c < cols; ++c)
        for (uint64_t r = 0; r < rows; ++r)
            split_rules::split_text(texts->texts[r + c * rows], options, data.data() + r + c * most * rows, rows);
    return build(std::move(data), {rows, out_cols});
}

// The parameter types accept anything; the kinds are checked in split_builtin, where each failure
// gets its own identifier.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Split text inputs into substrings using delimiter rules.",
    .category = "strings/transform",
    .keywords = "split,strsplit,delimiter,CollapseDelimiters,IncludeDelimiters",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = builtins::common::cell_of_string_type_resolver,
    .implementation = split_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::split
