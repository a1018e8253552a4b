/*
 * Exercises writing, reading, slicing and clean-up of chunked arrays against real files in a
 * temporary dataset folder. The tests build an array through dataset_write_array, describe it with
 * a hand-built DataArrayMeta in place of a manifest, then compare the files byte for byte or read
 * the values back. Several tests overwrite the index or a chunk file between the write and the
 * read, so the order of steps within a test matters. Values count up from 1 in column-major order,
 * which makes a misplaced element visible. The later tests cover partial writes and file
 * generations, where an old entry must stay readable until collection runs.
 */
#include "marvex/marvex-runtime/data/array_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

namespace marvex_runtime::data {
namespace {

namespace sfs = std::filesystem;

// Gives each test its own folder tree. The dataset sits one level below root_, so a test can place
// files outside the dataset that are still removed with root_.
class ArrayIo : public ::testing::Test {
protected:
    // The random suffix keeps runs that share the system's temporary folder apart.
    void SetUp() override {
        root_ = sfs::temp_directory_path() / ("marvex_array_io_" + std::to_string(std::random_device{}()));
        ds_ = root_ / "set.data";
        sfs::create_directories(ds_);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ec;
        sfs::remove_all(root_, ec);
    }
    // Binary mode keeps the bytes exactly as stored, which the hash and size checks rely on. A
    // file that cannot be opened yields an empty string, not an error.
    static std::string slurp(const sfs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Replaces any existing content. The temporary stream closes at the end of the statement, so
    // the text is on file before the next read. The parent folder must already exist, because
    // ofstream does not create it.
    static void put(const sfs::path& p, std::string_view text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // A 5x3 array 1..15 written with 2x2 chunks; returns its manifest entry.
    DataArrayMeta write_5x3() {
        // Rows split as 2+2+1 and columns as 2+1, a 3x2 grid of six chunks, so the last row and
        // the last column of chunks are clipped.
        DataArrayPayload p{"f64", {5, 3}, {}};
        p.values.v.resize(15);
        std::iota(p.values.v.begin(), p.values.v.end(), 1.0);
        auto w = dataset_write_array(ds_, "temps", {2, 2}, p);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(w) << w.error().message;
        return {"f64", {5, 3}, {2, 2}, "column_major", "zstd", "arrays/temps/chunks/index.json",
                "arrays/temps/data.f64.json"};
    }
    sfs::path index_file() const { return ds_ / "arrays/temps/chunks/index.json"; }
    // Turns a successful read into the text "(read)", so a test that expects an error fails with a
    // readable mismatch.
    std::string read_error(const DataArrayMeta& m) {
        auto r = dataset_read_chunks(ds_, m);
        return r ? std::string("(read)") : r.error().message;
    }

    sfs::path root_, ds_;
};

TEST_F(ArrayIo, WritesPayloadChunksAndIndexAndReadsBack) {
    const DataArrayMeta m = write_5x3();
    EXPECT_EQ(slurp(ds_ / "arrays/temps/data.f64.json"),
              R"({"dtype":"f64","shape":[5,3],"values":[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,13.0,14.0,15.0]})");
    // Chunk 2.1 starts at row 4, column 2, where only one cell remains: position 4 + 2*5 = 14,
    // value 15.
    EXPECT_EQ(slurp(ds_ / "arrays/temps/chunks/obj_2_1.json"), R"({"dtype":"f64","shape":[1,1],"values":[15.0]})");
    // Rows 2 and 3 of columns 0 and 1 are positions 2, 3, 7 and 8, hence 3, 4, 8, 9 in
    // column-major order.
    EXPECT_EQ(slurp(ds_ / "arrays/temps/chunks/obj_1_0.json"), R"({"dtype":"f64","shape":[2,2],"values":[3.0,4.0,8.0,9.0]})");
    // The native provider keeps a .bin copy of every uploaded chunk.
    EXPECT_EQ(slurp(ds_ / "arrays/temps/chunks/obj_1_0.bin"), slurp(ds_ / "arrays/temps/chunks/obj_1_0.json"));

    const std::string index_text = slurp(index_file());
    auto index = parse_chunk_index(index_text);
    ASSERT_TRUE(index) << index.error();
    ASSERT_EQ(index->chunks.size(), 6u);
    for (const DataChunkIndexEntry& e : index->chunks) {
        const std::string bytes = slurp(ds_ / e.data_path);
        // The hash covers the file's exact bytes. Raw and stored sizes are equal because the chunk
        // lies on disk as plain JSON, although the entry says "zstd".
        EXPECT_EQ(e.hash, chunk_hash_text(bytes));
        EXPECT_EQ(e.bytes_raw, bytes.size());
        EXPECT_EQ(e.bytes_stored, bytes.size());
        EXPECT_EQ(e.data_path, "arrays/temps/chunks/" + e.object_id + ".json");
    }

    auto back = dataset_read_chunks(ds_, m);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->shape, m.shape);
    // The array put together from chunks must serialize to the same text as the payload file, so
    // both stored forms agree.
    EXPECT_EQ(slurp(ds_ / "arrays/temps/data.f64.json"), chunk_payload_json(*back));

    // Writing the same payload again gives the same files, and leaves no temporary file.
    write_5x3();
    EXPECT_EQ(slurp(index_file()), index_text);
    for (const auto& f : sfs::directory_iterator(ds_ / "arrays/temps/chunks"))
        EXPECT_EQ(f.path().string().find(".tmp-"), std::string::npos) << f.path();
}

TEST_F(ArrayIo, ReadingSourcesAndEntryForms) {
    DataArrayMeta m = write_5x3();
    const std::string chunks = "arrays/temps/chunks/";
    // Builds one index entry. The coords and shape arguments are JSON fragments with their own
    // leading comma, or empty to leave the field out. The hash and sizes are dummies that do not
    // match the files, and the reads below still succeed, so reading does not depend on them.
    auto entry = [&](std::string key, std::string coords, std::string shape, std::string file) {
        return R"({"key":")" + key + R"(","object_id":"o","hash":"h","bytes_raw":1,"bytes_stored":1)" + coords + shape +
               R"(,"data_path":")" + chunks + file + "\"}";
    };
    auto index_of = [&](const std::string& entries) {
        put(index_file(), R"({"schema_version":1,"array":"temps","chunks":[)" + entries + "]}");
    };

