/*
 * Checks the size limits for course packages, first as plain numbers and then through a real
 * import. The table test calls package_size_refusal with sizes on both sides of each limit. The
 * import test needs a small zip that unpacks to 3 GiB, which write_zero_zip assembles by hand from
 * the streams of deflated_zeros. That data is built by repeating one compressed block, so the test
 * never holds or compresses gigabytes of zeros.
 */
#include "commands/course.hpp"

#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

namespace calivorn_self_teaching_lib::commands::course {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TempHome;

// The 64-bit type matters for products such as 100 * GiB, which don't fit in 32 bits.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

TEST(PackageSizeRefusal, ExpansionAndFreeSpace) {
    const std::string expands = "more than 1 GiB and more than 100 times its own size";
    const std::string fills = "would leave less than 1 GiB free on the courses volume";
    const std::string half = "more than half of the";
    struct Row {
        // The expansion refusal needs both conditions: above 1 GiB and above 100 times the
        // package. GiB + 1 from 10 MiB is refused because 100 times is only 1000 MiB; from 20 MiB
        // it passes because the limit is 2000 MiB.
        std::uint64_t total, package;
        std::optional<std::uint64_t> available;
        std::string refusal;  // a part of the text, empty: accepted
    } rows[] = {
        {3 * GiB, 3'100'000, 100 * GiB, expands},              // three deflated 1 GiB entries
        {190'000'000 + 60 * MiB, 190'000'000, 100 * GiB, ""},  // media stored, text compressed
        {GiB + 1, 10 * MiB, 100 * GiB, expands},
        {GiB + 1, 20 * MiB, 100 * GiB, ""},           // below 100 times
        {GiB, 1 * MiB, 100 * GiB, ""},                // not above 1 GiB
        {UINT64_MAX, UINT64_MAX, std::nullopt, ""},   // free space unknown
        {3 * GiB, 3 * GiB, 4 * GiB, ""},  // leaves exactly 1 GiB
        {3 * GiB + 1, 3 * GiB, 4 * GiB, fills},
        {GiB, GiB, 2 * GiB, ""},
        // Less than 2 GiB free: half of it.
        {354, 354, 900 * MiB, ""},  // a small course on a nearly full volume
        {450 * MiB, 100 * MiB, 900 * MiB, ""},
        {450 * MiB + 1, 100 * MiB, 900 * MiB, half},
        {GiB, GiB, 2 * GiB - 1, half},
        {1, 1, 0, half},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.total) + " from " + std::to_string(row.package));
        auto refusal = package_size_refusal(row.total, row.package, row.available);
        if (row.refusal.empty()) {
            // The streamed text is evaluated only when the check fails, and then refusal holds a
            // value.
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            // ASSERT leaves the test here, so the lines below don't dereference an empty optional.
            ASSERT_TRUE(refusal);
            EXPECT_NE(refusal->find(row.refusal), std::string::npos) << *refusal;
            EXPECT_NE(refusal->find(std::to_string(row.total) + " bytes"), std::string::npos) << *refusal;
        }
    }
}

