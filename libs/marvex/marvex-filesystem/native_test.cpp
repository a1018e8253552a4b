/*
 * Runs the native provider against real files in a temporary folder, and checks the helpers for
 * chunk names, times and "file" URLs on their own. The fixture gives every test a fresh provider
 * and folder. Files are mostly prepared and inspected through std::filesystem and the test support
 * helpers, so a provider call is judged by what is on disk and not just by its own answer.
 * Failures are compared by error kind, and by exact text where the message matters. The upload
 * tests pass the targets from `chunk_upload_targets` on to `upload_chunk`, so both must agree on
 * how a URL is encoded.
 */
#include "marvex/marvex-filesystem/native.hpp"
#include "marvex/marvex-filesystem/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace marvex_filesystem {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// Each letter switches on one flag, so "wct" means write, create and truncate. An unknown letter
// is ignored silently, and an empty string leaves a default `OpenFlags`.
OpenFlags flags(std::string_view letters) {
    OpenFlags f;
    for (char c : letters) {
        switch (c) {
            case 'r': f.read = true; break;
            case 'w': f.write = true; break;
            case 'a': f.append = true; break;
            case 't': f.truncate = true; break;
            case 'c': f.create = true; break;
            case 'n': f.create_new = true; break;
        }
    }
    return f;
}

class NativeProvider : public ::testing::Test {
protected:
    // The provider under test; `fs` without the underscore is std::filesystem, used to check it
    // independently.
    NativeFilesystemProvider fs_;
    TempDir tmp_;
};

TEST_F(NativeProvider, OpenRejectsFlagCombinationsBeforeTouchingTheDisk) {
    const std::string no_access = "must specify at least one of read, write, or append access";
    const std::string needs_write = "creating or truncating a file requires write or append access";
    // Read access does not count for creating ("rc"), and append with truncate is refused even
    // when create is added ("atc").
    const std::pair<const char*, std::string> table[] = {
        {"", no_access},  {"c", needs_write}, {"t", needs_write},  {"n", needs_write},
        {"rc", needs_write}, {"at", needs_write}, {"atc", needs_write},
    };
    // Nothing may create this file before the existence check after the loop, or that check proves
    // nothing.
    const Path target = tmp_ / "never";
    for (const auto& [letters, message] : table) {
        auto r = fs_.open(target, flags(letters));
        ASSERT_FALSE(r) << letters;
        EXPECT_EQ(r.error().kind(), FsErrorKind::InvalidInput) << letters;
        EXPECT_EQ(r.error().to_string(), message) << letters;
    }
    // Has to come before the last open, which succeeds and creates the file.
    EXPECT_FALSE(fs::exists(target));
    // Append with truncate is allowed together with create_new.
    EXPECT_TRUE(fs_.open(target, flags("atn")));
}

TEST_F(NativeProvider, OpenDispositions) {
    const Path p = tmp_ / "f.txt";
    put(p, "old content");

    // Create on an existing file just opens it; truncate is what empties it.
    ASSERT_TRUE(fs_.open(p, flags("wct")));
    EXPECT_EQ(slurp(p), "");

    // With create_new an existing file is an error, even though plain create accepts it.
    auto exists = fs_.open(p, flags("wn"));
    ASSERT_FALSE(exists);
    EXPECT_EQ(error_kind(exists), "AlreadyExists");

    EXPECT_EQ(error_kind(fs_.open(tmp_ / "missing", flags("r"))), "NotFound");
    // Write access alone does not create a file.
    EXPECT_EQ(error_kind(fs_.open(tmp_ / "missing", flags("w"))), "NotFound");

    put(p, "abc");
    {
        // Appending ignores the seek: "de" lands at the end and gives "abcde", where a write at
        // offset 0 would give "dec". The inner scope closes the handle before the file is read
        // back.
        auto f = fs_.open(p, flags("a"));
        ASSERT_TRUE(f);
        ASSERT_TRUE((*f)->seek(SeekFrom::start(0)));
        ASSERT_TRUE((*f)->write_all(bytes_of("de")));
    }
    EXPECT_EQ(slurp(p), "abcde");
    {
        auto f = fs_.open(p, flags("rw"));  // neither truncates nor appends
        ASSERT_TRUE(f);
        // The write starts at offset 0 and replaces one byte only, so "abcde" becomes "Xbcde".
        ASSERT_TRUE((*f)->write_all(bytes_of("X")));
    }
    EXPECT_EQ(slurp(p), "Xbcde");
}