    // Chunk 2.1 missing: zero there; by key alone, 2.1 comes back; a later entry wins.
    index_of(entry("0.0", "", "", "obj_0_0.json"));
    auto r = dataset_read_chunks(ds_, m);
    ASSERT_TRUE(r) << r.error().message;
    // Chunk 0.0 fills rows 0 and 1 of columns 0 and 1, which are positions 0, 1, 5 and 6. The
    // other eleven cells have no entry and read as 0.
    EXPECT_EQ(r->values.v, (std::vector<double>{1, 2, 0, 0, 0, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Two values for a one-element shape: the surplus 100 is ignored. The odd dtype does not stop
    // the read either.
    put(ds_ / chunks / "alt.json", R"({"dtype":"x","shape":[1,1],"values":[99,100]})");
    // The key "any" is no valid position, so the second entry is placed by its coords. Both
    // entries cover the last cell, and swapping them below shows that list order decides which one
    // stays.
    index_of(entry("2.1", "", "", "obj_2_1.json") + "," + entry("any", R"(,"coords":[2,1])", "", "alt.json"));
    r = dataset_read_chunks(ds_, m);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->values.v.back(), 99.0);
    index_of(entry("any", R"(,"coords":[2,1])", "", "alt.json") + "," + entry("2.1", "", "", "obj_2_1.json"));
    r = dataset_read_chunks(ds_, m);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->values.v.back(), 15.0);

    struct Bad {
        std::string entries;
        std::string message;
    };
    // Each row breaks one rule. Chunk 2.0 starts at row 4 of 5, so it must be 1x2 and the 2x2 file
    // does not fit. Coords and keys must have one number per dimension, and a key may not have an
    // empty part. An explicit shape replaces the derived one: [2,2] at 2.1 matches the file but
    // would reach row 5, past the last row 4. An explicit [2] does not match the file's [2,2].
    const Bad bad[] = {
        {entry("2.0", "", "", "obj_0_0.json"), "chunk payload shape mismatch for key '2.0': [2, 2] != [1, 2]"},
        {entry("0", R"(,"coords":[0])", "", "obj_0_0.json"), "chunk coords rank mismatch for key '0': expected 2, got 1"},
        {entry("0.0.0", "", "", "obj_0_0.json"), "chunk key rank mismatch for key '0.0.0': expected 2, got 3"},
        {entry("1..0", "", "", "obj_0_0.json"), "invalid chunk key '1..0'"},
        {entry("2.1", "", R"(,"shape":[2,2])", "obj_0_0.json"), "chunk index out of bounds"},
        {entry("0.0", "", R"(,"shape":[2])", "obj_0_0.json"), "chunk payload shape mismatch for key '0.0': [2, 2] != [2]"},
    };
    for (const Bad& b : bad) {
        index_of(b.entries);
        EXPECT_EQ(read_error(m), b.message) << b.entries;
    }
    // An index that lists nothing is still an index: the result is all zeros, and the payload
    // file, which still holds 1 to 15, is not used.
    index_of("");
    r = dataset_read_chunks(ds_, m);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->values.v, std::vector<double>(15, 0.0));

