/*
 * Checks the archive reader and the entry name rule, mostly against zip files that a Python script
 * writes into a temporary folder. The suite setup runs the script before the first test, and the
 * tests then share that folder through a static path until the teardown removes it. Contents are
 * compared with expected files from the same folder, while damaged archives are made in memory by
 * altering a good one. The tests also pin down when a fault must show: at opening or only at
 * extraction.
 */
#include "common/zip/zip.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace qv::zip {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The archives are built once per run by Python's zipfile and a small raw writer.
class ZipTest : public ::testing::Test {
protected:
    // The fatal assertions only leave this function, so dir_ is set before them and the teardown
    // can use it even after a failed setup.
    static void SetUpTestSuite() {
        std::random_device rd;
        // The random suffix keeps runs on the same machine from sharing a folder.
        dir_ = new fs::path(fs::temp_directory_path() / ("qv_zip_test_" + std::to_string(rd())));
        const char* src = std::getenv("QV_SOURCE_DIR");
        ASSERT_NE(src, nullptr);
        auto script = fs::path(src) / "libs/common/zip/testdata/make_zips.py";
        auto cmd = "python3 '" + script.string() + "' '" + dir_->string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() {
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
    }
    static fs::path at(const std::string& name) { return *dir_ / name; }

    static Result<std::string> read_entry(const fs::path& zip, std::size_t index = 0) {
        auto archive = QV_TRY(Archive::open(zip));
        std::string out;
        QV_CHECK(archive.extract(index, [&](const char* p, std::size_t n) -> Result<void> {
            // The sink may be called several times per entry, so each piece is appended in order.
            out.append(p, n);
            return {};
        }));
        return out;
    }

    static fs::path* dir_;
};
fs::path* ZipTest::dir_ = nullptr;

TEST_F(ZipTest, EveryMethodReadsBack) {
    const auto expected = slurp(at("expected.bin"));
    for (const char* name : {"stored", "deflate", "bzip2", "lzma", "xz", "zstd"}) {
        SCOPED_TRACE(name);
        auto archive = Archive::open(at(std::string(name) + ".zip"));
        ASSERT_TRUE(archive) << archive.error().message;
        ASSERT_EQ(archive->entries().size(), 1u);
        EXPECT_EQ(archive->entries()[0].name, "course/data.txt");
        auto text = read_entry(at(std::string(name) + ".zip"));
        ASSERT_TRUE(text) << text.error().message;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole contents.
        EXPECT_TRUE(*text == expected);
    }
}

// Long matches (length code 285) at distances beyond 32 KiB, across the window's wrap, then a stored block.
TEST_F(ZipTest, Deflate64ReadsBack) {
    auto text = read_entry(at("deflate64.zip"));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_TRUE(*text == slurp(at("deflate64_expected.bin")));
}

TEST_F(ZipTest, ExtractToFileStreamsTheEntry) {
    auto archive = Archive::open(at("deflate.zip"));
    ASSERT_TRUE(archive);
    auto target = at("out.txt");
    ASSERT_TRUE(archive->extract_to_file(0, target));
    EXPECT_TRUE(slurp(target) == slurp(at("expected.bin")));
}

TEST_F(ZipTest, DamagedArchivesFail) {
    const auto good = slurp(at("deflate.zip"));
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    // XOR with a nonzero value changes all 60 bytes, at offsets 200 to 259.
    for (std::size_t i = 200; i < 260; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    std::string bad_crc = good;
    // The archive has one entry, so the last such signature starts its central directory header.
    // The CRC-32 field lies 16 bytes in, and flipping its lowest bit leaves the compressed data
    // intact.
    auto central = bad_crc.rfind(std::string("PK\x01\x02", 4));
    bad_crc[central + 16] = static_cast<char>(bad_crc[central + 16] ^ 1);
    // "truncated data" keeps the first 100 and the last 200 bytes, so the end of the archive is
    // still there while the middle is gone.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"not a zip", std::string(100, 'x')},
        {"truncated end", good.substr(0, good.size() - 10)},
        {"truncated data", good.substr(0, 100) + good.substr(good.size() - 200)},
        {"corrupt deflate data", flipped},
        {"wrong checksum", bad_crc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = Archive::open_bytes(c.bytes);
        // Refusal at opening counts as a pass; an archive that does open must fail on extraction
        // instead.
        if (!archive) continue;
        ASSERT_EQ(archive->entries().size(), 1u);
        EXPECT_FALSE(archive->extract(0, [](const char*, std::size_t) -> Result<void> { return {}; }));
    }
}

TEST_F(ZipTest, EntryProducingMoreThanDeclaredStops) {
    auto archive = Archive::open(at("bomb.zip"));
    ASSERT_TRUE(archive);
    std::size_t seen = 0;
    auto r = archive->extract(0, [&](const char*, std::size_t n) -> Result<void> {
        seen += n;
        return {};
    });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("larger than declared"), std::string::npos);
    // An error alone is not enough: at most 100 bytes may have reached the sink before it.
    EXPECT_LE(seen, 100u);
}

TEST_F(ZipTest, LimitsRefuseLargeEntries) {
    Limits limits;
    limits.max_entry_size = 1000;
    auto archive = Archive::open(at("stored.zip"), limits);
    // The entry size limit does not stop the archive from opening; it takes effect in extract.
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->extract(0, [](const char*, std::size_t) -> Result<void> { return {}; }));
}

TEST_F(ZipTest, LinksAreRecognised) {
    auto archive = Archive::open(at("link.zip"));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->entries()[0].is_link());
    auto plain = Archive::open(at("stored.zip"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->entries()[0].is_link());
}

TEST(ZipNames, SafeEntryNames) {
    // ".." counts only as a whole component, so "a..b/c" passes, while "course/.." is refused
    // although it would not climb above the target. The explicit length 3 keeps the NUL byte and
    // what follows it in the last name.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"course/manifest.json", true}, {"course/", true},           {"a/./b", true},
        {"a..b/c", true},               {"", false},                 {"/etc/passwd", false},
        {"../x", false},                {"course/../../x", false},   {"course/..", false},
        {"C:/x", false},                {"course\\..\\x", false},    {std::string("a\0b", 3), false},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_entry_name(name), safe) << name;
}

}  // namespace
}  // namespace qv::zip
