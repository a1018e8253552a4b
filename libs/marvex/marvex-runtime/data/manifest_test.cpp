/*
 * Pins the exact JSON text of a manifest, the parser's accept and reject rules, the timestamp and
 * path helpers, and how manifests reach the disk. sample_manifest and kSampleText are a matched
 * pair: the first must serialize to the second byte for byte, so a change to one needs the same
 * change in the other. Disk tests work inside a TempDir, and slurp reads the raw bytes back
 * without going through the code under test. The last test forks a writer and kills it, so it
 * needs POSIX process calls.
 */
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace marvex_runtime::data {
namespace {

namespace sfs = std::filesystem;

// A failed ASSERT returns from the test body early, so the folder is removed by the destructor
// rather than by a closing statement in the test.
struct TempDir {
    sfs::path path;
    TempDir() {
        path = sfs::temp_directory_path() / ("marvex_data_test_" + std::to_string(std::random_device{}()));
        sfs::create_directories(path);
    }
    ~TempDir() {
        // With an error_code, remove_all reports filesystem errors here instead of throwing; an
        // exception leaving the destructor would end the process.
        std::error_code ec;
        sfs::remove_all(path, ec);
    }
};

std::string slurp(const sfs::path& p) {
    // Binary mode keeps line breaks as stored, so comparisons see the exact bytes. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

DataManifest sample_manifest() {
    DataManifest m;
    m.dataset_id = "ds_1_1";
    m.created_at = "2025-03-01T08:15:30Z";
    m.updated_at = "2025-03-01T08:15:31Z";
    DataArrayMeta b{"f64", {5, 3}, {2, 2}, "column_major", "zstd", "arrays/b/chunks/index.json", "arrays/b/data.f64.json"};
    // Covers the edge forms: a zero length, an empty chunk_shape and no index path, which print as
    // 0, [] and null.
    DataArrayMeta a{"f64", {0}, {}, "column_major", "zstd", std::nullopt, "arrays/a/data.f64.json"};
    // Inserted in reverse name order, as are the attributes, so the sorted text must come from the
    // maps and not from the order of insertion.
    m.arrays.emplace("b", b);
    m.arrays.emplace("a", a);
    // Stored compact but printed over several lines in kSampleText: the writer re-indents
    // attribute text and the reader compacts it again, or the round trip would not compare equal.
    m.attrs.emplace("zeta", RawJson{R"({"x":"q\"t","y":[1,2]})"});
    m.attrs.emplace("alpha", RawJson{"1.5"});
    // The largest unsigned 64-bit value has no exact double, so a detour through floating point
    // would show up as a changed number.
    m.txn_sequence = 18446744073709551615ull;
    return m;
}

constexpr std::string_view kSampleText = R"({
  "schema_version": 1,
  "format": "marvex-data",
  "dataset_id": "ds_1_1",
  "name": null,
  "created_at": "2025-03-01T08:15:30Z",
  "updated_at": "2025-03-01T08:15:31Z",
  "arrays": {
    "a": {
      "dtype": "f64",
      "shape": [
        0
      ],
      "chunk_shape": [],
      "order": "column_major",
      "codec": "zstd",
      "chunk_index_path": null,
      "data_path": "arrays/a/data.f64.json"
    },
    "b": {
      "dtype": "f64",
      "shape": [
        5,
        3
      ],
      "chunk_shape": [
        2,
        2
      ],
      "order": "column_major",
      "codec": "zstd",
      "chunk_index_path": "arrays/b/chunks/index.json",
      "data_path": "arrays/b/data.f64.json"
    }
  },
  "attrs": {
    "alpha": 1.5,
    "zeta": {
      "x": "q\"t",
      "y": [
        1,
        2
      ]
    }
  },
  "txn_sequence": 18446744073709551615
})";

TEST(DataManifest, TextIsIndentedSortedAndReadsBack) {
    const DataManifest m = sample_manifest();
    EXPECT_EQ(manifest_json(m), kSampleText);
    auto back = parse_manifest(kSampleText);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, m);

    DataManifest empty;
    empty.dataset_id = "d";
    const std::string text = manifest_json(empty);
    EXPECT_NE(text.find("\"arrays\": {},\n  \"attrs\": {},"), std::string::npos) << text;
}

