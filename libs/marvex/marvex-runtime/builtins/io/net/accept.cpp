// accept: waits for one connection on a tcpserver listener and returns the struct of that connection.
#include <cmath>
#include <cstdio>

#include "marvex/marvex-runtime/builtins/io/net/tcp_io.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"

namespace marvex_runtime::builtins::io::net::accept {

namespace {

// Implements the accept builtin, which waits on a tcpserver's listener for one client and
// describes that client in a tcpclient struct. accept_builtin reads the server's identifier and
// the Timeout option, looks up the server entry and waits while holding that entry's lock. The new
// socket gets its timeouts and then moves into the client registry; the struct from
// accepted_struct refers to it by identifier. Apart from a missing argument, failures go through
// error, which ties them to a row of kRows.
constexpr std::string_view kName = "accept";

constexpr ParamDoc kServer[] = {
    {.name = "server", .description = "tcpserver handle struct returned by tcpserver."},
};
constexpr ParamDoc kServerTimeout[] = {
    {.name = "server", .description = "tcpserver handle struct returned by tcpserver."},
    {.default_value = "\"Timeout\"",
     .name = "name",
     .description = "Name token. Supported value: \"Timeout\".",
     .kind = ParamKind::Text},
    {.name = "timeout",
     .description = "Per-call accept timeout in seconds (non-negative, supports Inf).",
     .kind = ParamKind::Number},
};
constexpr ParamDoc kServerOptions[] = {
    {.name = "server", .description = "tcpserver handle struct returned by tcpserver."},
    {.name = "name_value_pairs", .description = "Name/Value option pairs (currently Timeout only).", .repeating = true},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "client", .description = "tcpclient handle struct representing the accepted connection."},
};
constexpr SignatureForm kForms[] = {
    {.form = "client = accept(server)", .inputs = kServer, .outputs = kOutputs},
    {.form = "client = accept(server, \"Timeout\", timeout)", .inputs = kServerTimeout, .outputs = kOutputs},
    {.form = "client = accept(server, Name, Value, ...)", .inputs = kServerOptions, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.ACCEPT.INVALID_SERVER", "Server argument is missing/invalid or references a stale tcpserver handle.",
     "accept: invalid tcpserver handle", "Marvex:accept:InvalidTcpServer"},
    {"MX.ACCEPT.TIMEOUT", "No incoming connection arrives before timeout elapses.",
     "accept: timed out waiting for a client connection", "Marvex:accept:Timeout"},
    {"MX.ACCEPT.INVALID_NAME_VALUE", "Name/Value options are malformed, unsupported, or have invalid values.",
     "accept: invalid name-value arguments", "Marvex:accept:InvalidNameValue"},
    {"MX.ACCEPT.INTERNAL", "Internal lock/stream setup operation fails.", "accept: internal error",
     "Marvex:accept:InternalError"},
    {"MX.ACCEPT.ACCEPT_FAILED", "Underlying socket accept call fails for reasons other than timeout.",
     "accept: failed to accept client", "Marvex:accept:AcceptFailed"},
};
// Follows the order of kRows, so kTimeout is 1 and stands for the second row. Adding or moving a
// row means changing both.
enum Row { kInvalidServer, kTimeout, kInvalidNameValue, kInternal, kAcceptFailed };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "network"},
    .name = kName,
    .notes = "Host-only networking builtin; GPU inputs are gathered to CPU before accepting clients.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Networking builtin executed eagerly on the CPU."};

// The row supplies the leading message and the identifier, and detail follows after a colon, as in
// "accept: invalid tcpserver handle: tcpserver handle is no longer valid".
RuntimeError error(Row row, std::string_view detail) { return net_row_error(kErrors, row, detail); }

// Brings a value to the host and reports a failure to do so as an internal error of accept,
// whichever argument it came from.
qv::Result<Value, RuntimeError> gathered(Value v) {
    auto host = host_argument(std::move(v));
    if (!host) return qv::fail(error(kInternal, host.error().message));
    return std::move(*host);
}

// Checks the shape of the handle but not whether the server still exists; accept_builtin finds
// that out in its lookup. The identifier has to be an integer value: int32(0) passes, the double 1
// does not.
qv::Result<std::uint64_t, RuntimeError> server_id(const Value& server) {
    auto* s = server.get_if<StructValue>();
    if (!s) return qv::fail(error(kInvalidServer, "first argument must be the struct returned by tcpserver"));
    const Value* field = s->fields.find("__tcpserver_id");
    if (!field) return qv::fail(error(kInvalidServer, "tcpserver struct missing internal identifier"));
    auto id = integer_handle_bits(*field);
    if (!id) return qv::fail(error(kInvalidServer, "expected numeric tcpserver identifier, got " + field->fmt_debug()));
    return *id;
}

// Takes a string, a one-element string array or a one-row character array. The text is returned
// untrimmed, so ' Timeout' with its leading blank does not match the option.
std::optional<std::string> option_name(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() == 1) return a->data[0];
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return c->row_text(0);
    return std::nullopt;
}

