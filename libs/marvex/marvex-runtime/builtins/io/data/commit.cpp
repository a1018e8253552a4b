// commit: applies a DataTransaction's staged changes.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_commit.hpp"

namespace marvex_runtime::builtins::io::data::commit {

namespace {

// Checks that the first argument is a transaction and passes it, with whatever follows, to
// commit_transaction, whose result is returned unchanged. The options are not examined here.
constexpr ParamDoc kInputs[] = {
    {.name = "tx", .description = "DataTransaction receiver.", .kind = ParamKind::Any},
    {.name = "options", .description = "Commit options (e.g. if_manifest).", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = commit(tx, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

BuiltinResult commit_builtin(BuiltinArgs args) {
    // Must come first: both args[0] and subspan(1) below need at least one argument.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const auto* o = args[0].get_if<ObjectInstance>();
    const auto* h = args[0].get_if<HandleRef>();
    // A receiver may be an object or a handle. The pointer for the other kind is null, so each is
    // tested before its class name is read.
    const bool is_tx = (o && o->class_name == "DataTransaction") || (h && h->class_name == "DataTransaction");
    if (!is_tx) return qv::fail(data_error("commit: receiver must be a DataTransaction (use tx = ds.begin())"));
    // With the receiver alone, the options span is empty.
    return commit_transaction(args[0], std::span<const Value>(args).subspan(1));
}

const BuiltinRegistration kRegistration({
    .name = "commit",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = commit_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::commit