TEST(DataManifest, ReaderRules) {
    // Members in any order, unknown keys skipped, a repeated array name keeps the later entry.
    auto r = parse_manifest(R"({"txn_sequence":3,"extra":[{"deep":1}],"attrs":{"k":true,"k":false},
        "arrays":{"x":{"dtype":"f64","shape":[1],"chunk_shape":[1],"codec":"zstd","data_path":"p1"},
                  "x":{"dtype":"f64","shape":[2],"chunk_shape":[1],"codec":"zstd","data_path":"p2"}},
        "updated_at":"u","created_at":"c","dataset_id":"d","format":"other","schema_version":9})");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->arrays.at("x").data_path, "p2");
    EXPECT_EQ(r->arrays.at("x").order, "column_major");
    EXPECT_EQ(r->attrs.at("k").text, "false");
    // An absent name is accepted and leaves the optional empty, while an absent attrs is an error
    // in the table below.
    EXPECT_FALSE(r->name.has_value());

    // The positional form.
    auto p = parse_manifest(R"([1,"marvex-data","d","n","c","u",{"x":["f64",[1],[1],"column_major","zstd",null,"p"]},{},4])");
    // Values are matched by position: nine for the manifest and seven for an array entry, in the
    // order the structs declare their fields.
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->name, "n");
    EXPECT_EQ(p->arrays.at("x").data_path, "p");
    EXPECT_EQ(p->txn_sequence, 4u);

    struct Bad {
        std::string_view text;
        std::string_view fragment;
    };
    // Each text breaks one rule and is matched by a fragment of the message. Columns count from 1
    // and point at the last character read: in the `-1` case the minus sign is column 31 and the
    // digit column 32. 4294967296 is one more than a u32 can hold. A repeated struct field is
    // refused, unlike a repeated map key.
    const Bad bad[] = {
        {R"({"schema_version":1,"format":"f","dataset_id":"d","created_at":"c","updated_at":"u","arrays":{},
"txn_sequence":0})",
         "missing field `attrs` at line 2 column"},
        {R"({"schema_version":1,"schema_version":1})", "duplicate field `schema_version`"},
        {R"([1,"f","d",null])", "struct DataManifest with 9 elements"},
        {R"([1,"f","d",null,"c","u",{"x":["f64"]},{},0])", "struct DataArrayMeta with 7 elements"},
        {R"([1,"f","d",null,"c","u",{},{},-1])", "integer `-1`, expected u64 at line 1 column 32"},
        {R"([4294967296,"f","d",null,"c","u",{},{},0])", "u32"},
        {R"([1,"f","d",null,"c","u",[],{},0])", "a map"},
        {R"([1,"f","d",null,"c","u",{},{},1.5])", "floating point `1.5`, expected u64"},
        {R"([1,"f","d",null,"c","u",{},{},0] x)", "trailing"},
    };
    for (const Bad& b : bad) {
        auto e = parse_manifest(b.text);
        ASSERT_FALSE(e) << b.text;
        EXPECT_NE(e.error().message.find(b.fragment), std::string::npos) << b.text << " -> " << e.error().message;
    }
    // Attribute values nested deeper than the reader's limit.
    std::string deep = R"([1,"f","d",null,"c","u",{},{"a":)" + std::string(200, '[') + std::string(200, ']') + "},0]";
    // The brackets balance, 200 opened and 200 closed, so the depth alone can make this text fail.
    EXPECT_FALSE(parse_manifest(deep));
}