    // Without an index file, the whole-array file as it stands.
    sfs::remove(index_file());
    // Here dtype and shape come from the file, not from the entry, which still says f64 and 5x3.
    // Null becomes NaN, and the third value is dropped because the shape holds two.
    put(ds_ / m.data_path, R"({"dtype":"i8","shape":[2],"values":[null,3,9]})");
    r = dataset_read_chunks(ds_, m);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->dtype, "i8");
    EXPECT_EQ(r->values.v.size(), 2u);
    EXPECT_TRUE(std::isnan(r->values.v[0]));
    // Too few values are an error, unlike too many.
    put(ds_ / m.data_path, R"({"dtype":"f64","shape":[3],"values":[1]})");
    EXPECT_NE(read_error(m).find("holds 1 values"), std::string::npos);
}

TEST_F(ArrayIo, HostilePathsAndNamesTouchNothingOutside) {
    // A real, well-formed payload just outside the dataset. A read that followed the path would
    // succeed, so the errors below must come from the path check and not from a missing file.
    put(root_ / "secret.json", R"({"dtype":"f64","shape":[1],"values":[42]})");
    DataArrayMeta m{"f64", {1}, {1}, "column_major", "zstd", std::nullopt, "../secret.json"};
    EXPECT_NE(read_error(m).find("'../secret.json' lies outside the dataset folder"), std::string::npos);
    m.data_path = (root_ / "secret.json").string();
    EXPECT_NE(read_error(m).find("lies outside the dataset folder"), std::string::npos);
    m.data_path = "x.json";
    // This index does not exist, yet the read must fail instead of falling back to the payload
    // file. The location is therefore judged before existence.
    m.chunk_index_path = "../../idx.json";
    EXPECT_NE(read_error(m).find("lies outside the dataset folder"), std::string::npos);

    // A chunk entry pointing outside.
    DataArrayMeta t = write_5x3();
    // The path begins inside the dataset and climbs out: arrays/../../secret.json ends at
    // root_/secret.json. Checking only its first part would not catch it.
    put(index_file(), R"({"schema_version":1,"array":"t","chunks":[{"key":"0.0","object_id":"o","hash":"h",)"
                      R"("bytes_raw":1,"bytes_stored":1,"data_path":"arrays/../../secret.json"}]})");
    EXPECT_NE(read_error(t).find("lies outside the dataset folder"), std::string::npos);

    DataArrayPayload p{"f64", {1}, {{1}}};
    for (std::string_view name : {"..", "../x", "/abs", "a/../../b", ""}) {
        auto w = dataset_write_array(ds_, name, {1}, p);
        EXPECT_FALSE(w) << name;
    }
    EXPECT_FALSE(sfs::exists(root_ / "x"));
    // The refusal has to come before any folder is created for the name.
    EXPECT_FALSE(sfs::exists(ds_ / "arrays" / "a"));
    // A 2x2 shape needs four values and gets three, so the write is refused.
    DataArrayPayload wrong{"f64", {2, 2}, {{1, 2, 3}}};
    EXPECT_FALSE(dataset_write_array(ds_, "w", {1}, wrong));
}

TEST_F(ArrayIo, EmptyArrayHasNoChunks) {
    // A length of 0 makes the whole array empty whatever the other lengths are. The index is still
    // written, with an empty list.
    DataArrayPayload p{"f64", {0, 3}, {}};
    auto w = dataset_write_array(ds_, "e", {2, 2}, p);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ(slurp(w->index_path), R"({"schema_version":1,"array":"e","chunks":[]})");
    DataArrayMeta m{"f64", {0, 3}, {2, 2}, "column_major", "zstd", "arrays/e/chunks/index.json", "arrays/e/data.f64.json"};
    auto r = dataset_read_chunks(ds_, m);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->values.v.empty());
    EXPECT_EQ(r->shape, m.shape);

