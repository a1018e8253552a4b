// strsplit: one text split at the matches of one pattern built from its delimiters.
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/regex.hpp"
#include "marvex/marvex-runtime/builtins/common/type_resolvers.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::strings::transform::strsplit {

namespace {

constexpr std::string_view kName = "strsplit";

constexpr ParamDoc kStr{.name = "str", .description = "String scalar or character vector input."};
constexpr ParamDoc kDelimiter{.name = "delimiter", .description = "Delimiter scalar/array/cell."};
constexpr ParamDoc kOptionName{.name = "Name",
                               .description = "Option name (`CollapseDelimiters` or `DelimiterType`).",
                               .kind = ParamKind::Text};
constexpr ParamDoc kOptionValue{.name = "Value", .description = "Option values and additional Name/Value pairs."};
constexpr ParamDoc kInputs1[] = {kStr};
constexpr ParamDoc kInputs2[] = {kStr, kDelimiter};
constexpr ParamDoc kInputs3[] = {kStr, kDelimiter, kOptionName, kOptionValue};
constexpr ParamDoc kInputs4[] = {kStr, kOptionName, kOptionValue};
constexpr ParamDoc kOutputs[] = {
    {.name = "parts", .description = "Split tokens."},
    {.name = "matches", .description = "Matched delimiters when requested as second output."},
};
constexpr SignatureForm kForms[] = {
    {.form = "[parts, matches] = strsplit(str)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "[parts, matches] = strsplit(str, delimiter)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "[parts, matches] = strsplit(str, delimiter, Name, Value, ...)", .inputs = kInputs3, .outputs = kOutputs},
    {.form = "[parts, matches] = strsplit(str, Name, Value, ...)", .inputs = kInputs4, .outputs = kOutputs},
};
enum Row : size_t {
    kInvalidInput,
    kDelimiterType,
    kNameValuePair,
    kUnknownName,
    kEmptyDelimiter,
    kDelimiterMode,
    kOptionValueRow,
    kRegexInvalid,
    kInternal
};
constexpr ErrorRow kRows[] = {
    {"MX.STRSPLIT.INVALID_INPUT", "First argument is not a string scalar or character vector.",
     "strsplit: first argument must be a string scalar or character vector", "Marvex:strsplit:InvalidInput"},
    {"MX.STRSPLIT.DELIMITER_TYPE", "Delimiter input is not a supported text scalar/array/cell.",
     "strsplit: delimiter must be a character vector, string scalar, string array, or cell array of character "
     "vectors",
     "Marvex:strsplit:DelimiterType"},
    {"MX.STRSPLIT.NAME_VALUE_PAIR", "Name-value options are not supplied in complete pairs.",
     "strsplit: name-value arguments must be supplied in pairs", "Marvex:strsplit:NameValuePair"},
    {"MX.STRSPLIT.UNKNOWN_NAME", "An option name is not recognized.",
     "strsplit: unrecognized name-value argument; supported names are 'CollapseDelimiters' and 'DelimiterType'",
     "Marvex:strsplit:UnknownName"},
    {"MX.STRSPLIT.EMPTY_DELIMITER", "Delimiter list is empty or contains empty delimiter entries.",
     "strsplit: delimiters must contain at least one character", "Marvex:strsplit:EmptyDelimiter"},
    {"MX.STRSPLIT.DELIMITER_MODE", "DelimiterType option is not `Simple` or `RegularExpression`.",
     "strsplit: value for 'DelimiterType' must be 'Simple' or 'RegularExpression'", "Marvex:strsplit:DelimiterMode"},
    {"MX.STRSPLIT.OPTION_VALUE", "Option values are not logical true/false values.",
     "strsplit: option values must be logical true or false", "Marvex:strsplit:OptionValue"},
    {"MX.STRSPLIT.REGEX_INVALID", "Regular expression delimiter pattern fails to compile.",
     "strsplit: invalid delimiter regular expression", "Marvex:strsplit:RegexInvalid"},
    {"MX.STRSPLIT.INTERNAL", "Internal output container construction failed.", "strsplit: internal error",
     "Marvex:strsplit:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

struct Options {
    std::optional<std::vector<std::string>> delimiters;
    bool collapse = true;
    bool regular_expression = false;
};

qv::Result<Options, RuntimeError> read_options(std::span<const Value> rest) {
    Options options;
    size_t next = 0;
    const auto option = [](const Value& v) {
        return split_rules::option_name_index(v, {"collapsedelimiters", "delimitertype"});
    };
    if (!rest.empty() && !option(rest[0])) {
        auto list = split_rules::parse_split_delimiters(rest[0]);
        if (!list) return qv::fail(kErrors.row(kDelimiterType));
        options.delimiters = std::move(list).value();
        next = 1;
    }
    for (; next < rest.size(); next += 2) {
        auto name = option(rest[next]);
        if (!name) return qv::fail(kErrors.row(kUnknownName));
        if (next + 1 >= rest.size()) return qv::fail(kErrors.row(kNameValuePair));
        const Value& value = rest[next + 1];
        if (*name == 0) {
            options.collapse = QV_TRY(split_rules::parse_logical_option(value, "CollapseDelimiters", kName,
                                                                        *kRows[kOptionValueRow].identifier));
            continue;
        }
        auto text = split_rules::split_option_text(value);
        if (!text) return qv::fail(kErrors.row(kDelimiterMode));
        const std::string mode = ascii_lower(marvex_builtins::trim_white_space(*text));
        if (mode == "simple") options.regular_expression = false;
        else if (mode == "regularexpression") options.regular_expression = true;
        else return qv::fail(kErrors.row(kDelimiterMode));
    }
    if (options.delimiters) {
        if (options.delimiters->empty()) return qv::fail(kErrors.row(kEmptyDelimiter));
        if (!options.regular_expression)
            for (const std::string& d : *options.delimiters)
                if (d.empty()) return qv::fail(kErrors.row(kEmptyDelimiter));
    }
    return options;
}

std::string pattern_text(const Options& options) {
    if (!options.delimiters) return options.collapse ? "[\\x20\\x0C\\n\\r\\t\\x0B]+" : "[\\x20\\x0C\\n\\r\\t\\x0B]";
    static constexpr std::string_view kEscaped = "#$&()*+-.?[\\]^{|}~";
    std::string joined;
    for (size_t i = 0; i < options.delimiters->size(); ++i) {
        if (i != 0) joined += '|';
        const std::string& d = (*options.delimiters)[i];
        if (options.regular_expression) {
            joined += d;
            continue;
        }
        for (char c : d) {
            if (kEscaped.find(c) != std::string_view::npos) joined += '\\';
            joined += c;
        }
    }
    return "(?:" + joined + (options.collapse ? ")+" : ")");
}

BuiltinResult output(std::vector<std::string> texts, bool cell_form) {
    const uint64_t n = texts.size();
    if (!cell_form) {
        auto built = marvex_builtins::make_string_array(std::move(texts), {1, n});
        if (!built) return qv::fail(kErrors.message("strsplit: " + built.error(), kRows[kInternal].identifier));
        return Value(std::move(built).value());
    }
    std::vector<Value> values;
    values.reserve(n);
    for (std::string& t : texts) values.emplace_back(std::move(t));
    auto built = marvex_builtins::make_cell_array_handles_2d(std::move(values), 1, n);
    if (!built) return qv::fail(kErrors.message("strsplit: " + built.error(), kRows[kInternal].identifier));
    return Value(std::move(built).value());
}

BuiltinResult strsplit_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    for (Value& v : args) v = QV_TRY(strings::common::host_argument(kName, std::move(v)));
    std::string text;
    bool cell_form = false;
    const Value& first = args[0];
    if (first.kind() == Value::Kind::String) {
        text = first.as<std::string>();
    } else if (first.kind() == Value::Kind::StringArray && first.as<StringArray>().data.size() == 1) {
        text = first.as<StringArray>().data[0];
    } else if (first.kind() == Value::Kind::CharArray && first.as<CharArray>().rows <= 1) {
        cell_form = true;
        if (first.as<CharArray>().rows == 1) text = first.as<CharArray>().row_text(0);
    } else {
        return qv::fail(kErrors.row(kInvalidInput));
    }
    const Options options = QV_TRY(read_options(std::span<const Value>(args).subspan(1)));
    auto regex = builtins::common::regex::Regex::compile(pattern_text(options));
    if (!regex) return qv::fail(kErrors.message("strsplit: " + regex.error().text(), kRows[kRegexInvalid].identifier));

    std::vector<std::string> parts, matches;
    builtins::common::regex::Matcher matcher(*regex);
    matcher.begin(text);
    size_t previous = 0;
    while (true) {
        auto found = matcher.next();
        if (!found) return qv::fail(kErrors.message("strsplit: " + found.error().message, kRows[kInternal].identifier));
        if (!*found) break;
        const auto span = matcher.groups()[0];
        parts.emplace_back(text, previous, span.start - previous);
        matches.emplace_back(text, span.start, span.end - span.start);
        previous = span.end;
    }
    parts.emplace_back(text, previous);

    Value parts_value = QV_TRY(output(std::move(parts), cell_form));
    const OutputCount count = requested_output_count();
    if (!count) return parts_value;
    std::vector<Value> results;
    results.push_back(std::move(parts_value));
    if (*count >= 1) results.push_back(QV_TRY(output(std::move(matches), cell_form)));
    auto list = builtins::common::make_output_list(*count, std::move(results));
    if (!list) return qv::fail(kErrors.message("strsplit: " + list.error(), kRows[kInternal].identifier));
    return std::move(list).value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Split scalar text into substrings using simple or regex delimiters.",
    .category = "strings/transform",
    .keywords = "strsplit,split,delimiter,CollapseDelimiters,DelimiterType,matches",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = builtins::common::open_type_resolver,
    .implementation = strsplit_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::strsplit