TEST(DataManifest, TimeStamps) {
    using namespace std::chrono;
    // The 999 milliseconds tell truncation from rounding: the expected second stays 30, where
    // rounding would give 31.
    const auto t = sys_days{year{2025} / March / 1} + hours{8} + minutes{15} + seconds{30} + milliseconds{999};
    EXPECT_EQ(rfc3339_now(t), "2025-03-01T08:15:30Z");
    EXPECT_EQ(rfc3339_now(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(rfc3339_now(sys_days{year{2199} / December / 31} + hours{23} + minutes{59} + seconds{59}),
              "2199-12-31T23:59:59Z");

    DataManifest m;
    // One below the maximum, so the first mark_changed reaches the limit and the second must stay
    // there; wrapping would send the sequence back to 0.
    m.txn_sequence = 18446744073709551614ull;
    mark_changed(m, t);
    EXPECT_EQ(m.txn_sequence, 18446744073709551615ull);
    mark_changed(m, t);
    EXPECT_EQ(m.txn_sequence, 18446744073709551615ull);
    EXPECT_EQ(m.updated_at, "2025-03-01T08:15:30Z");
}

TEST(DataManifest, RelativeAndStoredPaths) {
    auto r = relative_data_path("/d/set.data", "/d/set.data/arrays/temps/data.f64.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "arrays/temps/data.f64.json");
    // The trailing slash gives the dataset path an empty last component, which must not count as a
    // mismatch.
    EXPECT_EQ(*relative_data_path("/d/set.data/", "/d/set.data/arrays/x"), "arrays/x");
    auto outside = relative_data_path("/d/set.data", "/d/other/arrays/x");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message, "failed to compute relative data path: prefix not found");
    // "/d/set" is a leading part of the dataset's text but not of its components, so a plain
    // string comparison would not be enough.
    EXPECT_FALSE(relative_data_path("/d/set.data", "/d/set"));

    EXPECT_EQ(*resolve_stored_path("/d/s", "arrays/x/data.f64.json"), sfs::path("/d/s/arrays/x/data.f64.json"));
    EXPECT_EQ(*resolve_stored_path("/d/s", "arrays/./x/chunks/index.json"), sfs::path("/d/s/arrays/x/chunks/index.json"));
    // "a/.." is refused although it would not leave the folder, because no ".." component is
    // allowed. Backslashes must count as separators on this platform too. The last entry gives its
    // length explicitly, since a view built from the literal alone would stop at the NUL.
    const std::string_view hostiles[] = {"../x", "arrays/../../x", "/etc/passwd", "", ".", "a/..", "a\\..\\..\\x",
                                         std::string_view("a\0b", 3)};
    for (std::string_view hostile : hostiles) {
        auto e = resolve_stored_path("/d/s", hostile);
        EXPECT_FALSE(e) << hostile;
    }
}

TEST(DataManifest, ReadWriteAndCopyThroughProvider) {
    TempDir t;
    // Neither folder exists yet, so the first write has to create both levels.
    const sfs::path ds = t.path / "new" / "set.data";
    auto missing = dataset_manifest_read(ds);
    ASSERT_FALSE(missing);
    // rfind with position 0 tests for a prefix; the detail after it comes from below and is left
    // open.
    EXPECT_EQ(missing.error().message.rfind("failed to read manifest '" + (ds / "manifest.json").string() + "': ", 0), 0u)
        << missing.error().message;

    DataManifest m = sample_manifest();
    ASSERT_TRUE(dataset_manifest_write(ds, m));
    EXPECT_EQ(slurp(ds / "manifest.json"), kSampleText);
    m.txn_sequence = 7;
    ASSERT_TRUE(dataset_manifest_write(ds, m));
    auto back = dataset_manifest_read(ds);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, m);
    // Only the manifest is left: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(sfs::directory_iterator(ds), sfs::directory_iterator()), 1);

    { std::ofstream(ds / "manifest.json") << "{\n  \"format\": 1"; }
    auto bad = dataset_manifest_read(ds);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message.rfind("failed to parse manifest '" + (ds / "manifest.json").string() + "': ", 0), 0u);
    EXPECT_NE(bad.error().message.find("line 2"), std::string::npos) << bad.error().message;

    const sfs::path snap = ds / ".snapshots" / "a.manifest.json";
    ASSERT_TRUE(copy_file_via_provider(ds / "manifest.json", snap));
    // The copied manifest is malformed, so equal bytes show that the copy does not parse what it
    // moves.
    EXPECT_EQ(slurp(snap), "{\n  \"format\": 1");
    auto no_source = copy_file_via_provider(ds / "none.json", snap);
    ASSERT_FALSE(no_source);
    EXPECT_EQ(no_source.error().message.rfind("failed to open '", 0), 0u);
    auto no_parent = copy_file_via_provider(ds / "manifest.json", "");
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().message, "invalid destination path '': missing parent");
}

// SIGKILL cannot be caught, so the child stops at an arbitrary point of a write with no cleanup,
// and the next read must still find one complete manifest.
TEST(DataManifest, KilledWriterLeavesOldOrNewManifest) {
    TempDir t;
    const sfs::path ds = t.path / "k.data";
    DataManifest a = sample_manifest();
    DataManifest b = a;
    b.txn_sequence = 1;
    // The large attribute makes the two manifests very different in size, so a cut or mixed file
    // would fail to parse or match neither.
    b.attrs.emplace("big", RawJson{"\"" + std::string(200000, 'x') + "\""});
    // Written before the first fork, so there is a manifest to read even if a child dies before
    // finishing its first write.
    ASSERT_TRUE(dataset_manifest_write(ds, a));
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit, so the child never returns into the test framework; the
            // parent's kill ends it.
            for (std::uint64_t i = 0;; ++i) (void)dataset_manifest_write(ds, i % 2 ? a : b);
        }
        // Waits 20 ms in the first round and 60 ms in the last, so the kills land at different
        // points of the writing.
        usleep(20000 + 10000 * round);
        kill(child, SIGKILL);
        int status = 0;
        // Reaps the child and makes sure it has ended before the read, so no writer is running
        // when the manifest is checked.
        waitpid(child, &status, 0);
        auto m = dataset_manifest_read(ds);
        ASSERT_TRUE(m) << m.error().message;
        EXPECT_TRUE(*m == a || *m == b);
    }
}

}  // namespace
}  // namespace marvex_runtime::data
