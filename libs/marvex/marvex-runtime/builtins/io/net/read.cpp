// read: takes the available bytes, or a count of typed elements, from a TCP connection.
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/net/tcp_io.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"

namespace marvex_runtime::builtins::io::net::read {

namespace {

constexpr std::string_view kName = "read";

// The largest payload of one counted read; larger counts are refused before anything is received.
constexpr std::uint64_t kMaxReadBytes = std::uint64_t{1} << 30;

constexpr ParamDoc kClient[] = {
    {.name = "client", .description = "tcpclient handle struct."},
};
constexpr ParamDoc kClientCount[] = {
    {.name = "client", .description = "tcpclient handle struct."},
    {.name = "count", .description = "Requested element count."},
};
constexpr ParamDoc kClientCountType[] = {
    {.name = "client", .description = "tcpclient handle struct."},
    {.name = "count", .description = "Requested element count."},
    {.default_value = "\"uint8\"",
     .name = "datatype",
     .description = "Data type label (for example \"uint8\", \"double\", \"char\", \"string\")."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "data", .description = "Available bytes or requested typed payload from the TCP client."},
};
constexpr SignatureForm kForms[] = {
    {.form = "data = read(client)", .inputs = kClient, .outputs = kOutputs},
    {.form = "data = read(client, count)", .inputs = kClientCount, .outputs = kOutputs},
    {.form = "data = read(client, count, datatype)", .inputs = kClientCountType, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.READ.INVALID_CLIENT", "Client handle is missing, malformed, invalid, or disconnected.",
     "read: invalid tcpclient handle", "Marvex:read:InvalidTcpClient"},
    {"MX.READ.INVALID_INPUT", "Argument list shape is unsupported for read.", "read: invalid argument list",
     "Marvex:read:InvalidInput"},
    {"MX.READ.NOT_CONNECTED", "Client has no active socket connection.", "read: tcpclient is disconnected",
     "Marvex:read:NotConnected"},
    {"MX.READ.TIMEOUT", "Socket read exceeds configured timeout.", "read: timed out waiting for data",
     "Marvex:read:Timeout"},
    {"MX.READ.CONNECTION_CLOSED", "Peer closes socket before requested payload is fully available.",
     "read: connection closed before the requested data was received", "Marvex:read:ConnectionClosed"},
    {"MX.READ.INVALID_COUNT", "Requested count is non-scalar, negative, non-finite, or out of range.",
     "read: invalid count argument", "Marvex:read:InvalidCount"},
    {"MX.READ.INVALID_DATATYPE", "Datatype argument is not a supported scalar text label.",
     "read: invalid datatype argument", "Marvex:read:InvalidDataType"},
    {"MX.READ.INTERNAL", "Internal socket/control-flow conversion fails.", "read: internal socket error",
     "Marvex:read:InternalError"},
};
enum Row { kInvalidClient, kInvalidInput, kNotConnected, kTimeout, kConnectionClosed, kInvalidCount, kInvalidDataType,
           kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "network"},
    .name = kName,
    .notes = "Socket reads always execute on the host CPU; GPU providers are never consulted.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Networking builtin executed eagerly on the CPU."};

RuntimeError error(Row row, std::string_view detail) { return net_row_error(kErrors, row, detail); }

qv::Result<std::uint64_t, RuntimeError> parse_read_count(const Value& v) {
    double x;
    if (auto* i = v.get_if<IntValue>()) {
        x = static_cast<double>(i->to_i64());
    } else if (auto* d = v.get_if<double>()) {
        x = *d;
    } else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) {
        x = t->data[0];
    } else {
        return qv::fail(error(kInvalidCount, "count must be a numeric scalar"));
    }
    if (std::isnan(x) || std::signbit(x)) return qv::fail(error(kInvalidCount, "count must be a non-negative finite value"));
    if (std::isinf(x)) return qv::fail(error(kInvalidCount, "count must be finite"));
    if (x > 18446744073709551616.0) return qv::fail(error(kInvalidCount, "count exceeds the maximum supported size"));
    if (x == 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

qv::Result<TcpDataType, RuntimeError> parse_read_datatype(const Value& v) {
    std::string text;
    if (auto* s = v.get_if<std::string>()) text = *s;
    else if (auto* a = v.get_if<StringArray>(); a && a->data.size() == 1) text = a->data[0];
    else if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) text = c->row_text(0);
    else return qv::fail(error(kInvalidDataType, "datatype must be a string scalar"));
    auto type = tcp_data_type_named(text);
    if (!type) return qv::fail(error(kInvalidDataType, "unsupported datatype '" + text + "'"));
    return *type;
}

RuntimeError failure_error(const IoFailure& f) {
    switch (f.kind) {
        case IoFailureKind::TimedOut: return kErrors.row(kTimeout);
        case IoFailureKind::Closed: return kErrors.row(kConnectionClosed);
        default: return error(kInternal, "socket error (" + f.reason + ")");
    }
}

BuiltinResult read_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(at_least_args_error(1, 0));
    auto client = host_argument(std::move(args[0]));
    if (!client) return qv::fail(kErrors.wrap(std::move(client.error()), "read: ", "Marvex:read:InvalidTcpClient"));
    if (args.size() > 3) return qv::fail(kErrors.row(kInvalidInput));
    std::optional<std::uint64_t> count;
    TcpDataType type = TcpDataType::Uint8;
    if (args.size() >= 2) {
        const Value count_value = QV_TRY(host_argument(std::move(args[1])));
        std::optional<Value> type_value;
        if (args.size() == 3) type_value = QV_TRY(host_argument(std::move(args[2])));
        count = QV_TRY(parse_read_count(count_value));
        if (type_value) type = QV_TRY(parse_read_datatype(*type_value));
    }
    const std::uint64_t size = tcp_element_size(type);
    std::optional<std::uint64_t> total;
    if (count) {
        if (*count > kMaxReadBytes / size)
            return qv::fail(error(kInvalidCount, "count exceeds the maximum supported size"));
        total = *count * size;
    }

    auto resolved = resolve_client_struct(*client);
    if (!resolved) return qv::fail(error(kInvalidClient, resolved.error()));
    TcpClientEntry& entry = **resolved;
    double timeout;
    bool big_endian;
    {
        std::lock_guard lock(entry.lock);
        if (!entry.connected) return qv::fail(kErrors.row(kNotConnected));
        timeout = entry.timeout;
        big_endian = is_big_endian_order(entry.byte_order);
    }
    auto deadline_ms = stream_timeout_ms(timeout);
    if (!deadline_ms) return qv::fail(error(kInternal, "unable to configure socket timeout (" + deadline_ms.error() + ")"));

    auto received = read_socket_bytes(entry.socket, total, *deadline_ms);
    if (!received) return qv::fail(failure_error(received.error()));
    if (received->end_of_stream) {
        std::lock_guard lock(entry.lock);
        entry.connected = false;
    }
    if (total && received->bytes.size() != *total) return qv::fail(kErrors.row(kConnectionClosed));
    auto decoded = decode_read_payload(received->bytes.bytes(), type, big_endian);
    if (!decoded) return qv::fail(error(kInternal, decoded.error()));
    return std::move(*decoded);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read numeric or text data from a TCP/IP client.",
    .category = "io/net",
    .keywords = "read,tcpclient,networking",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = text_or_numeric_type,
    .implementation = read_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::net::read
