// input: asks for one line of text and returns it raw ('s') or as the value it denotes.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/io/input_literals.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/interaction.hpp"

namespace marvex_runtime::builtins::io::input {

namespace {

constexpr std::string_view kName = "input";

constexpr ParamDoc kPrompt = {.name = "prompt", .description = "Prompt text shown to the user.", .kind = ParamKind::Text};
constexpr ParamDoc kFlag = {
    .name = "stringFlag", .description = "Set to 's' to return the raw input text.", .kind = ParamKind::Text};
constexpr ParamDoc kPromptOnly[] = {kPrompt};
constexpr ParamDoc kPromptFlag[] = {kPrompt, kFlag};
constexpr ParamDoc kFlagPrompt[] = {kFlag, kPrompt};
constexpr ParamDoc kOutputs[] = {
    {.name = "value", .description = "Parsed scalar/matrix value, or raw text when using string mode."},
};
constexpr SignatureForm kForms[] = {
    {.form = "value = input()", .outputs = kOutputs},
    {.form = "value = input(prompt)", .inputs = kPromptOnly, .outputs = kOutputs},
    {.form = "value = input(prompt, stringFlag)", .inputs = kPromptFlag, .outputs = kOutputs},
    {.form = "value = input(stringFlag, prompt)", .inputs = kFlagPrompt, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.INPUT.TOO_MANY_INPUTS",
     .condition = "More than two input arguments are passed to input.",
     .message = "input: too many inputs",
     .identifier = "Marvex:input:TooManyInputs"},
    {.code = "MX.INPUT.INVALID_STRING_FLAG",
     .condition = "The string mode flag is not a scalar string/char 's'.",
     .message = "input: invalid string flag",
     .identifier = "Marvex:input:InvalidStringFlag"},
    {.code = "MX.INPUT.PROMPT_ROW_VECTOR",
     .condition = "Prompt char array is not 1-by-N.",
     .message = "input: prompt must be a row vector",
     .identifier = "Marvex:input:PromptMustBeRowVector"},
    {.code = "MX.INPUT.PROMPT_SCALAR_STRING",
     .condition = "Prompt string array is not scalar.",
     .message = "input: prompt must be a scalar string",
     .identifier = "Marvex:input:PromptMustBeScalarString"},
    {.code = "MX.INPUT.INVALID_PROMPT_TYPE",
     .condition = "Prompt is not a string scalar or row char vector.",
     .message = "input: invalid prompt type",
     .identifier = "Marvex:input:InvalidPromptType"},
    {.code = "MX.INPUT.INTERACTION_FAILED",
     .condition = "Interactive prompt callback fails.",
     .message = "input: interaction failed",
     .identifier = "Marvex:input:InteractionFailed"},
    {.code = "MX.INPUT.EVAL_FAILED",
     .condition = "Expression evaluation hook rejects the input expression.",
     .message = "input: invalid expression",
     .identifier = "Marvex:input:EvalFailed"},
    {.code = "MX.INPUT.INVALID_NUMERIC_EXPRESSION",
     .condition = "Numeric fallback parser rejects the input expression.",
     .message = "input: invalid numeric expression",
     .identifier = "Marvex:input:InvalidNumericExpression"},
};
// These are indexes into kRows and must keep its order: kPromptScalar is 3 and selects the fourth
// row. A row inserted in the table without its enumerator here would silently give later errors
// the wrong text and identifier.
enum Row : size_t {
    kTooMany,
    kBadFlag,
    kPromptRow,
    kPromptScalar,
    kPromptType,
    kInteraction,
    kEvalFailed,
    kNumericFailed
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "interaction"},
    .name = kName,
    .notes = "Prompts execute on the host. Input text is always delivered via the host handler; GPU tensors are "
             "only gathered when used as prompt strings.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Side-effecting builtin; excluded from fusion plans."};

// "input: <row message> (<detail>)" with the row's identifier.
RuntimeError detailed(Row row, std::string_view detail) {
    return kErrors.message(std::string(kRows[row].message) + " (" + std::string(detail) + ")", kRows[row].identifier);
}

// Values already on the host are returned as they are; only those holding GPU data go through the
// gather step, which can fail.
BuiltinResult host_copy(Value v) {
    if (!value_contains_gpu(v)) return v;
    return gather_if_needed(v);
}

// The text of a scalar string, a one-element string array or a one-row char array.
std::optional<std::string> scalar_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() == 1) return a->data[0];
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return c->row_text(0);
    return std::nullopt;
}

// Only success or failure is reported, because 's' is the sole flag and its text tells the caller
// nothing more.
qv::Status<RuntimeError> check_string_flag(const Value& arg) {
    auto v = host_copy(arg);
    if (!v) return qv::fail(std::move(v).error());
    auto text = scalar_text(*v);
    // Without a scalar text there is nothing to quote, so the error shows the debug form of the
    // value instead.
    if (!text) return qv::fail(detailed(kBadFlag, v->fmt_debug()));
    // Surrounding blanks and case are ignored, so ' S ' is accepted.
    const std::string_view flag = trim_unicode_space(*text);
    if (flag != "s" && flag != "S") return qv::fail(detailed(kBadFlag, flag));
    return {};
}

