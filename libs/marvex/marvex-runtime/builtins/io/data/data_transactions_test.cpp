/*
 * Drives the transaction builtins end to end against a real dataset folder. Each test begins one
 * or more transactions, stages changes through the handles, then commits or aborts and compares
 * array values, manifest content or error text. Handles carry only a path and an id, while the
 * staged work sits in a shared registry, so some tests lock that registry and look at the records
 * directly. Between them the tests pin down argument checks, the order in which a commit applies
 * its work, what a failed commit leaves behind, and how a change made since begin is detected.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_builtins_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <cmath>
#include <regex>
#include <thread>

namespace marvex_runtime::builtins::io::data::test {
namespace {

namespace sfs = std::filesystem;
namespace md = marvex_runtime::data;
using namespace marvex_runtime::testing;

// Gives each test its own dataset with a single 3x4 array "a", which reads as zeros until
// something is committed to it.
class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.at("t.data");
        ds_ = ok("data.create", {str(path_), schema_of({{"a", {3, 4}}})});
    }
    Value begin() { return ok("Dataset.begin", {ds_}); }
    std::string tx_id(const Value& tx) { return prop(tx, "__tx_id").as<std::string>(); }
    // Builds the array handle straight from path and name, so it skips the existence check in
    // Dataset.array. The values come back column by column, which the expected vectors below rely
    // on.
    std::vector<double> read(const std::string& name) {
        return values_of(ok("DataArray.read", {make_data_handle("DataArray", {{"__data_path", path_}, {"__array_name", name}})}));
    }
    // Returns the raw text, so comparing two results catches any change to the manifest, not just
    // changes in the fields a parser would look at.
    std::string manifest_text() { return slurp(sfs::path(path_) / "manifest.json"); }

    ScratchDir dir_;
    std::string path_;
    Value ds_;
};

// Follows a transaction through its states, then checks how calls behave once its record is gone
// and when the receiver or argument count is wrong.
TEST_F(Transactions, HandlesStatusIdAndAbort) {
    const Value tx = begin();
    EXPECT_EQ(tx.as<ObjectInstance>().class_name, "DataTransaction");
    EXPECT_EQ(prop(tx, "__data_path"), str(path_));
    EXPECT_TRUE(std::regex_match(tx_id(tx), std::regex("tx_[0-9]{13}_[0-9]+")));
    // Two transactions may be open on one dataset at the same time; conflicts are a matter for
    // commit, not for begin.
    const Value second = begin();
    EXPECT_NE(tx_id(tx), tx_id(second));
    EXPECT_EQ(ok("DataTransaction.status", {tx}), str("open"));
    EXPECT_EQ(ok("DataTransaction.id", {tx}), str(tx_id(tx)));

    // A record seen between marking and removal reports its status.
    {
        // The inner block releases the lock before the next builtin call, because status takes the
        // same registry lock itself.
        LockedTxRegistry reg = lock_tx_registry();
        reg.find(tx_id(second))->status = TxStatus::Committed;
    }
    EXPECT_EQ(ok("DataTransaction.status", {second}), str("committed"));
    expect_failure("closed", "DataTransaction.write", {second, str("a"), str(":"), Value(1.0)},
                   "DataTransaction.write: transaction is not open", kDataId);
    // Abort still accepts a record that is marked committed; only staging insists on an open one.
    EXPECT_EQ(ok("DataTransaction.abort", {second}), Value(true));

    // Neither staging a fill nor aborting it may touch the manifest on disk, hence the same text
    // before and after.
    const std::string before = manifest_text();
    ok("DataTransaction.fill", {tx, str("a"), Value(9.0)});
    EXPECT_EQ(ok("DataTransaction.abort", {tx}), Value(true));
    EXPECT_EQ(manifest_text(), before);
    const std::string gone = "transaction '" + tx_id(tx) + "' not found";
    const char* not_found = "Marvex:data:TransactionNotFound";
    expect_failure("status", "DataTransaction.status", {tx}, gone, not_found);
    expect_failure("abort again", "DataTransaction.abort", {tx}, gone, not_found);
    expect_failure("stage", "DataTransaction.delete_array", {tx, str("a")}, gone, not_found);
    // The id still comes back after the abort, unlike the status, so reading it does not depend on
    // a live record.
    EXPECT_EQ(ok("DataTransaction.id", {tx}), str(tx_id(tx)));
    BuiltinResult r = call("DataTransaction.status", {tx});
    // Stops the test if the call succeeded, since the next line reads the error.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().context.builtin, "data");

    // A plain struct with a valid __tx_id field is refused: the receiver has to be an object,
    // whatever fields it carries.
    expect_failure("struct receiver", "DataTransaction.status", {fields({{"__tx_id", str(tx_id(second))}})},
                   "DataTransaction.status: expected object receiver", kDataId);
    // The handle is built with no properties at all, so the lookup of __tx_id is what fails.
    expect_failure("numeric id", "DataTransaction.abort", {make_data_handle("DataTransaction", {}) },
                   "object missing internal property '__tx_id'", kDataId);
    // The transaction was aborted above, yet the count error is expected, which shows that
    // arguments are counted before the record is looked up.
    expect_failure("status count", "DataTransaction.status", {tx, Value(1.0)}, "expected 1 args, got 2", nullptr);
    expect_failure("commit count", "DataTransaction.commit", {}, "expected at least 1 args, got 0", nullptr);
    expect_failure("begin count", "Dataset.begin", {}, "expected at least 1 args, got 0", nullptr);
    // A lone option name without a value is accepted, because begin reads nothing beyond its first
    // argument.
    ok("Dataset.begin", {ds_, str("Mode")});
}

// Covers the checks made while staging, then the metadata that create_array derives when fields
// are missing or unusual.
TEST_F(Transactions, StagingChecksArguments) {
    const Value tx = begin();
    expect_failure("attrs kind", "DataTransaction.set_attrs", {tx, Value(5.0)}, "DataTransaction.set_attrs: attrs must be struct", kDataId);
    expect_failure("meta kind", "DataTransaction.create_array", {tx, str("x"), Value(5.0)},
                   "DataTransaction.create_array: meta must be a struct", kDataId);
    expect_failure("name kind", "DataTransaction.write", {tx, Value(1.0), str(":"), Value(1.0)},
                   "DataTransaction.write arrayName: expected string value", kDataId);
    expect_failure("dtype", "DataTransaction.create_array", {tx, str("x"), fields({{"dtype", Value(1.0)}})},
                   "DataTransaction.create_array dtype: expected string value", kDataId);
    // A negative dimension is worded differently for doubles, where "finite" is mentioned too,
    // than for integers as in the next check.
    expect_failure("shape double", "DataTransaction.create_array", {tx, str("x"), fields({{"shape", row({2, -1})}})},
                   "shape dimensions must be non-negative finite numbers", kDataId);
    // A bare integer reaches the dimension check, so a shape need not be wrapped in a row.
    expect_failure("shape int", "DataTransaction.resize", {tx, str("x"), Value(IntValue(std::int32_t{-1}))},
                   "shape dimensions must be non-negative", kDataId);
    expect_failure("shape kind", "DataTransaction.resize", {tx, str("x"), chars("ab")}, "shape must be a numeric vector", kDataId);
    expect_failure("fill count", "DataTransaction.fill", {tx, str("a")}, "expected at least 3 args, got 2", nullptr);
    expect_failure("delete count", "DataTransaction.delete_array", {tx, str("a"), Value(1.0)}, "expected 2 args, got 3", nullptr);
    expect_failure("write count", "DataTransaction.write", {tx, str("a"), str(":")}, "expected at least 4 args, got 3", nullptr);
    expect_failure("set_attr key", "DataTransaction.set_attr", {tx, Value(1.0), Value(1.0)},
                   "DataTransaction.set_attr key: expected string value", kDataId);

    // The four creates are staged in this order and looked up by position below: x has no fields,
    // y a chunk_shape shorter than its shape, z an empty shape and w a fractional dimension.
    ok("DataTransaction.create_array", {tx, str("x"), fields({})});
    ok("DataTransaction.create_array", {tx, str("y"), fields({{"shape", row({1000, 1000, 3})}, {"chunk_shape", row({4, 4})}})});
    ok("DataTransaction.create_array", {tx, str("z"), fields({{"shape", row({})}})});
    ok("DataTransaction.create_array", {tx, str("w"), fields({{"shape", row({2.7, 3})}})});
    // Held until the test ends, because r and x below refer into the registry's record. Calling a
    // builtin that locks the registry from here on would have to wait for this same lock.
    LockedTxRegistry reg = lock_tx_registry();
    const TxRecord& r = *reg.find(tx_id(tx));
    // Must stop the test on a mismatch, since the checks below index entries 0 to 3.
    ASSERT_EQ(r.creates.size(), 4u);
    const md::DataArrayMeta& x = r.creates[0].meta;
    // Without a shape the array becomes 0x0, and its chunk lengths are 1 rather than 0.
    EXPECT_EQ(x.shape, (std::vector<std::uint64_t>{0, 0}));
    EXPECT_EQ(x.chunk_shape, (std::vector<std::uint64_t>{1, 1}));
    EXPECT_EQ(x.codec, "zstd");
    EXPECT_EQ(x.dtype, "f64");
    EXPECT_EQ(x.data_path, "arrays/x/data.f64.json");
    EXPECT_EQ(x.chunk_index_path, "arrays/x/chunks/index.json");
    // The two-entry chunk_shape {4, 4} does not carry over to this three-dimensional array. Its
    // chunk is {256, 256, 3}: 1000 is cut to 256, and the last axis keeps its full length of 3.
    EXPECT_EQ(r.creates[1].meta.chunk_shape, (std::vector<std::uint64_t>{256, 256, 3}));
    // An empty shape still gets one chunk length, 1024.
    EXPECT_EQ(r.creates[2].meta.chunk_shape, (std::vector<std::uint64_t>{1024}));
    // Fractions are cut off and not rounded: 2.7 becomes 2.
    EXPECT_EQ(r.creates[3].meta.shape, (std::vector<std::uint64_t>{2, 3}));
}

// Commit groups the staged work by kind and does not replay the calls as they came, so the staging
// order below differs on purpose from the order the results depend on.
TEST_F(Transactions, CommitAppliesKindsInOrder) {
    const Value tx = begin();
    // Slice indices count from 1, so this selects the second row and all four columns.
    ok("DataTransaction.write", {tx, str("a"), cell_row({Value(2.0), str(":")}), row({1, 2, 3, 4})});
    // With the fill first and the write after it, the first column ends as 7, 1, 0: row 1 keeps
    // the fill, row 2 takes the written 1, and row 3 is untouched. The trailing 99.0 is an extra
    // argument and must not appear in the result.
    ok("DataTransaction.fill", {tx, str("a"), Value(IntValue(std::int16_t{7})), cell_row({row({1, 2}), str(":")}), Value(99.0)});
    ok("DataTransaction.create_array", {tx, str("n"), fields({{"shape", row({2, 2})}})});
    ok("DataTransaction.fill", {tx, str("n"), Value(5.0)});
    // An array created, written and deleted in the same transaction has to commit cleanly and
    // leave neither a manifest entry nor a folder.
    ok("DataTransaction.create_array", {tx, str("gone"), fields({{"shape", row({1, 3})}})});
    ok("DataTransaction.write", {tx, str("gone"), str(":"), row({1, 2, 3})});
    ok("DataTransaction.delete_array", {tx, str("gone")});
    ok("DataTransaction.set_attrs", {tx, fields({{"a", Value(1.0)}, {"b", Value(2.0)}})});
    // Replaces only "a"; "b" from the previous call must survive.
    ok("DataTransaction.set_attrs", {tx, fields({{"a", Value(3.0)}})});
    ok("DataTransaction.set_attr", {tx, str("nan"), Value(std::nan(""))});
    EXPECT_EQ(ok("DataTransaction.commit", {tx}), Value(true));

    // The fill of rows 1-2 runs before the write of row 2.
    EXPECT_EQ(read("a"), (std::vector<double>{7, 1, 0, 7, 2, 0, 7, 3, 0, 7, 4, 0}));
    EXPECT_EQ(read("n"), (std::vector<double>{5, 5, 5, 5}));
    auto m = md::dataset_manifest_read(path_);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->arrays.contains("gone"));
    EXPECT_FALSE(sfs::exists(sfs::path(path_) / "arrays" / "gone"));
    // Attributes are kept as JSON text, so a double shows its fraction ("3.0"), and NaN, which
    // JSON cannot express as a number, is stored as null.
    EXPECT_EQ(m->attrs["a"].text, "3.0");
    EXPECT_EQ(m->attrs["b"].text, "2.0");
    EXPECT_EQ(m->attrs["nan"].text, "null");
    // The sequence moves by one per commit, however many operations were staged.
    EXPECT_EQ(m->txn_sequence, 1u);
    expect_failure("after commit", "DataTransaction.status", {tx}, "transaction '" + tx_id(tx) + "' not found",
                   "Marvex:data:TransactionNotFound");

    // A commit with nothing staged still moves the version on.
    const Value empty = begin();
    ok("DataTransaction.commit", {empty});
    EXPECT_EQ(md::dataset_manifest_read(path_)->txn_sequence, 2u);
}

// A commit that fails must leave the manifest as it was and the transaction open, so the caller
// still has to abort it.
TEST_F(Transactions, FailedCommitsLeaveTheTransactionOpen) {
    const Value tx = begin();
    ok("DataTransaction.write", {tx, str("missing"), cell_row({row({1, 2})}), row({1, 2})});
    const std::string before = manifest_text();
    expect_failure("missing", "DataTransaction.commit", {tx}, "array 'missing' not found", kDataId);
    EXPECT_EQ(ok("DataTransaction.status", {tx}), str("open"));
    EXPECT_EQ(manifest_text(), before);
    ok("DataTransaction.abort", {tx});

    const Value bad = begin();
    // Staging takes the text value as it is; that a fill needs a number is only found out at
    // commit.
    ok("DataTransaction.fill", {bad, str("a"), str("x")});
    expect_failure("fill kind", "DataTransaction.commit", {bad}, "expected numeric scalar", kDataId);
    ok("DataTransaction.abort", {bad});

    const Value twice = begin();
    // Deleting and recreating a name in one transaction does not work: "a" still counts as
    // existing when the create is applied, even though the delete was staged first.
    ok("DataTransaction.delete_array", {twice, str("a")});
    ok("DataTransaction.create_array", {twice, str("a"), fields({})});
    expect_failure("recreate", "DataTransaction.commit", {twice}, "DataTransaction.create_array: array 'a' already exists", kDataId);
    ok("DataTransaction.abort", {twice});
    // The text was saved before the first failed commit, so this one comparison covers all three
    // failures, the later begins and the aborts.
    EXPECT_EQ(manifest_text(), before);
}

// Covers the two guards on commit: the sequence recorded at begin, and the optional if_manifest
// token supplied by the caller.
TEST_F(Transactions, ConflictsAndPreconditions) {
    // Two transactions stage writes; the first commit wins, the second is refused and stays open.
    const Value first = begin();
    const Value second = begin();
    ok("DataTransaction.write", {first, str("a"), cell_row({Value(1.0), Value(1.0)}), Value(11.0)});
    ok("DataTransaction.write", {second, str("a"), cell_row({Value(1.0), Value(1.0)}), Value(22.0)});
    ok("DataTransaction.commit", {first});
    expect_failure("conflict", "DataTransaction.commit", {second}, "MANIFEST_CONFLICT: dataset changed since transaction begin",
                   "Marvex:data:ManifestConflict");
    EXPECT_EQ(ok("DataTransaction.status", {second}), str("open"));
    // Reopened from the folder, the committed values are exactly there.
    const Value reopened = ok("data.open", {str(path_)});
    const Value a = ok("DataArray.read", {ok("Dataset.array", {reopened, str("a")})});
    std::vector<double> want(12, 0.0);
    // Element 0 is row 1, column 1. It holds the first transaction's 11, and the refused 22 must
    // not show up anywhere.
    want[0] = 11;
    EXPECT_EQ(values_of(a), want);

    // An attribute update made after begin is a conflict too.
    const Value third = begin();
    // This changes the dataset directly, outside any transaction, and still makes the sequence
    // recorded by the third one out of date.
    ok("Dataset.set_attr", {ds_, str("k"), Value(1.0)});
    expect_failure("attr conflict", "DataTransaction.commit", {third}, "MANIFEST_CONFLICT: dataset changed since transaction begin",
                   "Marvex:data:ManifestConflict");

    // Begun after the attribute update, so its recorded sequence is current and only the token can
    // make the next commit fail.
    const Value guarded = begin();
    const Value version = ok("Dataset.version", {ok("Dataset.refresh", {ds_})});
    expect_failure("stale token", "DataTransaction.commit", {guarded, fields({{"if_manifest", str("2000-01-01T00:00:00Z:0")}})},
                   "MANIFEST_CONFLICT: if_manifest precondition failed", kDataId);
    expect_failure("token kind", "DataTransaction.commit", {guarded, fields({{"if_manifest", Value(1.0)}})},
                   "DataTransaction.commit if_manifest: expected string value", kDataId);
    // Given as a name and value pair, the token is not compared; only the struct form above acts
    // as a precondition. The success also shows that the two failures before it left the
    // transaction open.
    EXPECT_EQ(ok("DataTransaction.commit", {guarded, str("if_manifest"), str("ignored")}), Value(true));
    const Value last = begin();
    // Nothing is committed between this begin and reading the version, so the token matches and
    // the guarded commit goes through.
    const Value now = ok("Dataset.version", {ok("Dataset.refresh", {ds_})});
    EXPECT_NE(now, version);
    EXPECT_EQ(ok("DataTransaction.commit", {last, fields({{"if_manifest", now}})}), Value(true));
}

TEST_F(Transactions, ConcurrentBeginsGetDistinctIds) {
    // Sized up front so that each thread writes its own element and the vector never reallocates
    // while they run.
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ids.size(); ++i)
        threads.emplace_back([&, i] { ids[i] = tx_id(ok("Dataset.begin", {ds_})); });
    // The threads hold references to ids and the fixture, so they must finish before the results
    // are read or the test returns.
    for (auto& t : threads) t.join();
    // std::unique compares neighbours only, so equal ids have to be brought together first.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace marvex_runtime::builtins::io::data::test
