/*
 * Tests the operations FsFile builds on plain reads and writes, the error mapping, the provider
 * slot behind the free functions, and read_many. The doubles work in memory: a file hands out its
 * bytes in small chunks with failures queued in front, which forces the inherited loops through
 * several rounds, and a provider logs its calls so that a test can check which operations a free
 * function reached. The slot is shared by the whole process, so a test that replaces the provider
 * has to put the previous one back before it ends.
 */
#include "marvex/marvex-filesystem/provider.hpp"

#include "common/logging/log.hpp"
#include "marvex/marvex-filesystem/native.hpp"
#include "marvex/marvex-filesystem/test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <thread>

namespace marvex_filesystem {
namespace {

using namespace test_support;

// An in-memory file whose reads and writes can be scripted: each call takes at most `chunk` bytes,
// and queued failures come first.
class ScriptedFile : public FsFile {
public:
    Bytes data;
    std::size_t pos = 0;
    std::size_t chunk = 3;
    // Each call takes one entry and returns before touching data or pos, so a retry after a
    // failure goes on exactly where it would have.
    std::deque<FsError> read_failures;
    std::deque<FsError> write_failures;
    std::size_t write_capacity = SIZE_MAX;  // writes past it report 0 bytes

    FsResult<std::size_t> read(std::span<std::uint8_t> buf) override {
        if (!read_failures.empty()) {
            FsError e = read_failures.front();
            read_failures.pop_front();
            return qv::fail(e);
        }
        // At the end of data this is 0, the usual sign for end of file. With 8 bytes stored and 5
        // wanted, two calls yield 3 and then 2.
        std::size_t n = std::min({buf.size(), chunk, data.size() - pos});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), n, buf.begin());
        pos += n;
        return n;
    }
    FsResult<std::size_t> write(std::span<const std::uint8_t> buf) override {
        if (!write_failures.empty()) {
            FsError e = write_failures.front();
            write_failures.pop_front();
            return qv::fail(e);
        }
        // The inner min keeps the subtraction from wrapping once data is larger than the capacity.
        // A capacity of 4 lets 3 bytes through, then 1, then 0.
        std::size_t n = std::min({buf.size(), chunk, write_capacity - std::min(write_capacity, data.size())});
        data.insert(data.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    FsStatus flush() override { return {}; }
    FsResult<std::uint64_t> seek(SeekFrom p) override {
        std::int64_t base = p.origin == SeekFrom::Origin::Start ? 0
                            : p.origin == SeekFrom::Origin::End ? static_cast<std::int64_t>(data.size())
                                                                : static_cast<std::int64_t>(pos);
        pos = static_cast<std::size_t>(base + p.offset);
        return pos;
    }
    FsResult<std::uint64_t> length() override { return data.size(); }
    FsResult<std::uint64_t> position() override { return pos; }
    FsStatus sync_all() override { return {}; }
};

FsError interrupted() { return {FsErrorKind::Interrupted, "interrupted"}; }

TEST(FsFileDefaults, ReadExactRetriesInterruptsAndReportsShortFiles) {
    ScriptedFile f;
    f.data = bytes_of("abcdefgh");
    f.read_failures = {interrupted(), interrupted()};
    std::uint8_t buf[5];
    ASSERT_TRUE(f.read_exact(buf));
    EXPECT_EQ(std::string(buf, buf + 5), "abcde");

    // Only "fgh" is left, so the second fill of 5 bytes runs into the end of the data after 3.
    auto short_read = f.read_exact(buf);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(error_kind(short_read), "UnexpectedEof");
    EXPECT_EQ(short_read.error().to_string(), "failed to fill whole buffer");

    f.pos = 0;
    f.read_failures = {FsError(FsErrorKind::PermissionDenied, "denied")};
    EXPECT_EQ(error_kind(f.read_exact(buf)), "PermissionDenied");
}

TEST(FsFileDefaults, ReadToEndAndToString) {
    ScriptedFile f;
    f.data = bytes_of("0123456789abcdefghij");
    f.pos = 2;
    f.read_failures = {interrupted()};
    Bytes out = bytes_of(">");
    auto n = f.read_to_end(out);
    ASSERT_TRUE(n);
    // The count covers only the bytes added: 20 stored less the 2 skipped, without the ">" that
    // out already held.
    EXPECT_EQ(*n, 18u);
    EXPECT_EQ(text_of(out), ">23456789abcdefghij");

    ScriptedFile good;
    good.data = bytes_of("h\xC3\xA9llo");
    std::string s = "say ";
    ASSERT_TRUE(good.read_to_string(s));
    EXPECT_EQ(s, "say h\xC3\xA9llo");

    ScriptedFile bad;
    // 0xC3 opens a two-byte sequence and "(" cannot continue it. The target string has to come out
    // of the failed call as it went in.
    bad.data = bytes_of("ok\xC3(");
    std::string kept = "unchanged";
    auto r = bad.read_to_string(kept);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_kind(r), "InvalidData");
    EXPECT_EQ(r.error().to_string(), "stream did not contain valid UTF-8");
    EXPECT_EQ(kept, "unchanged");
}

TEST(FsFileDefaults, CursorAndVectoredReads) {
    ScriptedFile f;
    f.data = bytes_of("abcdefg");
    std::uint8_t storage[6] = {};
    ReadCursor cursor{storage, 1};
    ASSERT_TRUE(f.read_buf(cursor));
    EXPECT_EQ(cursor.filled, 4u);  // one chunk of 3 after the byte already there
    f.read_failures = {interrupted()};
    // Two bytes of room remain, and the exact form has to get past the interrupt to fill them with
    // "de".
    ASSERT_TRUE(f.read_buf_exact(cursor));
    EXPECT_EQ(std::string(storage + 1, storage + 6), "abcde");
    ReadCursor rest{storage, 0};
    EXPECT_EQ(error_kind(f.read_buf_exact(rest)), "UnexpectedEof");

    ScriptedFile g;
    g.data = bytes_of("xyz");
    std::uint8_t b2[4];
    // The leading empty buffer must be passed over: reading into it would give 0 bytes, which
    // looks like the end of the file.
    std::span<std::uint8_t> bufs[] = {{}, b2};
    auto n = g.read_vectored(bufs);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(std::string(b2, b2 + 3), "xyz");
}

TEST(FsFileDefaults, WriteAllLoopsAndFailsOnZeroWrites) {
    ScriptedFile f;
    f.write_failures = {interrupted()};
    const Bytes payload = bytes_of("hello world");
    ASSERT_TRUE(f.write_all(payload));
    EXPECT_EQ(text_of(f.data), "hello world");

    ScriptedFile full;
    // The file takes 3 bytes, then 1, then 0. A write of nothing has to end the loop with an
    // error, or it would spin forever.
    full.write_capacity = 4;
    auto r = full.write_all(payload);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_kind(r), "WriteZero");
    EXPECT_EQ(r.error().to_string(), "failed to write whole buffer");

