/*
 * Tests the builtins that take or return dataset handles against a real manifest in a temporary
 * folder. The fixture writes that manifest directly and dataset() builds a handle by hand, so
 * Dataset.array and Dataset.snapshot are checked without relying on data.open. Each test gets a
 * new folder, which is removed afterwards, so what one test changes can't reach the next.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace marvex_runtime::builtins::io::data::data_handles_test {
namespace {

namespace sfs = std::filesystem;
using namespace marvex_runtime::testing;

// The identifier that data_error attaches; count errors don't have it and are checked with nullptr
// instead.
constexpr const char* kDataId = "MARVEX:Data:Error";

class DatasetHandles : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test runs that happen at the same time out of each other's
        // folders.
        root_ = sfs::temp_directory_path() / ("marvex_data_handles_" + std::to_string(std::random_device{}()));
        ds_ = root_ / "set.data";
        marvex_runtime::data::DataManifest m;
        m.dataset_id = "ds_1_1";
        m.created_at = m.updated_at = "2025-03-01T08:15:30Z";
        // The values are matched to the members by position, so a change in the order of the
        // struct's members has to be repeated here.
        m.arrays["temps"] = {"f64", {2}, {1}, "column_major", "zstd", std::nullopt, "arrays/temps/data.f64.json"};
        ASSERT_TRUE(marvex_runtime::data::dataset_manifest_write(ds_, m));
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal through `ec` instead of throwing, so
        // cleanup can't fail a test.
        sfs::remove_all(root_, ec);
    }
    // Binary mode keeps line ends as they are, so two files can be compared byte for byte. A file
    // that can't be opened yields an empty string.
    static std::string slurp(const sfs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Holds the path alone, without id or version, which is enough for the builtins that take it
    // as receiver.
    Value dataset() const { return make_data_handle("Dataset", {{"__data_path", ds_.string()}}); }

    sfs::path root_, ds_;
};

TEST_F(DatasetHandles, ArrayHandles) {
    BuiltinResult r = call("Dataset.array", {dataset(), chars("temps")});
    // The text after << is evaluated only when the assertion fails, so failure_of isn't called on
    // a successful result.
    ASSERT_TRUE(r) << failure_of(r);
    const auto* o = r->get_if<ObjectInstance>();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->class_name, "DataArray");
    EXPECT_EQ(*o->properties.find("__array_name"), str("temps"));
    EXPECT_EQ(*o->properties.find("__data_path"), str(ds_.string()));
    // Any object with a text __data_path names the dataset.
    EXPECT_TRUE(call("Dataset.array", {*r, str("temps")}));

    const Value no_path = make_data_handle("Dataset", {});
    ObjectInstance numeric = marvex_builtins::make_object_instance("Dataset");
    numeric.properties.insert("__data_path", Value(1.0));
    const Value numeric_path(std::move(numeric));
    Value one_string_array = str("temps");
    // Array names are matched with their case, so "Temps" doesn't find "temps".
    expect_failure("case", "Dataset.array", {dataset(), str("Temps")}, "Dataset.array: array 'Temps' not found", kDataId);
    expect_failure("one arg", "Dataset.array", {dataset()}, "expected 2 args, got 1", nullptr);
    expect_failure("three args", "Dataset.array", {dataset(), str("a"), str("b")}, "expected 2 args, got 3", nullptr);
    // This and the next two failures follow the order of the receiver checks: an object, then the
    // property, then its text.
    expect_failure("number", "Dataset.array", {Value(1.0), str("temps")}, "Dataset.array: expected object receiver",
                   kDataId);
    expect_failure("no path", "Dataset.array", {no_path, str("temps")},
                   "object missing internal property '__data_path'", kDataId);
    expect_failure("numeric path", "Dataset.array", {numeric_path, str("temps")}, "Dataset.array: expected string value",
                   kDataId);
    expect_failure("name", "Dataset.array", {dataset(), Value(2.0)}, "Dataset.array name: expected string value", kDataId);
    const Value elsewhere = make_data_handle("Dataset", {{"__data_path", (root_ / "none").string()}});
    BuiltinResult missing = call("Dataset.array", {elsewhere, str("temps")});
    ASSERT_FALSE(missing);
    EXPECT_EQ(failure_of(missing).message.rfind("failed to read manifest '" + (root_ / "none" / "manifest.json").string(), 0), 0u);
    // The context names the family, "data", and not the method that was called.
    EXPECT_EQ(missing.error().context.builtin, "data");
}

TEST_F(DatasetHandles, Snapshots) {
    // The space and the slash each become an underscore, so the label can't lead into a subfolder.
    // The extra name/value pair is accepted.
    BuiltinResult a = call("Dataset.snapshot", {dataset(), str("before fix/2"), str("Name"), Value(1.0)});
    ASSERT_TRUE(a) << failure_of(a);
    const sfs::path first = ds_ / ".snapshots" / "before_fix_2.manifest.json";
    EXPECT_EQ(*a, str(first.string()));
    EXPECT_EQ(slurp(first), slurp(ds_ / "manifest.json"));
    // A hyphen is kept, so this label and the one before it give different files.
    ASSERT_TRUE(call("Dataset.snapshot", {dataset(), chars("before-fix")}));
    EXPECT_TRUE(sfs::exists(ds_ / ".snapshots" / "before-fix.manifest.json"));
    // Three characters of 2, 3 and 4 bytes in UTF-8 become three underscores: replacement goes by
    // character, as going by byte would give nine.
    ASSERT_TRUE(call("Dataset.snapshot", {dataset(), str("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")}));
    EXPECT_TRUE(sfs::exists(ds_ / ".snapshots" / "___.manifest.json"));

    expect_failure("count", "Dataset.snapshot", {dataset()}, "expected at least 2 args, got 1", nullptr);
    const Value empty = make_data_handle("Dataset", {{"__data_path", (root_ / "empty").string()}});
    BuiltinResult none = call("Dataset.snapshot", {empty, str("x")});
    ASSERT_FALSE(none);
    EXPECT_EQ(failure_of(none).message.rfind("failed to open '" + (root_ / "empty" / "manifest.json").string(), 0), 0u);
    // The snapshot folder is there although the call failed, so it is created before the manifest
    // is opened.
    EXPECT_TRUE(sfs::exists(root_ / "empty" / ".snapshots"));
}

TEST_F(DatasetHandles, OpenImportDelete) {
    BuiltinResult ds = call("data.open", {chars(ds_.string()), str("Name"), Value(1.0)});
    ASSERT_TRUE(ds) << failure_of(ds);
    const auto& o = ds->as<ObjectInstance>();
    EXPECT_EQ(o.class_name, "Dataset");
    EXPECT_EQ(*o.properties.find("__data_id"), str("ds_1_1"));
    // The fixture leaves txn_sequence at its default, which appears here as the final ":0".
    EXPECT_EQ(*o.properties.find("__data_version"), str("2025-03-01T08:15:30Z:0"));
    expect_failure("open count", "data.open", {}, "expected at least 1 args, got 0", nullptr);
    expect_failure("open path", "data.open", {Value(1.0)}, "data.open path: expected string value", kDataId);

    // Import copies the folder, whatever else the target holds, and opens the copy.
    const sfs::path copy = root_ / "copy.data";
    // The target exists beforehand with a file of its own, which must survive the import.
    sfs::create_directories(copy);
    { std::ofstream(copy / "keep.txt") << "k"; }
    // The target comes first and the source last, the reverse of data.copy.
    BuiltinResult imported = call("data.import", {str(copy.string()), str("DATA"), str(ds_.string())});
    ASSERT_TRUE(imported) << failure_of(imported);
    EXPECT_EQ(*imported->as<ObjectInstance>().properties.find("__data_path"), str(copy.string()));
    EXPECT_EQ(slurp(copy / "manifest.json"), slurp(ds_ / "manifest.json"));
    EXPECT_TRUE(sfs::exists(copy / "keep.txt"));
    // The number in place of the source path goes unreported because the format is checked before
    // it.
    expect_failure("format", "data.import", {str(copy.string()), str("zarr"), Value(1.0)},
                   "data.import currently supports only format='data'", kDataId);
    expect_failure("import count", "data.import", {str("a"), str("data")}, "expected at least 3 args, got 2", nullptr);
    const std::string file = (ds_ / "manifest.json").string();
    expect_failure("not a folder", "data.import", {str(copy.string()), str("data"), str(file)},
                   "expected dataset directory at '" + file + "'", kDataId);
    // Importing a dataset into its own folder must fail and leave no nested folder behind.
    const std::string inside = (ds_ / "nested.data").string();
    BuiltinResult loop = call("data.import", {str(inside), str("data"), str(ds_.string())});
    ASSERT_FALSE(loop);
    EXPECT_FALSE(sfs::exists(inside));

    ASSERT_TRUE(call("data.delete", {str(copy.string())}));
    EXPECT_FALSE(sfs::exists(copy));
    // Deleting a dataset that is already gone is an error, not a silent success.
    BuiltinResult gone = call("data.delete", {str(copy.string())});
    ASSERT_FALSE(gone);
    EXPECT_EQ(failure_of(gone).message.rfind("data.delete: failed to remove '" + copy.string() + "': ", 0), 0u);
}

}  // namespace
}  // namespace marvex_runtime::builtins::io::data::data_handles_test
