// DataTransaction.commit: hands the transaction and its options to the commit engine.
#include "marvex/marvex-runtime/builtins/io/data/data_family.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_commit.hpp"

namespace marvex_runtime::builtins::io::data::data_transaction_commit {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "tx", .description = "DataTransaction receiver.", .kind = ParamKind::Any},
    {.name = "options", .description = "Commit options (e.g. if_manifest).", .kind = ParamKind::Any, .repeating = true},
};
constexpr ParamDoc kOutputs[] = {{.name = "ok", .description = "Logical success/result flag.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = DataTransaction.commit(tx, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Does no checking of its own beyond the count: the receiver goes to commit_transaction as it
// came, and that function's result or error is returned unchanged.
BuiltinResult commit_builtin(BuiltinArgs args) {
    // This guard must come first, because args[0] and subspan(1) are both undefined on an empty
    // list.
    if (args.empty()) return qv::fail(at_least_args_error(1, 0));
    // The span is a view of args without the receiver, not a copy: for (tx, "if_manifest", v) it
    // holds the last two values. It is valid only while args lives, that is, during this call.
    return commit_transaction(args[0], std::span<const Value>(args).subspan(1));
}

const BuiltinRegistration kRegistration({
    .name = "DataTransaction.commit",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = commit_builtin,
    .signature = &kSignature,
    .marks = {true, false},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::data_transaction_commit