// Writes the low byte first, as zip requires, and drops bits above 16. Through put32, 0x04034b50
// comes out as the bytes 50 4b 03 04.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A raw deflate stream of `size` zero bytes (a multiple of 1 MiB) at about the format's best ratio: one
// fully flushed block of 1 MiB repeated, so only 1 MiB is ever compressed.
std::string deflated_zeros(std::uint64_t size, std::uint32_t& crc) {
    z_stream z{};
    // Negative window bits make zlib write a raw stream without its own header and checksum, the
    // form a zip entry holds.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string zeros(MiB, '\0');
    std::string block(MiB, '\0'), tail(64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    // The full flush ends the block on a byte boundary without ending the stream, so copies of it
    // can follow one another.
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    // avail_out is the space left over, so the difference is the number of bytes written.
    block.resize(block.size() - z.avail_out);
    // All input is used up by now, so finishing into a separate buffer yields just the stream's
    // ending, which is appended once after the copies.
    z.next_out = reinterpret_cast<Bytef*>(tail.data());
    z.avail_out = static_cast<uInt>(tail.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    tail.resize(tail.size() - z.avail_out);
    deflateEnd(&z);

    std::string out;
    const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong whole = crc32(0, nullptr, 0);
    for (std::uint64_t n = 0; n < size / MiB; ++n) {
        out += block;
        // Joins the checksums instead of hashing the data again: for 1 GiB this runs 1024 times
        // over one precomputed block checksum.
        whole = crc32_combine(whole, block_crc, static_cast<z_off_t>(MiB));
    }
    crc = static_cast<std::uint32_t>(whole);
    return out + tail;
}

// A zip of deflated entries of zeros, each [name, size].
void write_zero_zip(const fs::path& path, const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
    std::string body, directory;
    for (const auto& [name, size] : entries) {
        std::uint32_t crc = 0;
        const std::string data = deflated_zeros(size, crc);
        // Taken before the local header is appended, so it is the position the directory entry
        // must point to.
        const auto offset = static_cast<std::uint32_t>(body.size());
        // Writes the fields that local and central headers share, in the fixed order of the
        // format; central adds the ones only the directory has. Sizes and offsets are cut to 32
        // bits, so entries and the whole file must stay below 4 GiB.
        auto header = [&](std::string& out, bool central) {
            put32(out, central ? 0x02014b50 : 0x04034b50);
            if (central) put16(out, (3u << 8) | 20u);
            put16(out, 20);  // version needed
            put16(out, 0);   // flags
            put16(out, 8);   // deflate
            put32(out, 0);   // time and date
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(data.size()));
            put32(out, static_cast<std::uint32_t>(size));
            put16(out, static_cast<std::uint32_t>(name.size()));
            put16(out, 0);  // extra
            if (central) {
                put16(out, 0);  // comment
                put16(out, 0);  // disk
                put16(out, 0);  // internal attributes
                put32(out, 0100644u << 16);
                put32(out, offset);
            }
            out += name;
        };
        header(body, false);
        body += data;
        header(directory, true);
    }
    std::string end;
    put32(end, 0x06054b50);
    put32(end, 0);
    put16(end, static_cast<std::uint32_t>(entries.size()));
    put16(end, static_cast<std::uint32_t>(entries.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    // The directory follows directly after the entries, so its offset equals the size of body.
    put32(end, static_cast<std::uint32_t>(body.size()));
    put16(end, 0);
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary) << body << directory << end;
}

TEST(PackageSizeRefusal, DeflateBombIsRefusedBeforeAnythingIsWritten) {
    TempHome home;
    TempDir packages;
    auto host = TestHost::make();
    ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db"));
    const fs::path bomb = packages.path() / "bomb.zip";
    write_zero_zip(bomb, {{"bomb/a.bin", GiB}, {"bomb/b.bin", GiB}, {"bomb/c.bin", GiB}});
    // Confirms that the zip is small enough for the case: 100 times 4 MiB is 400 MiB, far below
    // the 3 GiB it unpacks to.
    ASSERT_LT(fs::file_size(bomb), 4 * MiB);

    auto answer = host->call("import_course", {{"zipPath", bomb.string()}});
    ASSERT_FALSE(answer.ok);
    // 3221225472 is 3 times 1073741824, the sum of all three entries; each one alone is exactly 1
    // GiB and would not be above the limit.
    EXPECT_EQ(answer.error(),
              "Failed to extract course: ZIP error: package expands to 3221225472 bytes, more than 1 GiB and more "
              "than 100 times its own size");
    std::error_code ec;
    // is_empty returns false on an error, so a missing courses folder fails the test too, with the
    // reason from ec.
    EXPECT_TRUE(fs::is_empty(config::courses_dir(), ec)) << ec.message();
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::course
