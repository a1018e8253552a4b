// regexprep: replaces the matches of regular expressions in text, keeping the subject's container.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/regex/pattern.hpp"
#include "marvex/marvex-runtime/builtins/strings/regex/regexprep_rules.hpp"

namespace marvex_runtime::builtins::strings::regex::regexprep {

namespace {

using builtins::common::keyword_from_value;

constexpr std::string_view kName = "regexprep";

constexpr ParamDoc kInputs[] = {
    {.name = "subject", .description = "Input text (char/string/string-array/cellstr)."},
    {.name = "pattern", .description = "Pattern text (scalar, sequence, or elementwise list)."},
    {.name = "replacement", .description = "Replacement text (scalar, sequence, or elementwise list)."},
};
// One repeating entry covers option names and their values alike, since parse_options reads both
// from the same tail of arguments.
constexpr ParamDoc kInputsWithOptions[] = {
    kInputs[0],
    kInputs[1],
    kInputs[2],
    {.name = "options",
     .description = "Regex replacement options (case/lineanchors/dotall/once/emptymatch/...).",
     .repeating = true},
};
constexpr ParamDoc kOut[] = {
    {.name = "out", .description = "Text with replacements applied (preserves scalar/array shape semantics)."}};
constexpr SignatureForm kForms[] = {
    {.form = "out = regexprep(subject, pattern, replacement)", .inputs = kInputs, .outputs = kOut},
    {.form = "out = regexprep(subject, pattern, replacement, options...)",
     .inputs = kInputsWithOptions,
     .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.REGEXPREP.INVALID_ARGUMENT", "Input/options are malformed, unsupported, or shape-incompatible.",
     "regexprep: invalid argument", "Marvex:regexprep:InvalidArgument"},
    {"MX.REGEXPREP.PATTERN_INVALID", "Pattern cannot be compiled as a regular expression.",
     "regexprep: invalid regular expression pattern", "Marvex:regexprep:PatternInvalid"},
    {"MX.REGEXPREP.INTERNAL", "Internal regex replacement or output reconstruction fails.",
     "regexprep: internal operation failed", "Marvex:regexprep:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "regex"},
    .name = kName,
    .notes = "Runs on the CPU; GPU inputs are gathered before processing and results remain on the host.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Regex replacements are control-flow heavy and are excluded from fusion."};

// Callers pass text that begins with a colon, so the message reads as the builtin's name, a colon
// and the reason.
RuntimeError failure(std::string text) {
    return regex_error(kName, std::string(kName) + text);
}

// Integers and numbers other than zero, true, and the words 1/on/yes/true; 0/off/no/false are false.
std::optional<bool> parse_logical_option(const Value* v) {
    // An absent value gives the same empty result as an unreadable one, so the caller reports both
    // with one message.
    if (!v) return std::nullopt;
    if (const auto* i = v->get_if<IntValue>()) return i->to_i64() != 0;
    // NaN compares unequal to zero and so turns an option on, while -0 equals zero and turns it
    // off.
    if (const auto* x = v->get_if<double>()) return *x != 0.0;
    if (const auto* b = v->get_if<bool>()) return *b;
    const auto word = keyword_from_value(*v);
    // A value that yields no keyword compares unequal to each word here and falls through to the
    // empty result.
    if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
    if (word == "0" || word == "off" || word == "no" || word == "false") return false;
    return std::nullopt;
}

// Reads the arguments from left to right, so a later option overrides an earlier one:
// 'ignorecase', 'matchcase' ends with ignore_case false. An option that takes a value consumes it
// with an extra step of i, and the first malformed entry ends the parse with an error.
qv::Result<RegexprepOptions, RuntimeError> parse_options(std::span<const Value> values) {
    RegexprepOptions o;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto word = keyword_from_value(values[i]);
        if (!word) return qv::fail(failure(": expected option string, got " + values[i].fmt_debug()));
        // Null for the last argument, which is how the branches below notice a missing value.
        const Value* next = i + 1 < values.size() ? &values[i + 1] : nullptr;
        if (*word == "once") {
            o.once = true;
        } else if (*word == "ignorecase") {
            o.ignore_case = true;
        } else if (*word == "matchcase") {
            o.ignore_case = false;
        } else if (*word == "dotall" || *word == "dotexceptnewline" || *word == "lineanchors") {
            const auto on = parse_logical_option(next);
            if (!on) {
                const std::string shown = *word == "dotexceptnewline" ? "dotExceptNewline" : *word;
                return qv::fail(failure(": expected logical or 'on'/'off' after '" + shown + "'"));
            }
            if (*word == "lineanchors") {
                o.line_anchors = *on;
            } else {
                // The two options are opposites over one flag: 'dotexceptnewline' with 'no' stores
                // true, just as 'dotall' with 'on' does.
                o.dot_all = *word == "dotall" ? *on : !*on;
            }
            // Without this step the value would be read as the next option name, and 'on' would be
            // refused as unrecognised.
            ++i;
        } else if (*word == "emptymatch") {
            const auto policy = next ? keyword_from_value(*next) : std::nullopt;
            if (!policy) return qv::fail(failure(": expected 'allow' or 'remove' after 'emptymatch'"));
            if (*policy != "allow" && *policy != "remove")
                return qv::fail(failure(": invalid emptymatch policy '" + *policy + "', expected 'allow' or 'remove'"));
            o.empty_match = *policy == "allow";
            ++i;
        } else if (*word == "preservecase") {
            // The bare form works only as the last argument; elsewhere the next argument is taken
            // as its value, so 'preservecase', 'once' is an error.
            if (!next) {
                o.preserve_case = o.ignore_case = true;
                continue;
            }
            const auto on = parse_logical_option(next);
            if (!on) return qv::fail(failure(": expected logical or 'on'/'off' after 'preservecase'"));
            o.preserve_case = *on;
            // Turning the option on also makes matching caseless. Turning it off leaves
            // ignore_case alone, so 'ignorecase', 'preservecase', 0 still matches 'A' with 'a'.
            if (*on) o.ignore_case = true;
            ++i;
        } else if (*word == "warnings" || *word == "useparallel") {
            // The value is skipped unread, whatever it is: in 'warnings', 'once' the second word
            // is swallowed and every match is still replaced.
            if (next) ++i;
        } else {
            return qv::fail(failure(": unrecognised option '" + *word + "'"));
        }
    }
    return o;
}

// The order of the steps decides which error is reported: options are parsed before the subject is
// read, so a numeric subject together with an unknown option reports the option. With exactly
// three arguments the option span is empty and the defaults hold.
BuiltinResult regexprep_builtin(BuiltinArgs args) {
    if (args.size() < 3)
        return qv::fail(new_runtime_error("expected at least 3 args, got " + std::to_string(args.size())));
    Value subject = QV_TRY(host_argument(kName, std::move(args[0])));
    const Value pattern = QV_TRY(host_argument(kName, std::move(args[1])));
    const Value replacement = QV_TRY(host_argument(kName, std::move(args[2])));
    const RegexprepOptions options = QV_TRY(parse_options(std::span(args).subspan(3)));
    TextSubject texts = QV_TRY(read_text_subject(std::move(subject)));
    return replace_in_subject(std::move(texts), pattern, replacement, options);
}

// The signature, GPU and fusion entries are pointers to constants of this file, which have static
// storage and so stay valid for as long as the registration does.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Regular expression replacement with MATLAB-compatible semantics.",
    .category = "strings/regex",
    .keywords = "regexprep,regex,replace,substitute",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = regexprep_result_type,
    .implementation = regexprep_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::regex::regexprep
