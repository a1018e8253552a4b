// string: one value as a string array, text with a UTF-8 encoding name, or the format form.
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/core/string_conversion.hpp"

namespace marvex_runtime::builtins::strings::core::string_ {

namespace {

// Converts a value to a string array, choosing between plain conversion, conversion with a named
// encoding, and formatting. One argument goes straight to string_conversion. With exactly two, the
// second is taken as an encoding name only if the first is text without a format conversion and
// the second reads as text; everything else goes to string_format. The arguments are brought to
// the host before the choice is made, because the choice looks at their contents.
constexpr std::string_view kName = "string";

constexpr ParamDoc kOne[] = {{.name = "X", .description = "Input value to convert to string array."}};
constexpr ParamDoc kEncoding[] = {
    {.name = "X", .description = "Input value to convert to string array."},
    {.default_value = "UTF-8",
     .name = "encoding",
     .description = "Character encoding (UTF-8 aliases supported).",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kFormat[] = {
    {.name = "formatSpec", .description = "Format specification text/cell/string array."},
    {.name = "A", .description = "Formatting data arguments."},
};
constexpr ParamDoc kOutputs[] = {{.name = "S", .description = "String scalar/array result."}};
constexpr SignatureForm kForms[] = {
    {.form = "S = string(X)", .inputs = kOne, .outputs = kOutputs},
    {.form = "S = string(X, encoding)", .inputs = kEncoding, .outputs = kOutputs},
    {.form = "S = string(formatSpec, A...)", .inputs = kFormat, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.STRING.INVALID_INPUT", "Input conversion/formatting/encoding constraints are violated.",
     "string: invalid input", "Marvex:string:InvalidInput"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "conversion"},
    .name = kName,
    .notes = "Always converts on the CPU; GPU tensors are gathered to host memory before conversion.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Conversion builtin; not eligible for fusion and always materialises host string arrays."};

// Text that may be followed by an encoding name: no conversion in it, and a cell of text scalars.
bool takes_encoding(const Value& first) {
    // Containers other than cells need no look inside at this point, while a cell has to prove
    // that each element is text.
    switch (first.kind()) {
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: break;
        case Value::Kind::Cell:
            for (const GcPtr& p : first.as<CellArray>().data) {
                const Value* e = p.get();
                // A null slot is not text, so the whole cell is refused and the call becomes a
                // format call.
                if (!e) return false;
                // At most one element or row is accepted, so an empty string array or a char array
                // without rows still counts as text here, while a 2-row char array does not.
                const bool text = e->is<std::string>() ||
                                  (e->is<StringArray>() && e->as<StringArray>().data.size() <= 1) ||
                                  (e->is<CharArray>() && e->as<CharArray>().rows <= 1);
                if (!text) return false;
            }
            break;
        default: return false;
    }
    // A conversion in the text decides for formatting: string("%d", "utf8") formats the word utf8
    // and does not read it as an encoding, whereas string("abc", "utf8") converts "abc".
    return !string_conversion::has_format_conversion(first);
}

BuiltinResult string_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Value first = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    if (args.size() == 1) return string_conversion::string_conversion(first);
    std::vector<Value> data;
    data.reserve(args.size() - 1);
    // The operands are gathered in argument order, and the first failure ends the call before any
    // formatting starts.
    for (size_t i = 1; i < args.size(); ++i)
        data.push_back(QV_TRY(strings::common::host_argument(kName, std::move(args[i]))));
    if (data.size() == 1 && takes_encoding(first)) {
        // A second argument that does not read as text cannot name an encoding, so control falls
        // through to the format form.
        if (auto name = builtins::common::value_as_text(data[0])) {
            const std::string trimmed(marvex_builtins::trim_white_space(*name));
            const std::string lowered = marvex_builtins::ascii_lower(trimmed);
            // Matching ignores surrounding white space and ASCII case, so " UTF-8 " is accepted.
            // The accepted names all lead to the same conversion; the name changes nothing in the
            // result.
            if (lowered == "utf8" || lowered == "utf-8" || lowered == "system" || lowered == "unicode")
                return string_conversion::string_conversion(first);
            // Once the second argument has been taken as an encoding name, an unknown one is an
            // error and not format data. The message shows the trimmed text in its own case, so "
            // Latin1 " is reported as 'Latin1'.
            return qv::fail(string_conversion::string_invalid_input("string: unsupported character encoding '" +
                                                                    trimmed + "'; only UTF-8 is available"));
        }
    }
    return string_conversion::string_format(first, std::move(data));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert numeric, logical, and text inputs into string arrays.",
    .category = "strings/core",
    .keywords = "string,convert,text,char,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = string_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::string_