TEST_F(NativeProvider, FileHandleReadsWritesAndSeeks) {
    const Path p = tmp_ / "data.bin";
    // create_new guarantees an empty file, which the position and length below rely on.
    auto opened = fs_.open(p, flags("rwcn"));
    ASSERT_TRUE(opened);
    FsFile& f = **opened;
    // Writes "abc:42", six bytes, so position and length are both 6.
    ASSERT_TRUE(f.write_fmt("{}:{}", "abc", 42));
    EXPECT_EQ(*f.position(), 6u);
    EXPECT_EQ(*f.length(), 6u);
    ASSERT_TRUE(f.flush());
    // The free functions must accept the same handle as the member calls.
    ASSERT_TRUE(flush(f));
    ASSERT_TRUE(sync_all(f));

    ASSERT_TRUE(f.rewind());
    std::uint8_t buf[3];
    ASSERT_TRUE(f.read_exact(buf));
    EXPECT_EQ(std::string(buf, buf + 3), "abc");
    // Steps over the ":" at offset 3, which leaves "42" for `read_to_end`.
    ASSERT_TRUE(f.seek_relative(1));
    Bytes rest;
    EXPECT_EQ(*f.read_to_end(rest), 2u);
    EXPECT_EQ(text_of(rest), "42");
    // At the end of the file a plain read succeeds with 0 bytes; only `read_exact` treats missing
    // bytes as an error.
    EXPECT_EQ(*f.read(buf), 0u);  // end of file

    // Two back from the end of six bytes is offset 4. Two bytes remain there, so the three-byte
    // `read_exact` that follows can't be filled.
    EXPECT_EQ(*f.seek(SeekFrom::end(-2)), 4u);
    auto eof = f.read_exact(buf);
    ASSERT_FALSE(eof);
    EXPECT_EQ(error_kind(eof), "UnexpectedEof");
}

