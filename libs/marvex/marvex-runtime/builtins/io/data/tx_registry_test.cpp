/*
 * Stages attributes through DataTransaction.set_attr and checks the result directly in the
 * process-wide registry. A call finds its record by the `__tx_id` inside the handle object, so the
 * test inserts the record first, stages while it is open, then marks it committed and removes it.
 * The steps share that one record, and the later failure cases depend on the state left by the
 * earlier ones.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

#include <gtest/gtest.h>

namespace marvex_runtime::builtins::io::data {
namespace {

using namespace marvex_runtime::testing;

Value tx(const std::string& id) {
    return make_data_handle("DataTransaction", {{"__data_path", "/nowhere"}, {"__tx_id", id}});
}

TEST(TxRegistry, SetAttrStagesInOpenTransactions) {
    // The temporary registry lives until the end of the statement, so the lock is free again
    // before the first builtin call.
    lock_tx_registry().insert("tx_1_1", TxRecord{.dataset_path = "/nowhere", .base_txn_sequence = 4});
    ASSERT_TRUE(call("DataTransaction.set_attr", {tx("tx_1_1"), chars("b"), Value(1.0)}));
    ASSERT_TRUE(call("DataTransaction.set_attr", {tx("tx_1_1"), str(""), str("x")}));
    // Staging "b" again replaces 1.0, so three calls leave two attributes.
    ASSERT_TRUE(call("DataTransaction.set_attr", {tx("tx_1_1"), str("b"), Value(2.0)}));
    {
        // The block drops the lock before the next builtin call, which looks the record up under
        // the same non-recursive mutex.
        LockedTxRegistry reg = lock_tx_registry();
        const TxRecord* r = reg.find("tx_1_1");
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->attrs.size(), 2u);
        EXPECT_EQ(r->attrs.begin()->first, "");
        EXPECT_EQ(r->attrs.at("b"), Value(2.0));
        reg.find("tx_1_1")->status = TxStatus::Committed;
    }
    expect_failure("closed", "DataTransaction.set_attr", {tx("tx_1_1"), str("k"), Value(1.0)},
                   "DataTransaction.set_attr: transaction is not open", "MARVEX:Data:Error");
    txn_registry_remove("tx_1_1");
    expect_failure("gone", "DataTransaction.set_attr", {tx("tx_1_1"), str("k"), Value(1.0)},
                   "transaction 'tx_1_1' not found", "Marvex:data:TransactionNotFound");
    BuiltinResult r = call("DataTransaction.set_attr", {tx("tx_9"), str("k"), Value(1.0)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().context.builtin, "data");
    expect_failure("count", "DataTransaction.set_attr", {tx("tx_1_1"), str("k")}, "expected 3 args, got 2", nullptr);
    expect_failure("receiver", "DataTransaction.set_attr", {Value(1.0), str("k"), Value(1.0)},
                   "DataTransaction.set_attr: expected object receiver", "MARVEX:Data:Error");
    expect_failure("no id", "DataTransaction.set_attr", {make_data_handle("DataTransaction", {}), str("k"), Value(1.0)},
                   "object missing internal property '__tx_id'", "MARVEX:Data:Error");
    // The record is already gone here, yet the key is what gets reported: arguments are checked
    // before the lookup.
    expect_failure("key", "DataTransaction.set_attr", {tx("tx_1_1"), Value(1.0), Value(1.0)},
                   "DataTransaction.set_attr key: expected string value", "MARVEX:Data:Error");
}

}  // namespace
}  // namespace marvex_runtime::builtins::io::data
