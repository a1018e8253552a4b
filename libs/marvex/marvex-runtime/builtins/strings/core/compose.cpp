// compose: format texts as a string array, or data formatted through string's format form, with
// messages that begin "compose: ".
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/string_conversion.hpp"

namespace marvex_runtime::builtins::strings::core::compose {

namespace {

// Registers a builtin that turns format texts into a string array. Each argument is first brought
// to the host. With data present, the work goes to string's format code; without data, the format
// texts are returned as they stand. Failures from those helpers pass through one mapping step that
// rewrites the message prefix, so callers see this builtin's name in the text.
constexpr std::string_view kName = "compose";

constexpr ParamDoc kSpecOnly[] = {
    {.name = "formatSpec", .description = "Format text or array returned as strings when no data args are supplied."}};
constexpr ParamDoc kWithData[] = {
    {.name = "formatSpec", .description = "Format template text."},
    {.name = "A...", .description = "Values substituted into formatSpec placeholders."},
};
constexpr ParamDoc kOutputs[] = {{.name = "S", .description = "Formatted string array output."}};
constexpr SignatureForm kForms[] = {
    {.form = "S = compose(formatSpec)", .inputs = kSpecOnly, .outputs = kOutputs},
    {.form = "S = compose(formatSpec, A...)", .inputs = kWithData, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.COMPOSE.INVALID_FORMAT_SPEC", "formatSpec is not valid text input for compose formatting.",
     "compose: invalid formatSpec", "Marvex:compose:InvalidFormatSpec"},
    {"MX.COMPOSE.ARGUMENT_MISMATCH", "Data arguments are not scalar or broadcast-compatible with formatSpec.",
     "compose: format data arguments must be scalars or match formatSpec size", "Marvex:compose:ArgumentMismatch"},
    {"MX.COMPOSE.INTERNAL", "Internal string-array construction failed.", "compose: internal error",
     "Marvex:compose:InternalError"},
};
// The enumerators follow the order of kRows and are used to pick a row, so a row added or moved
// there needs the same change here.
enum Row { kInvalidFormatSpec, kArgumentMismatch, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "format"},
    .name = kName,
    .notes = "Formatting always executes on the CPU; GPU tensors are gathered before substitution.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Formatting builtin; not eligible for fusion and materialises host string arrays."};

// Rewrites just the front of the message. "string: formatSpec must be text" becomes "compose:
// formatSpec must be text", a message that already starts with "compose: " is left alone, and
// "gather: no provider" becomes "compose: gather: no provider".
RuntimeError compose_map_error(RuntimeError err) {
    err = marvex_builtins::error_with_builtin_defaults(std::move(err), kName);
    std::string& m = err.message;
    if (m.size() >= 8 && m.starts_with("string: ")) {
        m.replace(0, 8, "compose: ");
    } else if (!(m.size() >= 9 && m.starts_with("compose: "))) {
        m.insert(0, "compose: ");
    }
    return err;
}

// Sits inside QV_TRY so that an early return already carries the rewritten error; a success passes
// through unchanged.
template <class T>
qv::Result<T, RuntimeError> mapped(qv::Result<T, RuntimeError> r) {
    if (!r) return qv::fail(compose_map_error(std::move(r).error()));
    return r;
}

BuiltinResult compose_builtin(BuiltinArgs args) {
    // This check must stay first: args[0] is read next, and args.size() - 1 would wrap around on
    // an empty list.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Value spec = QV_TRY(mapped(strings::common::host_argument(kName, std::move(args[0]))));
    std::vector<Value> data;
    data.reserve(args.size() - 1);
    for (size_t i = 1; i < args.size(); ++i)
        data.push_back(QV_TRY(mapped(strings::common::host_argument(kName, std::move(args[i])))));
    if (!data.empty()) return mapped(string_conversion::string_format(spec, std::move(data)));
    // No data: the format texts themselves, no conversion run and no escape expanded.
    auto texts = QV_TRY(mapped(string_conversion::format_spec_texts(spec)));
    Shape shape = std::move(texts.shape);
    // A shape without dimensions means none was given. Three texts then form a 3x1 column and no
    // texts form 0x0. The count has to be read before the texts are moved out below.
    if (shape.empty()) shape = texts.texts.empty() ? Shape{0, 0} : Shape{texts.texts.size(), 1};
    auto out = marvex_builtins::make_string_array(std::move(texts.texts), std::move(shape));
    if (!out) return qv::fail(kErrors.row(kInternal));
    return Value(std::move(out).value());
}

// Constructed during static initialization, which makes the builtin callable by name. The specs it
// points to are namespace constants and so outlive it.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Format values into string arrays using printf-style placeholders.",
    .category = "strings/core",
    .keywords = "compose,format,string array,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = compose_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::compose
