// readline: one line of text from a TCP connection, without its terminator; [] on time-out.
#include <cmath>

#include "common/text/utf8.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_io.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"

namespace marvex_runtime::builtins::io::net::readline {

namespace {

constexpr std::string_view kName = "readline";

constexpr ParamDoc kInputs[] = {
    {.name = "client", .description = "tcpclient handle struct."},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "line", .description = "Line text without terminator, empty string, or 0x0 double on timeout."},
};
constexpr SignatureForm kForms[] = {
    {.form = "line = readline(client)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.READLINE.INVALID_CLIENT", "Client handle is missing, malformed, invalid, or stale.",
     "readline: invalid tcpclient handle", "Marvex:readline:InvalidTcpClient"},
    {"MX.READLINE.NOT_CONNECTED", "Client has no active socket connection.", "readline: tcpclient is disconnected",
     "Marvex:readline:NotConnected"},
    {"MX.READLINE.INVALID_ARGUMENTS", "Unexpected additional positional arguments are provided.",
     "readline: invalid argument list", "Marvex:readline:InvalidArguments"},
    {"MX.READLINE.INTERNAL", "Internal socket/control-flow conversion fails.", "readline: internal socket error",
     "Marvex:readline:InternalError"},
};
enum Row { kInvalidClient, kNotConnected, kInvalidArguments, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "network"},
    .name = kName,
    .notes = "Networking occurs on the host CPU; GPU providers are not involved.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Networking builtin executed eagerly on the CPU."};

// UTF-8 text as it is; other bytes one character each, the byte value as its code.
Value bytes_to_text_value(std::string bytes) {
    if (qv::text::is_valid_utf8(bytes)) return Value(std::move(bytes));
    std::string text;
    for (unsigned char b : bytes) marvex_builtins::append_utf8(text, b);
    return Value(std::move(text));
}

BuiltinResult readline_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(at_least_args_error(1, 0));
    if (args.size() > 1) return qv::fail(kErrors.row(kInvalidArguments));
    auto client = host_argument(std::move(args[0]));
    if (!client)
        return qv::fail(kErrors.wrap(std::move(client.error()), "readline: ", "Marvex:readline:InvalidTcpClient"));
    auto resolved = resolve_client_struct(*client);
    if (!resolved) return qv::fail(net_row_error(kErrors, kInvalidClient, resolved.error()));
    TcpClientEntry& entry = **resolved;

    // The unfinished line kept by an earlier call is taken out for the read and stored back after it.
    std::string pending;
    double timeout;
    {
        std::lock_guard lock(entry.lock);
        if (!entry.connected) return qv::fail(kErrors.row(kNotConnected));
        pending.swap(entry.pending);
        timeout = entry.timeout;
    }
    std::optional<std::chrono::nanoseconds> deadline;
    if (timeout != 0 && !std::isinf(timeout) && timeout < 9.2e9)
        deadline = std::chrono::nanoseconds(std::llround(timeout * 1e9));
    LineOutcome outcome = read_line_with_deadline(entry.socket, pending, deadline);
    {
        std::lock_guard lock(entry.lock);
        entry.pending = std::move(pending);
        if (outcome.kind == LineOutcomeKind::Closed) entry.connected = false;
    }
    switch (outcome.kind) {
        case LineOutcomeKind::TimedOut: return empty_matrix_value();
        case LineOutcomeKind::Error:
            return qv::fail(net_row_error(kErrors, kInternal, "socket error (" + outcome.reason + ")"));
        default: return bytes_to_text_value(std::move(outcome.bytes));
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read ASCII text until the terminator from a TCP/IP client.",
    .category = "io/net",
    .keywords = "readline,tcpclient,networking",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = text_or_numeric_type,
    .implementation = readline_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::net::readline
