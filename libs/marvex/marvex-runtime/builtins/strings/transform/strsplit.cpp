// strsplit: one text split at the matches of one pattern built from its delimiters.
#include <type_traits>

#include "marvex/marvex-builtins/cell_builder.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/regex.hpp"
#include "marvex/marvex-runtime/builtins/common/type_resolvers.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::strings::transform::strsplit {

namespace {

// Splits one text at its delimiters and returns the pieces, plus the matched delimiters when a
// second output is requested. The builtin picks out the text and read_options() checks the
// remaining arguments. split_text_into() then finds the match spans in one of two ways. Default
// blanks and a single literal delimiter go through scan_matches(), while everything else is turned
// into a pattern for the regex engine. Both ways yield the same kind of spans, which are cut into
// two Pieces collectors. String input gives string rows, and char input gives cell rows.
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
// These values index kRows and must stay in the same order as its entries.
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
    // Unset means the default blanks. A list that is set but empty is a different case and is
    // rejected by read_options().
    std::optional<std::vector<std::string>> delimiters;
    bool collapse = true;
    bool regular_expression = false;
};

// Reads everything after the text: an optional delimiter argument, then name and value pairs. A
// repeated option overrides its earlier value.
qv::Result<Options, RuntimeError> read_options(std::span<const Value> rest) {
    Options options;
    size_t next = 0;
    const auto option = [](const Value& v) {
        return split_rules::option_name_index(v, {"collapsedelimiters", "delimitertype"});
    };
    // The first argument is a delimiter unless it is one of the two option names.
    // \"IncludeDelimiters\" is therefore taken as a delimiter here, but fails as an unknown name
    // in any later name position.
    if (!rest.empty() && !option(rest[0])) {
        auto list = split_rules::parse_split_delimiters(rest[0]);
        if (!list) return qv::fail(kErrors.row(kDelimiterType));
        options.delimiters = std::move(list).value();
        next = 1;
    }
    for (; next < rest.size(); next += 2) {
        // The name is checked before its value is looked for, so an unknown name without a value
        // reports UnknownName, not NameValuePair.
        auto name = option(rest[next]);
        if (!name) return qv::fail(kErrors.row(kUnknownName));
        if (next + 1 >= rest.size()) return qv::fail(kErrors.row(kNameValuePair));
        const Value& value = rest[next + 1];
        // The index follows the list given to option(): 0 is CollapseDelimiters and 1 is
        // DelimiterType.
        if (*name == 0) {
            options.collapse = QV_TRY(split_rules::parse_logical_option(value, "CollapseDelimiters", kName,
                                                                        *kRows[kOptionValueRow].identifier));
            continue;
        }
        auto text = split_rules::split_option_text(value);
        if (!text) return qv::fail(kErrors.row(kDelimiterMode));
        // Surrounding white space and ASCII case are ignored, so \" regularexpression \" is
        // accepted.
        const std::string mode = ascii_lower(marvex_builtins::trim_white_space(*text));
        if (mode == "simple") options.regular_expression = false;
        else if (mode == "regularexpression") options.regular_expression = true;
        else return qv::fail(kErrors.row(kDelimiterMode));
    }
    // Checked only after all options are read, since DelimiterType follows the delimiter and
    // decides whether an empty entry is allowed. An empty regular expression is valid; an empty
    // literal is not, and scan_matches() depends on that.
    if (options.delimiters) {
        if (options.delimiters->empty()) return qv::fail(kErrors.row(kEmptyDelimiter));
        if (!options.regular_expression)
            for (const std::string& d : *options.delimiters)
                if (d.empty()) return qv::fail(kErrors.row(kEmptyDelimiter));
    }
    return options;
}

// Builds one pattern from the delimiter list. The alternatives keep the caller's order, which
// matters: (?:a|ab) splits \"abab\" at each \"a\", while (?:ab|a) takes \"ab\" twice.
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
            // In simple mode, characters with a meaning in patterns are escaped, so \".\" becomes
            // \\. and matches only a dot. The escaped characters are all ASCII, so bytes inside a
            // multi-byte UTF-8 character are left alone.
            if (kEscaped.find(c) != std::string_view::npos) joined += '\\';
            joined += c;
        }
    }
    // The group makes the repetition cover the whole list. Without it, a|b+ would repeat only the
    // last alternative.
    return "(?:" + joined + (options.collapse ? ")+" : ")");
}