// The Timeout override of the option pairs, if any.
qv::Result<std::optional<double>, RuntimeError> timeout_option(std::vector<Value>& args) {
    std::optional<double> timeout;
    // Tested before any name is read, so a lone 'Timeout' is reported as an incomplete pair.
    if (args.size() % 2 != 0) return qv::fail(error(kInvalidNameValue, "name-value arguments must appear in pairs"));
    for (std::size_t k = 0; k < args.size(); k += 2) {
        // Kept in a local because the message for a name that isn't text prints the value.
        const Value name_value = QV_TRY(gathered(std::move(args[k])));
        auto name = option_name(name_value);
        if (!name) return qv::fail(error(kInvalidNameValue, "invalid option name (" + name_value.fmt_debug() + ")"));
        // Case is ignored but the whole word is required: 'TIMEOUT' is accepted, 'Time' is not.
        // The message shows the name as the caller wrote it.
        if (ascii_lower(*name) != "timeout") return qv::fail(error(kInvalidNameValue, "unsupported option '" + *name + "'"));
        auto seconds = parse_timeout_seconds(QV_TRY(gathered(std::move(args[k + 1]))));
        if (!seconds) return qv::fail(error(kInvalidNameValue, "invalid Timeout value: " + seconds.error()));
        // With repeated pairs the last value wins, though the earlier ones must be valid too.
        timeout = *seconds;
    }
    return timeout;
}

// Builds the struct the caller sees. The order of the inserts is the order of the fields, which
// the tests check, and the reservation matches the sixteen inserts.
Value accepted_struct(std::uint64_t id, const SocketAddress& peer, const TcpServerEntry& server, double timeout) {
    StructValue s;
    s.fields.reserve(16);
    s.insert("Type", Value::from_str("tcpclient"));
    s.insert("Address", Value::from_str(peer.ip));
    s.insert("Port", Value(IntValue::u16(peer.port)));
    s.insert("ServerAddress", Value::from_str(server.local.ip));
    s.insert("ServerPort", Value(IntValue::u16(server.local.port)));
    s.insert("Connected", Value(true));
    s.insert("Status", Value::from_str("connected"));
    s.insert("NumBytesAvailable", Value(IntValue::i32(0)));
    s.insert("BytesAvailableFcn", empty_matrix_value());
    s.insert("BytesAvailableFcnMode", Value::from_str("byte"));
    s.insert("BytesAvailableFcnCount", Value(IntValue::i32(1)));
    s.insert("ByteOrder", Value::from_str(server.byte_order));
    // The timeout that applied to this call, which may differ from the listener's own.
    s.insert("Timeout", Value(timeout));
    s.insert("UserData", empty_matrix_value());
    // The two identifiers link this struct to the registered client and to the server that
    // accepted it.
    s.insert("__tcpclient_id", Value(IntValue::u64(id)));
    s.insert("__tcpserver_id", Value(IntValue::u64(server.id)));
    return Value(std::move(s));
}

// Arguments are checked before the server is looked up, so a wrong option is reported even when
// the handle is stale.
BuiltinResult accept_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(at_least_args_error(1, 0));
    const Value server = QV_TRY(gathered(std::move(args[0])));
    const std::uint64_t id = QV_TRY(server_id(server));
    // Moves the option values out of args, whose elements are not to be read after this.
    std::vector<Value> rest(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
    const std::optional<double> override_timeout = QV_TRY(timeout_option(rest));

    auto entry = lookup_tcp_server(id);
    if (!entry) return qv::fail(error(kInvalidServer, "tcpserver handle is no longer valid"));
    // Held across the wait: accepts on one listener are served one at a time.
    std::lock_guard lock(entry->lock);
    // The option applies to this call alone and leaves the entry's own timeout unchanged.
    const double timeout = override_timeout.value_or(entry->timeout);
    // These checks cover the listener's stored timeout as well as the option. NaN goes first
    // because it can carry a sign bit, and signbit refuses -0.0 along with negative numbers.
    if (std::isnan(timeout)) return qv::fail(error(kInvalidNameValue, "Timeout must not be NaN"));
    if (std::signbit(timeout)) return qv::fail(error(kInvalidNameValue, "Timeout must be non-negative"));
    std::optional<std::chrono::nanoseconds> wait;
    // A timeout of 0.2 becomes 200000000 ns. The bound keeps the product within 64 bits: 9.2e9
    // seconds are 9.2e18 ns, just under the maximum of about 9.22e18. Inf and larger values leave
    // wait empty.
    if (!std::isinf(timeout) && timeout < 9.2e9) wait = std::chrono::nanoseconds(std::llround(timeout * 1e9));

    auto accepted = accept_connection(entry->listener, wait);
    if (!accepted) {
        // would_block marks a wait that ran out, which gets its own identifier so that callers can
        // tell it from a socket failure.
        if (accepted.error().would_block) {
            char seconds[64];
            std::snprintf(seconds, sizeof seconds, "%.3f", timeout);
            return qv::fail(error(kTimeout, std::string("timed out waiting for a client connection after ") + seconds +
                                                " seconds"));
        }
        return qv::fail(error(kAcceptFailed, "failed to accept client (" + accepted.error().reason + ")"));
    }
    // Done before the registration, so a failure here leaves no client entry behind.
    if (auto set = configure_stream_timeouts(accepted->socket, timeout); !set)
        return qv::fail(error(kInternal, "failed to configure stream timeouts (" + set.error() + ")"));
    ignore_broken_pipe_signal();
    const SocketAddress peer = accepted->address;
    // The registry takes over the socket, and accepted->socket must not be used from here on. The
    // client inherits the listener's byte order and is recorded under the server's identifier.
    const std::uint64_t client =
        register_tcp_client(std::move(accepted->socket), entry->id, peer, timeout, entry->byte_order);
    return accepted_struct(client, peer, *entry, timeout);
}

// Registers accept during static initialisation; the specs and the signature are passed by address
// and so need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Accept pending TCP client connections with MATLAB-compatible socket semantics.",
    .category = "io/net",
    .keywords = "accept,tcpserver,tcpclient",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = accept_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::net::accept
