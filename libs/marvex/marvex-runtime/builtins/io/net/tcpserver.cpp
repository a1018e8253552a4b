// tcpserver: binds and listens on an address and port and returns the server struct of the listener.
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/net/tcp_io.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"

namespace marvex_runtime::builtins::io::net::tcpserver {

namespace {

// Opens a listening TCP socket for a script call and describes it in a struct. The builtin gathers
// and checks the address and port, reads the option pairs, and binds only when all of them are
// valid. It then fills a shared TcpServerEntry with the listener and its settings, registers the
// entry, and builds the struct from it. That order matters, because the struct reads the entry's
// id, which this code does not set itself. Accepting connections is no part of this call.
constexpr std::string_view kName = "tcpserver";

constexpr ParamDoc kInputs[] = {
    {.name = "address", .description = "Bind address or hostname.", .kind = ParamKind::Text},
    {.name = "port", .description = "Listening TCP port (0..65535).", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputsWithOptions[] = {
    {.name = "address", .description = "Bind address or hostname.", .kind = ParamKind::Text},
    {.name = "port", .description = "Listening TCP port (0..65535).", .kind = ParamKind::Number},
    {.name = "name_value_pairs",
     .description = "Name/Value options such as Timeout, UserData, Name, and ByteOrder.",
     .repeating = true},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "server", .description = "tcpserver handle struct for accept/close operations."},
};
constexpr SignatureForm kForms[] = {
    {.form = "server = tcpserver(address, port)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "server = tcpserver(address, port, Name, Value, ...)", .inputs = kInputsWithOptions, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.TCPSERVER.INVALID_ADDRESS", "Address argument is not a valid string scalar.",
     "tcpserver: invalid address argument", "Marvex:tcpserver:InvalidAddress"},
    {"MX.TCPSERVER.INVALID_PORT", "Port argument is non-scalar, non-integer, non-finite, or out of range.",
     "tcpserver: invalid port argument", "Marvex:tcpserver:InvalidPort"},
    {"MX.TCPSERVER.INVALID_NAME_VALUE", "Name/Value arguments are malformed, unsupported, or have invalid values.",
     "tcpserver: invalid name-value arguments", "Marvex:tcpserver:InvalidNameValue"},
    {"MX.TCPSERVER.BIND_FAILED", "Socket bind operation fails.", "tcpserver: unable to bind listener",
     "Marvex:tcpserver:BindFailed"},
    {"MX.TCPSERVER.INTERNAL", "Internal listener metadata retrieval fails.", "tcpserver: internal error",
     "Marvex:tcpserver:InternalError"},
};
// Kept in the same order as kRows, since error() uses the value to select the row: kBindFailed is
// 3, and the row at index 3 is the bind failure.
enum Row { kInvalidAddress, kInvalidPort, kInvalidNameValue, kBindFailed, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "network"},
    .name = kName,
    .notes = "Host networking only. GPU-resident scalars are gathered prior to socket binding.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Networking builtin executed eagerly on the CPU."};

struct Options {
    // A view that does not own its text; the builtin copies it into a std::string for the entry,
    // which outlives these options.
    std::string_view byte_order = "little-endian";
    // Empty means that no name was given, and server_struct then makes one from the bound address
    // and port.
    std::optional<std::string> name;
    Value user_data = empty_matrix_value();
    double timeout = 10;
};

RuntimeError error(Row row, std::string_view detail) { return net_row_error(kErrors, row, detail); }

// Used for option names and values, whose gather failures are reported under the internal row. The
// address and port call host_argument directly, so their failures keep the error it returned.
qv::Result<Value, RuntimeError> gathered_option(Value v) {
    auto host = host_argument(std::move(v));
    if (!host) return qv::fail(error(kInternal, host.error().message));
    return std::move(*host);
}

// Finite and not negative; the infinity that tcpclient accepts is refused here.
qv::Result<double, std::string> parse_server_timeout(const Value& v) {
    double x;
    if (auto* i = v.get_if<IntValue>()) {
        x = static_cast<double>(i->to_i64());
    } else if (auto* d = v.get_if<double>()) {
        x = *d;
    } else if (auto* t = v.get_if<Tensor>()) {
        // The size is checked before the element is read, so an empty matrix gives the scalar
        // message and not a read past its end.
        if (t->data.size() != 1) return qv::fail(std::string("Timeout must be a scalar"));
        x = t->data[0];
    } else {
        return qv::fail(std::string("Timeout must be a numeric scalar"));
    }
    // The finite test also refuses NaN, which the comparison alone would let through. Negative
    // zero is not less than zero, so it passes here, whereas tcpclient refuses it.
    if (!std::isfinite(x) || x < 0) return qv::fail(std::string("Timeout must be a finite, non-negative scalar"));
    return x;
}

// Applies one pair, matching the whole name in any ASCII case. The value is gathered only inside a
// branch that needs it.
qv::Result<void, RuntimeError> read_option(Options& o, const std::string& name, Value value) {
    const std::string key = ascii_lower(name);
    auto fail = [](std::string detail) { return qv::fail(error(kInvalidNameValue, detail)); };
    if (key == "userdata") {
        // Stored without gathering or checking, so a value of any type reaches the struct as it
        // was passed.
        o.user_data = std::move(value);
    } else if (key == "name") {
        auto text = text_option_value(QV_TRY(gathered_option(std::move(value))), "Name");
        // The reason follows a colon here, while tcpclient puts it in parentheses; scripts that
        // compare messages see the difference.
        if (!text) return fail("invalid Name value: " + text.error());
        o.name = std::move(*text);
    } else if (key == "timeout") {
        auto seconds = parse_server_timeout(QV_TRY(gathered_option(std::move(value))));
        if (!seconds) return fail("invalid Timeout value: " + seconds.error());
        o.timeout = *seconds;
    } else if (key == "byteorder") {
        auto text = text_option_value(QV_TRY(gathered_option(std::move(value))), "ByteOrder");
        if (!text) return fail("invalid ByteOrder value: " + text.error());
        // The parser returns the normal spelling, which is what gets stored; the caller's own text
        // is used only in the failure message.
        auto order = parse_byte_order(*text);
        if (!order) return fail("unsupported ByteOrder '" + *text + "'");
        o.byte_order = *order;
    } else {
        // An unknown name fails whatever its value. This includes names that the struct shows as
        // fields, such as EnableReuseAddress.
        return fail("unsupported option '" + name + "'");
    }
    return {};
}

qv::Result<Options, RuntimeError> read_options(std::vector<Value>& args) {
    Options o;
    // Guards the args[k + 1] access in the loop, and runs before any pair is read.
    if (args.size() % 2 != 0) return qv::fail(error(kInvalidNameValue, "name-value arguments must appear in pairs"));
    // Later pairs overwrite earlier ones, since all of them write to the same options. The first
    // failure ends the loop, and the options read so far are dropped.
    for (std::size_t k = 0; k < args.size(); k += 2) {
        auto name = text_option_value(QV_TRY(gathered_option(std::move(args[k]))), "OptionName");
        if (!name) return qv::fail(error(kInvalidNameValue, "invalid option name: " + name.error()));
        QV_TRY(read_option(o, *name, std::move(args[k + 1])));
    }
    return o;
}

// Builds the struct from the registered entry, so both agree on the address, port, byte order and
// timeout. The user data comes separately because the entry is not given it.
Value server_struct(const TcpServerEntry& entry, Value user_data) {
    const std::string name =
        entry.name ? *entry.name : "tcpserver:" + entry.local.ip + ":" + std::to_string(entry.local.port);
    StructValue s;
    s.fields.reserve(22);
    s.insert("Type", Value::from_str("tcpserver"));
    s.insert("Name", Value::from_str(name));
    s.insert("ServerAddress", Value::from_str(entry.local.ip));
    s.insert("ServerPort", Value(IntValue::u16(entry.local.port)));
    s.insert("Port", Value(IntValue::u16(entry.local.port)));
    // The address as the caller wrote it, which may be a host name; ServerAddress holds the
    // numeric one.
    s.insert("RequestedAddress", Value::from_str(entry.address));
    // The listener has only just been opened and no client has been accepted, so the client fields
    // start out empty or zero.
    s.insert("Connected", Value(false));
    s.insert("ClientAddress", Value::from_str(""));
    s.insert("ClientPort", Value(IntValue::i32(0)));
    s.insert("NumBytesAvailable", Value(IntValue::i32(0)));
    s.insert("BytesAvailableFcn", empty_matrix_value());
    s.insert("BytesAvailableFcnMode", Value::from_str("byte"));
    s.insert("BytesAvailableFcnCount", Value(IntValue::i32(1)));
    s.insert("ConnectionChangedFcn", empty_matrix_value());
    s.insert("ByteOrder", Value::from_str(entry.byte_order));
    // This and the three fields after it are fixed values; read_option has no branch that could
    // change them.
    s.insert("EnableBroadcast", Value(false));
    s.insert("EnableMulticast", Value(false));
    s.insert("EnableReuseAddress", Value(false));
    s.insert("KeepAlive", Value(false));
    // Identifies the registered entry, so the entry must be registered before this struct is
    // built.
    s.insert("__tcpserver_id", Value(IntValue::u64(entry.id)));
    s.insert("Timeout", Value(entry.timeout));
    s.insert("UserData", std::move(user_data));
    return Value(std::move(s));
}

BuiltinResult tcpserver_builtin(BuiltinArgs args) {
    // The two index accesses and the advance by two below rely on this check.
    if (args.size() < 2) return qv::fail(at_least_args_error(2, args.size()));
    const Value address_value = QV_TRY(host_argument(std::move(args[0])));
    const Value port_value = QV_TRY(host_argument(std::move(args[1])));
    auto address = text_option_value(address_value, "tcpserver address");
    if (!address) return qv::fail(error(kInvalidAddress, address.error()));
    auto port = parse_port_value(port_value);
    if (!port) return qv::fail(error(kInvalidPort, port.error()));
    // Moves the values out of args, so from here on the options exist only in this vector.
    std::vector<Value> rest(std::make_move_iterator(args.begin() + 2), std::make_move_iterator(args.end()));
    // Read before binding, so a bad option never takes up the port.
    Options options = QV_TRY(read_options(rest));

    auto listener = bind_listener(*address, *port);
    if (!listener)
        return qv::fail(error(kBindFailed, "unable to bind " + *address + ":" + std::to_string(*port) + " (" +
                                               listener.error() + ")"));
    // Asks the socket itself, because a request for port 0 lets the system choose the port, and
    // the caller needs the real number.
    auto local = local_address(*listener);
    if (!local) return qv::fail(error(kInternal, local.error()));
    // Shared ownership lets this function go on reading the entry after handing it to the
    // registry.
    auto entry = std::make_shared<TcpServerEntry>();
    entry->address = *address;
    entry->byte_order = std::string(options.byte_order);
    entry->name = options.name;
    entry->local = *local;
    // The entry takes over the listening socket here; the local address had to be read from it
    // first.
    entry->listener = std::move(*listener);
    entry->timeout = options.timeout;
    // Comes after the last step that can fail, so no half-filled entry is registered, and before
    // the struct, which needs the id.
    register_tcp_server(entry);
    return server_struct(*entry, std::move(options.user_data));
}

// Made during static initialisation, and the way the runtime gets hold of a function that has
// internal linkage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create TCP server listeners and return MATLAB-compatible server structs.",
    .category = "io/net",
    .keywords = "tcpserver,tcp,network,server",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = tcpserver_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::net::tcpserver