// The texts of one output in its form, gathered one by one: a string row, or a cell row of strings.
class Pieces {
public:
    // Fixes the form for the lifetime of the object: an engaged cells_ means cell output, and
    // otherwise texts_ is filled.
    Pieces(bool cell_form, size_t count) {
        if (cell_form) {
            cells_.emplace(count);
        } else {
            texts_.reserve(count);
        }
    }
    void add(std::string_view t) {
        // Counted here for both forms, as finish() needs the number of pieces for the 1-by-n
        // shape.
        ++count_;
        if (cells_) {
            cells_->emplace(std::string(t));
        } else {
            texts_.emplace_back(t);
        }
    }
    void add(std::u32string_view t) { add(marvex_builtins::encode_utf8(t)); }
    // Hands over the gathered texts, so it is to be called once, after the last add(). With
    // nothing added the shape is 1-by-0.
    BuiltinResult finish() {
        const uint64_t n = count_;
        auto fail = [](const std::string& m) {
            return qv::fail(kErrors.message("strsplit: " + m, kRows[kInternal].identifier));
        };
        if (cells_) {
            auto built = cells_->finish({1, n});
            if (!built) return fail(built.error());
            return Value(std::move(built).value());
        }
        auto built = marvex_builtins::make_string_array(std::move(texts_), {1, n});
        if (!built) return fail(built.error());
        return Value(std::move(built).value());
    }
private:
    std::vector<std::string> texts_;
    std::optional<marvex_builtins::CellBuilder> cells_;
    size_t count_ = 0;
};

