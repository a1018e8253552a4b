// close: closes TCP connections and listeners when every argument names them, figures otherwise.
#include "marvex/marvex-runtime/builtins/io/net/tcp.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"
#include "marvex/marvex-runtime/builtins/close/close_figures.hpp"

namespace marvex_runtime::builtins::close {

namespace {

namespace net = io::net;

constexpr std::string_view kName = "close";

constexpr ParamDoc kTarget[] = {
    {.name = "target", .description = "Figure target, tcp resource handle, option token, or target container."},
};
constexpr ParamDoc kTargets[] = {
    {.name = "targets", .description = "One or more close targets.", .repeating = true},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "result",
     .description = "Closed handle for single-target calls or count/status for multi/all closures.",
     .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "result = close()", .outputs = kOutputs},
    {.form = "result = close(target)", .inputs = kTarget, .outputs = kOutputs},
    {.form = "result = close(targets...)", .inputs = kTargets, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.CLOSE.INVALID_ARGUMENT", "Close target values are invalid or unsupported.", "close: invalid argument",
     "Marvex:close:InvalidArgument"},
    {"MX.CLOSE.INVALID_HANDLE", "Struct does not contain valid tcpclient/tcpserver handle fields.",
     "close: invalid handle", "Marvex:close:InvalidHandle"},
};
// Indices into kRows, so both lists must keep the same order.
enum Row { kInvalidArgument, kInvalidHandle };
// The signature lists the first row alone; kErrors holds both, because handle_id raises
// kInvalidHandle.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = std::span(kRows, 1)};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "network"},
    .name = kName,
    .notes = "Networking resources are host-only; the builtin gathers GPU values before closing handles.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Networking builtins execute eagerly on the CPU; close participates only in host bookkeeping."};

// ---- network targets

std::optional<std::string> keyword_text(const Value& v) {
    // Text counts as one keyword only as a string, a one-element string array or a non-empty
    // single-row char array. A two-element string array gives nullopt and so sends the call to the
    // figure branch.
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() == 1) return a->data[0];
    if (auto* c = v.get_if<CharArray>(); c && !c->data.empty() && c->rows == 1) return c->row_text(0);
    return std::nullopt;
}

// Keywords, client or server structs, and non-empty cells of these at any depth.
bool is_net_close_request(const Value& value) {
    // Walks nested cells with its own stack of borrowed pointers instead of recursion. Nothing is
    // closed here, so close_builtin can test all arguments before it acts on one.
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* v = pending.back();
        pending.pop_back();
        if (auto* s = v->get_if<StructValue>()) {
            // Only the field's presence counts; its value is checked later by handle_id. A struct
            // with a bad identifier is thus a network target that fails, not a figure target.
            if (!s->fields.contains("__tcpclient_id") && !s->fields.contains("__tcpserver_id")) return false;
        } else if (auto* c = v->get_if<CellArray>()) {
            // An empty cell names no network object; the figure branch then rejects it as an
            // unsupported argument.
            if (c->data.empty()) return false;
            for (const GcPtr& e : c->data) {
                if (!e) return false;  // reads as []
                pending.push_back(e.get());
            }
        } else {
            auto text = keyword_text(*v);
            if (!text || !net::is_net_close_keyword(*text)) return false;
        }
    }
    return true;
}

// Turns a hidden field into a resource id; kind goes into the message, as in "tcpclient identifier
// is missing or invalid".
qv::Result<std::uint64_t, RuntimeError> handle_id(const Value& field, std::string_view kind) {
    auto id = net::value_to_resource_id(field);
    if (!id) return qv::fail(kErrors.row(kInvalidHandle, std::string(kind) + " identifier is missing or invalid"));
    return *id;
}

qv::Result<bool, RuntimeError> close_struct(const StructValue& s) {
    // The client field is looked up first because an accepted connection carries both fields:
    // closing it must leave its listener open.
    if (const Value* client = s.fields.find("__tcpclient_id")) {
        auto entry = net::remove_tcp_client(QV_TRY(handle_id(*client, "tcpclient")));
        // No entry means the client was closed before, which is a plain false and not an error.
        if (!entry) return false;
        net::shutdown_client_socket(*entry);
        return true;
    }
    // The lookup is dereferenced unchecked: is_net_close_request has made sure that one of the two
    // fields exists.
    const std::uint64_t id = QV_TRY(handle_id(*s.fields.find("__tcpserver_id"), "tcpserver"));
    auto clients = net::remove_tcp_clients_of_server(id);
    for (auto& c : clients) net::shutdown_client_socket(*c);
    const bool server = net::remove_tcp_server(id) != nullptr;
    // Connections closed here count even if the listener itself was already gone.
    return server || !clients.empty();
}

// What a value that is_net_close_request accepted names, in order; whether anything was closed.
qv::Result<bool, RuntimeError> close_network_target(const Value& value) {
    // Relies on the earlier check: the cells hold no null elements and every text yields a
    // keyword, so the dereferences below need no tests of their own.
    bool closed = false;
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* v = pending.back();
        pending.pop_back();
        if (auto* s = v->get_if<StructValue>()) {
            // The call stands left of the || so that it runs even when closed is already true; the
            // other way round, later targets would be skipped.
            closed = QV_TRY(close_struct(*s)) || closed;
        } else if (auto* c = v->get_if<CellArray>()) {
            // Pushed in reverse because the stack pops from the back: for {a, b}, b goes in first
            // and a is handled first.
            for (auto it = c->data.vec().rbegin(); it != c->data.vec().rend(); ++it) pending.push_back(it->get());
        } else {
            closed = net::parse_close_net_kind(*keyword_text(*v)) || closed;
        }
    }
    return closed;
}

// Decides between the two branches before closing anything. Network closing needs every argument
// to pass is_net_close_request; one that does not, as the 3 in close(client, 3), sends the whole
// original list to the figure branch.
BuiltinResult close_builtin(BuiltinArgs args) {
    std::vector<Value> gathered;
    for (const Value& arg : args) {
        auto host = net::host_argument(arg);
        // A failed gather ends the call here, with the builtin's name put before its message.
        if (!host) return qv::fail(kErrors.wrap(std::move(host.error()), "close: "));
        if (!is_net_close_request(*host)) break;
        gathered.push_back(std::move(*host));
    }
    // A call without arguments also goes this way and closes the current figure.
    if (args.empty() || gathered.size() < args.size()) return close_figure_targets(args, kErrors);
    bool closed = false;
    // An error in a later target ends the call, but targets before it stay closed.
    for (const Value& target : gathered) closed = QV_TRY(close_network_target(target)) || closed;
    // A flag, not a count: closing two clients gives 1, and targets that were all stale give 0.
    return Value(closed ? 1.0 : 0.0);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Close figures or networking resources.",
    .category = "general",
    .keywords = "close,figure,tcpclient,tcpserver,networking",
    .param_types = {Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = close_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::close