    ScriptedFile v;
    const Bytes a = bytes_of("ab"), b = bytes_of("cdefg"), c = bytes_of("h");
    // Empty parts sit before and between the full ones, and "cdefg" is longer than a chunk, so
    // progress has to carry on in the middle of a part.
    std::span<const std::uint8_t> parts[] = {{}, a, {}, b, c};
    ASSERT_TRUE(v.write_all_vectored(parts));
    EXPECT_EQ(text_of(v.data), "abcdefgh");

    ScriptedFile fmt_file;
    // The formatted text has 4 bytes, one more than a chunk, so a single write would lose the "x".
    ASSERT_TRUE(fmt_file.write_fmt("{}-{}", 12, "x"));
    EXPECT_EQ(text_of(fmt_file.data), "12-x");
}

TEST(FsError, DisplayAndKinds) {
    const FsError missing = FsError::from_os(ENOENT);
    EXPECT_EQ(missing.kind(), FsErrorKind::NotFound);
    EXPECT_EQ(missing.to_string(), "No such file or directory (os error 2)");
    EXPECT_EQ(FsError(FsErrorKind::InvalidInput, "bad flags").to_string(), "bad flags");

    const std::pair<int, FsErrorKind> table[] = {
        {EACCES, FsErrorKind::PermissionDenied},  {EPERM, FsErrorKind::PermissionDenied},
        {EEXIST, FsErrorKind::AlreadyExists},     {ENOTEMPTY, FsErrorKind::DirectoryNotEmpty},
        {ENOTDIR, FsErrorKind::NotADirectory},    {EISDIR, FsErrorKind::IsADirectory},
        {EINTR, FsErrorKind::Interrupted},        {EXDEV, FsErrorKind::CrossesDevices},
        {EAGAIN, FsErrorKind::WouldBlock},        {EMFILE, FsErrorKind::TooManyOpenFiles},
        {EBADF, FsErrorKind::Uncategorized},
    };
    for (auto [code, kind] : table) EXPECT_EQ(kind_from_os_error(code), kind) << code;
    EXPECT_EQ(kind_name(FsErrorKind::NotFound), "NotFound");
    EXPECT_EQ(kind_name(FsErrorKind::StaleNetworkFileHandle), "StaleNetworkFileHandle");
}

