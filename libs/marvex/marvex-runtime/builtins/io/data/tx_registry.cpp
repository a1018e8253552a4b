/*
 * Keeps the transaction records of the process in one map behind one mutex. Access goes through a
 * LockedTxRegistry, which holds the lock as long as it lives, so a lookup and the change that
 * follows can form one step.
 */
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"

#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"

namespace marvex_runtime::builtins::io::data {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, TxRecord> map;
};

Registry& registry() {
    // Built on the first call, which C++ guarantees happens once even with several threads.
    static Registry r;
    return r;
}

}  // namespace

// The pointer leads into the map: use it only while this lock is held and the entry exists.
TxRecord* LockedTxRegistry::find(std::string_view id) {
    auto it = map_.find(std::string(id));
    return it == map_.end() ? nullptr : &it->second;
}

void LockedTxRegistry::insert(std::string id, TxRecord record) {
    map_.insert_or_assign(std::move(id), std::move(record));
}

void LockedTxRegistry::remove(std::string_view id) {
    map_.erase(std::string(id));
}

LockedTxRegistry lock_tx_registry() {
    Registry& r = registry();
    return LockedTxRegistry(std::unique_lock(r.mutex), r.map);
}

void txn_registry_remove(std::string_view id) {
    // The temporary holds the lock until the end of this statement.
    lock_tx_registry().remove(id);
}

qv::Result<std::string, RuntimeError> tx_id_from_receiver(const Value& v, std::string_view label) {
    return data_hidden_text(v, "__tx_id", label);
}

RuntimeError tx_not_found_error(std::string_view id) {
    return marvex_builtins::error_with_builtin(
        error_with_identifier(new_runtime_error("transaction '" + std::string(id) + "' not found"),
                              "Marvex:data:TransactionNotFound"),
        "data");
}

}  // namespace marvex_runtime::builtins::io::data
