// regexpi: regexp matching without regard to case unless 'matchcase' is given; always one value.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/regex/regexp_evaluation.hpp"

namespace marvex_runtime::builtins::strings::regex::regexpi {

namespace {

// Passed to evaluate_regexp as well as to the registration, so it is also the prefix of error
// messages such as "regexpi: missing closing parenthesis at offset 4".
constexpr std::string_view kName = "regexpi";

constexpr ParamDoc kSubject{.name = "subject", .description = "Input text (char/string/string-array/cellstr)."};
constexpr ParamDoc kPattern{.name = "pattern", .description = "Regular-expression pattern.", .kind = ParamKind::Text};
constexpr ParamDoc kOptions{.name = "options", .description = "Output selectors and regexp options.", .repeating = true};
constexpr ParamDoc kInputs[] = {kSubject, kPattern};
constexpr ParamDoc kInputsWithOptions[] = {kSubject, kPattern, kOptions};
constexpr ParamDoc kOut[] = {
    {.name = "out", .description = "Primary regexpi output (depends on options and requested output count)."}};
constexpr ParamDoc kAllOutputs[] = {
    {.name = "start", .description = "1-based match start indices.", .optional = true},
    {.name = "end_idx", .description = "1-based inclusive match end indices.", .optional = true},
    {.name = "match", .description = "Matched substrings.", .optional = true},
    {.name = "tokens", .description = "Capture-group token outputs.", .optional = true},
    {.name = "names", .description = "Named capture-group outputs.", .optional = true},
    {.name = "split", .description = "Split output around regex matches.", .optional = true},
};
constexpr SignatureForm kForms[] = {
    {.form = "out = regexpi(subject, pattern)", .inputs = kInputs, .outputs = kOut},
    {.form = "out = regexpi(subject, pattern, options...)", .inputs = kInputsWithOptions, .outputs = kOut},
    {.form = "[start,end_idx,match,tokens,names,split] = regexpi(subject, pattern, options...)",
     .inputs = kInputsWithOptions, .outputs = kAllOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.REGEXPI.INVALID_ARGUMENT", "Input/options are malformed or unsupported.", "regexpi: invalid argument",
     "Marvex:regexpi:InvalidArgument"},
    {"MX.REGEXPI.PATTERN_INVALID", "Pattern cannot be compiled as a regular expression.",
     "regexpi: invalid regular expression pattern", "Marvex:regexpi:PatternInvalid"},
    {"MX.REGEXPI.INTERNAL", "Internal regexp output assembly fails.", "regexpi: internal operation failed",
     "Marvex:regexpi:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "regex"},
    .name = kName,
    .notes = "Executes on the CPU; GPU inputs are gathered before evaluation and results stay on the host.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Control-flow-heavy regex evaluation is not eligible for fusion."};

// Whether any option value, those after value-taking words included, is a case word.
bool chooses_case(std::span<const Value> options) {
    // Values that are not case words are passed over without complaint; evaluate_regexp reads the
    // same list afterwards and reports the bad ones.
    for (const Value& v : options) {
        const auto word = builtins::common::keyword_from_value(v);
        // Either word is enough, since the question is whether the caller chose, not what. In
        // 'warnings', 'MatchCase' the second value counts too, so no default is added and 'b'
        // finds nothing in 'ABC'.
        if (word == "matchcase" || word == "ignorecase") return true;
    }
    return false;
}

// Adds the case default to the caller's options and leaves the rest to the code shared with
// regexp. The requested output count plays no part, so several selectors come back together in one
// cell.
BuiltinResult regexpi_builtin(BuiltinArgs args) {
    // Must come first: the iterator offset of 2 and the reads of args[0] and args[1] below rely on
    // it.
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    // Moves out the values from the third on; the subject and pattern stay in args until they are
    // moved in the call below. With exactly two arguments the list is empty.
    std::vector<Value> options(std::make_move_iterator(args.begin() + 2), std::make_move_iterator(args.end()));
    // The last case word wins, so appending 'ignorecase' without this check would override a
    // 'matchcase' given by the caller.
    if (!chooses_case(options)) options.push_back(Value::from_str("ignorecase"));
    // On a bad option, subject or pattern QV_TRY returns the error from here, and no output is
    // built.
    const RegexpEvaluation ev = QV_TRY(evaluate_regexp(kName, std::move(args[0]), std::move(args[1]), options));
    return regexp_single_value(ev);
}

// Constructed during static initialisation, which is what makes the function known by name;
// nothing else in the code refers to this object.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Case-insensitive regular expression matching with MATLAB-compatible outputs.",
    .category = "strings/regex",
    .keywords = "regexpi,regex,pattern,ignorecase,match",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = regex_any_type,
    .implementation = regexpi_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::regex::regexpi