// Serves files from a map; records which open operation ran.
class MapProvider : public UnsupportedProvider {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> calls;

    FsResult<std::unique_ptr<FsFile>> open(const Path& path, const OpenFlags& flags) override {
        calls.push_back("open " + path.string() + (flags.read ? " r" : "") + (flags.write ? " w" : ""));
        auto f = std::make_unique<ScriptedFile>();
        // operator[] adds an empty entry for an unknown path, so opening a new path succeeds,
        // while read below looks up with find and reports ENOENT. The file gets a copy; what is
        // written to it does not come back to the map.
        f->data = bytes_of(files[path.string()]);
        return std::unique_ptr<FsFile>(std::move(f));
    }
    FsResult<std::unique_ptr<FsFile>> open_async(const Path& path, const OpenFlags& flags) override {
        calls.push_back("open_async");
        // The qualified call skips virtual dispatch, which would land in this override again. The
        // default then reaches open above, as the call log checked below shows.
        return FilesystemProvider::open_async(path, flags);
    }
    FsResult<Bytes> read(const Path& path) override {
        calls.push_back("read " + path.string());
        auto it = files.find(path.string());
        if (it == files.end()) return qv::fail(FsError::from_os(ENOENT));
        return bytes_of(it->second);
    }
};

// Installs a provider for one test and puts the previous one back.
class ProviderSwap {
public:
    explicit ProviderSwap(std::shared_ptr<FilesystemProvider> p)
        : previous_(replace_filesystem_provider_for_tests(std::move(p))) {}
    // Runs on an early return from a failed ASSERT as well, so later tests do not see the fake.
    ~ProviderSwap() { replace_filesystem_provider_for_tests(previous_); }

private:
    std::shared_ptr<FilesystemProvider> previous_;
};

TEST(ProviderSlot, FirstUseFromTwoThreadsGivesOneNativeProvider) {
    std::shared_ptr<FilesystemProvider> a, b;
    std::thread t1([&] { a = filesystem_provider(); });
    std::thread t2([&] { b = filesystem_provider(); });
    // Both joins come before the checks because the threads write a and b without a lock.
    t1.join();
    t2.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_NE(dynamic_cast<NativeFilesystemProvider*>(a.get()), nullptr);
}

