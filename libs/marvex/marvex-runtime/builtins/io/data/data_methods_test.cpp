/*
 * Drives the Dataset, DataArray and DataTransaction builtins by name against a real dataset folder
 * and checks both what they return and what they leave on disk. A fixture creates the folder for
 * each test and keeps its path and one handle; array handles are fetched from that handle on
 * demand. The handle holds texts taken when it was made, while most methods go back to the
 * manifest through the stored path, and several tests rest on that difference. Others edit the
 * manifest, chunk or index files directly to prove that the next read sees the disk. Staged
 * transaction work takes effect only at commit.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_builtins_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/data/chunk_format.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <cmath>
#include <fstream>
#include <numeric>

namespace marvex_runtime::builtins::io::data::test {
namespace {

namespace sfs = std::filesystem;
namespace md = marvex_runtime::data;
using namespace marvex_runtime::testing;

// A dataset "m.data" with arrays b (3x4x5), A (3x4, holding 1..12) and a (0x3).
class DatasetMethods : public ::testing::Test {
protected:
    // The order matters: the handle must exist before array() can be called, and the write of A is
    // the first commit, which AttributesRoundTrip counts in its sequence numbers.
    void SetUp() override {
        path_ = dir_.at("m.data");
        ds_ = ok("data.create", {str(path_), schema_of({{"b", {3, 4, 5}}, {"A", {3, 4}}, {"a", {0, 3}}})});
        std::vector<double> v(12);
        // Values run down the columns, so in the 3x4 array the element at row r, column c is (c -
        // 1) * 3 + r; row 2 is 2, 5, 8, 11.
        std::iota(v.begin(), v.end(), 1.0);
        ok("DataArray.write", {array("A"), tensor(v, {3, 4})});
    }
    // Asks for a new array handle at each call, always through ds_, so the array must exist in the
    // manifest at that moment.
    Value array(const std::string& name) { return ok("Dataset.array", {ds_, str(name)}); }
    // The chunk index the manifest names for the array now.
    md::DataChunkIndex chunk_index_of(const std::string& name) {
        // The manifest is read anew each time, because a commit may change which index file it
        // names. The results are dereferenced unchecked, so the caller must name an array that
        // already has a chunk index.
        const auto m = md::dataset_manifest_read(path_);
        return *md::parse_chunk_index(slurp(sfs::path(path_) / *m->arrays.at(name).chunk_index_path));
    }

    ScratchDir dir_;
    std::string path_;
    // Taken before A is written and never replaced, so its stored version lags behind the manifest
    // from the start.
    Value ds_;
};

// Separates the methods that answer from the handle alone from those that need the manifest, first
// by their results and finally by deleting the folder.
TEST_F(DatasetMethods, ReadersOfHandleAndManifest) {
    EXPECT_EQ(ok("Dataset.path", {ds_}), str(path_));
    EXPECT_EQ(ok("Dataset.id", {ds_}), prop(ds_, "__data_id"));
    const Value names = ok("Dataset.arrays", {ds_});
    const auto& c = names.as<CellArray>();
    ASSERT_EQ(c.data.size(), 3u);
    // Names come back in byte order, not creation order: "A" is 0x41, "a" is 0x61 and "b" is 0x62,
    // although the schema listed b first.
    EXPECT_EQ(c.data[0]->as<std::string>(), "A");
    EXPECT_EQ(c.data[1]->as<std::string>(), "a");
    EXPECT_EQ(c.data[2]->as<std::string>(), "b");
    EXPECT_EQ(ok("Dataset.has_array", {ds_, chars("A")}), Value(true));
    // The lookup is case-sensitive: b exists, B does not. The line before shows that a char
    // argument works as well as a string.
    EXPECT_EQ(ok("Dataset.has_array", {ds_, str("B")}), Value(false));
    // Any object carrying __data_path is a receiver; a struct is not.
    const Value tx = ok("Dataset.begin", {ds_});
    EXPECT_EQ(ok("Dataset.arrays", {tx}).as<CellArray>().data.size(), 3u);
    // The struct carries the very property the method needs, so the failure shows that the
    // receiver's kind is checked before its contents.
    expect_failure("struct", "Dataset.arrays", {fields({{"__data_path", str(path_)}})},
                   "Dataset.arrays: expected object receiver", kDataId);
    // An object of the right class that lacks the path passes the receiver check and fails at the
    // property lookup instead.
    const Value numeric = make_data_handle("Dataset", {{"__data_id", "i"}});
    expect_failure("no path", "Dataset.attrs", {numeric}, "object missing internal property '__data_path'", kDataId);
    // Wrong argument counts are expected with nullptr where the other failures expect kDataId,
    // since they are not raised as data errors.
    expect_failure("path count", "Dataset.path", {ds_, Value(1.0)}, "expected 1 args, got 2", nullptr);
    expect_failure("get count", "Dataset.get_attr", {ds_}, "expected at least 2 args, got 1", nullptr);
    expect_failure("has kind", "Dataset.has_array", {ds_, Value(1.0)}, "Dataset.has_array name: expected string value", kDataId);
    // After the folder is gone the stored texts still answer; the manifest readers fail.
    ok("data.delete", {str(path_)});
    EXPECT_EQ(ok("Dataset.path", {ds_}), str(path_));
    // Uses call rather than ok, because the failure itself is what gets inspected.
    BuiltinResult attrs = call("Dataset.attrs", {ds_});
    ASSERT_FALSE(attrs);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message depends on the path and the system.
    EXPECT_EQ(failure_of(attrs).message.rfind("failed to read manifest '", 0), 0u);
    // The error carries the family name "data", not the name of the method that was called.
    EXPECT_EQ(attrs.error().context.builtin, "data");
}

// Follows attributes through their JSON form: which types survive, which come back changed, and
// how many commits each update costs.
TEST_F(DatasetMethods, AttributesRoundTrip) {
    EXPECT_EQ(ok("Dataset.attrs", {ds_}).as<StructValue>().fields.size(), 0u);
    EXPECT_EQ(ok("Dataset.get_attr", {ds_, str("missing")}), Value(0.0));
    // The third argument is the fallback for a missing key; the fourth is ignored.
    EXPECT_EQ(ok("Dataset.get_attr", {ds_, str("missing"), str("d"), Value(2.0)}), str("d"));
    ok("Dataset.set_attr", {ds_, str("units"), chars("m")});
    // JSON has one number type, so the int8 3 is stored as "3" and returns as the double 3.0.
    ok("Dataset.set_attr", {ds_, str("n"), Value(IntValue(std::int8_t{3}))});
    // NaN has no JSON number form, so the stored text is null, as checked further down.
    ok("Dataset.set_attr", {ds_, str("x"), Value(std::nan(""))});
    ok("Dataset.set_attr", {ds_, str("flag"), Value(true)});
    ok("Dataset.set_attr", {ds_, str("s"), fields({{"a", Value(1.0)}})});
    // Two fields set in one call make one update, not two. With the five set_attr calls above that
    // gives the six counted below.
    ok("Dataset.set_attrs", {ds_, fields({{"b", Value(1.0)}, {"a key", Value(2.5)}})});
    EXPECT_EQ(ok("Dataset.get_attr", {ds_, chars("units")}), str("m"));
    EXPECT_EQ(ok("Dataset.get_attr", {ds_, str("n")}), Value(3.0));
    EXPECT_EQ(ok("Dataset.get_attr", {ds_, str("x")}), str(""));
    EXPECT_EQ(ok("Dataset.get_attr", {ds_, str("flag")}), Value(true));
    // A struct given to set_attr comes back as a string, unlike an object written straight into
    // the manifest, which reads back as a struct at the end of this test.
    EXPECT_TRUE(ok("Dataset.get_attr", {ds_, str("s")}).get_if<std::string>());
    const Value all = ok("Dataset.attrs", {ds_});
    std::vector<std::string> keys;
    for (const auto& [k, v] : all.as<StructValue>().fields) keys.push_back(k);
    // Keys are sorted, not kept in insertion order, and a key such as "a key" need not be a valid
    // identifier.
    EXPECT_EQ(keys, (std::vector<std::string>{"a key", "b", "flag", "n", "s", "units", "x"}));
    auto m = md::dataset_manifest_read(path_);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->txn_sequence, 7u);  // one write of A, six attribute updates
    EXPECT_EQ(m->attrs["n"].text, "3");
    EXPECT_EQ(m->attrs["x"].text, "null");
    // The handle's version is stale until refreshed.
    const Value fresh = ok("Dataset.refresh", {ds_});
    // refresh returns a new handle and leaves ds_ as it was, so the two versions must differ here.
    EXPECT_NE(ok("Dataset.version", {fresh}), ok("Dataset.version", {ds_}));
    // A version is the manifest's update time, a colon and the sequence number, so it ends in ":7"
    // after seven commits.
    EXPECT_EQ(prop(fresh, "__data_version"), str(m->updated_at + ":7"));
    // An empty struct changes no attribute but still counts as a commit, moving the sequence from
    // 7 to 8.
    ok("Dataset.set_attrs", {ds_, fields({})});
    EXPECT_EQ(md::dataset_manifest_read(path_)->txn_sequence, 8u);

    // Stored values written by other means read back in their JSON shapes.
    m = md::dataset_manifest_read(path_);
    // The raw JSON text is set directly, because set_attr does not yield arrays or objects in this
    // form.
    m->attrs["arr"].text = "[1,\"x\"]";
    m->attrs["obj"].text = "{\"b\":1,\"a\":2}";
    ASSERT_TRUE(md::dataset_manifest_write(path_, *m));
    const Value arr = ok("Dataset.get_attr", {ds_, str("arr")});
    ASSERT_EQ(arr.as<CellArray>().data.size(), 2u);
    EXPECT_EQ(*arr.as<CellArray>().data[0], Value(1.0));
    EXPECT_EQ(*arr.as<CellArray>().data[1], str("x"));
    const Value obj = ok("Dataset.get_attr", {ds_, str("obj")});
    // The text lists b before a, yet the first field is a: struct fields are held in name order.
    EXPECT_EQ(obj.as<StructValue>().fields.begin()->first, "a");

    // The bytes are kept so that the refused calls below can be shown to leave the manifest
    // untouched, including its sequence and update time.
    const std::string before = slurp(sfs::path(path_) / "manifest.json");
    expect_failure("attrs kind", "Dataset.set_attrs", {ds_, Value(5.0)}, "Dataset.set_attrs: attrs must be a struct", kDataId);
    expect_failure("attr count", "Dataset.set_attr", {ds_, str("k")}, "expected 3 args, got 2", nullptr);
    expect_failure("key kind", "Dataset.set_attr", {ds_, Value(1.0), Value(1.0)}, "Dataset.set_attr key: expected string value", kDataId);
    EXPECT_EQ(slurp(sfs::path(path_) / "manifest.json"), before);
}

// Checks what an array handle reports, then which of those answers survive the array's deletion.
TEST_F(DatasetMethods, ArrayAccessors) {
    const Value b = array("b");
    EXPECT_EQ(ok("DataArray.name", {b}), str("b"));
    EXPECT_EQ(ok("DataArray.dtype", {b}), str("f64"));
    EXPECT_EQ(ok("DataArray.codec", {b}), str("zstd"));
    EXPECT_EQ(values_of(ok("DataArray.shape", {b})), (std::vector<double>{3, 4, 5}));
    // The shape is returned as a 1x3 row of doubles, one element per dimension.
    EXPECT_EQ(shape_of(ok("DataArray.shape", {b})), (std::vector<std::uint64_t>{1, 3}));
    // The chunk shape equals the array shape, so b fits in a single chunk.
    EXPECT_EQ(values_of(ok("DataArray.chunk_shape", {b})), (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(ok("DataArray.rank", {b}), Value(3.0));
    expect_failure("count", "DataArray.codec", {}, "expected 1 args, got 0", nullptr);
    expect_failure("struct", "DataArray.codec", {fields({})}, "DataArray.codec: expected object receiver", kDataId);
    // This handle has a path but no array name, so it gets past the receiver check and fails on
    // the missing property.
    const Value numeric = make_data_handle("DataArray", {{"__data_path", path_}});
    expect_failure("no name", "DataArray.dtype", {numeric}, "object missing internal property '__array_name'", kDataId);
    // A deleted array: the name still answers, the manifest readers do not.
    const Value tx = ok("Dataset.begin", {ds_});
    // This only stages the removal; the array goes when the commit on the next line succeeds.
    ok("DataTransaction.delete_array", {tx, str("b")});
    ok("DataTransaction.commit", {tx});
    EXPECT_EQ(ok("DataArray.name", {b}), str("b"));
    expect_failure("deleted", "DataArray.dtype", {b}, "DataArray.dtype: array 'b' not found", kDataId);
    // The commit removes the array's folder as well as its manifest entry.
    EXPECT_FALSE(sfs::exists(sfs::path(path_) / "arrays" / "b"));
}

// Covers the forms a slice may take, the shapes they give and the message for each refused form.
TEST_F(DatasetMethods, ReadsWholeAndSliced) {
    const Value a = array("A");
    const Value whole = ok("DataArray.read", {a});
    // A string ":" means the whole array, and the argument after the slice is ignored.
    EXPECT_EQ(ok("DataArray.read", {a, str(":"), Value(7.0)}), whole);
    EXPECT_EQ(shape_of(whole), (std::vector<std::uint64_t>{3, 4}));
    struct Case {
        const char* label;
        Value spec;
        std::vector<double> values;
        std::vector<std::uint64_t> shape;
    };
    // Expected values follow from (c - 1) * 3 + r: element {2, 3} is 2 * 3 + 2 = 8, and {3, [4 4]}
    // is 3 * 3 + 3 = 12. A fractional index is cut, 2.9 to 2, and an index beyond the array's
    // rank, the 9 in "extra", is ignored. A scalar index keeps its dimension with length 1.
    const std::vector<Case> cases = {
        {"row", cell_row({Value(2.0), str(":")}), {2, 5, 8, 11}, {1, 4}},
        {"rows", cell_row({row({2, 3})}), {2, 3, 5, 6, 8, 9, 11, 12}, {2, 4}},
        {"element", cell_row({Value(2.0), Value(3.0)}), {8}, {1, 1}},
        {"truncated", cell_row({Value(2.9), str(":")}), {2, 5, 8, 11}, {1, 4}},
        {"integer", cell_row({Value(IntValue(std::int32_t{3})), row({4, 4})}), {12}, {1, 1}},
        {"extra", cell_row({Value(1.0), Value(1.0), Value(9.0)}), {1}, {1, 1}},
    };
    for (const Case& c : cases) {
        const Value got = ok("DataArray.read", {a, c.spec});
        EXPECT_EQ(values_of(got), c.values) << c.label;
        EXPECT_EQ(shape_of(got), c.shape) << c.label;
    }
    // Two indices for a rank 3 array leave the last dimension whole, hence 1x1x5.
    const Value cube = ok("DataArray.read", {array("b"), cell_row({Value(2.0), Value(3.0)})});
    EXPECT_EQ(shape_of(cube), (std::vector<std::uint64_t>{1, 1, 5}));
    // An empty dimension gives an empty block, sliced or not.
    const Value empty = array("a");
    EXPECT_EQ(shape_of(ok("DataArray.read", {empty})), (std::vector<std::uint64_t>{0, 3}));
    EXPECT_EQ(shape_of(ok("DataArray.read", {empty, str(":")})), (std::vector<std::uint64_t>{0, 3}));

    const char* dim = "INVALID_SLICE: dimension must be ':', scalar index, or [start end] range";
    const char* spec = "INVALID_SLICE: slice must be a cell spec like {1:10, :} or ':'";
    // Inside a cell only a string ":" counts as a colon; the char form is refused, as it is for
    // the slice as a whole further down.
    expect_failure("char colon", "DataArray.read", {a, cell_row({Value(2.0), chars(":")})}, dim, kDataId);
    // A numeric vector must be a [start end] pair. The ten values of 1:10 written out are not read
    // as a range, even though the end points could be taken from them.
    expect_failure("ten", "DataArray.read", {a, cell_row({row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), str(":")})}, dim, kDataId);
    // Indices start at 1, so 0 is out of bounds, as is 4 in a dimension of length 3.
    expect_failure("zero", "DataArray.read", {a, cell_row({Value(0.0), str(":")})}, "INVALID_SLICE: index out of bounds", kDataId);
    expect_failure("four", "DataArray.read", {a, cell_row({Value(4.0), str(":")})}, "INVALID_SLICE: index out of bounds", kDataId);
    expect_failure("reversed", "DataArray.read", {a, cell_row({row({3, 2}), str(":")})}, "INVALID_SLICE: range out of bounds", kDataId);
    expect_failure("past", "DataArray.read", {a, cell_row({row({2, 5}), str(":")})}, "INVALID_SLICE: range out of bounds", kDataId);
    expect_failure("empty cell", "DataArray.read", {a, cell_row({})}, "INVALID_SLICE: empty slice specification", kDataId);
    expect_failure("number", "DataArray.read", {a, Value(5.0)}, spec, kDataId);
    expect_failure("char spec", "DataArray.read", {a, chars(":")}, spec, kDataId);
    expect_failure("empty matrix", "DataArray.read", {a, tensor({}, {0, 0})}, spec, kDataId);
    expect_failure("count", "DataArray.read", {}, "expected at least 1 args, got 0", nullptr);
    // The handle is built by hand for an array that does not exist; the name is looked up only
    // when the read runs.
    expect_failure("missing", "DataArray.read", {make_data_handle("DataArray", {{"__data_path", path_}, {"__array_name", "zz"}})},
                   "DataArray.read: array 'zz' not found", kDataId);
}

TEST_F(DatasetMethods, SlicedReadsMatchWholeReads) {
    // A 7x5 array in 2x2 chunks: every block read from its chunks equals the block of the whole.
    const Value tx = ok("Dataset.begin", {ds_});
    // 7x5 in 2x2 chunks makes a grid of 4 by 3, and the last chunk row and column are only partly
    // filled, so edge handling is exercised too.
    ok("DataTransaction.create_array", {tx, str("g"), fields({{"shape", row({7, 5})}, {"chunk", row({2, 2})}})});
    std::vector<double> v(35);
    std::iota(v.begin(), v.end(), 1.0);
    // Create and write are staged on one transaction, so the single commit below must apply the
    // creation before the data.
    ok("DataTransaction.write", {tx, str("g"), str(":"), tensor(v, {7, 5})});
    ok("DataTransaction.commit", {tx});
    const Value g = array("g");
    // The loops give 7 row ranges (1 to 1, 4 and 7; 3 to 3 and 6; 5 to 5; 7 to 7) with 5 column
    // starts each, 35 blocks in all. Many of them begin or end in the middle of a chunk.
    for (double r0 = 1; r0 <= 7; r0 += 2)
        for (double r1 = r0; r1 <= 7; r1 += 3)
            for (double c0 = 1; c0 <= 5; ++c0) {
                const Value got = ok("DataArray.read", {g, cell_row({row({r0, r1}), row({c0, 5})})});
                std::vector<double> want;
                // Columns form the outer loop to match the column-major order of the result; row
                // 3, column 2 expects 1 * 7 + 3 = 10.
                for (double c = c0; c <= 5; ++c)
                    for (double r = r0; r <= r1; ++r) want.push_back((c - 1) * 7 + r);
                EXPECT_EQ(values_of(got), want) << r0 << ":" << r1 << ", " << c0;
            }
    // A chunk file rewritten behind the engine's back is read afresh, not from earlier reads.
    const sfs::path first = sfs::path(path_) / chunk_index_of("g").chunks[0].data_path;
    { std::ofstream(first, std::ios::binary | std::ios::trunc) << R"({"dtype":"f64","shape":[2,2],"values":[9,8,7,6]})"; }
    // The chunk's values are column-major too, so 7 is the element at row 1, column 2.
    EXPECT_EQ(values_of(ok("DataArray.read", {g, cell_row({row({1, 2}), row({1, 2})})})), (std::vector<double>{9, 8, 7, 6}));
    // A write of the same length right after a read is seen by the next read.
    ok("DataArray.write", {g, cell_row({Value(1.0), Value(1.0)}), Value(5.0)});
    // Only the first element changes; 8, 7 and 6 come from the hand-written file, so a partial
    // write must start from the chunk as it is on disk now.
    EXPECT_EQ(values_of(ok("DataArray.read", {g, cell_row({row({1, 2}), row({1, 2})})})), (std::vector<double>{5, 8, 7, 6}));
    // 5 and 4 are both one digit, so a check on file size alone could not tell the new content
    // from the old.
    ok("DataArray.write", {g, cell_row({Value(1.0), Value(1.0)}), Value(4.0)});
    EXPECT_EQ(values_of(ok("DataArray.read", {g, cell_row({Value(1.0), Value(1.0)})})), (std::vector<double>{4}));
    // A chunk the index no longer lists reads as zeros.
    const sfs::path index = sfs::path(path_) / *md::dataset_manifest_read(path_)->arrays.at("g").chunk_index_path;
    std::string text = slurp(index);
    // Keys count chunks from zero, so "1.0" is the second chunk row and first chunk column: rows 3
    // to 4, columns 1 to 2.
    const auto at = text.find("{\"key\":\"1.0\"");
    ASSERT_NE(at, std::string::npos);
    // The length takes in the closing brace and the comma after it. This relies on the entry
    // having no nested braces and not being the last in the list; otherwise the JSON would break.
    text.erase(at, text.find('}', at) - at + 2);
    { std::ofstream(index, std::ios::binary | std::ios::trunc) << text; }
    // These four elements held 3, 4, 10 and 11 before, so the zeros can only come from the missing
    // index entry.
    EXPECT_EQ(values_of(ok("DataArray.read", {g, cell_row({row({3, 4}), row({1, 2})})})), (std::vector<double>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace marvex_runtime::builtins::io::data::test