    // An array without dimensions holds one element in one chunk whose key is empty.
    ASSERT_TRUE(dataset_write_array(ds_, "s", {}, {"f64", {}, {{4}}}));
    DataArrayMeta s{"f64", {}, {}, "column_major", "zstd", "arrays/s/chunks/index.json", "arrays/s/data.f64.json"};
    auto one = dataset_read_chunks(ds_, s);
    ASSERT_TRUE(one) << one.error().message;
    EXPECT_EQ(one->values.v, std::vector<double>{4});
}

// Writes an array of `shape` holding 1, 2, ... and returns its entry.
DataArrayMeta write_counting(const sfs::path& ds, const std::string& name, const std::vector<std::uint64_t>& shape,
                             const std::vector<std::uint64_t>& chunk) {
    DataArrayPayload p{"f64", shape, {}};
    // The size comes from the product of the lengths, so each element holds its own column-major
    // position plus 1.
    p.values.v.resize(element_count(shape));
    std::iota(p.values.v.begin(), p.values.v.end(), 1.0);
    EXPECT_TRUE(dataset_write_array(ds, name, chunk, p));
    return {"f64", shape, chunk, "column_major", "zstd", "arrays/" + name + "/chunks/index.json",
            "arrays/" + name + "/data.f64.json"};
}

TEST_F(ArrayIo, SliceWriteRewritesOnlyTouchedChunks) {
    // Any selection of a 5x4x3 array: the chunk path gives what a whole-array write gives.
    const std::vector<std::uint64_t> shape{5, 4, 3};
    const DataArrayMeta m = write_counting(ds_, "cube", shape, {2, 3, 2});
    std::vector<double> expected(60);
    std::iota(expected.begin(), expected.end(), 1.0);
    // Ranges are half-open: rows 1 to 3, columns 2 and 3, and all three layers, a 3x2x3 block.
    // With 2x3x2 chunks it meets two chunks along each dimension, 8 of the 12 in the grid, most of
    // them only in part.
    const Selection sel{{1, 4}, {2, 4}, {0, 3}};
    std::vector<double> block(3 * 2 * 3);
    std::iota(block.begin(), block.end(), 100.0);
    // Applies the same block to a plain in-memory copy, which serves as the reference for the
    // chunked write.
    write_selection(shape, expected.data(), sel, block.data());
    auto w = write_slice_chunks(ds_, "cube", m, sel, {3, 2, 3}, block.data(), 0);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_TRUE(*w);
    auto back = dataset_read_chunks(ds_, m);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->values.v, expected);

    // A 5x1 array with 2x1 chunks: {5, 1} rewrites chunk 2.0 alone; its index entry follows the file.
    const DataArrayMeta col = write_counting(ds_, "col", {5, 1}, {2, 1});
    const std::string before0 = slurp(ds_ / "arrays/col/chunks/obj_0_0.json");
    const double nine = 9;
    ASSERT_TRUE(*write_slice_chunks(ds_, "col", col, {{4, 5}, {0, 1}}, {1, 1}, &nine, 0));
    EXPECT_EQ(slurp(ds_ / "arrays/col/chunks/obj_0_0.json"), before0);
    const std::string last = slurp(ds_ / "arrays/col/chunks/obj_2_0.json");
    EXPECT_EQ(last, R"({"dtype":"f64","shape":[1,1],"values":[9.0]})");
    auto index = parse_chunk_index(slurp(ds_ / "arrays/col/chunks/index.json"));
    ASSERT_TRUE(index);
    // The texts "5.0" and "9.0" have the same length, so it is the hash that shows the index entry
    // was refreshed.
    EXPECT_EQ(index->chunks[2].hash, chunk_hash_text(last));
    EXPECT_EQ(index->chunks[2].bytes_raw, last.size());

    // A single value is not spread over the selection: the block shape must equal the selected
    // 5x1.
    auto mismatch = write_slice_chunks(ds_, "col", col, {{0, 5}, {0, 1}}, {1, 1}, &nine, 0);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message, "SHAPE_MISMATCH: rhs shape [1, 1] must match target slice shape [5, 1]");
}