TEST(ProviderSlot, TestProviderServesTheFreeFunctions) {
    auto fake = std::make_shared<MapProvider>();
    fake->files["/x/a.m"] = "disp(1)";
    {
        ProviderSwap swap(fake);
        EXPECT_EQ(filesystem_provider(), fake);
        auto data = read("/x/a.m");
        ASSERT_TRUE(data);
        EXPECT_EQ(text_of(*data), "disp(1)");
        // Errors pass through unchanged.
        EXPECT_EQ(error_of(read("/x/missing")), FsError::from_os(ENOENT));
        EXPECT_EQ(error_kind(metadata("/x/a.m")), "Unsupported");

        // open_read goes through open_async and then open, which makes two log entries;
        // open_blocking below adds only the one from open.
        auto f = open_read("/x/a.m");
        ASSERT_TRUE(f);
        std::string text;
        ASSERT_TRUE((*f)->read_to_string(text));
        EXPECT_EQ(text, "disp(1)");
        OpenFlags w;
        w.write = true;
        ASSERT_TRUE(open_blocking("/x/b.m", w));
    }
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"read /x/a.m", "read /x/missing", "open_async",
                                                     "open /x/a.m r", "open /x/b.m w"}));
    EXPECT_NE(dynamic_cast<NativeFilesystemProvider*>(filesystem_provider().get()), nullptr);
}

TEST(ProviderSlot, RunningOperationKeepsItsProviderWhenReplaced) {
    // The provider swaps itself out of the slot mid-operation and checks that it is still alive.
    struct SelfReplacing : UnsupportedProvider {
        // Weak, because a shared pointer to itself would keep the object alive forever and make
        // both checks meaningless.
        std::weak_ptr<FilesystemProvider> self;
        bool* alive_after_swap = nullptr;
        FsResult<Bytes> read(const Path&) override {
            // The returned old provider is a temporary that dies with this statement. After it,
            // only the reference held by the running call can keep this object alive.
            replace_filesystem_provider_for_tests(std::make_shared<UnsupportedProvider>());
            *alive_after_swap = !self.expired();
            return Bytes{};
        }
    };
    auto previous = filesystem_provider();
    bool alive_after_swap = false;
    auto p = std::make_shared<SelfReplacing>();
    p->self = p;
    p->alive_after_swap = &alive_after_swap;
    std::weak_ptr<FilesystemProvider> watch = p;
    // Moving p away leaves the slot as the only owner; a copy kept here would hide an early
    // release.
    replace_filesystem_provider_for_tests(std::move(p));
    ASSERT_TRUE(read("/any"));
    EXPECT_TRUE(alive_after_swap);
    EXPECT_TRUE(watch.expired());  // released once the operation finished
    replace_filesystem_provider_for_tests(previous);
}

TEST(ReadMany, KeepsRequestOrderAndRecordsMisses) {
    MapProvider p;
    p.files["/a"] = "A";
    p.files["/c"] = "C";
    auto none = p.read_many({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    std::vector<std::string> warnings;
    int id = qv::log::add_listener([&](qv::log::Level level, std::string_view target, std::string_view message) {
        if (level == qv::log::Level::warn && target == "marvex_filesystem") warnings.emplace_back(message);
    });
    auto entries = p.read_many({"/a", "/b", "/c"});
    // Removed before the ASSERT lines, which may return early: the listener refers to the local
    // warnings vector.
    qv::log::remove_listener(id);

    ASSERT_TRUE(entries);
    // The missing file does not fail the call; its entry carries the error and keeps its place
    // between the other two.
    ASSERT_EQ(entries->size(), 3u);
    const std::string shown = FsError::from_os(ENOENT).to_string();
    EXPECT_EQ((*entries)[0].path, "/a");
    EXPECT_EQ(text_of(*(*entries)[0].data), "A");
    EXPECT_FALSE((*entries)[0].error);
    EXPECT_EQ((*entries)[1].path, "/b");
    EXPECT_FALSE((*entries)[1].data);
    EXPECT_EQ((*entries)[1].error, "kind=NotFound; error=" + shown);
    EXPECT_EQ(text_of(*(*entries)[2].data), "C");
    EXPECT_EQ(warnings, std::vector<std::string>{"fs.read_many.miss path=/b kind=NotFound error=" + shown});
}

}  // namespace
}  // namespace marvex_filesystem