TEST_F(NativeProvider, WholeFileOperations) {
    const Path p = tmp_ / "w.txt";
    ASSERT_TRUE(fs_.write(p, bytes_of("first version")));
    ASSERT_TRUE(fs_.write(p, bytes_of("second")));  // replaces, no leftover bytes
    EXPECT_EQ(text_of(*fs_.read(p)), "second");

    // Since 7 is odd, the byte pattern repeats only every 256 bytes, so blocks that are shifted or
    // swapped by other distances make the comparison fail.
    Bytes big(200000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(fs_.write(tmp_ / "big", big));
    EXPECT_EQ(*fs_.read(tmp_ / "big"), big);

    EXPECT_EQ(error_kind(fs_.read(tmp_ / "nope")), "NotFound");
    // A whole-file write does not create parent folders; `upload_chunk` has to do that itself.
    EXPECT_EQ(error_kind(fs_.write(tmp_ / "no/dir/x", bytes_of("x"))), "NotFound");

    ASSERT_TRUE(fs_.rename(p, tmp_ / "big"));  // an existing destination is replaced
    EXPECT_EQ(slurp(tmp_ / "big"), "second");
    EXPECT_FALSE(fs::exists(p));

    ASSERT_TRUE(fs_.remove_file(tmp_ / "big"));
    // Removing a file twice is an error, not a silent success.
    EXPECT_EQ(error_kind(fs_.remove_file(tmp_ / "big")), "NotFound");

    // The explicit length of 4 keeps the NUL and the "b" in the string. A C call would stop at the
    // NUL and create "a", which the check below rules out.
    const Path with_nul = tmp_.path().string() + std::string("/a\0b", 4);
    EXPECT_EQ(error_kind(fs_.write(with_nul, bytes_of("x"))), "InvalidInput");
    EXPECT_FALSE(fs::exists(tmp_ / "a"));
}

TEST_F(NativeProvider, MetadataAndLinks) {
    put(tmp_ / "file", "12345");
    fs::create_directory(tmp_ / "dir");
    fs::create_directory_symlink(tmp_ / "dir", tmp_ / "link-dir");
    // The target "gone" is never created, so this link leads nowhere.
    fs::create_symlink(tmp_ / "gone", tmp_ / "dangling");

    auto file = fs_.metadata(tmp_ / "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->file_type, FsFileType::File);
    EXPECT_EQ(file->len, 5u);
    EXPECT_TRUE(file->modified.has_value());
    EXPECT_FALSE(file->readonly);
    // The attribute text stays unset for an ordinary local file.
    EXPECT_FALSE(file->attribute_text.has_value());

    EXPECT_EQ(fs_.metadata(tmp_ / "dir")->file_type, FsFileType::Dir);
    EXPECT_EQ(fs_.metadata(tmp_ / "link-dir")->file_type, FsFileType::Dir);
    EXPECT_EQ(fs_.symlink_metadata(tmp_ / "link-dir")->file_type, FsFileType::Symlink);
    // `metadata` follows the link and fails on the missing target, while `symlink_metadata`
    // describes the link itself and succeeds.
    EXPECT_EQ(error_kind(fs_.metadata(tmp_ / "dangling")), "NotFound");
    EXPECT_EQ(fs_.symlink_metadata(tmp_ / "dangling")->file_type, FsFileType::Symlink);

    // The link is followed before ".." is applied: link-dir leads to dir, whose parent holds the
    // file.
    auto canon = fs_.canonicalize(tmp_ / "link-dir/../file");
    ASSERT_TRUE(canon);
    // Compared with the canonical form because the temporary folder may itself be reached through
    // a link.
    EXPECT_EQ(*canon, fs::canonical(tmp_ / "file"));
    EXPECT_TRUE(canon->is_absolute());
    EXPECT_EQ(error_kind(fs_.canonicalize(tmp_ / "dangling")), "NotFound");
}

TEST_F(NativeProvider, SetReadonlyKeepsTheOtherModeBits) {
    const Path p = tmp_ / "script.sh";
    put(p, "#!/bin/sh\n");
    ::chmod(p.c_str(), 0754);

    // All three write bits go: 0754 without 0222 is 0554.
    ASSERT_TRUE(fs_.set_readonly(p, true));
    EXPECT_TRUE(fs_.metadata(p)->readonly);
    EXPECT_EQ(fs::status(p).permissions(), fs::perms(0554));

    // Only the owner's write bit comes back: 0554 plus 0200 is 0754. Giving it to everyone would
    // result in 0776.
    ASSERT_TRUE(fs_.set_readonly(p, false));
    EXPECT_FALSE(fs_.metadata(p)->readonly);
    EXPECT_EQ(fs::status(p).permissions(), fs::perms(0754));  // owner write only, not everyone's

    EXPECT_EQ(error_kind(fs_.set_readonly(tmp_ / "missing", true)), "NotFound");
}

TEST_F(NativeProvider, ReadDirListsEntriesWithoutFollowingLinks) {
    put(tmp_ / "d/a.m", "x");
    fs::create_directory(tmp_ / "d/sub");
    fs::create_directory_symlink(tmp_ / "d/sub", tmp_ / "d/ln");

    auto entries = fs_.read_dir(tmp_ / "d");
    ASSERT_TRUE(entries);
    // Directory order is not fixed, so the entries are collected by name before they are compared.
    std::map<std::string, std::pair<Path, FsFileType>> seen;
    for (const auto& e : *entries) seen[e.file_name] = {e.path, e.file_type};
    // Exactly three, so "." and ".." must not be listed.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["a.m"], std::make_pair(tmp_ / "d/a.m", FsFileType::File));
    EXPECT_EQ(seen["sub"], std::make_pair(tmp_ / "d/sub", FsFileType::Dir));
    // The link points to a folder but is reported as a link.
    EXPECT_EQ(seen["ln"], std::make_pair(tmp_ / "d/ln", FsFileType::Symlink));

    EXPECT_TRUE(fs_.read_dir(tmp_ / "d/sub")->empty());
    // An empty path is not taken as the current folder.
    EXPECT_EQ(error_kind(fs_.read_dir("")), "NotFound");
    EXPECT_EQ(error_kind(fs_.read_dir(tmp_ / "missing")), "NotFound");
    EXPECT_EQ(error_kind(fs_.read_dir(tmp_ / "d/a.m")), "NotADirectory");
}

TEST_F(NativeProvider, CreatingAndRemovingFolders) {
    const Path nested = tmp_ / "a/b/c";
    // `create_dir` makes just the last level, and "a/b" does not exist yet.
    EXPECT_EQ(error_kind(fs_.create_dir(nested)), "NotFound");
    ASSERT_TRUE(fs_.create_dir_all(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    // `create_dir_all` succeeds when the folder is already there, also with a trailing slash.
    // Repeated uploads into one chunk folder depend on that; `create_dir` fails in the same
    // situation.
    EXPECT_TRUE(fs_.create_dir_all(nested));
    EXPECT_TRUE(fs_.create_dir_all(tmp_ / "a/b/"));
    EXPECT_EQ(error_kind(fs_.create_dir(nested)), "AlreadyExists");
    ASSERT_TRUE(fs_.create_dir(tmp_ / "a/one"));

    put(tmp_ / "a/file", "x");
    // A file at the final path gives a different error from a file in the middle of the path, as
    // in the next check.
    EXPECT_EQ(error_kind(fs_.create_dir_all(tmp_ / "a/file")), "AlreadyExists");
    EXPECT_EQ(error_kind(fs_.create_dir_all(tmp_ / "a/file/x")), "NotADirectory");

    // "a" still holds "b", "one" and a file, so a plain remove must refuse it.
    EXPECT_EQ(error_kind(fs_.remove_dir(tmp_ / "a")), "DirectoryNotEmpty");
    ASSERT_TRUE(fs_.remove_dir(tmp_ / "a/one"));
    EXPECT_FALSE(fs::exists(tmp_ / "a/one"));
}

TEST_F(NativeProvider, RemoveDirAllNeverFollowsLinks) {
    put(tmp_ / "outside/keep.txt", "keep");
    put(tmp_ / "tree/x/y/z.txt", "z");
    put(tmp_ / "tree/top.txt", "t");
    // One link to a folder and one to a file, both leading out of the tree. Following either while
    // deleting would destroy keep.txt.
    fs::create_directory_symlink(tmp_ / "outside", tmp_ / "tree/x/link");
    fs::create_symlink(tmp_ / "outside/keep.txt", tmp_ / "tree/file-link");

    ASSERT_TRUE(fs_.remove_dir_all(tmp_ / "tree"));
    EXPECT_FALSE(fs::exists(tmp_ / "tree"));
    EXPECT_EQ(slurp(tmp_ / "outside/keep.txt"), "keep");

    fs::create_directory_symlink(tmp_ / "outside", tmp_ / "top-link");
    ASSERT_TRUE(fs_.remove_dir_all(tmp_ / "top-link"));  // the link goes, the target stays
    // `symlink_status` looks at the link itself and not at the folder it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_ / "top-link")));
    EXPECT_TRUE(fs::exists(tmp_ / "outside/keep.txt"));

    EXPECT_EQ(error_kind(fs_.remove_dir_all(tmp_ / "missing")), "NotFound");
    // A plain file is refused and not deleted.
    EXPECT_EQ(error_kind(fs_.remove_dir_all(tmp_ / "outside/keep.txt")), "NotADirectory");
}

TEST_F(NativeProvider, FreeFunctionsReachTheNativeProvider) {
    const Path p = tmp_ / "free.txt";
    ASSERT_TRUE(write(p, bytes_of("through the slot")));
    EXPECT_EQ(text_of(*read(p)), "through the slot");
    // Compares the whole error, not just its kind, with the one built from the system code.
    EXPECT_EQ(error_of(read(tmp_ / "missing")), FsError::from_os(ENOENT));

    auto f = open_read(p);
    ASSERT_TRUE(f);
    std::string text;
    ASSERT_TRUE((*f)->read_to_string(text));
    EXPECT_EQ(text, "through the slot");
    // The handle must refuse the write, and the file must be unchanged afterwards.
    EXPECT_FALSE((*f)->write_all(bytes_of("x")));  // opened for reading only
    EXPECT_EQ(slurp(p), "through the slot");

    // Works without the create flag because the file already exists.
    auto blocking = open_blocking(p, flags("wt"));
    ASSERT_TRUE(blocking);
    EXPECT_EQ(slurp(p), "");
}

// ---- dataset descriptor ----

TEST_F(NativeProvider, DatasetDescriptorReadsTheManifestFields) {
    // The form of a generated time: the fraction is either absent or exactly 3, 6 or 9 digits
    // long.
    const char* now_form =
        R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3}|\.[0-9]{6}|\.[0-9]{9})?\+00:00)";
    // want: updated_at empty: the current time is expected
    auto check = [&](const char* manifest, const DatasetDescriptor& want) {
        // Each call overwrites the same manifest, so no case sees fields of an earlier one.
        put(tmp_ / "ds/manifest.json", manifest);
        auto d = fs_.dataset_descriptor(tmp_ / "ds");
        // A failed ASSERT leaves only this lambda; the remaining cases still run.
        ASSERT_TRUE(d) << manifest << ": " << d.error().to_string();
        EXPECT_EQ(d->format, want.format) << manifest;
        EXPECT_EQ(d->schema_version, want.schema_version) << manifest;
        EXPECT_EQ(d->dataset_id, want.dataset_id) << manifest;
        EXPECT_EQ(d->txn_sequence, want.txn_sequence) << manifest;
        if (want.updated_at.empty())
            EXPECT_TRUE(full_match(d->updated_at, now_form)) << d->updated_at;
        else
            EXPECT_EQ(d->updated_at, want.updated_at) << manifest;
    };
    // The expected values are listed as format, dataset id, update time, transaction sequence and
    // schema version, which is not the order of the JSON keys.
    check(
        R"({"format":"fmt-x","schema_version":3,"dataset_id":"ds1","updated_at":"2024-01-02T03:04:05Z","txn_sequence":9})",
        {"fmt-x", "ds1", "2024-01-02T03:04:05Z", 9, 3});
    // The alternative spellings of the keys. An empty format is still a string and replaces the
    // default, and the update time is taken over as plain text.
    check(R"({"format":"","schemaVersion":4,"datasetId":"ds2","updatedAt":"whenever","txnSequence":5})",
          {"", "ds2", "whenever", 5, 4});
    // The first key present decides even with a value of the wrong type.
    check(
        R"({"schema_version":"2","schemaVersion":3,"dataset_id":7,"datasetId":"x","txn_sequence":-1,"txnSequence":4})",
        {"marvex-data", "", "", 0, 1});
    // 4294967298 is 2^32 + 2, so 2 remains in 32 bits. The sequence is the largest 64-bit value
    // and must arrive intact. A null format counts as the wrong type and keeps the default.
    check(R"({"schema_version":4294967298,"txn_sequence":18446744073709551615,"format":null})",
          {"marvex-data", "", "", 18446744073709551615ull, 2});
    // 2.0 is a floating-point number to the parser, so the default version 1 stays. Unknown keys
    // are ignored.
    check(R"({"schema_version":2.0,"updated_at":5,"extra":[[[{"deep":true}]]]})", {"marvex-data", "", "", 0, 1});
    check("[]", {"marvex-data", "", "", 0, 1});
    check("\"text\"", {"marvex-data", "", "", 0, 1});
}

TEST_F(NativeProvider, DatasetDescriptorManifestPathAndFailures) {
    put(tmp_ / "direct.json", R"({"dataset_id":"direct"})");
    // The file itself is read; no "manifest.json" is appended.
    EXPECT_EQ(fs_.dataset_descriptor(tmp_ / "direct.json")->dataset_id, "direct");

    // Only a lower-case ".json" names the manifest itself.
    put(tmp_ / "d.JSON/manifest.json", R"({"dataset_id":"inner"})");
    EXPECT_EQ(fs_.dataset_descriptor(tmp_ / "d.JSON")->dataset_id, "inner");

    EXPECT_EQ(error_kind(fs_.dataset_descriptor(tmp_ / "none")), "NotFound");

    // A cut-off object, a missing value, a byte that is not valid UTF-8 and an empty file. All
    // four must come back as errors and not as exceptions.
    for (const std::string bad : {"{", "{\"a\":}", "\xFF", ""}) {
        put(tmp_ / "bad/manifest.json", bad);
        auto r = fs_.dataset_descriptor(tmp_ / "bad");
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(error_kind(r), "InvalidData");
        EXPECT_FALSE(r.error().to_string().empty());
    }

    // The two sides of the nesting limit: 127 open brackets pass and one more is refused.
    put(tmp_ / "deep/manifest.json", std::string(127, '[') + std::string(127, ']'));
    EXPECT_TRUE(fs_.dataset_descriptor(tmp_ / "deep"));
    put(tmp_ / "deep/manifest.json", std::string(128, '[') + std::string(128, ']'));
    EXPECT_EQ(error_kind(fs_.dataset_descriptor(tmp_ / "deep")), "InvalidData");
}

TEST(Rfc3339, FractionDigitsOnlyWhenNeeded) {
    using namespace std::chrono;
    const auto base = system_clock::time_point(seconds(1700000000));  // 2023-11-14T22:13:20Z
    const std::pair<nanoseconds, const char*> table[] = {
        {nanoseconds(0), "2023-11-14T22:13:20+00:00"},
        {milliseconds(120), "2023-11-14T22:13:20.120+00:00"},
        {microseconds(5), "2023-11-14T22:13:20.000005+00:00"},
        {nanoseconds(7), "2023-11-14T22:13:20.000000007+00:00"},
    };
    // The cast fits each offset to the tick of the system clock. The 7 ns row holds only where
    // that tick is a nanosecond.
    for (const auto& [offset, want] : table)
        EXPECT_EQ(detail::rfc3339_utc(base + duration_cast<system_clock::duration>(offset)), want);
}

// ---- chunk uploads ----

ChunkUploadRequest request(const Path& dataset, std::string array, std::vector<std::string> object_ids) {
    ChunkUploadRequest r{dataset.string(), std::move(array), {}};
    for (std::size_t i = 0; i < object_ids.size(); ++i)
        r.chunks.push_back({"k" + std::to_string(i), std::move(object_ids[i]), "h", 1, 1});
    return r;
}

TEST(ChunkNames, MappingAndCollisionSuffix) {
    // Dots are allowed at the start or end, as long as some other character is present.
    const std::pair<const char*, const char*> unchanged[] = {
        {"temps", "temps"}, {"a.b-c_d", "a.b-c_d"}, {"obj_0_2", "obj_0_2"}, {".hidden", ".hidden"}, {"a..", "a.."},
    };
    for (const auto& [name, want] : unchanged) EXPECT_EQ(*detail::chunk_name_component(name, "x"), want);

    // The group is greedy, so it takes everything up to the last dash that is followed by 16 hex
    // digits and the end.
    const char* suffixed_form = R"(([A-Za-z0-9._-]*)-[0-9a-f]{16})";
    // The fourth entry is a three-byte and a four-byte character, and each must give a single "_".
    const std::pair<const char*, const char*> mapped[] = {
        {"a b/c", "a_b_c"}, {"k:1", "k_1"}, {"caf\xC3\xA9", "caf_"}, {"\xE2\x82\xAC\xF0\x9F\x98\x80", "__"},
        {"x-0123456789abcdef", "x-0123456789abcdef"},  // already looks suffixed: suffixed again
    };
    for (const auto& [name, prefix] : mapped) {
        auto got = detail::chunk_name_component(name, "x");
        ASSERT_TRUE(got) << name;
        std::string stem;
        ASSERT_TRUE(full_match(*got, suffixed_form, &stem)) << *got;
        EXPECT_EQ(stem, prefix) << name;
        EXPECT_EQ(*got, *detail::chunk_name_component(name, "x"));  // deterministic
    }

    // Names that share a sanitised form stay apart, also from the clean name itself.
    std::set<std::string> components;
    // All five map to "a_b" before the suffix. The last literal is split because "b" would
    // otherwise be read as another hex digit of the escape.
    for (const char* name : {"a_b", "a b", "a/b", "a:b", "a\xC3\xA9" "b"})
        components.insert(*detail::chunk_name_component(name, "x"));
    EXPECT_EQ(components.size(), 5u);

    // The name must also appear in the message as it was given, even when it is empty.
    for (const char* refused : {"", ".", "..", "...."}) {
        auto r = detail::chunk_name_component(refused, "dataset array name");
        ASSERT_FALSE(r) << refused;
        EXPECT_EQ(error_kind(r), "InvalidInput");
        EXPECT_EQ(r.error().to_string(), fmt::format("invalid dataset array name '{}'", refused));
    }
}

TEST_F(NativeProvider, ChunkUploadTargetsAreFileUrlsInsideTheDataset) {
    const Path ds = tmp_ / "my ds";
    auto targets = fs_.chunk_upload_targets(request(ds, "temps", {"obj_0", "obj_1"}));
    ASSERT_TRUE(targets) << targets.error().to_string();
    ASSERT_EQ(targets->size(), 2u);
    // The expected URLs are built with the provider's own helper, so the two checks that follow
    // test the encoding of the space separately.
    const std::string base = *detail::file_url_from_path(ds);
    EXPECT_EQ(base.find(" "), std::string::npos);
    EXPECT_EQ(base.substr(base.size() - 8), "/my%20ds");
    EXPECT_EQ((*targets)[0].key, "k0");
    EXPECT_EQ((*targets)[0].method, "PUT");
    EXPECT_EQ((*targets)[0].url, base + "/arrays/temps/chunks/obj_0.bin");
    EXPECT_TRUE((*targets)[0].headers.empty());
    EXPECT_EQ((*targets)[1].url, base + "/arrays/temps/chunks/obj_1.bin");
    EXPECT_TRUE(fs::is_directory(ds / "arrays/temps/chunks"));

    // Without chunks the list is empty, yet the folder must exist afterwards.
    auto empty = fs_.chunk_upload_targets(request(tmp_ / "e", "arr", {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(fs::is_directory(tmp_ / "e/arrays/arr/chunks"));
}

TEST_F(NativeProvider, ChunkUploadRoundTripKeepsCollidingNamesApart) {
    const Path ds = tmp_ / "ds";
    // Array names and object ids that sanitise alike must not overwrite each other's chunks.
    const std::pair<std::string, std::string> chunks[] = {
        {"a b", "k:1"}, {"a/b", "k:1"}, {"a_b", "k_1"}, {"a_b", "k:1"}, {"a_b", "k/1"},
    };
    // Five different pairs must give five different URLs, although every name in them sanitises to
    // "a_b" or "k_1".
    std::set<std::string> urls;
    for (std::size_t i = 0; i < std::size(chunks); ++i) {
        auto t = fs_.chunk_upload_targets(request(ds, chunks[i].first, {chunks[i].second}));
        ASSERT_TRUE(t) << t.error().to_string();
        ASSERT_EQ(t->size(), 1u);
        urls.insert((*t)[0].url);
        // The number in the payload tells later which pair wrote the file.
        ASSERT_TRUE(fs_.upload_chunk((*t)[0], bytes_of("payload " + std::to_string(i))));
    }
    EXPECT_EQ(urls.size(), std::size(chunks));
    for (std::size_t i = 0; i < std::size(chunks); ++i) {
        auto t = fs_.chunk_upload_targets(request(ds, chunks[i].first, {chunks[i].second}));
        // Asking again must not invent new names, or a stored chunk could not be found a second
        // time.
        EXPECT_TRUE(urls.count((*t)[0].url));  // the same names give the same file again
    }
    // Pair 2 consists of clean names only, so its file carries no suffix, and none of the other
    // four may have overwritten it.
    EXPECT_EQ(slurp(ds / "arrays/a_b/chunks/k_1.bin"), "payload 2");

    // Counts files and distinct contents separately: an overwritten chunk would lower the first
    // number, a payload stored twice the second.
    std::size_t files = 0;
    std::set<std::string> contents;
    for (const auto& e : fs::recursive_directory_iterator(ds))
        if (e.is_regular_file()) ++files, contents.insert(slurp(e.path()));
    EXPECT_EQ(files, std::size(chunks));
    EXPECT_EQ(contents.size(), std::size(chunks));
}

TEST_F(NativeProvider, ChunkUploadTargetsRefuseDotNamesAndCreateNothing) {
    // The third request has a good id before the bad one, so creating the folder as soon as the
    // array name passes would be noticed below.
    for (const auto& r : {request(tmp_ / "ds", "..", {"o"}), request(tmp_ / "ds", "", {"o"}),
                          request(tmp_ / "ds", "arr", {"ok", "."})}) {
        auto t = fs_.chunk_upload_targets(r);
        ASSERT_FALSE(t);
        EXPECT_EQ(error_kind(t), "InvalidInput");
    }
    EXPECT_FALSE(fs::exists(tmp_ / "ds"));
}

TEST_F(NativeProvider, ChunkUploadTargetsResolveRelativeDatasetPaths) {
    // The current folder belongs to the whole process. It is put back right after the call, before
    // an assertion can end the test early.
    const Path old_cwd = fs::current_path();
    fs::current_path(tmp_.path());
    auto t = fs_.chunk_upload_targets(request("rel", "arr", {"o"}));
    fs::current_path(old_cwd);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[0].url, *detail::file_url_from_path(tmp_ / "rel/arrays/arr/chunks/o.bin"));
    auto relative = detail::file_url_from_path("relative");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().to_string(), "invalid local path");
}

TEST_F(NativeProvider, UploadChunkChecksMethodAndUrl) {
    const std::string dir_url = *detail::file_url_from_path(tmp_.path());
    const Bytes payload = bytes_of("bytes");

    // The method is accepted in lower case, and both missing folders are created on the way.
    ASSERT_TRUE(fs_.upload_chunk({"k", "put", dir_url + "/new/deeper/c.bin", {}}, payload));
    EXPECT_EQ(slurp(tmp_ / "new/deeper/c.bin"), "bytes");

    // The "." disappears and "x" is cancelled by "..", while "%20" and "%3A" are decoded to a
    // space and a colon. The header has no effect on a local write.
    ASSERT_TRUE(fs_.upload_chunk({"k", "PUT", dir_url + "/sp%20ace/./x/../c%3A1.bin", {{"h", "v"}}}, payload));
    EXPECT_EQ(slurp(tmp_ / "sp ace/c:1.bin"), "bytes");

    const std::string localhost = "file://LocalHost" + dir_url.substr(7) + "/lh.bin";
    ASSERT_TRUE(fs_.upload_chunk({"k", "PUT", localhost, {}}, payload));
    EXPECT_EQ(slurp(tmp_ / "lh.bin"), "bytes");

    // One case for each check in `upload_chunk`: method, scheme, a text that is no URL, and a
    // foreign host.
    const std::pair<UploadTarget, std::string> failures[] = {
        {{"k", "POST", dir_url + "/p.bin", {}}, "unsupported upload method 'POST'"},
        {{"k", "PUT", "https://example.com/p.bin", {}}, "unsupported upload url scheme 'https'"},
        {{"k", "PUT", "not a url", {}}, "relative URL without a base"},
        {{"k", "PUT", "file://example.com/tmp/p.bin", {}}, "failed to decode local file upload url"},
    };
    for (const auto& [target, message] : failures) {
        auto r = fs_.upload_chunk(target, payload);
        ASSERT_FALSE(r) << target.url;
        EXPECT_EQ(error_kind(r), "InvalidInput");
        EXPECT_EQ(r.error().to_string(), message);
    }
    // The POST case names a writable path in the temporary folder, so this shows that the refusal
    // came before the write.
    EXPECT_FALSE(fs::exists(tmp_ / "p.bin"));
}

}  // namespace
}  // namespace marvex_filesystem
