// jsonencode: runtime values to JSON text.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/json/json_writer.hpp"
#include "marvex/marvex-runtime/builtins/io/json/jsonencode.hpp"

namespace marvex_runtime::builtins::io::jsonencode {

namespace {

constexpr ParamDoc kValueInput = {.name = "value", .description = "Value to encode as JSON."};
constexpr ParamDoc kValueOnly[] = {kValueInput};
constexpr ParamDoc kWithOptions[] = {
    kValueInput,
    {.name = "options", .description = "Options struct with fields such as PrettyPrint and ConvertInfAndNaN."}};
constexpr ParamDoc kWithPair[] = {kValueInput,
                                  {.name = "name",
                                   .description = "Option name (for example \"PrettyPrint\" or \"ConvertInfAndNaN\").",
                                   .kind = ParamKind::OptionName},
                                  {.name = "optionValue",
                                   .description = "Option value for the preceding option name.",
                                   .kind = ParamKind::OptionValue}};
constexpr ParamDoc kWithPairs[] = {kValueInput,
                                   {.name = "nameValuePairs...", .description = "Name-value option pairs."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "jsonText", .description = "JSON text encoded as a character row vector.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {
    {.form = "jsonText = jsonencode(value)", .inputs = kValueOnly, .outputs = kOutputs},
    {.form = "jsonText = jsonencode(value, options)", .inputs = kWithOptions, .outputs = kOutputs},
    {.form = "jsonText = jsonencode(value, name, optionValue)", .inputs = kWithPair, .outputs = kOutputs},
    {.form = "jsonText = jsonencode(value, nameValuePairs...)", .inputs = kWithPairs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "serialization"},
    .name = kName,
    .notes = "Serialization sink that gathers GPU data to host memory before emitting UTF-8 JSON text."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "jsonencode is a residency sink and never participates in fusion planning."};

// Reads a switch word, ignoring case and surrounding space, so " Yes " is true and "OFF" is false.
// Text outside the two lists, such as "2" or an empty string, is an error rather than false.
qv::Result<bool, RuntimeError> flag_from_text(std::string_view text) {
    const std::string t = ascii_lower(trim_unicode_space(text));
    if (t == "1" || t == "true" || t == "yes" || t == "on") return true;
    if (t == "0" || t == "false" || t == "no" || t == "off") return false;
    return qv::fail(kErrors.row(kOptionValue));
}

// Accepts a single number, logical or text; the first matching type decides. Arrays must hold
// exactly one element, and everything that fits no branch ends in the option value error at the
// bottom.
qv::Result<bool, RuntimeError> flag_from_value(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return i->to_i64() != 0;
    if (auto* d = v.get_if<double>()) {
        // NaN compares unequal to zero and would otherwise count as true.
        if (!std::isfinite(*d)) return qv::fail(kErrors.row(kOptionValue));
        return *d != 0;
    }
    if (auto* b = v.get_if<bool>()) return *b;
    if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) return l->data[0] != 0;
    // A one-element tensor holding NaN or infinity fails this condition and falls through to the
    // same error that the plain double gets.
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1 && std::isfinite(t->data[0])) return t->data[0] != 0;
    if (auto* s = v.get_if<std::string>()) return flag_from_text(*s);
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return flag_from_text(sa->data[0]);
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return flag_from_text(c->row_text(0));
    return qv::fail(kErrors.row(kOptionValue));
}

// Sets one field of options in place, so when a name is repeated the later value wins. Names are
// matched without regard to case but, unlike option text values, are not trimmed: " PrettyPrint"
// with a leading space is unknown.
qv::Status<RuntimeError> apply_option(std::string_view name, const Value& value, Options& options) {
    const std::string lowered = ascii_lower(name);
    if (lowered == "convertinfandnan") {
        options.convert_inf_and_nan = QV_TRY(flag_from_value(value));
    } else if (lowered == "prettyprint") {
        options.pretty_print = QV_TRY(flag_from_value(value));
    } else {
        // The name quoted in the message is the lower-cased one, not the caller's spelling.
        return qv::fail(kErrors.message("jsonencode: unknown option name ('" + lowered + "')"));
    }
    return {};
}

// Takes the arguments after the value to encode. None gives the defaults, exactly one must be an
// options struct, and more are read as name and value in turn.
qv::Result<Options, RuntimeError> read_options(std::span<const Value> args) {
    Options options;
    if (args.empty()) return options;
    if (args.size() == 1) {
        auto* s = args[0].get_if<StructValue>();
        if (!s) return qv::fail(kErrors.row(kOptionsConfig));
        // Each field goes through the same check as a name-value pair, so an unknown field name
        // fails the call instead of being skipped.
        for (const auto& [name, value] : s->fields) QV_CHECK(apply_option(name, value, options));
        return options;
    }
    // A count of one was handled above, so this catches 3, 5 and so on, and the loop below can
    // read args[k + 1] without a bounds check.
    if (args.size() % 2) return qv::fail(kErrors.row(kNameValuePairs));
    for (size_t k = 0; k < args.size(); k += 2) {
        auto name = common::value_as_text(args[k]);
        if (!name) return qv::fail(kErrors.row(kOptionName));
        QV_CHECK(apply_option(*name, args[k + 1], options));
    }
    return options;
}

// Puts a gather failure under jsonencode's name while keeping its identifier, which is copied out
// before cause is moved from.
RuntimeError rewrap(RuntimeError cause) {
    const auto identifier = cause.identifier;
    return kErrors.wrap(std::move(cause), {}, identifier);
}

// Works in four steps: bring the arguments to the host, read the options, build the JSON tree,
// write it as text. The tree is complete before any text is written, so a failure never yields
// partial JSON.
BuiltinResult jsonencode_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Option arguments are converted along with the value, because flag_from_value and
    // value_as_text run on them later. Each slot is replaced by its host version.
    for (Value& a : args) {
        BuiltinResult host = common::host_value(std::move(a));
        if (!host) return qv::fail(rewrap(std::move(host).error()));
        a = std::move(*host);
    }
    // The empty check above guarantees that subspan(1) is valid. Options must be known before the
    // tree is built, since NaN handling is decided while building; pretty_print matters only to
    // the writer.
    const Options options = QV_TRY(read_options(std::span<const Value>(args).subspan(1)));
    const JsonNode tree = QV_TRY(to_node(args[0], options, 0));
    std::string text;
    json::write_json_node(text, tree, options.pretty_print);
    return Value(make_char_row(text));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Serialize MATLAB values to UTF-8 JSON text.",
    .category = "io/json",
    .keywords = "jsonencode,json,serialization,struct,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = jsonencode_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::jsonencode
