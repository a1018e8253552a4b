// The process-wide registry of open dataset transactions: staged changes kept in memory until
// commit. The lock is held only for lookups and changes in memory, never across file access.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace marvex_runtime::builtins::io::data {

struct StagedWrite {
    std::string name;
    Value value;                // the values, or a fill's value
    std::optional<Value> slice;  // absent for a whole-array operation
};

struct StagedResize {
    std::string name;
    std::vector<std::uint64_t> shape;
};

struct StagedCreate {
    std::string name;
    marvex_runtime::data::DataArrayMeta meta;
};

enum class TxStatus : std::uint8_t { Open = 0, Committed = 1, Aborted = 2 };

struct TxRecord {
    std::string dataset_path;
    std::uint64_t base_txn_sequence = 0;
    std::vector<StagedWrite> writes;
    std::vector<StagedResize> resizes;
    std::vector<StagedWrite> fills;
    std::vector<StagedCreate> creates;
    std::vector<std::string> deletes;
    std::map<std::string, Value> attrs;  // ascending byte order of the names
    TxStatus status = TxStatus::Open;
};

// The registry with its lock held.
class LockedTxRegistry {
public:
    LockedTxRegistry(std::unique_lock<std::mutex> lock, std::unordered_map<std::string, TxRecord>& map)
        : lock_(std::move(lock)), map_(map) {}
    TxRecord* find(std::string_view id);
    void insert(std::string id, TxRecord record);
    void remove(std::string_view id);

private:
    std::unique_lock<std::mutex> lock_;
    std::unordered_map<std::string, TxRecord>& map_;
};

LockedTxRegistry lock_tx_registry();
void txn_registry_remove(std::string_view id);

// The receiver's `__tx_id` (receiver, property, text; `label` names the builtin).
qv::Result<std::string, RuntimeError> tx_id_from_receiver(const Value& v, std::string_view label);
// "transaction '{id}' not found", identifier "Marvex:data:TransactionNotFound", builtin "data".
RuntimeError tx_not_found_error(std::string_view id);

}  // namespace marvex_runtime::builtins::io::data
