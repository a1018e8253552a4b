/*
 * Drives the dataset builtins by name and checks both what they return and what they leave on
 * disk. Each test works in its own ScratchDir, makes its datasets with data.create, then reads
 * them back through other builtins or straight from the manifest with dataset_manifest_read.
 * Failures are compared as whole messages where the text is fixed, and by their opening words
 * where the rest is left open. Steps within a test build on each other, so their order matters.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_builtins_test_support.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <cmath>
#include <fstream>

namespace marvex_runtime::builtins::io::data::test {
namespace {

namespace sfs = std::filesystem;
namespace md = marvex_runtime::data;
using namespace marvex_runtime::testing;

// A braced list can't be an operand in EXPECT_EQ, so this turns one into the vector type the
// expected shapes are compared as.
std::vector<std::uint64_t> dims(std::initializer_list<std::uint64_t> d) { return d; }

TEST(DataCreate, WritesZeroArraysAndManifestWithDefaults) {
    ScratchDir dir;
    const std::string path = dir.at("run1.data");
    // The arrays are listed out of order and each leaves out something different: b has only a
    // shape, s has an empty one, e has no fields, and c gives a plain number where the others give
    // a row.
    const Value spec = fields({{"arrays", fields({{"b", fields({{"shape", row({300, 2})}})},
                                                   {"A", fields({{"shape", row({10, 10, 10})}, {"dtype", chars("f32")}})},
                                                   {"s", fields({{"shape", row({})}})},
                                                   {"e", fields({})},
                                                   {"c", fields({{"shape", Value(5.0)}, {"chunk", row({0, 0})}})}})}});
    // The trailing name/value pair is accepted and must not make the call fail.
    const Value ds = ok("data.create", {str(path), spec, str("Name"), Value(1.0)});
    auto m = md::dataset_manifest_read(path);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "run1.data");
    EXPECT_EQ(m->txn_sequence, 0u);
    EXPECT_EQ(m->created_at, m->updated_at);
    // A backward search that starts at position 0 can only match there, so a result of 0 means the
    // id begins with "ds_".
    EXPECT_EQ(m->dataset_id.rfind("ds_", 0), 0u);
    // A new dataset is at transaction 0, so its version is the timestamp followed by ":0". Using
    // created_at is enough because it was just compared with updated_at.
    EXPECT_EQ(prop(ds, "__data_version"), str(m->created_at + ":0"));
    EXPECT_EQ(prop(ds, "__data_id"), str(m->dataset_id));
    EXPECT_EQ(prop(ds, "__data_path"), str(path));
    std::vector<std::string> order;
    for (const auto& [name, e] : m->arrays) order.push_back(name);
    // The manifest yields names in byte order, which puts the capital "A" before "b" although the
    // schema listed b first.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "b", "c", "e", "s"}));
    // Default chunks cut only long dimensions in these cases: 300 rows become 256 while the 2
    // columns stay whole, and the 10x10x10 array is cut in its third dimension alone, to 8.
    EXPECT_EQ(m->arrays["b"].chunk_shape, dims({256, 2}));
    EXPECT_EQ(m->arrays["A"].chunk_shape, dims({10, 10, 8}));
    EXPECT_EQ(m->arrays["A"].dtype, "f32");
    EXPECT_EQ(m->arrays["c"].shape, dims({5}));
    // A chunk given in the schema is stored as it stands: zeros are kept, and its two entries need
    // not match the single dimension of c.
    EXPECT_EQ(m->arrays["c"].chunk_shape, dims({0, 0}));
    // An empty shape still gets a chunk with one entry rather than an empty one.
    EXPECT_EQ(m->arrays["s"].chunk_shape, dims({1024}));
    const md::DataArrayMeta& e = m->arrays["e"];
    // Without a shape the array is 0x0, yet its default chunk is 1x1, so zeros are not carried
    // over from the shape as they are from an explicit chunk.
    EXPECT_EQ(e.shape, dims({0, 0}));
    EXPECT_EQ(e.chunk_shape, dims({1, 1}));
    EXPECT_EQ(e.codec, "zstd");
    EXPECT_EQ(e.dtype, "f64");
    EXPECT_EQ(e.order, "column_major");
    // Stored paths are relative to the dataset folder. Building the expected text with sfs::path
    // gives it the platform's own separator.
    EXPECT_EQ(e.data_path, (sfs::path("arrays") / "e" / "data.f64.json").string());
    EXPECT_EQ(e.chunk_index_path, (sfs::path("arrays") / "e" / "chunks" / "index.json").string());
    // The scalar array holds one zero; the 300x2 array 600 zeros.
    const Value s = ok("DataArray.read", {ok("Dataset.array", {ds, str("s")})});
    EXPECT_EQ(values_of(s), std::vector<double>{0.0});
    const Value b = ok("DataArray.read", {ok("Dataset.array", {ds, str("b")})});
    EXPECT_EQ(values_of(b), std::vector<double>(600, 0.0));
    EXPECT_EQ(shape_of(b), dims({300, 2}));

    // Identifiers of two datasets differ in their sequence part.
    const Value other = ok("data.create", {str(dir.at("other.data")), fields({{"arrays", fields({})}})});
    EXPECT_NE(prop(other, "__data_id"), prop(ds, "__data_id"));
}

// Faults in the schema must be found before anything is created. The calls that pass a valid path
// all pass the same one, so the single existence check at the end covers them together.
TEST(DataCreate, RefusesBadSchemasBeforeWriting) {
    ScratchDir dir;
    const std::string path = dir.at("bad.data");
    // Puts the faulty spec under y, beside an x whose one field none of the expected messages
    // mentions, so the reported failure has to come from y.
    auto arrays = [](Value spec) { return fields({{"arrays", fields({{"x", fields({{"ok", Value(1.0)}})}, {"y", std::move(spec)}})}}); };
    // Argument count errors carry no dataset identifier, hence the nullptr here and kDataId for
    // the checks that follow.
    expect_failure("count", "data.create", {str(path)}, "expected at least 2 args, got 1", nullptr);
    // Both arguments are wrong, which shows that the path is checked before the schema.
    expect_failure("path", "data.create", {Value(1.0), Value(2.0)}, "data.create path: expected string value", kDataId);
    expect_failure("schema", "data.create", {str(path), Value(2.0)}, "data.create: schema must be a struct", kDataId);
    expect_failure("no arrays", "data.create", {str(path), fields({})}, "data.create: schema missing 'arrays' field", kDataId);
    expect_failure("arrays kind", "data.create", {str(path), fields({{"arrays", Value(1.0)}})},
                   "data.create: schema.arrays must be a struct", kDataId);
    expect_failure("spec kind", "data.create", {str(path), arrays(Value(1.0))}, "data.create: schema.arrays.y must be a struct", kDataId);
    expect_failure("dtype", "data.create", {str(path), arrays(fields({{"dtype", Value(1.0)}}))},
                   "data.create schema dtype: expected string value", kDataId);
    expect_failure("codec", "data.create", {str(path), arrays(fields({{"codec", Value(true)}}))},
                   "data.create schema codec: expected string value", kDataId);
    expect_failure("negative double", "data.create", {str(path), arrays(fields({{"shape", Value(-1.0)}}))},
                   "data schema dimensions must be non-negative finite numbers", kDataId);
    // One bad entry is enough to refuse a row, even after a valid 2.
    expect_failure("nan", "data.create", {str(path), arrays(fields({{"chunk", row({2, std::nan("")})}}))},
                   "data schema dimensions must be non-negative finite numbers", kDataId);
    // Integers have a message of their own that leaves out "finite", since an integer can't be NaN
    // or infinite.
    expect_failure("negative int", "data.create", {str(path), arrays(fields({{"shape", Value(IntValue(std::int32_t{-1}))}}))},
                   "data schema dimensions must be non-negative", kDataId);
    expect_failure("logical", "data.create", {str(path), arrays(fields({{"shape", Value(true)}}))},
                   "data schema dimension field must be numeric tensor/vector", kDataId);
    EXPECT_FALSE(sfs::exists(path));
}

TEST(DataQueries, ExistsListInspect) {
    ScratchDir dir;
    ok("data.create", {str(dir.at("b.data")), schema_of({{"x", {2, 2}}, {"y", {3}}})});
    ok("data.create", {str(dir.at("a.data")), schema_of({})});
    // From here on the entries are near misses: a capitalised extension, a further suffix, a bare
    // ".data", a folder without a manifest, a plain file and a symlink. The last one, bad.data,
    // has a manifest that isn't valid JSON.
    ok("data.create", {str(dir.at("e.DATA")), schema_of({})});
    ok("data.create", {str(dir.at("f.data.bak")), schema_of({})});
    ok("data.create", {str(dir.at(".data")), schema_of({})});
    sfs::create_directories(dir.path() / "c.data");
    { std::ofstream(dir.path() / "d.data") << "file"; }
    sfs::create_directory_symlink(dir.path() / "a.data", dir.path() / "link.data");
    sfs::create_directories(dir.path() / "bad.data");
    { std::ofstream(dir.path() / "bad.data" / "manifest.json") << "{nope"; }

    EXPECT_EQ(ok("data.exists", {str(dir.at("b.data"))}), Value(true));
    // Existence follows a symlink to a dataset, although the listing below leaves the same link
    // out.
    EXPECT_EQ(ok("data.exists", {chars(dir.at("link.data"))}), Value(true));
    // Only the presence of a manifest counts here, not whether it can be parsed.
    EXPECT_EQ(ok("data.exists", {str(dir.at("bad.data"))}), Value(true));
    EXPECT_EQ(ok("data.exists", {str(dir.at("c.data"))}), Value(false));
    EXPECT_EQ(ok("data.exists", {str(dir.at("none"))}), Value(false));
    expect_failure("exists count", "data.exists", {str("p"), str("x"), Value(1.0)}, "expected 1 args, got 3", nullptr);
    expect_failure("exists kind", "data.exists", {Value(1.0)}, "data.exists path: expected string value", kDataId);

    const Value listed = ok("data.list", {str(dir.path().string()), str("Recursive"), Value(true)});
    std::vector<std::string> names;
    const auto& cell = listed.as<CellArray>();
    EXPECT_EQ(cell.rows, 1u);
    for (const auto& h : cell.data) names.push_back(h->as<std::string>());
    // Sorting first keeps the comparison independent of the order in which data.list returns its
    // entries.
    std::sort(names.begin(), names.end());
    // Of the ten entries three remain. The unreadable manifest of bad.data doesn't exclude it,
    // just as it didn't for data.exists.
    EXPECT_EQ(names, (std::vector<std::string>{dir.at("a.data"), dir.at("b.data"), dir.at("bad.data")}));
    sfs::create_directories(dir.path() / "empty");
    const Value none = ok("data.list", {str(dir.at("empty"))});
    // A folder without datasets gives a 1x0 cell, not an error; a folder that doesn't exist is an
    // error, as the next call shows.
    EXPECT_EQ(none.as<CellArray>().cols, 0u);
    EXPECT_EQ(none.as<CellArray>().rows, 1u);
    BuiltinResult missing = call("data.list", {str(dir.at("missing"))});
    ASSERT_FALSE(missing);
    EXPECT_EQ(failure_of(missing).message.rfind("data.list: failed to read '" + dir.at("missing") + "': ", 0), 0u);
    expect_failure("list count", "data.list", {}, "expected at least 1 args, got 0", nullptr);

    const Value info = ok("data.inspect", {chars(dir.at("b.data"))});
    auto m = md::dataset_manifest_read(dir.at("b.data"));
    ASSERT_TRUE(m);
    EXPECT_EQ(prop(info, "path"), str(dir.at("b.data")));
    EXPECT_EQ(prop(info, "id"), str(m->dataset_id));
    EXPECT_EQ(prop(info, "arrayCount"), Value(2.0));
    // Comparing with created_at works because nothing has changed the dataset since data.create
    // set both times alike.
    EXPECT_EQ(prop(info, "updatedAt"), str(m->created_at));
    expect_failure("inspect count", "data.inspect", {}, "expected 1 args, got 0", nullptr);
    BuiltinResult no_manifest = call("data.inspect", {str(dir.at("c.data"))});
    ASSERT_FALSE(no_manifest);
    EXPECT_EQ(failure_of(no_manifest).message.rfind("failed to read manifest '", 0), 0u);
}

TEST(DataRelocation, CopyMoveExport) {
    ScratchDir dir;
    const std::string src = dir.at("src.data");
    ok("data.create", {str(src), schema_of({{"x", {2, 2}}})});
    // The folder "deep" doesn't exist yet, so the copy has to create the parents of its target.
    const std::string copy = dir.at("deep/copy.data");
    EXPECT_EQ(ok("data.copy", {str(src), str(copy), str("Overwrite"), Value(false)}), Value(true));
    // The manifest is copied byte for byte, so the copy keeps the dataset id of its source.
    EXPECT_EQ(slurp(sfs::path(copy) / "manifest.json"), slurp(sfs::path(src) / "manifest.json"));
    // A copy onto an existing folder merges into it.
    { std::ofstream(sfs::path(copy) / "keep.txt") << "k"; }
    ok("data.copy", {str(src), str(copy)});
    EXPECT_TRUE(sfs::exists(sfs::path(copy) / "keep.txt"));
    BuiltinResult from_missing = call("data.copy", {str(dir.at("none")), str(copy)});
    ASSERT_FALSE(from_missing);
    EXPECT_EQ(failure_of(from_missing).message.rfind("failed to stat '" + dir.at("none") + "': ", 0), 0u);
    const std::string file = (sfs::path(src) / "manifest.json").string();
    expect_failure("copy file", "data.copy", {str(file), str(dir.at("x"))}, "expected dataset directory at '" + file + "'", kDataId);
    // With both paths of the wrong kind, the source is the one reported.
    expect_failure("copy from kind", "data.copy", {Value(1.0), Value(2.0)}, "data.copy fromPath: expected string value", kDataId);
    expect_failure("copy to kind", "data.copy", {str(src), Value(2.0)}, "data.copy toPath: expected string value", kDataId);
    expect_failure("copy count", "data.copy", {str(src)}, "expected at least 2 args, got 1", nullptr);
    // A target inside the source would make the copy contain itself, so the call must fail without
    // leaving the inner folder behind.
    BuiltinResult inside = call("data.copy", {str(src), str(src + "/inner.data")});
    ASSERT_FALSE(inside);
    EXPECT_FALSE(sfs::exists(sfs::path(src) / "inner.data"));

    EXPECT_EQ(ok("data.export", {str(src), str("DATA"), str(dir.at("exp.data"))}), Value(true));
    EXPECT_TRUE(sfs::exists(sfs::path(dir.at("exp.data")) / "manifest.json"));
    // The target is not text either, but the format is checked first and decides the message.
    expect_failure("export format", "data.export", {str(src), str("zip"), Value(5.0)},
                   "data.export currently supports only format='data'", kDataId);
    // Letter case in the format is ignored, but surrounding blanks are not trimmed.
    expect_failure("export blank", "data.export", {str(src), str(" data"), str("t")},
                   "data.export currently supports only format='data'", kDataId);
    expect_failure("export count", "data.export", {str(src), str("data")}, "expected at least 3 args, got 2", nullptr);
    expect_failure("export target", "data.export", {str(src), str("Data"), Value(1.0)},
                   "data.export targetPath: expected string value", kDataId);

    EXPECT_EQ(ok("data.move", {str(dir.at("exp.data")), str(dir.at("moved.data"))}), Value(true));
    EXPECT_FALSE(sfs::exists(dir.at("exp.data")));
    EXPECT_EQ(ok("data.exists", {str(dir.at("moved.data"))}), Value(true));
    // The previous move has taken exp.data away, so moving it again must fail with both paths
    // named in the message.
    BuiltinResult gone = call("data.move", {str(dir.at("exp.data")), str(dir.at("again.data"))});
    ASSERT_FALSE(gone);
    EXPECT_EQ(failure_of(gone).message.rfind("data.move: failed to move dataset '" + dir.at("exp.data") + "' -> '" +
                                                 dir.at("again.data") + "': ",
                                             0),
              0u);
}

}  // namespace
}  // namespace marvex_runtime::builtins::io::data::test
