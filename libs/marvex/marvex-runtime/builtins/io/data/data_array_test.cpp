/*
 * Exercises array writes, fills, resizes and transaction commits through the builtin call
 * interface, against a real dataset in a temporary directory. Each test starts from the same two
 * arrays, acts through handles, then rereads the manifest and values from disk, so the checks see
 * what was stored and not cached state. Transactions are staged directly in the shared registry,
 * which outlives a single fixture, so those left open must be removed by hand. The last test forks
 * a writer and kills it to check that the dataset still opens.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/builtins/io/data/tx_registry.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"
#include "marvex/marvex-runtime/data/array_io.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace marvex_runtime::builtins::io::data {
namespace {

namespace sfs = std::filesystem;
namespace md = marvex_runtime::data;
using namespace marvex_runtime::testing;

constexpr const char* kDataId = "MARVEX:Data:Error";

// Dereferences the result unchecked, so the number of values must match the shape. Values are
// listed column by column.
Value tensor(std::vector<double> v, Shape shape) {
    return Value(*marvex_builtins::make_tensor(std::move(v), std::move(shape)));
}
Value cell(std::vector<Value> entries) {
    // The count is taken before the vector is moved, since argument evaluation order would not
    // protect a size() call inside the same call.
    const uint64_t n = entries.size();
    return Value(*marvex_builtins::make_cell_array_handles_2d(std::move(entries), 1, n));
}

// A dataset with a 3x4 array "a" (1..12, chunks 2x2, chunk index) and a 2x2 array "plain"
// (whole-array file only).
class DataArrayWrites : public ::testing::Test {
protected:
    void SetUp() override {
        // A random suffix keeps separate runs from sharing a directory.
        root_ = sfs::temp_directory_path() / ("marvex_data_array_" + std::to_string(std::random_device{}()));
        ds_ = (root_ / "set.data").string();
        md::DataManifest m;
        m.dataset_id = "ds_1_1";
        m.created_at = m.updated_at = "2025-03-01T08:15:30Z";
        md::DataArrayPayload a{"f64", {3, 4}, {}};
        a.values.v.resize(12);
        // In column-major order the element at row r, column c is r + 3(c - 1), so row 2, column 3
        // holds 8.
        std::iota(a.values.v.begin(), a.values.v.end(), 1.0);
        ASSERT_TRUE(md::dataset_write_array(ds_, "a", {2, 2}, a));
        m.arrays["a"] = {"f64", {3, 4}, {2, 2}, "column_major", "zstd", "arrays/a/chunks/index.json",
                         "arrays/a/data.f64.json"};
        ASSERT_TRUE(md::dataset_write_array(ds_, "plain", {2, 2}, {"f64", {2, 2}, {{1, 2, 3, 4}}}));
        // The absent chunk index path in the entry is what sends a sliced read of this array down
        // the whole-array route.
        m.arrays["plain"] = {"f64", {2, 2}, {2, 2}, "column_major", "zstd", std::nullopt, "arrays/plain/data.f64.json"};
        // The manifest is written after the array files it names.
        ASSERT_TRUE(md::dataset_manifest_write(ds_, m));
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        sfs::remove_all(root_, ec);
    }
    // Nothing is looked up here, so tests can also make handles to arrays that do not exist.
    Value arr(const std::string& name) const {
        return make_data_handle("DataArray", {{"__data_path", ds_}, {"__array_name", name}});
    }
    // Reads the file on every call, so a test sees the latest commit.
    md::DataManifest manifest() const { return *md::dataset_manifest_read(ds_); }
    // Goes through the current manifest entry, so it follows data paths that change with each
    // generation. An unknown name makes at() throw.
    std::vector<double> values(const std::string& name) const {
        const md::DataManifest m = manifest();
        return md::dataset_read_chunks(ds_, m.arrays.at(name))->values.v;
    }
    // Returns the raw bytes, so a comparison also catches a changed timestamp or sequence number.
    std::string manifest_text() const {
        std::ifstream in(sfs::path(ds_) / "manifest.json", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    sfs::path root_;
    std::string ds_;
};

TEST_F(DataArrayWrites, WholeAndSliceWrites) {
    // A block through the chunk index.
    ASSERT_TRUE(call("DataArray.write", {arr("a"), cell({tensor({1, 2}, {1, 2}), tensor({3, 4}, {1, 2})}),
                                         tensor({-1, -2, -3, -4}, {2, 2})}));
    // Rows 1 and 2 of columns 3 and 4 are replaced: column 3 turns from 7, 8, 9 into -1, -2, 9 and
    // column 4 from 10, 11, 12 into -3, -4, 12.
    EXPECT_EQ(values("a"), (std::vector<double>{1, 2, 3, 4, 5, 6, -1, -2, 9, -3, -4, 12}));
    EXPECT_EQ(manifest().txn_sequence, 1u);

    // Without a chunk index: the whole-array path, which then records one, as files of the
    // generation the write gives the manifest.
    ASSERT_TRUE(call("DataArray.write", {arr("plain"), str(":"), tensor({5, 6, 7, 8}, {2, 2})}));
    EXPECT_EQ(values("plain"), (std::vector<double>{5, 6, 7, 8}));
    EXPECT_EQ(manifest().txn_sequence, 2u);
    // The 2 in both file names is the sequence number this second write gave the manifest.
    EXPECT_EQ(manifest().arrays.at("plain").chunk_index_path, "arrays/plain/chunks/index.2.json");
    EXPECT_EQ(manifest().arrays.at("plain").data_path, "arrays/plain/data.f64.2.json");

    // A whole write takes the value's shape.
    BuiltinResult r = call("DataArray.write", {arr("a"), Value(IntValue::i16(9))});
    ASSERT_TRUE(r) << failure_of(r);
    EXPECT_EQ(*r, Value(true));
    const md::DataManifest m = manifest();
    EXPECT_EQ(m.arrays.at("a").shape, (std::vector<std::uint64_t>{1, 1}));
    EXPECT_EQ(values("a"), std::vector<double>{9});
    EXPECT_EQ(m.txn_sequence, 3u);
}

TEST_F(DataArrayWrites, FillAndFailuresLeaveTheManifest) {
    // Covers an integer fill value together with trailing options, which must not disturb the
    // fill.
    ASSERT_TRUE(call("DataArray.fill", {arr("a"), Value(IntValue::u8(3)), str("Name"), Value(1.0)}));
    EXPECT_EQ(values("a"), std::vector<double>(12, 3.0));
    EXPECT_EQ(manifest().arrays.at("a").shape, (std::vector<std::uint64_t>{3, 4}));

    // Every call below must fail, and the byte comparison at the end proves that none of them
    // committed anything.
    const std::string before = manifest_text();
    expect_failure("no args", "DataArray.write", {}, "expected at least 1 args, got 0", nullptr);
    expect_failure("receiver", "DataArray.write", {Value(1.0), Value(1.0)}, "DataArray.write: expected object receiver",
                   kDataId);
    expect_failure("count", "DataArray.write", {arr("a"), str(":"), Value(1.0), Value(1.0)},
                   "DataArray.write expects values or (sliceSpec, values) arguments", kDataId);
    expect_failure("missing", "DataArray.write", {arr("nope"), Value(1.0)}, "array 'nope' not found", kDataId);
    // Row 2 across all columns is a 1x4 target, and a scalar right-hand side is not spread over
    // it.
    expect_failure("shape", "DataArray.write", {arr("a"), cell({Value(2.0), str(":")}), Value(5.0)},
                   "SHAPE_MISMATCH: rhs shape [1, 1] must match target slice shape [1, 4]", kDataId);
    expect_failure("kind", "DataArray.write", {arr("a"), str("x")},
                   "DataArray.write supports tensor or numeric scalar values", kDataId);
    expect_failure("fill count", "DataArray.fill", {arr("a")}, "expected at least 2 args, got 1", nullptr);
    // The value is a logical, which is invalid too, so this also fixes the order of checks: the
    // array lookup comes first.
    expect_failure("fill missing", "DataArray.fill", {arr("nope"), Value(true)}, "DataArray.fill: array 'nope' not found",
                   kDataId);
    expect_failure("fill logical", "DataArray.fill", {arr("a"), Value(true)}, "expected numeric scalar", kDataId);
    expect_failure("fill tensor", "DataArray.fill", {arr("a"), tensor({1}, {1, 1})}, "expected numeric scalar", kDataId);
    EXPECT_EQ(manifest_text(), before);
}

TEST_F(DataArrayWrites, ResizeAndVersion) {
    // Fractions are cut off, so 2.9 becomes 2.
    ASSERT_TRUE(call("DataArray.resize", {arr("a"), tensor({2.9, 3}, {1, 2}), str("Name"), Value(1.0)}));
    EXPECT_EQ(manifest().arrays.at("a").shape, (std::vector<std::uint64_t>{2, 3}));
    // A resize does not keep old values: all 2 * 3 = 6 elements read back as zero.
    EXPECT_EQ(values("a"), std::vector<double>(6, 0.0));
    ASSERT_TRUE(call("DataArray.resize", {arr("a"), Value(IntValue::u32(4))}));
    EXPECT_EQ(manifest().arrays.at("a").shape, (std::vector<std::uint64_t>{4}));
    // An empty tensor means no dimensions at all, which still leaves one element, unlike the zero
    // length further down, which leaves none.
    ASSERT_TRUE(call("DataArray.resize", {arr("a"), tensor({}, {0, 0})}));
    EXPECT_TRUE(manifest().arrays.at("a").shape.empty());
    EXPECT_EQ(values("a"), std::vector<double>{0});
    ASSERT_TRUE(call("DataArray.resize", {arr("a"), tensor({3, 0}, {1, 2})}));
    EXPECT_EQ(manifest().arrays.at("a").shape, (std::vector<std::uint64_t>{3, 0}));
    EXPECT_TRUE(values("a").empty());
    // Four successful resizes, each its own commit.
    EXPECT_EQ(manifest().txn_sequence, 4u);

    const std::string finite = "shape dimensions must be non-negative finite numbers";
    expect_failure("neg double", "DataArray.resize", {arr("a"), Value(-1.0)}, finite, kDataId);
    expect_failure("nan", "DataArray.resize", {arr("a"), tensor({2, std::nan("")}, {1, 2})}, finite, kDataId);
    expect_failure("neg int", "DataArray.resize", {arr("a"), Value(IntValue::i8(-1))},
                   "shape dimensions must be non-negative", kDataId);
    expect_failure("logical", "DataArray.resize", {arr("a"), Value(true)}, "shape must be a numeric vector", kDataId);
    expect_failure("missing", "DataArray.resize", {arr("x"), Value(1.0)}, "DataArray.resize: array 'x' not found", kDataId);
    expect_failure("count", "DataArray.resize", {arr("a")}, "expected at least 2 args, got 1", nullptr);
    // The product 1e20 is beyond the 64-bit range of about 1.8e19, so a count that wrapped around
    // could slip under the size limit.
    expect_failure("huge", "DataArray.resize", {arr("a"), tensor({1e10, 1e10}, {1, 2})},
                   "DataArray.resize: array is too large", kDataId);

    // The version text is invented and differs from the manifest's state, which shows that the
    // builtin answers from the handle.
    const Value ds = make_data_handle("Dataset", {{"__data_path", ds_}, {"__data_version", "t:1"}});
    EXPECT_EQ(*call("Dataset.version", {ds}), str("t:1"));
    expect_failure("version count", "Dataset.version", {ds, ds}, "expected 1 args, got 2", nullptr);
    expect_failure("version receiver", "Dataset.version", {Value(1.0)}, "Dataset.version: expected object receiver",
                   kDataId);
    expect_failure("version property", "Dataset.version", {arr("a")},
                   "object missing internal property '__data_version'", kDataId);
}

TEST_F(DataArrayWrites, CommitAppliesStagedChangesOnce) {
    // Registers an open transaction whose base is the sequence now on disk; commit compares that
    // base with the manifest to detect later changes.
    auto begin = [&](const std::string& id) {
        lock_tx_registry().insert(id, TxRecord{.dataset_path = ds_, .base_txn_sequence = manifest().txn_sequence});
        return make_data_handle("DataTransaction", {{"__data_path", ds_}, {"__tx_id", id}});
    };
    const Value tx = begin("tx_c_1");
    {
        // The inner block ends the registry lock before the builtins below run, as they need the
        // same registry.
        LockedTxRegistry reg = lock_tx_registry();
        TxRecord* r = reg.find("tx_c_1");
        // The array is created and written in one transaction, so the commit has to apply the
        // creation before the write.
        r->creates.push_back({"new", {"f64", {2, 1}, {1, 1}, "column_major", "zstd", std::nullopt, ""}});
        r->writes.push_back({"new", tensor({7, 8}, {2, 1}), std::nullopt});
        // Row 1 across all columns sits at offsets 0, 3, 6 and 9 of the column-major data, which
        // gives the fives checked below; the five at offset 4 is the original value.
        r->fills.push_back({"a", Value(IntValue::i32(5)), cell({Value(1.0), str(":")})});
        r->deletes.push_back("plain");
    }
    // The largest unsigned value does not fit a signed 64-bit integer and is expected to be stored
    // as that type's maximum.
    ASSERT_TRUE(call("DataTransaction.set_attr", {tx, str("n"), Value(IntValue::u64(~0ull))}));
    ASSERT_TRUE(call("DataTransaction.set_attr", {tx, str("label"), chars("run")}));
    // JSON has no NaN, so null is expected.
    ASSERT_TRUE(call("DataTransaction.set_attr", {tx, str("bad"), Value(std::nan(""))}));

    BuiltinResult r = call("commit", {tx});
    ASSERT_TRUE(r) << failure_of(r);
    const md::DataManifest m = manifest();
    // All the staged changes together advance the sequence by one.
    EXPECT_EQ(m.txn_sequence, 1u);
    EXPECT_FALSE(m.arrays.contains("plain"));
    EXPECT_FALSE(sfs::exists(sfs::path(ds_) / "arrays" / "plain"));
    EXPECT_EQ(values("new"), (std::vector<double>{7, 8}));
    EXPECT_EQ(values("a"), (std::vector<double>{5, 2, 3, 5, 5, 6, 5, 8, 9, 5, 11, 12}));
    EXPECT_EQ(m.attrs.at("n").text, "9223372036854775807");
    EXPECT_EQ(m.attrs.at("label").text, "\"run\"");
    EXPECT_EQ(m.attrs.at("bad").text, "null");
    // A successful commit takes the transaction out of the registry, so the same handle cannot
    // commit twice.
    expect_failure("retired", "commit", {tx}, "transaction 'tx_c_1' not found", "Marvex:data:TransactionNotFound");

    // A change since begin is a conflict; the transaction stays open.
    const Value late = begin("tx_c_2");
    // Moves the sequence past the base recorded for the late transaction.
    ASSERT_TRUE(call("DataArray.fill", {arr("a"), Value(1.0)}));
    expect_failure("conflict", "commit", {late}, "MANIFEST_CONFLICT: dataset changed since transaction begin",
                   "Marvex:data:ManifestConflict");
    EXPECT_EQ(lock_tx_registry().find("tx_c_2")->status, TxStatus::Open);
    // The failed commit left the record in place, and TearDown only deletes files.
    txn_registry_remove("tx_c_2");

    const Value pre = begin("tx_c_3");
    StructValue opts;
    opts.insert("if_manifest", str("stale:0"));
    const std::string before = manifest_text();
    expect_failure("precondition", "commit", {pre, Value(opts)}, "MANIFEST_CONFLICT: if_manifest precondition failed",
                   kDataId);
    // The matching version text is the update time, a colon and the sequence. With it the
    // precondition passes, so the next commit gets as far as the missing array.
    opts.insert("if_manifest", str(manifest().updated_at + ":" + std::to_string(manifest().txn_sequence)));
    {
        LockedTxRegistry reg = lock_tx_registry();
        reg.find("tx_c_3")->resizes.push_back({"gone", {2}});
    }
    expect_failure("missing", "commit", {pre, Value(opts)}, "array 'gone' not found", kDataId);
    EXPECT_EQ(manifest_text(), before);
    expect_failure("receiver", "commit", {arr("a")}, "commit: receiver must be a DataTransaction (use tx = ds.begin())",
                   kDataId);
    expect_failure("no args", "commit", {}, "expected at least 1 args, got 0", nullptr);
    txn_registry_remove("tx_c_3");
}

TEST_F(DataArrayWrites, KilledCommitLeavesAnOpenableDataset) {
    for (int round = 0; round < 3; ++round) {
        // Taken anew each round, because the sequence carries over from earlier rounds.
        const auto before = manifest().txn_sequence;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop by itself, so it cannot return into the test
            // framework; only the kill ends it.
            for (int i = 0;; ++i) {
                const std::string id = "tx_k_" + std::to_string(i);
                lock_tx_registry().insert(id, TxRecord{.dataset_path = ds_, .base_txn_sequence = manifest().txn_sequence});
                {
                    LockedTxRegistry reg = lock_tx_registry();
                    reg.find(id)->writes.push_back({"a", tensor(std::vector<double>(12, i), {3, 4}), std::nullopt});
                }
                (void)call("commit", {make_data_handle("DataTransaction", {{"__data_path", ds_}, {"__tx_id", id}})});
            }
        }
        // Killed at a varying point after its first commit, however slow the machine is.
        for (int waited = 0; manifest().txn_sequence == before && waited < 30000; ++waited) usleep(1000);
        // The extra delay is 10, 30 and 50 milliseconds over the three rounds, so the kill lands
        // at different points in the child's work.
        usleep(10000 + 20000 * round);
        // SIGKILL cannot be caught, so the child gets no chance to clean up or finish a write.
        kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone before the dataset is opened, and leaves no zombie
        // process.
        waitpid(child, &status, 0);
        BuiltinResult ds = call("data.open", {str(ds_)});
        ASSERT_TRUE(ds) << failure_of(ds);
        EXPECT_TRUE(manifest().arrays.contains("a"));
    }
    EXPECT_GT(manifest().txn_sequence, 0u);  // the killed writer did commit
}

}  // namespace
}  // namespace marvex_runtime::builtins::io::data
