// error: throws an exception with an identifier and a formatted message.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtins/diagnostics/message.hpp"

namespace marvex_runtime::builtins::diagnostics::error {

namespace {

constexpr std::string_view kName = "error";

constexpr SignatureForm kForms[] = {
    {.form = "out = error(message)"},
    {.form = "out = error(message, A...)"},
    {.form = "out = error(message_id, message)"},
    {.form = "out = error(message_id, message, A...)"},
    {.form = "out = error(mex)"},
    {.form = "out = error(msg_struct)"},
};
constexpr ErrorRow kRows[] = {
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
// These select rows by position, so their order must stay that of kRows.
enum Row { kMissingMessage, kMexceptionExtraArgs, kStructExtraArgs, kStructMissingIdentifier, kStructMissingMessage };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "control"},
    .name = kName,
    .notes = "Control-flow builtin; never dispatched to GPU backends.",
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Control-flow builtin; excluded from fusion planning."};

// The raised error; its identifier normalised.
RuntimeError raise(std::string message, std::string_view identifier) {
    return kErrors.message(std::move(message), normalize_error_identifier(identifier));
}

// Used directly for struct fields and as the reader passed to parse_message_arguments. A failed
// conversion therefore gives the same "error: " text on both paths.
qv::Result<std::string, RuntimeError> text_of(const Value& v) {
    auto text = value_to_scalar_string(v);
    if (!text) return qv::fail(raise("error: " + text.error(), "Marvex:error"));
    return std::move(text).value();
}

RuntimeError from_struct(const StructValue& s, size_t argc) {
    // argc counts the struct itself, so 1 is the one accepted value from error_builtin.
    if (argc > 1) return kErrors.row(kStructExtraArgs);
    // Two spellings are accepted for each field, and the first one looked up wins: with both
    // "identifier" and "messageid" present, the latter is ignored.
    const Value* id = s.fields.find("identifier");
    if (!id) id = s.fields.find("messageid");
    // The identifier is checked before the message, so a struct lacking both reports the missing
    // identifier.
    if (!id) return kErrors.row(kStructMissingIdentifier);
    const Value* message = s.fields.find("message");
    if (!message) message = s.fields.find("msg");
    if (!message) return kErrors.row(kStructMissingMessage);
    auto id_text = text_of(*id);
    if (!id_text) return std::move(id_text).error();
    auto message_text = text_of(*message);
    if (!message_text) return std::move(message_text).error();
    // The message field is raised as it stands, so percent signs in it are not read as format
    // specifiers.
    return raise(std::move(message_text).value(), *id_text);
}

// A message without values after its format is raised as written, without formatting.
RuntimeError from_arguments(std::span<const Value> args) {
    // The first text needs no ':' to be an identifier: error("abc", "x") raises "x" under
    // "Marvex:abc". A first text with a space, such as "n is %d", fails the character test and
    // stays the format.
    auto parsed = parse_message_arguments(args, text_of, IdentifierRule::LooksLikeIdentifier);
    if (!parsed) return std::move(parsed).error();
    // Deliberately not const, so that the format can be moved out below when there is nothing to
    // format.
    MessageArguments& m = *parsed;
    const std::string identifier = m.identifier.value_or(std::string(marvex_builtins::kErrorDefaultIdentifier));
    // Must come before the formatter call: error("100% done") keeps its percent sign, which
    // format_to_string would otherwise try to interpret.
    if (m.args.empty()) return raise(std::move(m.format), identifier);
    auto message = common::format::format_to_string(m.format, m.args);
    // The empty prefix adds nothing to the formatter's own message, and the identifier is the
    // default one, not the one the user gave.
    if (!message) return kErrors.wrap(std::move(message).error(), {}, "Marvex:error");
    return raise(std::move(message).value(), identifier);
}

// Each path returns a failure, because raising is this builtin's normal outcome. Structs and
// exceptions are taken first, since from_arguments would try to read them as text.
BuiltinResult error_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(kErrors.row(kMissingMessage));
    if (auto* s = args[0].get_if<StructValue>()) return qv::fail(from_struct(*s, args.size()));
    if (auto* e = args[0].get_if<MException>()) {
        if (args.size() > 1) return qv::fail(kErrors.row(kMexceptionExtraArgs));
        // A new error is built from the exception's message and identifier alone. The message is
        // not formatted, and the identifier is normalised on the way.
        return qv::fail(raise(e->message, e->identifier));
    }
    return qv::fail(from_arguments(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Throw exceptions with identifiers and formatted messages.",
    .category = "diagnostics",
    .keywords = "error,exception,diagnostics,throw",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = error_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::diagnostics::error
