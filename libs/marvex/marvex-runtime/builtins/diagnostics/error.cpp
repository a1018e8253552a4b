// error: throws an exception with an identifier and a formatted message.
#include "marvex/marvex-runtime/builtins/diagnostics/error.hpp"

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-format/format.hpp"

namespace marvex_runtime::builtins::diagnostics {

std::string normalize_error_identifier(std::string_view text) {
    return normalize_identifier(text, kErrorDefaultIdentifier);
}

bool looks_like_identifier(std::string_view text) {
    const std::string_view t = trim_unicode_space(text);
    if (t.empty()) return false;
    for (char c : t) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

namespace error {

namespace {

constexpr std::string_view kName = "error";
constexpr std::string_view kSummary = "Throw exceptions with identifiers and formatted messages.";

constexpr SignatureForm kForms[] = {
    {.form = "out = error(message)"},
    {.form = "out = error(message, A...)"},
    {.form = "out = error(message_id, message)"},
    {.form = "out = error(message_id, message, A...)"},
    {.form = "out = error(mex)"},
    {.form = "out = error(msg_struct)"},
};
constexpr ErrorRow kErrors[] = {
    {.code = "MX.ERROR.MISSING_MESSAGE",
     .condition = "No arguments are supplied.",
     .message = "error: missing message argument",
     .identifier = "Marvex:error"},
    {.code = "MX.ERROR.MEXCEPTION_EXTRA_ARGS",
     .condition = "Additional arguments are supplied after an MException input.",
     .message = "error: additional arguments are not allowed when passing an MException",
     .identifier = "Marvex:error"},
    {.code = "MX.ERROR.STRUCT_EXTRA_ARGS",
     .condition = "Additional arguments are supplied after a message-struct input.",
     .message = "error: additional arguments are not allowed when passing a message struct",
     .identifier = "Marvex:error"},
    {.code = "MX.ERROR.STRUCT_MISSING_IDENTIFIER",
     .condition = "Message struct does not contain an identifier field.",
     .message = "error: message struct must contain an 'identifier' field",
     .identifier = "Marvex:error"},
    {.code = "MX.ERROR.STRUCT_MISSING_MESSAGE",
     .condition = "Message struct does not contain a message field.",
     .message = "error: message struct must contain a 'message' field",
     .identifier = "Marvex:error"},
    {.code = "MX.ERROR.INVALID_INPUT",
     .condition = "Identifier/message inputs or format arguments are not string-compatible.",
     .message = "error: invalid input argument",
     .identifier = "Marvex:error"},
};
enum Row { kMissingMessage, kMexceptionExtraArgs, kStructExtraArgs, kStructMissingIdentifier, kStructMissingMessage };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kErrors};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "control"},
    .name = kName,
    .notes = "Control-flow builtin; never dispatched to GPU backends.",
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Control-flow builtin; excluded from fusion planning."};

RuntimeError raise(std::string message, std::string_view identifier) {
    return builtin_error_with_id(kName, std::move(message), normalize_error_identifier(identifier));
}

RuntimeError raise_row(Row row) {
    return raise(std::string(kErrors[row].message), *kErrors[row].identifier);
}

qv::Result<std::string, RuntimeError> text_of(const Value& v) {
    auto text = value_to_scalar_string(v);
    if (!text) return qv::fail(raise("error: " + text.error(), "Marvex:error"));
    return std::move(text).value();
}

RuntimeError from_struct(const StructValue& s, size_t argc) {
    if (argc > 1) return raise_row(kStructExtraArgs);
    const Value* id = s.fields.find("identifier");
    if (!id) id = s.fields.find("messageid");
    if (!id) return raise_row(kStructMissingIdentifier);
    const Value* message = s.fields.find("message");
    if (!message) message = s.fields.find("msg");
    if (!message) return raise_row(kStructMissingMessage);
    auto id_text = text_of(*id);
    if (!id_text) return std::move(id_text).error();
    auto message_text = text_of(*message);
    if (!message_text) return std::move(message_text).error();
    return raise(std::move(message_text).value(), *id_text);
}

RuntimeError from_arguments(const std::vector<Value>& args) {
    auto first = text_of(args[0]);
    if (!first) return std::move(first).error();
    std::string t = std::move(first).value();
    if (args.size() == 1) return raise(std::move(t), "Marvex:error");

    std::string identifier = "Marvex:error";
    std::string format;
    std::span<const Value> format_args(args.begin() + 1, args.end());
    if (looks_like_identifier(t)) {
        identifier = normalize_error_identifier(t);
        auto f = text_of(args[1]);
        if (!f) return std::move(f).error();
        format = std::move(f).value();
        format_args = format_args.subspan(1);
    } else {
        format = std::move(t);
    }
    if (format_args.empty()) return raise(std::move(format), identifier);
    auto message = common::format::format_to_string(format, format_args);
    if (!message) {
        RuntimeError cause = std::move(message).error();
        RuntimeError wrapped = raise(cause.message, "Marvex:error");
        return error_with_source(std::move(wrapped), std::move(cause));
    }
    return raise(std::move(message).value(), identifier);
}

BuiltinResult error_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(raise_row(kMissingMessage));
    if (auto* s = args[0].get_if<StructValue>()) return qv::fail(from_struct(*s, args.size()));
    if (auto* e = args[0].get_if<MException>()) {
        if (args.size() > 1) return qv::fail(raise_row(kMexceptionExtraArgs));
        return qv::fail(raise(e->message, e->identifier));
    }
    return qv::fail(from_arguments(args));
}

const BuiltinRegistration kRegistration(
    {
        .name = kName,
        .summary = kSummary,
        .category = "diagnostics",
        .param_types = {Type::Any{}},
        .return_type = Type::Any{},
        .type_resolver = resolve_as<Type::Any>,
        .implementation = error_builtin,
        .signature = &kSignature,
    },
    {
        .name = kName,
        .category = "diagnostics",
        .summary = kSummary,
        .keywords = "error,exception,diagnostics,throw",
    },
    &kGpuSpec, &kFusionSpec);

}  // namespace

}  // namespace error

}  // namespace marvex_runtime::builtins::diagnostics
