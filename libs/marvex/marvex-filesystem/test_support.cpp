/*
 * Implements the shared test helpers: conversions between text and bytes, a provider that refuses
 * its operations, a temporary folder tied to an object's lifetime, and small file and regex
 * functions. A temporary folder that cannot be made and a pattern that does not compile throw,
 * which stops the test at that point.
 */
#include "marvex/marvex-filesystem/test_support.hpp"

#include <regex.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace marvex_filesystem::test_support {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

FsError unsupported() { return {FsErrorKind::Unsupported, "unsupported"}; }

FsResult<std::unique_ptr<FsFile>> UnsupportedProvider::open(const Path&, const OpenFlags&) {
    return qv::fail(unsupported());
}
FsResult<Bytes> UnsupportedProvider::read(const Path&) { return qv::fail(unsupported()); }
FsStatus UnsupportedProvider::write(const Path&, std::span<const std::uint8_t>) { return qv::fail(unsupported()); }
FsStatus UnsupportedProvider::remove_file(const Path&) { return qv::fail(unsupported()); }
FsResult<FsMetadata> UnsupportedProvider::metadata(const Path&) { return qv::fail(unsupported()); }
FsResult<FsMetadata> UnsupportedProvider::symlink_metadata(const Path&) { return qv::fail(unsupported()); }
FsResult<std::vector<FsDirEntry>> UnsupportedProvider::read_dir(const Path&) { return qv::fail(unsupported()); }
FsResult<Path> UnsupportedProvider::canonicalize(const Path&) { return qv::fail(unsupported()); }
FsStatus UnsupportedProvider::create_dir(const Path&) { return qv::fail(unsupported()); }
FsStatus UnsupportedProvider::create_dir_all(const Path&) { return qv::fail(unsupported()); }
FsStatus UnsupportedProvider::remove_dir(const Path&) { return qv::fail(unsupported()); }
FsStatus UnsupportedProvider::remove_dir_all(const Path&) { return qv::fail(unsupported()); }
FsStatus UnsupportedProvider::rename(const Path&, const Path&) { return qv::fail(unsupported()); }
FsStatus UnsupportedProvider::set_readonly(const Path&, bool) { return qv::fail(unsupported()); }
FsResult<DatasetDescriptor> UnsupportedProvider::dataset_descriptor(const Path&) { return qv::fail(unsupported()); }
FsResult<std::vector<UploadTarget>> UnsupportedProvider::chunk_upload_targets(const ChunkUploadRequest&) {
    return qv::fail(unsupported());
}
FsStatus UnsupportedProvider::upload_chunk(const UploadTarget&, std::span<const std::uint8_t>) {
    return qv::fail(unsupported());
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in this buffer with the name it picked, so the path
    // has to be a writable string, and path_ is set only afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mfs-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports failure without throwing, since an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(path_, ec);
}

void put(const Path& p, std::string_view content) {
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary: it is closed, and its buffer flushed, before put returns. An
    // existing file is truncated.
    std::ofstream(p, std::ios::binary) << content;
}

std::string slurp(const Path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool full_match(const std::string& text, const char* pattern, std::string* group1) {
    regex_t re;
    // The wrapping group makes both anchors cover the whole pattern: "a|b" becomes "^(a|b)$",
    // whereas "^a|b$" would accept "ax". It also takes number 1, which pushes the caller's first
    // group to m[2].
    if (::regcomp(&re, (std::string("^(") + pattern + ")$").c_str(), REG_EXTENDED) != 0)
        throw std::runtime_error(std::string("bad pattern ") + pattern);
    regmatch_t m[3];
    const bool matched = ::regexec(&re, text.c_str(), 3, m, 0) == 0;
    ::regfree(&re);
    // rm_so is -1 for a group that took no part in the match, which gives an empty string. Without
    // a match group1 is left alone.
    if (matched && group1) *group1 = m[2].rm_so < 0 ? "" : text.substr(m[2].rm_so, m[2].rm_eo - m[2].rm_so);
    return matched;
}

}  // namespace marvex_filesystem::test_support

namespace marvex_filesystem {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// FsError.
void PrintTo(const FsError& e, std::ostream* os) { *os << kind_name(e.kind()) << ": " << e.to_string(); }
}  // namespace marvex_filesystem