TEST_F(ArrayIo, SliceWriteCreatesMissingChunksAndFallsBack) {
    const DataArrayMeta m = write_counting(ds_, "temp", {4, 2}, {2, 2});
    // Drop chunk 1.0 from the index and the folder.
    put(ds_ / "arrays/temp/chunks/index.json",
        R"({"schema_version":1,"array":"temp","chunks":[]})");
    sfs::remove(ds_ / "arrays/temp/chunks/obj_1_0.json");
    const double v[] = {7, 8};
    ASSERT_TRUE(*write_slice_chunks(ds_, "temp", m, {{3, 4}, {0, 2}}, {1, 2}, v, 0));
    // Row 3 is the second row of chunk 1.0, so 7 and 8 land at positions 1 and 3. The rest is 0,
    // not the earlier 3 and 7, because an unlisted chunk starts from zeros.
    EXPECT_EQ(slurp(ds_ / "arrays/temp/chunks/obj_1_0.json"), R"({"dtype":"f64","shape":[2,2],"values":[0.0,7.0,0.0,8.0]})");
    auto index = parse_chunk_index(slurp(ds_ / "arrays/temp/chunks/index.json"));
    ASSERT_TRUE(index);
    // The file of chunk 0.0 is still in the folder, but the new index lists only what the old one
    // listed plus what was written.
    ASSERT_EQ(index->chunks.size(), 1u);
    EXPECT_EQ(index->chunks[0].data_path, "arrays/temp/chunks/obj_1_0.json");
    EXPECT_EQ(index->chunks[0].coords, (std::vector<std::uint64_t>{1, 0}));

    // No index path or no index file: the caller takes the whole-array path.
    DataArrayMeta none = m;
    none.chunk_index_path.reset();
    // The star unwraps a successful result, so false here means "no index", which is not an error.
    EXPECT_FALSE(*write_slice_chunks(ds_, "temp", none, {{0, 1}, {0, 1}}, {1, 1}, v, 0));
    none.chunk_index_path = "arrays/temp/chunks/gone.json";
    EXPECT_FALSE(*write_slice_chunks(ds_, "temp", none, {{0, 1}, {0, 1}}, {1, 1}, v, 0));
    none.chunk_index_path = "../../elsewhere.json";
    // Without the star it is the result itself that is false: a path outside the dataset is an
    // error and does not trigger the fallback.
    EXPECT_FALSE(write_slice_chunks(ds_, "temp", none, {{0, 1}, {0, 1}}, {1, 1}, v, 0));

    // An empty array: nothing touched, the index rewritten unchanged.
    const DataArrayMeta e = write_counting(ds_, "e", {0, 3}, {2, 2});
    const std::string idx = slurp(ds_ / "arrays/e/chunks/index.json");
    // The selection holds no elements, so the null block is not read.
    ASSERT_TRUE(*write_slice_chunks(ds_, "e", e, {{0, 0}, {0, 3}}, {0, 3}, nullptr, 0));
    EXPECT_EQ(slurp(ds_ / "arrays/e/chunks/index.json"), idx);

    // A damaged chunk with too few values is refused.
    put(ds_ / "arrays/temp/chunks/obj_1_0.json", R"({"dtype":"f64","shape":[2,2],"values":[1]})");
    // The write covers only row 3 of the chunk, so row 2 has to be kept from the existing file.
    // That file holds one value where its shape needs four, and the write fails instead of filling
    // the gap.
    auto damaged = write_slice_chunks(ds_, "temp", m, {{3, 4}, {0, 2}}, {1, 2}, v, 0);
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().message.find("holds 1 values"), std::string::npos);
}

