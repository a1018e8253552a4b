// tcpclient: connects to a host and port and returns the client struct that stands for the connection.
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/net/tcp_io.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"

namespace marvex_runtime::builtins::io::net::tcpclient {

namespace {

// Turns a script call into an open outgoing TCP connection and a struct that describes it. The
// builtin gathers and checks the host and port, reads the remaining arguments in pairs into an
// Options value, and only then connects, so a bad argument opens no socket. It then sets the
// stream timeouts, asks the socket for both of its addresses and moves it into the client
// registry. The struct gets the id the registry returned, not the socket itself. Failures raised
// here pass through error(), which picks a row of kRows.
constexpr std::string_view kName = "tcpclient";

constexpr ParamDoc kInputs[] = {
    {.name = "host", .description = "Server hostname or IP address.", .kind = ParamKind::Text},
    {.name = "port", .description = "Server TCP port (0..65535).", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputsWithOptions[] = {
    {.name = "host", .description = "Server hostname or IP address.", .kind = ParamKind::Text},
    {.name = "port", .description = "Server TCP port (0..65535).", .kind = ParamKind::Number},
    {.name = "name_value_pairs",
     .description = "Name/Value options such as Timeout, ConnectTimeout, ByteOrder, UserData, Name, InputBufferSize, "
                    "and OutputBufferSize.",
     .repeating = true},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "client", .description = "tcpclient handle struct for subsequent read/write/close operations."},
};
constexpr SignatureForm kForms[] = {
    {.form = "client = tcpclient(host, port)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "client = tcpclient(host, port, Name, Value, ...)", .inputs = kInputsWithOptions, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.TCPCLIENT.INVALID_ADDRESS", "Host/address argument is not a valid string scalar.",
     "tcpclient: invalid host argument", "Marvex:tcpclient:InvalidAddress"},
    {"MX.TCPCLIENT.INVALID_PORT", "Port argument is non-scalar, non-integer, non-finite, or out of range.",
     "tcpclient: invalid port argument", "Marvex:tcpclient:InvalidPort"},
    {"MX.TCPCLIENT.INVALID_NAME_VALUE", "Name/Value arguments are malformed, unsupported, or have invalid values.",
     "tcpclient: invalid name-value arguments", "Marvex:tcpclient:InvalidNameValue"},
    {"MX.TCPCLIENT.CONNECT_FAILED", "Socket connect attempt fails.", "tcpclient: unable to connect",
     "Marvex:tcpclient:ConnectionFailed"},
    {"MX.TCPCLIENT.INTERNAL", "Internal stream setup or metadata query fails.", "tcpclient: internal error",
     "Marvex:tcpclient:InternalError"},
};
// The enumerators stand in the same order as the rows of kRows, because error() passes one on to
// select a row: kInvalidPort is 1, and the row at index 1 is the port error. Add or move an entry
// in both places together.
enum Row { kInvalidAddress, kInvalidPort, kInvalidNameValue, kConnectFailed, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "network"},
    .name = kName,
    .notes = "Host networking only. Inputs backed by GPU memory are gathered before connecting.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Networking builtin executed eagerly on the CPU."};

struct Options {
    // This is only a view, so whatever is assigned must outlive the options. The default is a
    // literal, and registration makes its own std::string from it.
    std::string_view byte_order = "little-endian";
    // Stays empty when no Name option is given, which tells client_struct to build a name from the
    // host and port.
    std::optional<std::string> name;
    Value user_data = empty_matrix_value();
    // Applied to the stream after the connection stands, whereas connect_timeout bounds only the
    // connection attempt.
    double timeout = 10;
    double connect_timeout = 10;
    // Both sizes are int32 because the struct reports them in that class; parse_buffer_size keeps
    // them within its range.
    std::int32_t input_buffer_size = 8192;
    std::int32_t output_buffer_size = 8192;
};

// The row supplies the identifier and leading text, and the detail follows a colon. With
// kInvalidPort and "invalid port argument (port must be finite)" the message is "tcpclient:
// invalid port argument: invalid port argument (port must be finite)".
RuntimeError error(Row row, std::string_view detail) { return net_row_error(kErrors, row, detail); }

// A failed gather keeps only its message and is reported under kInternal, whichever argument was
// being fetched.
qv::Result<Value, RuntimeError> gathered(Value v) {
    auto host = host_argument(std::move(v));
    if (!host) return qv::fail(error(kInternal, host.error().message));
    return std::move(*host);
}

// Brings each accepted numeric form to a double first, so one pair of checks serves them all. The
// label starts every failure text, which is why the caller adds no prefix of its own.
qv::Result<std::int32_t, std::string> parse_buffer_size(const Value& v, std::string_view label) {
    const std::string name(label);
    double x;
    if (auto* i = v.get_if<IntValue>()) {
        x = static_cast<double>(i->to_i64());
    } else if (auto* d = v.get_if<double>()) {
        x = *d;
    } else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) {
        // A matrix counts as a scalar when it holds exactly one element; empty and larger ones
        // fall through to the failure below.
        x = t->data[0];
    } else {
        return qv::fail(name + " must be a numeric scalar");
    }
    // The finite test is needed beside the truncation test, since an infinity equals its own
    // truncation.
    if (!std::isfinite(x) || std::trunc(x) != x) return qv::fail(name + " must be a finite integer");
    // Converting a double that int32 cannot hold is undefined, so the range is checked before the
    // cast: 1e9 passes, 2147483648 is refused.
    if (x < 1 || x > 2147483647) return qv::fail(name + " must lie in 1..2147483647");
    return static_cast<std::int32_t>(x);
}

// Applies one pair to the options. The lower-cased key must match a whole option name, so
// 'TIMEOUT' is accepted and 'Time' is not.
qv::Result<void, RuntimeError> read_option(Options& o, const std::string& name, Value value) {
    const std::string key = ascii_lower(name);
    // User data is stored exactly as passed and returns before any gather, so it may be of any
    // type.
    if (key == "userdata") {
        o.user_data = std::move(value);
        return {};
    }
    auto fail = [](std::string detail) { return qv::fail(error(kInvalidNameValue, detail)); };
    if (key == "name") {
        // QV_TRY leaves with the gather failure unchanged, so that case carries the internal row
        // rather than the name-value row.
        auto text = text_option_value(QV_TRY(gathered(std::move(value))), "Name");
        if (!text) return fail("invalid Name value (" + text.error() + ")");
        o.name = std::move(*text);
    } else if (key == "timeout" || key == "connecttimeout") {
        // The two timeouts share a parser whose texts always say "Timeout"; the prefix names the
        // option really meant, as in "invalid ConnectTimeout value (Timeout must be
        // non-negative)".
        auto seconds = parse_timeout_seconds(QV_TRY(gathered(std::move(value))));
        if (!seconds) return fail("invalid " + std::string(key == "timeout" ? "Timeout" : "ConnectTimeout") + " value (" +
                                  seconds.error() + ")");
        (key == "timeout" ? o.timeout : o.connect_timeout) = *seconds;
    } else if (key == "byteorder") {
        auto text = text_option_value(QV_TRY(gathered(std::move(value))), "ByteOrder");
        if (!text) return fail("invalid ByteOrder value (" + text.error() + ")");
        auto order = parse_byte_order(*text);
        if (!order) return fail("unsupported ByteOrder '" + *text + "'");
        o.byte_order = *order;
    } else if (key == "inputbuffersize" || key == "outputbuffersize") {
        const bool input = key == "inputbuffersize";
        auto size = parse_buffer_size(QV_TRY(gathered(std::move(value))), input ? "InputBufferSize" : "OutputBufferSize");
        if (!size) return fail(size.error());
        (input ? o.input_buffer_size : o.output_buffer_size) = *size;
    } else {
        // Quotes the name as the caller spelled it, not the lower-cased key, and is reached
        // without looking at the value.
        return fail("unsupported option '" + name + "'");
    }
    return {};
}

qv::Result<Options, RuntimeError> read_options(std::vector<Value>& args) {
    Options o;
    // An even count is what keeps args[k + 1] in range below. Because this comes first, a lone
    // trailing name is reported before any earlier pair is examined.
    if (args.size() % 2 != 0) return qv::fail(error(kInvalidNameValue, "name-value arguments must appear in pairs"));
    // Pairs are applied from left to right to the same options, so a repeated name overwrites the
    // earlier value, and the first bad pair ends the call.
    for (std::size_t k = 0; k < args.size(); k += 2) {
        auto name = text_option_value(QV_TRY(gathered(std::move(args[k]))), "OptionName");
        if (!name) return qv::fail(error(kInvalidNameValue, "invalid option name (" + name.error() + ")"));
        QV_TRY(read_option(o, *name, std::move(args[k + 1])));
    }
    return o;
}

// Fields are inserted in the order in which scripts see them, and the test pins that order. The
// options are taken by non-const reference because the user data is moved out of them.
Value client_struct(std::uint64_t id, const std::string& host, const SocketAddress& peer, const SocketAddress& local,
                    Options& o) {
    // The default uses the host as requested, not the address it resolved to, for example
    // "tcpclient:localhost:80".
    const std::string name = o.name ? *o.name : "tcpclient:" + host + ":" + std::to_string(peer.port);
    StructValue s;
    s.fields.reserve(23);
    s.insert("Type", Value::from_str("tcpclient"));
    s.insert("Name", Value::from_str(name));
    s.insert("Address", Value::from_str(peer.ip));
    s.insert("Port", Value(IntValue::u16(peer.port)));
    s.insert("ServerAddress", Value::from_str(peer.ip));
    s.insert("ServerPort", Value(IntValue::u16(peer.port)));
    s.insert("LocalAddress", Value::from_str(local.ip));
    s.insert("LocalPort", Value(IntValue::u16(local.port)));
    s.insert("RequestedAddress", Value::from_str(host));
    s.insert("Connected", Value(true));
    s.insert("Status", Value::from_str("connected"));
    s.insert("NumBytesAvailable", Value(IntValue::i32(0)));
    s.insert("BytesAvailableFcn", empty_matrix_value());
    s.insert("BytesAvailableFcnMode", Value::from_str("byte"));
    s.insert("BytesAvailableFcnCount", Value(IntValue::i32(1)));
    s.insert("ByteOrder", Value::from_str(o.byte_order));
    s.insert("Timeout", Value(o.timeout));
    s.insert("ConnectTimeout", Value(o.connect_timeout));
    s.insert("InputBufferSize", Value(IntValue::i32(o.input_buffer_size)));
    s.insert("OutputBufferSize", Value(IntValue::i32(o.output_buffer_size)));
    s.insert("UserData", std::move(o.user_data));
    // This id is what ties the struct to the registered socket.
    s.insert("__tcpclient_id", Value(IntValue::u64(id)));
    // The connection was opened outward and comes from no listener, so the server id is zero.
    s.insert("__tcpserver_id", Value(IntValue::i32(0)));
    return Value(std::move(s));
}

BuiltinResult tcpclient_builtin(BuiltinArgs args) {
    // Must come before args[0] and args[1] are touched and before the iterator is advanced by two.
    if (args.size() < 2) return qv::fail(at_least_args_error(2, args.size()));
    // Both values are gathered before either is checked, so a failed gather of the port is
    // reported ahead of an invalid host.
    const Value host_value = QV_TRY(gathered(std::move(args[0])));
    const Value port_value = QV_TRY(gathered(std::move(args[1])));
    auto host = text_option_value(host_value, "tcpclient host");
    if (!host) return qv::fail(error(kInvalidAddress, "invalid host argument (" + host.error() + ")"));
    auto port = parse_port_value(port_value);
    if (!port) return qv::fail(error(kInvalidPort, "invalid port argument (" + port.error() + ")"));
    std::vector<Value> rest(std::make_move_iterator(args.begin() + 2), std::make_move_iterator(args.end()));
    Options options = QV_TRY(read_options(rest));

    auto connected = connect_any_address(*host, *port, options.connect_timeout);
    if (!connected)
        return qv::fail(error(kConnectFailed, "unable to connect to " + *host + ":" + std::to_string(*port) + " (" +
                                                  connected.error() + ")"));
    // Only the socket is moved out; connected->address is still needed for the message below.
    Socket socket = std::move(connected->socket);
    if (auto set = configure_stream_timeouts(socket, options.timeout); !set)
        return qv::fail(error(kInternal, "failed to configure stream timeouts (" + set.error() + ")"));
    // The socket is asked because a host name can stand for several addresses, and this one is the
    // one that answered.
    auto peer = peer_address(socket);
    if (!peer)
        return qv::fail(error(kInternal, "failed to query peer address for " +
                                             socket_address_text(connected->address) + " (" + peer.error() + ")"));
    auto local = local_address(socket);
    if (!local) return qv::fail(error(kInternal, local.error()));
    // On POSIX systems, writing to a connection the peer has closed raises SIGPIPE, which ends the
    // process by default. Ignoring it lets the write fail with an error instead.
    ignore_broken_pipe_signal();
    // Registration follows every step that can fail, so a failed call leaves no entry and uses up
    // no id.
    const std::uint64_t id =
        register_tcp_client(std::move(socket), 0, *peer, options.timeout, std::string(options.byte_order));
    return client_struct(id, *host, *peer, *local, options);
}

// Built during static initialisation. The function above has internal linkage, so this object is
// what hands its address to the runtime.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Open TCP client connections and return MATLAB-compatible client structs.",
    .category = "io/net",
    .keywords = "tcpclient,tcp,network,client",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = tcpclient_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::net::tcpclient