template <class Char>
bool is_blank(Char c) {
    // Only these six ASCII characters count as blanks, the same set as in the default pattern. A
    // no-break space does not split.
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

// Calls on_match(start, end) for the matches of the default blanks, or of one delimiter taken
// literally, found by scanning the text's bytes or characters: the spans the engine finds for their
// patterns in its UTF-8 (leftmost first, the repetition greedy). Their bytes are whole characters of
// valid UTF-8, found wherever they stand, as the engine finds them next to invalid sequences too.
// False, calling nothing, for delimiters that go to the engine.
template <class Char, class OnMatch>
bool scan_matches(std::basic_string_view<Char> text, const Options& options, OnMatch&& on_match) {
    if (!options.delimiters) {
        // For \"a b  c\" this reports (1, 2) and (3, 5). Without collapsing, the second run
        // becomes (3, 4) and (4, 5).
        for (size_t i = 0; i < text.size();) {
            if (!is_blank(text[i])) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            if (options.collapse)
                while (end < text.size() && is_blank(text[end])) ++end;
            on_match(i, end);
            i = end;
        }
        return true;
    }
    std::vector<char32_t> chars;
    // Several delimiters need the engine's ordered alternatives, and a delimiter that isn't valid
    // UTF-8 has no characters to compare with a char row.
    if (options.regular_expression || options.delimiters->size() != 1 ||
        !strings::common::decode_valid_utf8((*options.delimiters)[0], chars))
        return false;
    std::basic_string<Char> d;
    if constexpr (std::is_same_v<Char, char>) {
        d = (*options.delimiters)[0];
    } else {
        d.assign(chars.begin(), chars.end());
    }
    // The delimiter can't be empty here, because read_options() rejects empty literals. With an
    // empty one, find() would return the same position forever.
    for (size_t from = 0;;) {
        const size_t at = text.find(d, from);
        if (at == std::basic_string_view<Char>::npos) break;
        size_t end = at + d.size();
        if (options.collapse)
            while (text.substr(end, d.size()) == d) end += d.size();
        on_match(at, end);
        // Searching resumes after the match, so matches never overlap: \"aa\" is found once in
        // \"aaa\".
        from = end;
    }
    return true;
}

// The parts value, or the output list of parts and matches, of one text (its bytes, or the
// characters of a char row, whose output is the cell form).
template <class Char>
BuiltinResult split_text_into(std::basic_string_view<Char> text, const Options& options, bool cell_form) {
    // The matches counted first, so that the outputs are made to size; the engine's are kept.
    size_t found = 0;
    std::vector<std::pair<size_t, size_t>> engine_spans;
    // The first pass only counts. A false result means the callback was never called, so found is
    // still 0 for the engine branch.
    const bool scanned = scan_matches(text, options, [&](size_t, size_t) { ++found; });
    if (!scanned) {
        if constexpr (!std::is_same_v<Char, char>) {
            // The engine reads bytes, so a char row is encoded and split again as UTF-8 while
            // keeping its cell form. The local string may end with this call because Pieces stores
            // copies.
            const std::string encoded = marvex_builtins::encode_utf8(text);
            return split_text_into(std::string_view(encoded), options, cell_form);
        } else {
            auto regex = builtins::common::regex::Regex::compile(pattern_text(options));
            if (!regex)
                return qv::fail(kErrors.message("strsplit: " + regex.error().text(), kRows[kRegexInvalid].identifier));
            builtins::common::regex::Matcher matcher(*regex);
            matcher.begin(text);
            while (true) {
                // Two layers are checked: a failed result is an engine error, while a successful
                // but empty one means there are no more matches.
                auto next = matcher.next();
                if (!next)
                    return qv::fail(kErrors.message("strsplit: " + next.error().message, kRows[kInternal].identifier));
                if (!*next) break;
                // Group 0 is the span of the whole match.
                const auto span = matcher.groups()[0];
                engine_spans.emplace_back(span.start, span.end);
            }
            found = engine_spans.size();
        }
    }
    // The matched texts only when a second output is asked for.
    const OutputCount count = requested_output_count();
    const bool want_matches = count && *count >= 2;
    // There is always one part more than there are matches, since each match separates two parts.
    Pieces parts(cell_form, found + 1), matches(cell_form, want_matches ? found : 0);
    size_t previous = 0;
    const auto add = [&](size_t start, size_t end) {
        // The part is the stretch between the previous match and this one. It is empty when two
        // matches touch or when one starts the text.
        parts.add(text.substr(previous, start - previous));
        if (want_matches) matches.add(text.substr(start, end - start));
        previous = end;
    };
    if (scanned) {
        // The second pass sees the same text and options, so it yields the same spans that were
        // counted.
        scan_matches(text, options, add);
    } else {
        for (const auto& [start, end] : engine_spans) add(start, end);
    }
    // The rest after the last match is always added: the whole text when nothing matched, or an
    // empty part when the text ends in a delimiter.
    parts.add(text.substr(previous));

    Value parts_value = QV_TRY(parts.finish());
    if (!count) return parts_value;
    std::vector<Value> results;
    results.push_back(std::move(parts_value));
    if (want_matches) results.push_back(QV_TRY(matches.finish()));
    auto list = builtins::common::make_output_list(*count, std::move(results));
    if (!list) return qv::fail(kErrors.message("strsplit: " + list.error(), kRows[kInternal].identifier));
    return std::move(list).value();
}

BuiltinResult strsplit_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Done before any text is picked out, because the views below point into the values held by
    // args.
    for (Value& v : args) v = QV_TRY(strings::common::host_argument(kName, std::move(v)));
    const Value& first = args[0];
    std::string_view text;
    std::u32string_view row;
    bool cell_form = false;
    if (first.kind() == Value::Kind::String) {
        text = first.as<std::string>();
    } else if (first.kind() == Value::Kind::StringArray && first.as<StringArray>().data.size() == 1) {
        text = first.as<StringArray>().data[0];
    } else if (first.kind() == Value::Kind::CharArray && first.as<CharArray>().rows <= 1) {
        // Zero rows are accepted too. The view then stays empty and the result is a single empty
        // cell.
        cell_form = true;
        const CharArray& c = first.as<CharArray>();
        if (c.rows == 1) row = std::u32string_view(c.data.data(), c.cols);
    } else {
        // The text is judged before the options, so a bad first argument is reported even if later
        // ones are wrong as well.
        return qv::fail(kErrors.row(kInvalidInput));
    }
    const Options options = QV_TRY(read_options(std::span<const Value>(args).subspan(1)));
    if (cell_form) return split_text_into(row, options, true);
    return split_text_into(text, options, false);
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
