// regexp: the matches of a regular expression in text, with the outputs the caller selects.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/strings/regex/regexp_evaluation.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::strings::regex::regexp {

namespace {

constexpr std::string_view kName = "regexp";

constexpr ParamDoc kSubject{.name = "subject", .description = "Input text (char/string/string-array/cellstr)."};
constexpr ParamDoc kPattern{.name = "pattern", .description = "Regular-expression pattern.", .kind = ParamKind::Text};
// One repeating entry stands for the whole tail of the call: selectors, flags, and words followed
// by a value.
constexpr ParamDoc kOptions{.name = "options", .description = "Output selectors and regexp options.", .repeating = true};
constexpr ParamDoc kInputs[] = {kSubject, kPattern};
// Kept apart from kInputs so that the first form can show the call without options.
constexpr ParamDoc kInputsWithOptions[] = {kSubject, kPattern, kOptions};
constexpr ParamDoc kOut[] = {
    {.name = "out", .description = "Primary regexp output (depends on options and requested output count)."}};
constexpr ParamDoc kAllOutputs[] = {
    {.name = "start", .description = "1-based match start indices.", .optional = true},
    {.name = "end_idx", .description = "1-based inclusive match end indices.", .optional = true},
    {.name = "match", .description = "Matched substrings.", .optional = true},
    {.name = "tokens", .description = "Capture-group token outputs.", .optional = true},
    {.name = "names", .description = "Named capture-group outputs.", .optional = true},
    {.name = "split", .description = "Split output around regex matches.", .optional = true},
};
constexpr SignatureForm kForms[] = {
    {.form = "out = regexp(subject, pattern)", .inputs = kInputs, .outputs = kOut},
    {.form = "out = regexp(subject, pattern, options...)", .inputs = kInputsWithOptions, .outputs = kOut},
    {.form = "[start,end_idx,match,tokens,names,split] = regexp(subject, pattern, options...)",
     .inputs = kInputsWithOptions, .outputs = kAllOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.REGEXP.INVALID_ARGUMENT", "Input/options are malformed or unsupported.", "regexp: invalid argument",
     "Marvex:regexp:InvalidArgument"},
    {"MX.REGEXP.PATTERN_INVALID", "Pattern cannot be compiled as a regular expression.",
     "regexp: invalid regular expression pattern", "Marvex:regexp:PatternInvalid"},
    {"MX.REGEXP.INTERNAL", "Internal regexp output assembly fails.", "regexp: internal operation failed",
     "Marvex:regexp:Internal"},
};
// The registration below receives the address of this object, so it has to stay at namespace
// scope.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "regex"},
    .name = kName,
    .notes = "Runs on the CPU; when inputs live on the GPU, the runtime gathers them before matching and re-uploads "
             "numeric tensors afterwards.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Regex evaluation is control-flow heavy and not eligible for fusion today."};

// Evaluation comes before the output count is looked at, so a malformed pattern or option fails
// even when the caller wants no outputs.
BuiltinResult regexp_builtin(BuiltinArgs args) {
    // Guards the two moves and subspan(2) below, which need at least two elements.
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    // Subject and pattern are moved out, while the options are only viewed; args has to live until
    // the call returns.
    const RegexpEvaluation ev =
        QV_TRY(evaluate_regexp(kName, std::move(args[0]), std::move(args[1]), std::span(args).subspan(2)));
    const OutputCount count = requested_output_count();
    // No stated count and a count of 1 differ. With the selectors 'match' and 'start', the first
    // packs both results into one 1-by-2 cell, while the second gives an output list built from
    // the match result alone.
    if (!count) return regexp_single_value(ev);
    // An explicit zero gives an empty list rather than the default start positions.
    if (*count == 0) return Value(OutputList{});
    return regexp_output_list(ev, *count);
}

// The result may be a number, a tensor, text, a struct or a cell, depending on the option words
// and the subject. Argument types cannot settle that, so the return type and the resolver both say
// Any.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Regular expression matching with MATLAB-compatible outputs.",
    .category = "strings/regex",
    .keywords = "regexp,regex,pattern,match,tokens,split",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = regex_any_type,
    .implementation = regexp_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::regex::regexp
