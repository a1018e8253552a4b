// webwrite: sends data to a web service (form, JSON, text or raw bytes) and decodes the reply.
#include "marvex/marvex-runtime/builtins/io/http/transport.hpp"
#include "marvex/marvex-runtime/builtins/io/http/webwrite_payload.hpp"

namespace marvex_runtime::builtins::io::http::webwrite {

namespace {

constexpr std::string_view kName = "webwrite";

constexpr ParamDoc kUrl = {.name = "url", .description = "HTTP/HTTPS URL target.", .kind = ParamKind::Text};
constexpr ParamDoc kData = {.name = "data", .description = "Request payload value."};
constexpr ParamDoc kOptionsStruct = {.name = "optionsStruct", .description = "weboptions struct or option struct literal."};
constexpr ParamDoc kNameParam = {.name = "name", .description = "Option or query parameter name.", .kind = ParamKind::Text, .repeating = true};
constexpr ParamDoc kValueParam = {.name = "value", .description = "Option or query parameter value.", .repeating = true};
// The four arrays below follow the argument order of the four rows of kForms. name and value are
// marked repeating, so one pair in the array stands for any number of pairs in a call.
constexpr ParamDoc kUrlData[] = {kUrl, kData};
constexpr ParamDoc kUrlDataStruct[] = {kUrl, kData, kOptionsStruct};
constexpr ParamDoc kUrlDataPairs[] = {kUrl, kData, kNameParam, kValueParam};
constexpr ParamDoc kUrlDataStructPairs[] = {kUrl, kData, kOptionsStruct, kNameParam, kValueParam};
constexpr ParamDoc kOutputs[] = {{.name = "response", .description = "Decoded response payload from the remote endpoint."}};
constexpr SignatureForm kForms[] = {
    {.form = "response = webwrite(url, data)", .inputs = kUrlData, .outputs = kOutputs},
    {.form = "response = webwrite(url, data, optionsStruct)", .inputs = kUrlDataStruct, .outputs = kOutputs},
    {.form = "response = webwrite(url, data, name, value, ...)", .inputs = kUrlDataPairs, .outputs = kOutputs},
    {.form = "response = webwrite(url, data, optionsStruct, name, value, ...)", .inputs = kUrlDataStructPairs, .outputs = kOutputs},
};
// The identifiers here are written again as literals in webwrite_builtin and in the payload
// encoders, so changing one means changing it in both places. The messages are general ones; the
// code mostly raises a more exact text under the same identifier.
constexpr ErrorRow kRows[] = {
    {"MX.WEBWRITE.INVALID_ARGUMENT", "Argument type/shape does not match webwrite call contract.",
     "webwrite: invalid argument", "Marvex:webwrite:InvalidArgument"},
    {"MX.WEBWRITE.INVALID_URL", "URL is empty or malformed.", "webwrite: invalid URL", "Marvex:webwrite:InvalidUrl"},
    {"MX.WEBWRITE.MISSING_DATA", "Required data argument is missing.", "webwrite: missing data argument",
     "Marvex:webwrite:MissingData"},
    {"MX.WEBWRITE.MISSING_OPTION_VALUE", "A name-value option key has no value.", "webwrite: missing option value",
     "Marvex:webwrite:MissingOptionValue"},
    {"MX.WEBWRITE.INVALID_OPTION_VALUE", "An option value fails validation.", "webwrite: invalid option value",
     "Marvex:webwrite:InvalidOptionValue"},
    {"MX.WEBWRITE.INVALID_CREDENTIALS", "Password is provided without username.", "webwrite: invalid credentials",
     "Marvex:webwrite:InvalidCredentials"},
    {"MX.WEBWRITE.TRANSPORT", "HTTP transport fails.", "webwrite: transport failure", "Marvex:webwrite:Transport"},
    {"MX.WEBWRITE.RESPONSE_JSON", "Response body cannot be decoded as JSON.", "webwrite: failed to parse JSON response",
     "Marvex:webwrite:ResponseJson"},
    {"MX.WEBWRITE.OUTPUT", "Output payload cannot be materialized.", "webwrite: output materialization failure",
     "Marvex:webwrite:Output"},
    {"MX.WEBWRITE.FLOW", "Nested flow fails while gathering inputs or nested builtin calls.", "webwrite: flow failure",
     "Marvex:webwrite:Flow"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "http-write"},
    .name = kName,
    .notes = "HTTP uploads run on the CPU and gather gpuArray inputs before serialisation.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "webwrite performs network I/O and terminates fusion graphs."};

// The default branch takes every kind that has no case of its own, JSON among them. The raw-byte
// encoder is reached only through the MediaType option, because payload_kind_of never returns
// Other.
TextResult encode_body(MediaKind kind, const Value& data) {
    switch (kind) {
        case MediaKind::Form: return encode_form_payload(data);
        case MediaKind::Text: return encode_text_payload(data);
        case MediaKind::Other: return encode_binary_payload(data);
        default: return encode_json_payload(data);
    }
}

// Arguments are checked in a fixed order: URL, presence of data, options, then the payload. The
// request is handed to web_exchange only when all of that has succeeded, so a bad argument never
// causes network traffic.
BuiltinResult webwrite_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // The URL is gathered alone, so that a bad URL is reported before a missing data argument or a
    // failure to gather the later ones. webwrite(42) therefore complains about the URL type, not
    // about the data.
    QV_CHECK(gather_web_arguments(kName, std::span(args).first(1)));
    WebCall call{.builtin = kName, .default_user_agent = "Marvex webwrite/0.0"};
    call.url_text = QV_TRY(text_scalar(kName, args[0], "webwrite: URL must be a character vector or string scalar"));
    // Trimming serves this test only; call.url_text goes on with its surrounding blanks.
    if (trim_unicode_space(call.url_text).empty()) return qv::fail(webwrite_error("webwrite: URL must not be empty", "Marvex:webwrite:InvalidUrl"));
    if (args.size() < 2) return qv::fail(webwrite_error("webwrite: missing data argument", "Marvex:webwrite:MissingData"));
    QV_CHECK(gather_web_arguments(kName, std::span(args).subspan(1)));
    // This is a reference into args, not a copy. The loop below moves values out of args, but from
    // index 3 upwards at the earliest, so the data is still intact when it is encoded.
    const Value& data = args[1];
    WebWriteOptions options;
    std::size_t k = 2;
    // Only the third argument may be a container. A cell goes straight into the query, so
    // {'Timeout', 5} becomes a query parameter and sets no timeout, while struct fields pass
    // through the same option parser as name-value pairs. Any other type leaves k at 2 and is read
    // as the first name.
    if (k < args.size()) {
        if (auto* cell = args[k].get_if<CellArray>()) {
            QV_CHECK(query_pairs_from_cell(kName, *cell, call.query));
            ++k;
        } else if (auto* s = args[k].get_if<StructValue>()) {
            for (const auto& [field, value] : s->fields) QV_CHECK(parse_webwrite_option(field, value, options, call.query));
            ++k;
        }
    }
    // With a struct in third place the pairs start at index 3, otherwise at 2. For webwrite(url,
    // 1, 'Timeout') k is 2 and k + 1 equals the argument count 3, which gives the missing value
    // error.
    for (; k < args.size(); k += 2) {
        auto name = value_text(args[k]);
        // The name is tested before its value is looked for, so a lone trailing number is reported
        // as a bad name.
        if (!name) return qv::fail(webwrite_error("webwrite: parameter names must be character vectors or strings", "Marvex:webwrite:InvalidArgument"));
        if (k + 1 >= args.size()) {
            return qv::fail(webwrite_error("webwrite: missing value for name-value argument", "Marvex:webwrite:MissingOptionValue"));
        }
        QV_CHECK(parse_webwrite_option(*name, std::move(args[k + 1]), options, call.query));
    }
    // A kind set through MediaType wins over the class of the data. 'hello' alone is sent as text,
    // but with 'application/octet-stream' it takes the raw-byte encoder.
    const MediaKind kind = options.media_kind != MediaKind::Unset ? options.media_kind : payload_kind_of(data);
    // A given media type is sent as written, including its case and parameters; only the default
    // depends on the kind.
    call.content_type = options.media_type ? *options.media_type : std::string(default_content_type(kind));
    // Encoding comes before web_exchange, which checks credentials and URL syntax. A call with
    // several mistakes thus reports the payload first.
    call.body = QV_TRY(encode_body(kind, data));
    call.headers = std::move(options.headers);
    call.username = std::move(options.username);
    call.password = std::move(options.password);
    call.user_agent = std::move(options.user_agent);
    call.timeout = options.timeout;
    call.method = options.method;
    // Despite its name, options.content_type selects how the reply is decoded. The request's
    // Content-Type header is call.content_type, set above.
    call.format = options.content_type;
    return web_exchange(std::move(call));
}

// The registration keeps addresses of namespace-scope constants, which live as long as the
// program, so these must not become locals.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write data to web services via HTTP and return decoded responses.",
    .category = "io/http",
    .keywords = "webwrite,http post,rest client,json upload,form post",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = web_result_type,
    .implementation = webwrite_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::http::webwrite