// A rewrite as generation 4 leaves every file of generation 0 as it was (the provider's upload
// copies apart); collecting then keeps what the new entry names (and files that are not the
// array's records) and removes the rest.
TEST_F(ArrayIo, GenerationsLeaveTheOldFilesUntilCollected) {
    const DataArrayMeta old = write_5x3();
    std::vector<std::pair<sfs::path, std::string>> before;
    for (const auto& f : sfs::recursive_directory_iterator(ds_))
        if (f.is_regular_file() && f.path().extension() != ".bin") before.emplace_back(f.path(), slurp(f.path()));

    // The new shape is smaller: 2x3 in 2x2 chunks needs only chunks 0.0 and 0.1, so the other four
    // old chunks have no successor.
    DataArrayPayload p{"f64", {2, 3}, {}};
    p.values.v.assign(6, 7.0);
    auto w = dataset_write_array(ds_, "temps", {2, 2}, p, 4);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ(w->payload_path, ds_ / "arrays/temps/data.f64.4.json");
    EXPECT_EQ(w->index_path, ds_ / "arrays/temps/chunks/index.4.json");
    for (const auto& [path, text] : before) EXPECT_EQ(slurp(path), text) << path;
    // The old entry still reads all 15 elements, because none of its files were reused.
    EXPECT_EQ(dataset_read_chunks(ds_, old)->values.v.size(), 15u);

    DataArrayMeta now = old;
    now.shape = {2, 3};
    now.data_path = "arrays/temps/data.f64.4.json";
    now.chunk_index_path = "arrays/temps/chunks/index.4.json";
    // A slice write as generation 5 names its new chunk and keeps the untouched one where it is.
    const double nine = 9;
    // Row 0, column 2 lies in chunk 0.1 and is position 0 + 2*2 = 4 of the whole array, where the
    // 9 is expected below.
    auto index = write_slice_chunks(ds_, "temps", now, {{0, 1}, {2, 3}}, {1, 1}, &nine, 5);
    ASSERT_TRUE(index && *index);
    EXPECT_EQ(**index, ds_ / "arrays/temps/chunks/index.5.json");
    // Only the index path moves on. The entry keeps naming the generation 4 payload, so collection
    // must keep that file even though reads go through the index.
    now.chunk_index_path = "arrays/temps/chunks/index.5.json";
    EXPECT_EQ(dataset_read_chunks(ds_, now)->values.v, (std::vector<double>{7, 7, 7, 7, 9, 7}));

    put(ds_ / "arrays/temps/chunks/obj_0_0.6.json", "{\"dtype\":");   // a write cut short
    put(ds_ / "arrays/temps/chunks/index.6.json.tmp-1-2", "{");       // a replace cut short
    put(ds_ / "arrays/temps/chunks/notes.txt", "mine");               // not a record
    sfs::create_directories(ds_ / "arrays/temps/chunks/obj_9.json");  // a folder
    sfs::create_directories(ds_ / "arrays/temps/inner");
    put(ds_ / "arrays/temps/inner/data.f64.json", "{}");  // another array's
    collect_unreferenced_files(ds_, "temps", now);
    std::vector<std::string> left;
    for (const auto& f : sfs::recursive_directory_iterator(ds_ / "arrays/temps"))
        left.push_back(f.path().lexically_relative(ds_ / "arrays/temps").string());
    // Directory iteration has no defined order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    // What stays is reached from the entry: the payload, index 5, and the chunks that index names,
    // 0.0 from generation 4 and 0.1 from generation 5. The replaced obj_0_1.4.json and
    // index.4.json are gone, as are all generation 0 records and both cut-short files. Upload
    // copies, the foreign text file, the folder named like a record and the nested folder remain.
    EXPECT_EQ(left, (std::vector<std::string>{"chunks", "chunks/index.5.json", "chunks/notes.txt",
                                              "chunks/obj_0_0.4.json", "chunks/obj_0_0.bin", "chunks/obj_0_1.5.json",
                                              "chunks/obj_0_1.bin", "chunks/obj_1_0.bin", "chunks/obj_1_1.bin",
                                              "chunks/obj_2_0.bin", "chunks/obj_2_1.bin", "chunks/obj_9.json",
                                              "data.f64.4.json", "inner", "inner/data.f64.json"}));
    // Reading once more shows that collection removed nothing the current entry needs.
    EXPECT_EQ(dataset_read_chunks(ds_, now)->values.v, (std::vector<double>{7, 7, 7, 7, 9, 7}));
}

}  // namespace
}  // namespace marvex_runtime::data
