// write: encodes a value in a TCP datatype and sends all of it on a connection; the element count.
#include "marvex/marvex-runtime/builtins/io/net/tcp_io.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"

namespace marvex_runtime::builtins::io::net::write {

namespace {

constexpr std::string_view kName = "write";

constexpr ParamDoc kClientData[] = {
    {.name = "client", .description = "tcpclient handle struct."},
    {.name = "data", .description = "Payload to send."},
};
constexpr ParamDoc kClientDataType[] = {
    {.name = "client", .description = "tcpclient handle struct."},
    {.name = "data", .description = "Payload to send."},
    {.default_value = "\"uint8\"",
     .name = "datatype",
     .description = "Data type label (for example \"uint8\", \"double\", \"char\", \"string\")."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "count", .description = "Number of elements written to the socket."},
};
constexpr SignatureForm kForms[] = {
    {.form = "count = write(client, data)", .inputs = kClientData, .outputs = kOutputs},
    {.form = "count = write(client, data, datatype)", .inputs = kClientDataType, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.WRITE.INVALID_CLIENT", "Client handle is missing, malformed, invalid, or disconnected.",
     "write: invalid tcpclient handle", "Marvex:write:InvalidTcpClient"},
    {"MX.WRITE.INVALID_INPUT", "Argument list shape is unsupported for write.", "write: invalid argument list",
     "Marvex:write:InvalidInput"},
    {"MX.WRITE.INVALID_DATA", "Payload cannot be converted to the requested datatype.", "write: invalid data payload",
     "Marvex:write:InvalidData"},
    {"MX.WRITE.INVALID_DATATYPE", "Datatype argument is not a supported scalar text label.",
     "write: invalid datatype argument", "Marvex:write:InvalidDataType"},
    {"MX.WRITE.NOT_CONNECTED", "Client has no active socket connection.", "write: tcpclient is disconnected",
     "Marvex:write:NotConnected"},
    {"MX.WRITE.TIMEOUT", "Socket write exceeds configured timeout.", "write: timed out while sending data",
     "Marvex:write:Timeout"},
    {"MX.WRITE.CONNECTION_CLOSED", "Peer closes socket before payload is fully written.",
     "write: connection closed before all data was sent", "Marvex:write:ConnectionClosed"},
    {"MX.WRITE.INTERNAL", "Internal socket/control-flow conversion fails.", "write: internal socket error",
     "Marvex:write:InternalError"},
};
// The enumerators stand in the same order as the entries of kRows, which they select. A row that
// is added, removed or moved there needs the same change here, or errors come out with another
// row's message and identifier.
enum Row { kInvalidClient, kInvalidInput, kInvalidData, kInvalidDataType, kNotConnected, kTimeout, kConnectionClosed,
           kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "network"},
    .name = kName,
    .notes = "Socket writes always execute on the host CPU; GPU providers are never consulted.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Networking builtin executed eagerly on the CPU."};

// Adds a detail to the row's message, as in "write: invalid argument list: expected at most one
// datatype argument". Failures that need no detail use kErrors.row directly.
RuntimeError error(Row row, std::string_view detail) { return net_row_error(kErrors, row, detail); }

// Brings one argument to host memory. A gather failure keeps its text behind "write: " but takes
// the identifier of the argument's role, so the caller can tell whether the client, the data or
// the datatype failed.
qv::Result<Value, RuntimeError> gathered(Value v, std::string_view identifier) {
    auto host = host_argument(std::move(v));
    if (!host) return qv::fail(kErrors.wrap(std::move(host.error()), "write: ", identifier));
    return std::move(*host);
}

// Accepts a string, a string array of exactly one element, or a char array of exactly one row;
// anything else is refused before its text is looked at.
qv::Result<TcpDataType, RuntimeError> parse_write_datatype(const Value& v) {
    std::string text;
    if (auto* s = v.get_if<std::string>()) text = *s;
    else if (auto* a = v.get_if<StringArray>(); a && a->data.size() == 1) text = a->data[0];
    else if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) text = c->row_text(0);
    else return qv::fail(error(kInvalidDataType, "datatype argument must be a string scalar or character row vector"));
    // Trimming serves only this emptiness test. The lookup below gets the untrimmed text, and the
    // tests expect ' double ' to be accepted there.
    if (trim_unicode_space(text).empty()) return qv::fail(error(kInvalidDataType, "datatype must not be empty"));
    auto type = tcp_data_type_named(text);
    if (!type) return qv::fail(error(kInvalidDataType, "unsupported datatype '" + text + "'"));
    return *type;
}

// The order of the checks decides which error is reported when several things are wrong: argument
// count, gathering, datatype, client, connection, then payload. So write(42, 1, 'float') complains
// about the datatype, not about the client.
BuiltinResult write_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(at_least_args_error(2, args.size()));
    const Value client = QV_TRY(gathered(std::move(args[0]), "Marvex:write:InvalidTcpClient"));
    const Value data = QV_TRY(gathered(std::move(args[1]), "Marvex:write:InvalidData"));
    // All remaining arguments are gathered before they are counted, so a gather failure in a
    // surplus argument is reported ahead of the argument-list error.
    std::vector<Value> rest;
    for (std::size_t k = 2; k < args.size(); ++k)
        rest.push_back(QV_TRY(gathered(std::move(args[k]), "Marvex:write:InvalidDataType")));
    if (rest.size() > 1) return qv::fail(error(kInvalidInput, "expected at most one datatype argument"));
    const TcpDataType type = rest.empty() ? TcpDataType::Uint8 : QV_TRY(parse_write_datatype(rest[0]));

    auto resolved = resolve_client_struct(client);
    if (!resolved) return qv::fail(error(kInvalidClient, resolved.error()));
    TcpClientEntry& entry = **resolved;
    bool big_endian;
    {
        // The shared fields are read under the lock, which is released before encoding and
        // sending. A send that blocks until its timeout therefore does not hold the lock
        // meanwhile.
        std::lock_guard lock(entry.lock);
        if (!entry.connected) return qv::fail(kErrors.row(kNotConnected));
        big_endian = is_big_endian_order(entry.byte_order);
    }
    // The whole payload is encoded before the first byte goes out, so data that cannot be
    // converted sends nothing.
    auto payload = encode_write_payload(data, type, big_endian);
    if (!payload) return qv::fail(error(kInvalidData, payload.error()));
    // An empty payload succeeds with a count of 0 and never reaches the socket.
    if (payload->bytes.size() == 0) return Value(0.0);
    auto sent = send_all_bytes(entry.socket, payload->bytes.bytes());
    // The count is in elements, not bytes: [1 -2] as double sends 16 bytes and returns 2.
    if (sent) return Value(payload->count);
    switch (sent.error().kind) {
        // The entry stays marked as connected after a timeout, so a later write is attempted
        // again. Part of the payload may already have been sent, and the error does not say how
        // much.
        case IoFailureKind::TimedOut: return qv::fail(kErrors.row(kTimeout));
        case IoFailureKind::Closed: {
            std::lock_guard lock(entry.lock);
            // Clearing the flag makes later writes stop at the connected check above. The lock is
            // taken again because the earlier guard ended with its block.
            entry.connected = false;
            return qv::fail(kErrors.row(kConnectionClosed));
        }
        default: return qv::fail(error(kInternal, "socket error (" + sent.error().reason + ")"));
    }
}

// The object is built during static initialization and is given the addresses of the tables above,
// which is why those have static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write numeric or text payloads to TCP client connections.",
    .category = "io/net",
    .keywords = "write,tcpclient,networking",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = write_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::net::write
