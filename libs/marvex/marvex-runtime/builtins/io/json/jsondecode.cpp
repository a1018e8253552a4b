// jsondecode: JSON text to runtime values.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/json_value.hpp"

namespace marvex_runtime::builtins::io::jsondecode {

namespace {

constexpr std::string_view kName = "jsondecode";

constexpr ParamDoc kInputs[] = {
    {.name = "text",
     .description = "JSON text as a char row vector, string scalar, or 1x1 string array.",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "value", .description = "Decoded MATLAB-compatible value (numeric/logical/string/struct/cell)."},
};
constexpr SignatureForm kForms[] = {{.form = "value = jsondecode(text)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {.code = "MX.JSONDECODE.INPUT_TYPE",
     .condition = "Input text argument is not a character vector or string scalar.",
     .message = "jsondecode: JSON text must be a character vector or string scalar"},
    {.code = "MX.JSONDECODE.PARSE",
     .condition = "Input text is not valid JSON.",
     .message = "jsondecode: invalid JSON text"},
    {.code = "MX.JSONDECODE.NUMERIC_LITERAL",
     .condition = "A JSON numeric literal cannot be represented as a finite Marvex double.",
     .message = "jsondecode: invalid JSON numeric literal"},
    {.code = "MX.JSONDECODE.INTERNAL",
     .condition = "Internal conversion from parsed JSON to Marvex values fails.",
     .message = "jsondecode: internal conversion failed"},
};
// Index into kRows, so INPUT_TYPE has to stay the first row. It is the one row this file raises by
// index.
enum Row { kInputType };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "parse"},
    .name = kName,
    .notes = "No GPU kernels: jsondecode gathers gpuArray input to host memory before parsing the JSON text."};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "jsondecode is a residency sink; it always runs on the CPU and breaks fusion graphs."};

// A string scalar, a one-element string array, or a char array of at most one row; texts are viewed
// in place, a char row is written into `storage`.
std::optional<std::string_view> json_text(const Value& v, std::string& storage) {
    // The returned view points into v itself, so v must outlive it. The char case points into
    // storage instead, which must stay alive and unchanged for as long as the view is used.
    if (auto* s = v.get_if<std::string>()) return *s;
    // A string array with no elements or several matches none of the branches and ends as nullopt.
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return sa->data[0];
    // A char array without rows leaves storage as the caller passed it, which is empty in
    // jsondecode_builtin, so the parser gets to judge empty text. Two or more rows are refused
    // because they have no single reading order.
    if (auto* c = v.get_if<CharArray>(); c && c->rows <= 1) {
        if (c->rows == 1) storage = c->row_text(0);
        return storage;
    }
    return std::nullopt;
}

// Brings the argument to host memory, views it as text and hands that to the shared decoder. The
// decoder's result, value or error, is returned unchanged, so parse errors get no extra wrapping
// here.
BuiltinResult jsondecode_builtin(BuiltinArgs args) {
    // Has to come first, since args[0] is taken without a further check.
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    BuiltinResult host = common::host_value(std::move(args[0]));
    if (!host) {
        RuntimeError cause = std::move(host).error();
        // Copied before cause is moved into wrap; reading it from cause in the same call could see
        // a moved-from object. The wrapped error thus keeps the identifier of its cause.
        const auto identifier = cause.identifier;
        return qv::fail(kErrors.wrap(std::move(cause), {}, identifier));
    }
    // Declared next to host and ahead of text because the view may point into either one; both
    // live until decoding has finished.
    std::string storage;
    const auto text = json_text(*host, storage);
    if (!text) return qv::fail(kErrors.row(kInputType));
    return common::decode_json_text(*text);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Parse UTF-8 JSON text into runtime values.",
    .category = "io/json",
    .keywords = "jsondecode,json,parse json,struct,gpu",
    .param_types = {Type::Any{}},
    .implementation = jsondecode_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::jsondecode