// This accepts the same shapes as scalar_text but does not use it, since each wrong shape has its
// own error: a two-row char array gives kPromptRow, a two-element string array kPromptScalar and a
// number kPromptType. The prompt is not trimmed, so a trailing blank after a question survives.
qv::Result<std::string, RuntimeError> prompt_text(const Value& arg) {
    auto v = host_copy(arg);
    if (!v) return qv::fail(std::move(v).error());
    if (auto* s = v->get_if<std::string>()) return *s;
    if (auto* a = v->get_if<StringArray>()) {
        if (a->data.size() != 1) return qv::fail(kErrors.row(kPromptScalar));
        return a->data[0];
    }
    if (auto* c = v->get_if<CharArray>()) {
        if (c->rows != 1) return qv::fail(kErrors.row(kPromptRow));
        return c->row_text(0);
    }
    return qv::fail(detailed(kPromptType, v->fmt_debug()));
}

// A cause's message inside the row's parentheses, the cause kept as the source.
RuntimeError wrapped(Row row, RuntimeError cause) {
    // The prefix ends with an open parenthesis, and the cause's message follows it. The closing
    // one can only be added once wrap has joined the two.
    RuntimeError e = kErrors.wrap(std::move(cause), std::string(kRows[row].message) + " (", kRows[row].identifier);
    e.message += ')';
    return e;
}

// The line is tried in steps, from cheap to general: empty, scalar literal, bracketed matrix,
// evaluation hook and finally str2double. The hook therefore never sees a line that one of the
// literal parsers accepted.
BuiltinResult numeric_answer(std::string_view line) {
    const std::string_view t = trim_unicode_space(line);
    // A blank line counts as an empty matrix, not as an error. The test also protects front() and
    // back() below, which are undefined on an empty view.
    if (t.empty() || t == "[]") return empty_matrix_value();
    if (auto v = parse_scalar_answer(t)) return std::move(*v);
    // A matrix the literal parser rejects is not an error yet; the line goes on to the hook or to
    // str2double.
    if (t.front() == '[' && t.back() == ']') {
        if (auto v = parse_matrix_answer(t)) return std::move(*v);
    }
    // Both the returned holder and the callable inside it can be empty, so both are tested. Once a
    // hook is there its verdict is final: a failure is returned and str2double is not tried.
    if (auto hook = input_eval_hook(); hook && *hook) {
        auto v = (*hook)(t);
        if (!v) return qv::fail(wrapped(kEvalFailed, std::move(v).error()));
        return v;
    }
    const Value text(std::string{t});
    auto v = call_builtin("str2double", std::span<const Value>(&text, 1));
    // Only a failure of the call itself ends up here. Whatever value str2double returns for the
    // text is taken as the answer.
    if (!v) return qv::fail(wrapped(kNumericFailed, std::move(v).error()));
    return v;
}

// All arguments are checked before the user is asked, so a wrong call fails without showing a
// prompt.
BuiltinResult input_builtin(BuiltinArgs args) {
    if (args.size() > 2) return qv::fail(kErrors.row(kTooMany));
    // This text is used only when there are no arguments; an explicit empty prompt replaces it and
    // stays empty.
    std::string prompt = "Input: ";
    bool string_mode = false;
    if (!args.empty()) {
        size_t prompt_at = 0;
        if (args.size() == 2) {
            // Two arguments always mean string mode, because one of them must be the flag or the
            // call fails below. A single 's' is therefore a prompt, not a flag.
            string_mode = true;
            // The flag may stand in either place, and the second is tried first. input('s', 'Name?
            // ') fails here, passes on args[0] and takes its prompt from index 1, while input('s',
            // 's') uses the first 's' as prompt. If neither is a flag, the error about the second
            // argument is the one returned.
            auto second = check_string_flag(args[1]);
            if (second) {
                prompt_at = 0;
            } else if (check_string_flag(args[0])) {
                prompt_at = 1;
            } else {
                return qv::fail(std::move(second).error());
            }
        }
        auto text = prompt_text(args[prompt_at]);
        if (!text) return qv::fail(std::move(text).error());
        prompt = std::move(*text);
    }
    auto line = request_line(prompt);
    if (!line) return qv::fail(kErrors.wrap(std::move(line).error(), "input: ", kRows[kInteraction].identifier));
    // The raw line is returned untrimmed, so leading and trailing blanks are kept and an empty
    // line gives empty text rather than an empty matrix.
    if (string_mode) return Value(make_char_row(*line));
    return numeric_answer(*line);
}

// The result depends on what the user types, so the argument types are ignored and the union
// covers text, scalars and matrices.
Type input_type(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Union{{Type::String{}, Type::Num{}, Type::Tensor{}}};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Prompt users for interactive input.",
    .param_types = {Type::Any{}},
    .type_resolver = input_type,
    .implementation = input_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::input
