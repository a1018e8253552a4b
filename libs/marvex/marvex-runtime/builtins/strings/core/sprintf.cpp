// sprintf: data formatted into a character row, the format run again while arguments remain.
#include "marvex/marvex-format/format_stream.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::core::sprintf_ {

namespace {

namespace format = builtins::common::format;

// Turns a format text and any number of data arguments into one character row. The implementation
// takes the first argument as the format, decodes its escape sequences, and puts the remaining
// arguments into one stream that the formatter consumes, repeating the format as needed. The UTF-8
// text that comes back is split into code points for the character array. The tables describe the
// builtin and its errors to the registry, and the registration object at the end ties them to the
// function.
constexpr std::string_view kName = "sprintf";

constexpr ParamDoc kInputs[] = {
    {.name = "formatSpec", .description = "Format template text."},
    {.name = "A...", .description = "Values substituted by conversion specifiers."},
};
constexpr ParamDoc kOutputs[] = {{.name = "txt", .description = "Formatted character row vector output."}};
constexpr SignatureForm kForms[] = {
    {.form = "txt = sprintf(formatSpec, A...)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.SPRINTF.INVALID_FORMAT_SPEC", "formatSpec is invalid or unsupported.", "sprintf: invalid formatSpec",
     "Marvex:sprintf:InvalidFormatSpec"},
    {"MX.SPRINTF.ARGUMENT_MISMATCH", "Conversion specifier count does not match provided arguments.",
     "sprintf: format arguments do not match conversion specifiers", "Marvex:sprintf:ArgumentMismatch"},
    {"MX.SPRINTF.INTERNAL", "Internal char-array construction failed.", "sprintf: internal error",
     "Marvex:sprintf:InternalError"},
};
// The values index kRows, so the order here has to follow the order of the table.
enum Row { kInvalidFormatSpec, kArgumentMismatch, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "format"},
    .name = kName,
    .notes = "Formatting runs on the CPU; GPU tensors are gathered before substitution.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Formatting is a residency sink and is not fused; callers should treat sprintf as a CPU-only builtin."};

RuntimeError with_defaults(RuntimeError err) {
    return marvex_builtins::error_with_builtin_defaults(std::move(err), kName);
}

BuiltinResult sprintf_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Value spec = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    auto text = builtins::common::value_as_text(spec);
    if (!text)
        return qv::fail(
            with_defaults(new_runtime_error("sprintf: formatSpec must be a character row vector or string scalar")));
    // Escapes are decoded once, before formatting and in the format only; the data arguments do
    // not pass through this step.
    const std::string fmt = format::decode_escape_sequences(kName, *text);
    // The format was moved out above, so its slot is removed to leave only data for the loop.
    args.erase(args.begin());
    format::FormatArgumentStream stream;
    for (Value& arg : args) {
        auto added = stream.add(kName, QV_TRY(strings::common::host_argument(kName, std::move(arg))));
        if (!added) return qv::fail(with_defaults(std::move(added).error()));
    }
    auto cycled = format::format_cycling(fmt, stream);
    if (!cycled) return qv::fail(with_defaults(std::move(cycled).error()));
    // A stall comes back inside a successful result, so it needs its own test after the error
    // check. It reuses the identifier of the mismatch row with a more precise message.
    if (cycled->stalled)
        return qv::fail(kErrors.message(
            "sprintf: formatSpec contains no conversion specifiers but additional arguments were supplied",
            kRows[kArgumentMismatch].identifier));
    const std::string& out = cycled->text;
    std::vector<char32_t> chars;
    chars.reserve(out.size());
    // Each call reports in len how many bytes it used, and the loop advances by that, so len must
    // never come back as 0. A two-byte letter becomes one column; the byte count reserved above is
    // therefore an upper bound.
    for (size_t i = 0, len = 0; i < out.size(); i += len) chars.push_back(marvex_builtins::decode_utf8_at(out, i, len));
    // The count is taken before the move, since reading the size in the same call that moves the
    // vector would depend on evaluation order.
    const uint64_t n = chars.size();
    auto result = marvex_builtins::make_char_array(std::move(chars), 1, n);
    if (!result) return qv::fail(kErrors.row(kInternal));
    return Value(std::move(result).value());
}

// This object is built during static initialization; the tables it points to are constexpr and so
// already exist by then.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Format data into a character vector using printf-style specifiers.",
    .category = "strings/core",
    .keywords = "sprintf,format,printf,text",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = sprintf_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::sprintf_
