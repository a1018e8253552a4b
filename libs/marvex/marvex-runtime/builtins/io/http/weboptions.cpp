// weboptions: builds and updates the options struct that webread and webwrite accept.
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/http/web_options.hpp"
#include "marvex/marvex-runtime/builtins/io/http/transport.hpp"

namespace marvex_runtime::builtins::io::http::weboptions {

namespace {

constexpr std::string_view kName = "weboptions";

constexpr ParamDoc kStruct = {.name = "optionsStruct", .description = "Existing options struct to copy and override."};
constexpr ParamDoc kNameParam = {.name = "name", .description = "Option field name.", .kind = ParamKind::Text, .repeating = true};
constexpr ParamDoc kValueParam = {.name = "value", .description = "Option field value.", .repeating = true};
constexpr ParamDoc kStructOnly[] = {kStruct};
// Both entries are marked repeating because the pair may follow any number of times.
constexpr ParamDoc kPairs[] = {kNameParam, kValueParam};
constexpr ParamDoc kStructPairs[] = {kStruct, kNameParam, kValueParam};
constexpr ParamDoc kOutputs[] = {{.name = "options", .description = "HTTP options struct for webread/webwrite."}};
// These forms describe what weboptions_builtin accepts: an optional leading struct, then
// name-value pairs.
constexpr SignatureForm kForms[] = {
    {.form = "options = weboptions()", .outputs = kOutputs},
    {.form = "options = weboptions(optionsStruct)", .inputs = kStructOnly, .outputs = kOutputs},
    {.form = "options = weboptions(name, value, ...)", .inputs = kPairs, .outputs = kOutputs},
    {.form = "options = weboptions(optionsStruct, name, value, ...)", .inputs = kStructPairs, .outputs = kOutputs},
};
// The identifiers here are repeated as literals where the errors are raised, so a change has to be
// made in both places. The raised messages are more specific than these.
constexpr ErrorRow kRows[] = {
    {"MX.WEBOPTIONS.INVALID_ARGUMENT", "Argument shape/type does not match supported weboptions forms.",
     "weboptions: invalid argument", "Marvex:weboptions:InvalidArgument"},
    {"MX.WEBOPTIONS.INVALID_OPTION_NAME", "Name-value option key is missing or not text scalar.",
     "weboptions: invalid option name", "Marvex:weboptions:InvalidOptionName"},
    {"MX.WEBOPTIONS.MISSING_OPTION_VALUE", "A name-value key is not followed by a value.",
     "weboptions: missing option value", "Marvex:weboptions:MissingOptionValue"},
    {"MX.WEBOPTIONS.INVALID_OPTION_VALUE", "An option value fails type or domain validation.",
     "weboptions: invalid option value", "Marvex:weboptions:InvalidOptionValue"},
    {"MX.WEBOPTIONS.UNKNOWN_OPTION", "Name-value key does not map to a supported option.", "weboptions: unknown option",
     "Marvex:weboptions:UnknownOption"},
    {"MX.WEBOPTIONS.INVALID_CREDENTIALS", "Password is provided without a username.", "weboptions: invalid credentials",
     "Marvex:weboptions:InvalidCredentials"},
    {"MX.WEBOPTIONS.FLOW", "Nested flow fails while gathering input values.", "weboptions: flow failure",
     "Marvex:weboptions:Flow"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "http-options"},
    .name = kName,
    .notes = "weboptions validates CPU metadata only; gpuArray inputs are gathered eagerly.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "weboptions constructs option structs and terminates fusion graphs."};

// The canonical spellings, under which apply_web_option stores values. The list must match the
// fields set in defaults(); a name added here without its own case in option_value is handled as
// plain text.
constexpr std::string_view kFields[] = {"ContentType", "Timeout", "HeaderFields", "UserAgent", "Username",
                                        "Password", "RequestMethod", "MediaType", "QueryParameters"};

using Status = qv::Result<void, RuntimeError>;

// Adds the builtin prefix and the InvalidOptionValue identifier, so callers pass just the rest of
// the sentence.
RuntimeError value_error(std::string message) {
    return weboptions_error("weboptions: " + message, "Marvex:weboptions:InvalidOptionValue");
}

// The result holds a value for each name in kFields, so a struct made without options is already
// complete. Empty texts stand for an unset user agent, user name and password, and 60 seconds
// agrees with the default of Duration.
Value defaults() {
    StructValue s;
    s.fields.reserve(9);
    s.insert("ContentType", Value::from_str("auto"));
    s.insert("Timeout", Value(60.0));
    s.insert("HeaderFields", Value(StructValue{}));
    s.insert("UserAgent", Value::from_str(""));
    s.insert("Username", Value::from_str(""));
    s.insert("Password", Value::from_str(""));
    s.insert("RequestMethod", Value::from_str("auto"));
    s.insert("MediaType", Value::from_str("auto"));
    s.insert("QueryParameters", Value(StructValue{}));
    return Value(std::move(s));
}

// Rebuilds the value as a string, so a char row and a one-element string array are stored alike.
// Empty text is accepted, as the defaults need when a struct is passed back in.
qv::Result<Value, RuntimeError> text_of(const Value& v, std::string_view option) {
    auto t = value_text(v);
    if (!t) return qv::fail(value_error(std::string(option) + " must be a character vector or string scalar"));
    return Value(std::move(*t));
}

// A two-column cell's rows as (name text, value); `names_message` when a name is not text.
qv::Result<StructValue, RuntimeError> pairs_struct(const CellArray& c, std::string_view option, bool headers) {
    if (c.cols != 2) return qv::fail(value_error(std::string(option) + " cell array must have exactly two columns"));
    StructValue out;
    for (uint64_t r = 0; r < c.rows; ++r) {
        auto n = c.get(r, 0);
        auto v = c.get(r, 1);
        // The error of the name cell is reported first when neither cell can be read.
        if (!n || !v) return qv::fail(value_error(!n ? n.error() : v.error()));
        auto name = value_text(*n);
        if (!name) {
            return qv::fail(value_error(headers ? "header names must be character vectors or string scalars"
                                                : "query parameter names must be character vectors or string scalars"));
        }
        // Query values keep their own type and are not checked here; webread and webwrite turn
        // them into text through query_value_text. Header values must be text already, so they go
        // through the tests below.
        if (!headers) {
            out.fields.insert(std::move(*name), std::move(*v));
            continue;
        }
        if (trim_unicode_space(*name).empty()) return qv::fail(value_error("header names must not be empty"));
        auto text = value_text(*v);
        if (!text) return qv::fail(value_error("header values must be character vectors or string scalars"));
        // A header value of nothing but spaces is refused, while one with spaces around its text
        // is stored unchanged.
        if (trim_unicode_space(*text).empty()) return qv::fail(value_error("header values must not be empty"));
        out.fields.insert(std::move(*name), Value(std::move(*text)));
    }
    return out;
}

// Both accepted shapes end as a struct of strings, so later readers of HeaderFields meet a single
// form.
qv::Result<Value, RuntimeError> header_fields(const Value& v) {
    if (auto* c = v.get_if<CellArray>()) return Value(QV_TRY(pairs_struct(*c, "HeaderFields", true)));
    auto* s = v.get_if<StructValue>();
    if (!s) return qv::fail(value_error("HeaderFields must be a struct or two-column cell array"));
    // A new struct is built instead of returning the input, because each value is replaced by its
    // plain string.
    StructValue out;
    for (const auto& [name, field] : s->fields) {
        auto text = value_text(field);
        if (!text) return qv::fail(value_error("HeaderFields values must be character vectors or string scalars"));
        if (trim_unicode_space(*text).empty()) return qv::fail(value_error("header values must not be empty"));
        if (trim_unicode_space(name).empty()) return qv::fail(value_error("header names must not be empty"));
        out.fields.insert(name, Value(std::move(*text)));
    }
    return Value(std::move(out));
}

// Checks one value and returns it in normal form. `field` must be spelled as in kFields, since the
// comparisons are case-sensitive; UserAgent, Username, Password and MediaType reach the text_of
// call at the end.
qv::Result<Value, RuntimeError> option_value(std::string_view field, const Value& v) {
    if (field == "Timeout") {
        std::optional<double> x;
        if (auto* i = v.get_if<IntValue>()) x = static_cast<double>(i->to_i64());
        else if (auto* d = v.get_if<double>()) x = *d;
        else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) x = t->data[0];
        // The empty case is tested first because the later tests read through x. Zero is refused
        // here even though webwrite accepts a Timeout of zero given to it directly.
        if (!x || !std::isfinite(*x) || *x <= 0) return qv::fail(value_error("Timeout must be a finite, positive scalar"));
        // Stored as a double whatever numeric type came in, so an integer 30 becomes 30.0.
        return Value(*x);
    }
    if (field == "ContentType") {
        auto t = value_text(v);
        if (!t) return qv::fail(value_error("ContentType must be a character vector or string scalar"));
        const std::string w = ascii_lower(trim_unicode_space(*t));
        if (w == "auto" || w == "json") return Value::from_str(w);
        // Aliases are reduced to the main word, which matters for webwrite: it accepts 'text' and
        // 'binary' but not 'char' or 'raw'. So ' Char ' is stored as 'text'.
        if (w == "text" || w == "char" || w == "string") return Value::from_str("text");
        if (w == "binary" || w == "raw" || w == "octet-stream") return Value::from_str("binary");
        return qv::fail(value_error("unsupported ContentType '" + w + "'; use 'auto', 'json', 'text', or 'binary'"));
    }
    if (field == "RequestMethod") {
        auto t = value_text(v);
        if (!t) return qv::fail(value_error("RequestMethod must be a character vector or string scalar"));
        const std::string w = ascii_lower(trim_unicode_space(*t));
        // The struct serves both builtins, so the methods of both are allowed. Whether a method
        // suits the call is decided later: webread refuses 'post' and webwrite refuses 'get'.
        if (w == "auto" || w == "get" || w == "post" || w == "put" || w == "patch" || w == "delete") return Value::from_str(w);
        return qv::fail(value_error("unsupported RequestMethod '" + *t + "'; expected auto, get, post, put, patch, or delete"));
    }
    if (field == "HeaderFields") return header_fields(v);
    if (field == "QueryParameters") {
        if (auto* c = v.get_if<CellArray>()) return Value(QV_TRY(pairs_struct(*c, "QueryParameters", false)));
        // A struct is returned as it is, with its values unchecked, in line with the cell form
        // above.
        if (v.is<StructValue>()) return v;
        return qv::fail(value_error("QueryParameters must be a struct or two-column cell array"));
    }
    return text_of(v, field);
}

// Finds the canonical field for a name in any ASCII case, so 'timeout' sets Timeout instead of
// adding a second field. An unknown name is an error here, unlike in webread and webwrite, where
// it becomes a query parameter.
Status apply_web_option(StructValue& options, std::string_view name, const Value& value) {
    const std::string key = ascii_lower(name);
    for (std::string_view field : kFields) {
        if (ascii_lower(field) != key) continue;
        // A value that fails its check returns before the insert, leaving the options as they
        // were.
        options.fields.insert(std::string(field), QV_TRY(option_value(field, value)));
        return {};
    }
    return qv::fail(weboptions_error("weboptions: unknown option '" + std::string(name) + "'", "Marvex:weboptions:UnknownOption"));
}

BuiltinResult weboptions_builtin(BuiltinArgs args) {
    // Runs before any argument is looked at, because the code below reads the values on the host.
    QV_CHECK(gather_web_arguments(kName, args));
    Value result = defaults();
    // A reference into `result`, so the changes made through it are part of the value returned at
    // the end.
    StructValue& options = result.as<StructValue>();
    std::size_t k = 0;
    if (!args.empty()) {
        // A struct is taken as the base in first position only; a later one standing where a name
        // belongs fails as not being text.
        if (auto* base = args[0].get_if<StructValue>()) {
            // The base struct's fields go through the same checks as name-value pairs, so it may
            // be partial or in another case, but a field with an unknown name fails the call.
            for (const auto& [field, value] : base->fields) QV_CHECK(apply_web_option(options, field, value));
            k = 1;
        }
    }
    // k starts at 1 after a base struct and at 0 otherwise, so names sit at k and values at k + 1.
    // Pairs are applied in order, after the base struct.
    for (; k < args.size(); k += 2) {
        auto name = value_text(args[k]);
        if (!name) {
            return qv::fail(weboptions_error("weboptions: option names must be character vectors or string scalars",
                                             "Marvex:weboptions:InvalidOptionName"));
        }
        // Tested after the name, so a lone argument that is not text is reported as a bad name
        // rather than as a missing value.
        if (k + 1 >= args.size()) {
            return qv::fail(weboptions_error("weboptions: missing value for name-value argument", "Marvex:weboptions:MissingOptionValue"));
        }
        QV_CHECK(apply_web_option(options, *name, args[k + 1]));
    }
    const std::string user = struct_text_field(options, "Username").value_or("");
    const std::string password = struct_text_field(options, "Password").value_or("");
    // Checked once everything is applied, so Password may come before Username, or one may come
    // from the base struct and the other from a pair. Credentials made of spaces count as missing.
    if (!trim_unicode_space(password).empty() && trim_unicode_space(user).empty()) {
        return qv::fail(weboptions_error("weboptions: Password requires a Username option", "Marvex:weboptions:InvalidCredentials"));
    }
    return result;
}

// Constructed during static initialisation, which hands the description to the registration. The
// signature, GPU and fusion tables are passed by address, so they need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create HTTP options structs for `webread` and `webwrite` requests.",
    .category = "io/http",
    .keywords = "weboptions,http options,timeout,headers,rest client",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = weboptions_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::http::weboptions
