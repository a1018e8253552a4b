// webread: fetches a resource with a GET request and decodes its body as JSON, text or bytes.
#include "marvex/marvex-runtime/builtins/io/http/transport.hpp"

namespace marvex_runtime::builtins::io::http::webread {

namespace {

constexpr std::string_view kName = "webread";

constexpr ParamDoc kUrl = {.name = "url", .description = "HTTP/HTTPS URL to fetch.", .kind = ParamKind::Text};
constexpr ParamDoc kOptionsStruct = {.name = "optionsStruct", .description = "weboptions struct or option struct literal."};
constexpr ParamDoc kQueryCell = {.name = "queryParameters",
                                 .description = "Two-column cell array of query parameter names and values."};
constexpr ParamDoc kNameParam = {.name = "name", .description = "Option or query parameter name.", .kind = ParamKind::Text, .repeating = true};
constexpr ParamDoc kValueParam = {.name = "value", .description = "Option or query parameter value.", .repeating = true};
constexpr ParamDoc kUrlOnly[] = {kUrl};
constexpr ParamDoc kUrlStruct[] = {kUrl, kOptionsStruct};
constexpr ParamDoc kUrlCell[] = {kUrl, kQueryCell};
constexpr ParamDoc kUrlPairs[] = {kUrl, kNameParam, kValueParam};
constexpr ParamDoc kUrlStructPairs[] = {kUrl, kOptionsStruct, kNameParam, kValueParam};
constexpr ParamDoc kUrlCellPairs[] = {kUrl, kQueryCell, kNameParam, kValueParam};
constexpr ParamDoc kOutputs[] = {
    {.name = "data", .description = "Downloaded payload decoded as JSON, text, or binary tensor."},
};
constexpr SignatureForm kForms[] = {
    {.form = "data = webread(url)", .inputs = kUrlOnly, .outputs = kOutputs},
    {.form = "data = webread(url, optionsStruct)", .inputs = kUrlStruct, .outputs = kOutputs},
    {.form = "data = webread(url, queryParameters)", .inputs = kUrlCell, .outputs = kOutputs},
    {.form = "data = webread(url, name, value, ...)", .inputs = kUrlPairs, .outputs = kOutputs},
    {.form = "data = webread(url, optionsStruct, name, value, ...)", .inputs = kUrlStructPairs, .outputs = kOutputs},
    {.form = "data = webread(url, queryParameters, name, value, ...)", .inputs = kUrlCellPairs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.WEBREAD.INVALID_ARGUMENT", "Argument type/shape does not match webread call contract.",
     "webread: invalid argument", "Marvex:webread:InvalidArgument"},
    {"MX.WEBREAD.INVALID_URL", "URL input is empty or invalid.", "webread: invalid URL", "Marvex:webread:InvalidUrl"},
    {"MX.WEBREAD.MISSING_OPTION_VALUE", "A name-value key has no corresponding value.", "webread: missing option value",
     "Marvex:webread:MissingOptionValue"},
    {"MX.WEBREAD.INVALID_OPTION_VALUE", "An option value fails validation.", "webread: invalid option value",
     "Marvex:webread:InvalidOptionValue"},
    {"MX.WEBREAD.INVALID_CREDENTIALS", "Password is provided without username.", "webread: invalid credentials",
     "Marvex:webread:InvalidCredentials"},
    {"MX.WEBREAD.TRANSPORT", "HTTP transport fails.", "webread: transport failure", "Marvex:webread:Transport"},
    {"MX.WEBREAD.RESPONSE_JSON", "Response body cannot be decoded as JSON.", "webread: failed to parse JSON response",
     "Marvex:webread:ResponseJson"},
    {"MX.WEBREAD.OUTPUT", "Output payload cannot be materialized.", "webread: output materialization failure",
     "Marvex:webread:Output"},
    {"MX.WEBREAD.FLOW", "Nested flow fails while gathering inputs.", "webread: flow failure", "Marvex:webread:Flow"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "http-get"},
    .name = kName,
    .notes = "HTTP requests always execute on the CPU; gpuArray inputs are gathered eagerly.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "webread performs network I/O and terminates fusion graphs."};

BuiltinResult webread_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    QV_CHECK(gather_web_arguments(kName, args));
    WebCall call{.builtin = kName, .default_user_agent = "Marvex webread/0.0"};
    call.url_text = QV_TRY(text_scalar(kName, args[0], "webread: URL must be a character vector or string scalar"));
    if (trim_unicode_space(call.url_text).empty()) return qv::fail(webread_error("webread: URL must not be empty", "Marvex:webread:InvalidUrl"));
    WebReadOptions options;
    std::size_t k = 1;
    if (k < args.size()) {
        if (auto* cell = args[k].get_if<CellArray>()) {
            QV_CHECK(query_pairs_from_cell(kName, *cell, call.query));
            ++k;
        } else if (auto* s = args[k].get_if<StructValue>()) {
            for (const auto& [field, value] : s->fields) QV_CHECK(parse_webread_option(field, value, options, call.query));
            ++k;
        }
    }
    for (; k < args.size(); k += 2) {
        auto name = value_text(args[k]);
        if (!name) return qv::fail(webread_error("webread: parameter names must be character vectors or string scalars", "Marvex:webread:InvalidArgument"));
        if (k + 1 >= args.size()) {
            return qv::fail(webread_error("webread: missing value for name-value argument", "Marvex:webread:MissingOptionValue"));
        }
        QV_CHECK(parse_webread_option(*name, std::move(args[k + 1]), options, call.query));
    }
    call.headers = std::move(options.headers);
    call.username = std::move(options.username);
    call.password = std::move(options.password);
    call.user_agent = std::move(options.user_agent);
    call.timeout = options.timeout;
    call.method = HttpMethod::Get;
    call.format = options.content_type;
    return web_exchange(std::move(call));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read web content over HTTP/HTTPS with optional request options.",
    .category = "io/http",
    .keywords = "webread,http get,rest client,json,api",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = web_result_type,
    .implementation = webread_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::http::webread
