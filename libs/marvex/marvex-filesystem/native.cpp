#include "marvex/marvex-filesystem/native.hpp"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace marvex_filesystem {
namespace {

FsError invalid_input(std::string text) { return {FsErrorKind::InvalidInput, std::move(text)}; }

FsError os_error() { return FsError::last_os_error(); }

// A path as a C string; a NUL inside would silently name another path.
FsResult<const char*> c_path(const Path& path) {
    const auto& s = path.native();
    if (s.find('\0') != std::string::npos) return qv::fail(invalid_input("file name contained an unexpected NUL byte"));
    return s.c_str();
}

// Closes the descriptor when dropped.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

constexpr std::size_t kMaxIo = 0x7ffff000;  // the most one read or write call transfers on Linux

class NativeFile final : public FsFile {
public:
    explicit NativeFile(int fd) : fd_(fd) {}
    ~NativeFile() override { ::close(fd_); }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    FsResult<std::size_t> read(std::span<std::uint8_t> buf) override {
        ssize_t n = ::read(fd_, buf.data(), std::min(buf.size(), kMaxIo));
        if (n < 0) return qv::fail(os_error());
        return static_cast<std::size_t>(n);
    }

    FsResult<std::size_t> write(std::span<const std::uint8_t> buf) override {
        ssize_t n = ::write(fd_, buf.data(), std::min(buf.size(), kMaxIo));
        if (n < 0) return qv::fail(os_error());
        return static_cast<std::size_t>(n);
    }

    FsStatus flush() override { return {}; }  // writes are not buffered

    FsResult<std::uint64_t> seek(SeekFrom pos) override {
        int whence = pos.origin == SeekFrom::Origin::Start ? SEEK_SET
                     : pos.origin == SeekFrom::Origin::End ? SEEK_END
                                                           : SEEK_CUR;
        off_t r = ::lseek(fd_, static_cast<off_t>(pos.offset), whence);
        if (r < 0) return qv::fail(os_error());
        return static_cast<std::uint64_t>(r);
    }

    FsResult<std::uint64_t> length() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return qv::fail(os_error());
        return static_cast<std::uint64_t>(st.st_size);
    }

    FsResult<std::uint64_t> position() override { return seek(SeekFrom::current(0)); }

    FsStatus sync_all() override {
        if (::fsync(fd_) != 0) return qv::fail(os_error());
        return {};
    }

private:
    int fd_;
};

FsResult<int> open_fd(const Path& path, const OpenFlags& f) {
    const bool creating = f.truncate || f.create || f.create_new;
    if (!f.write && !f.append && creating)
        return qv::fail(invalid_input("creating or truncating a file requires write or append access"));
    if (f.append && f.truncate && !f.create_new)
        return qv::fail(invalid_input("creating or truncating a file requires write or append access"));
    if (!f.read && !f.write && !f.append)
        return qv::fail(invalid_input("must specify at least one of read, write, or append access"));

    int flags = O_CLOEXEC;
    const bool writing = f.write || f.append;
    flags |= f.read && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    if (f.append) flags |= O_APPEND;
    if (f.create_new) {
        flags |= O_CREAT | O_EXCL;
    } else {
        if (f.create) flags |= O_CREAT;
        if (f.truncate) flags |= O_TRUNC;
    }
    const char* p = QV_TRY(c_path(path));
    int fd;
    do {
        fd = ::open(p, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return qv::fail(os_error());
    return fd;
}

FsFileType file_type_of(mode_t mode) {
    if (S_ISLNK(mode)) return FsFileType::Symlink;
    if (S_ISDIR(mode)) return FsFileType::Dir;
    return FsFileType::File;
}

FsMetadata metadata_of(const struct stat& st) {
    FsMetadata m;
    m.file_type = file_type_of(st.st_mode);
    m.len = static_cast<std::uint64_t>(st.st_size);
    auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    m.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
    m.readonly = (st.st_mode & 0222) == 0;
    m.file_id = FsFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return m;
}

bool is_dir(const char* p) {
    struct stat st;
    return ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` without trailing separators (the root stays).
Path trim_trailing_separators(const Path& path) {
    std::string s = path.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return Path(s);
}

FsStatus create_dir_all_impl(const Path& path) {
    if (path.empty()) return {};
    const char* p = QV_TRY(c_path(path));
    if (::mkdir(p, 0777) == 0) return {};
    int err = errno;
    if (err != ENOENT) {
        if (is_dir(p)) return {};
        return qv::fail(FsError::from_os(err));
    }
    Path parent = trim_trailing_separators(path).parent_path();
    if (parent == path) return qv::fail(FsError(FsErrorKind::Uncategorized, "failed to create whole tree"));
    QV_CHECK(create_dir_all_impl(parent));  // an empty parent (a relative one-component path) is success
    if (::mkdir(p, 0777) == 0 || is_dir(p)) return {};
    return qv::fail(os_error());
}

// The next entry of `dir` other than "." and "..", or nullptr at its end.
FsResult<const dirent*> next_entry(DIR* dir) {
    for (;;) {
        errno = 0;
        const dirent* ent = ::readdir(dir);
        if (!ent) {
            if (errno != 0) return qv::fail(os_error());
            return nullptr;
        }
        std::string_view name = ent->d_name;
        if (name != "." && name != "..") return ent;
    }
}

// Removes the folder `name` inside `parent_fd` and everything below it, never following links.
FsStatus remove_tree_at(int parent_fd, const char* name) {
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            // Replaced by a file or link meanwhile: remove that itself.
            if (::unlinkat(parent_fd, name, 0) != 0 && errno != ENOENT) return qv::fail(os_error());
            return {};
        }
        return qv::fail(os_error());
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        FsError e = os_error();
        ::close(fd);
        return qv::fail(e);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
    for (;;) {
        const dirent* ent = QV_TRY(next_entry(dir));
        if (!ent) break;
        bool child_is_dir = ent->d_type == DT_DIR;
        if (ent->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return qv::fail(os_error());
            }
            child_is_dir = S_ISDIR(st.st_mode);
        }
        if (child_is_dir) {
            QV_CHECK(remove_tree_at(fd, ent->d_name));
        } else if (::unlinkat(fd, ent->d_name, 0) != 0 && errno != ENOENT) {
            return qv::fail(os_error());
        }
    }
    guard.reset();
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) return qv::fail(os_error());
    return {};
}

// ---- dataset manifest ----

struct NestingTooDeep {};

std::string current_time_text() { return detail::rfc3339_utc(std::chrono::system_clock::now()); }

// ---- file URLs ----

bool keep_in_name(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool needs_percent_encoding(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
        case '%': case '/': case '\\':
            return true;
        default:
            return false;
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_single_dot(std::string_view seg) { return seg == "." || ascii_lower(seg) == "%2e"; }

bool is_double_dot(std::string_view seg) {
    std::string s = ascii_lower(seg);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// A parsed URL as far as uploads need it: the scheme, and for "file" URLs the host and the path
// segments (still percent-encoded).
struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::vector<std::string> segments;
};

FsResult<ParsedUrl> parse_url(std::string_view input) {
    // Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string text;
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);

    ParsedUrl url;
    std::size_t colon = std::string::npos;
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
        for (std::size_t i = 1; i < text.size(); ++i) {
            char c = text[i];
            if (c == ':') {
                colon = i;
                break;
            }
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') break;
        }
    }
    if (colon == std::string::npos) return qv::fail(invalid_input("relative URL without a base"));
    url.scheme = ascii_lower(std::string_view(text).substr(0, colon));
    if (url.scheme != "file") return url;

    std::string_view rest = std::string_view(text).substr(colon + 1);
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
        std::string host = ascii_lower(percent_decode(rest.substr(0, end)));
        for (unsigned char c : host) {
            if (c <= 0x20 || c == 0x7F || std::string_view("#/:<>?@[\\]^|%").find(static_cast<char>(c)) != std::string_view::npos)
                return qv::fail(invalid_input("invalid domain character"));
        }
        url.host = host == "localhost" ? "" : host;
        rest.remove_prefix(end);
    }
    std::size_t path_end = 0;
    while (path_end < rest.size() && rest[path_end] != '?' && rest[path_end] != '#') ++path_end;
    std::string_view path = rest.substr(0, path_end);
    if (!path.empty() && is_slash(path[0])) path.remove_prefix(1);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < path.size() && !is_slash(path[end])) ++end;
        std::string_view seg = path.substr(start, end - start);
        const bool last = end >= path.size();
        if (is_double_dot(seg)) {
            if (!url.segments.empty()) url.segments.pop_back();
            if (last) url.segments.emplace_back();
        } else if (is_single_dot(seg)) {
            if (last) url.segments.emplace_back();
        } else {
            url.segments.emplace_back(seg);
        }
        if (last) break;
        start = end + 1;
    }
    return url;
}

std::uint64_t fnv1a64(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Whether `name` ends with "-" and 16 lowercase hex digits, the form of a suffixed component.
bool looks_suffixed(std::string_view name) {
    if (name.size() < 17 || name[name.size() - 17] != '-') return false;
    return std::all_of(name.end() - 16, name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// ---- detail ----

namespace detail {

FsResult<std::string> chunk_name_component(std::string_view name, std::string_view what) {
    if (name.find_first_not_of('.') == std::string_view::npos)
        return qv::fail(invalid_input(fmt::format("invalid {} '{}'", what, name)));
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i++]);
        if (c < 0x80) {
            out.push_back(keep_in_name(c) ? static_cast<char>(c) : '_');
            continue;
        }
        // One "_" per non-ASCII character: its continuation bytes go with it.
        out.push_back('_');
        for (int k = 0; k < 3 && i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; ++k) ++i;
    }
    if (out == name && !looks_suffixed(name)) return out;
    return fmt::format("{}-{:016x}", out, fnv1a64(name));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns_total / 1'000'000'000;
    std::int64_t ns = ns_total % 1'000'000'000;
    if (ns < 0) {
        ns += 1'000'000'000;
        --secs;
    }
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (ns != 0) {
        if (ns % 1'000'000 == 0)
            out += fmt::format(".{:03}", ns / 1'000'000);
        else if (ns % 1'000 == 0)
            out += fmt::format(".{:06}", ns / 1'000);
        else
            out += fmt::format(".{:09}", ns);
    }
    return out + "+00:00";
}

FsResult<std::string> file_url_from_path(const Path& path) {
    if (!path.is_absolute()) return qv::fail(invalid_input("invalid local path"));
    std::vector<std::string> segments;
    for (const auto& part : path.relative_path()) {
        const std::string& s = part.native();
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        std::string enc;
        for (unsigned char c : s) {
            if (needs_percent_encoding(c))
                enc += fmt::format("%{:02X}", c);
            else
                enc.push_back(static_cast<char>(c));
        }
        segments.push_back(std::move(enc));
    }
    std::string url = "file://";
    for (const auto& s : segments) url += "/" + s;
    if (segments.empty()) url += "/";
    return url;
}

}  // namespace detail

// ---- provider operations ----

FsResult<std::unique_ptr<FsFile>> NativeFilesystemProvider::open(const Path& path, const OpenFlags& flags) {
    int fd = QV_TRY(open_fd(path, flags));
    return std::unique_ptr<FsFile>(std::make_unique<NativeFile>(fd));
}

FsResult<Bytes> NativeFilesystemProvider::read(const Path& path) {
    OpenFlags flags;
    flags.read = true;
    int fd = QV_TRY(open_fd(path, flags));
    NativeFile file(fd);
    Bytes data;
    QV_CHECK(file.read_to_end(data));
    return data;
}

FsStatus NativeFilesystemProvider::write(const Path& path, std::span<const std::uint8_t> data) {
    OpenFlags flags;
    flags.write = flags.create = flags.truncate = true;
    int fd = QV_TRY(open_fd(path, flags));
    NativeFile file(fd);
    return file.write_all(data);
}

FsStatus NativeFilesystemProvider::remove_file(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    if (::unlink(p) != 0) return qv::fail(os_error());
    return {};
}

FsResult<FsMetadata> NativeFilesystemProvider::metadata(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    struct stat st;
    if (::stat(p, &st) != 0) return qv::fail(os_error());
    return metadata_of(st);
}

FsResult<FsMetadata> NativeFilesystemProvider::symlink_metadata(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    struct stat st;
    if (::lstat(p, &st) != 0) return qv::fail(os_error());
    return metadata_of(st);
}

FsResult<std::vector<FsDirEntry>> NativeFilesystemProvider::read_dir(const Path& path) {
    if (path.empty()) return qv::fail(FsError::from_os(ENOENT));
    const char* p = QV_TRY(c_path(path));
    DIR* dir = ::opendir(p);
    if (!dir) return qv::fail(os_error());
    std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
    std::vector<FsDirEntry> entries;
    for (;;) {
        const dirent* ent = QV_TRY(next_entry(dir));
        if (!ent) break;
        std::string name = ent->d_name;
        FsFileType type = FsFileType::File;
        switch (ent->d_type) {
            case DT_DIR: type = FsFileType::Dir; break;
            case DT_LNK: type = FsFileType::Symlink; break;
            case DT_UNKNOWN: {
                struct stat st;
                if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return qv::fail(os_error());
                type = file_type_of(st.st_mode);
                break;
            }
            default: break;
        }
        entries.push_back({path / name, std::move(name), type});
    }
    return entries;
}

FsResult<Path> NativeFilesystemProvider::canonicalize(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(p, nullptr), std::free);
    if (!resolved) return qv::fail(os_error());
    return Path(resolved.get());
}

FsStatus NativeFilesystemProvider::create_dir(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    if (::mkdir(p, 0777) != 0) return qv::fail(os_error());
    return {};
}

FsStatus NativeFilesystemProvider::create_dir_all(const Path& path) { return create_dir_all_impl(path); }

FsStatus NativeFilesystemProvider::remove_dir(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    if (::rmdir(p) != 0) return qv::fail(os_error());
    return {};
}

FsStatus NativeFilesystemProvider::remove_dir_all(const Path& path) {
    const char* p = QV_TRY(c_path(path));
    struct stat st;
    if (::lstat(p, &st) != 0) return qv::fail(os_error());
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder: the link goes, its target stays.
        if (::unlink(p) != 0) return qv::fail(os_error());
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return qv::fail(FsError::from_os(ENOTDIR));
    return remove_tree_at(AT_FDCWD, p);
}

FsStatus NativeFilesystemProvider::rename(const Path& from, const Path& to) {
    const char* a = QV_TRY(c_path(from));
    const char* b = QV_TRY(c_path(to));
    if (::rename(a, b) != 0) return qv::fail(os_error());
    return {};
}

FsStatus NativeFilesystemProvider::set_readonly(const Path& path, bool readonly) {
    const char* p = QV_TRY(c_path(path));
    struct stat st;
    if (::stat(p, &st) != 0) return qv::fail(os_error());
    mode_t mode = st.st_mode & 07777;
    // Clearing gives the owner write access only, never everyone.
    mode = readonly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(p, mode) != 0) return qv::fail(os_error());
    return {};
}

FsResult<DatasetDescriptor> NativeFilesystemProvider::dataset_descriptor(const Path& dataset_path) {
    const std::string& text = dataset_path.native();
    const bool is_manifest = text.size() >= 5 && text.compare(text.size() - 5, 5, ".json") == 0;
    const Path manifest = is_manifest ? dataset_path : dataset_path / "manifest.json";
    Bytes bytes = QV_TRY(read(manifest));

    nlohmann::json value;
    try {
        auto limit_depth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= 127)
                throw NestingTooDeep{};
            return true;
        };
        value = nlohmann::json::parse(bytes.begin(), bytes.end(), limit_depth);
    } catch (const NestingTooDeep&) {
        return qv::fail(FsError(FsErrorKind::InvalidData, "recursion limit exceeded"));
    } catch (const nlohmann::json::exception& e) {
        return qv::fail(FsError(FsErrorKind::InvalidData, e.what()));
    }

    DatasetDescriptor d;
    d.format = "marvex-data";
    d.schema_version = 1;
    if (!value.is_object()) {
        d.updated_at = current_time_text();
        return d;
    }
    // The first key present decides, even when its value has the wrong type.
    auto field = [&](const char* first, const char* second) -> const nlohmann::json* {
        if (auto it = value.find(first); it != value.end()) return &*it;
        if (second)
            if (auto it = value.find(second); it != value.end()) return &*it;
        return nullptr;
    };
    if (auto v = field("schema_version", "schemaVersion"); v && v->is_number_unsigned())
        d.schema_version = static_cast<std::uint32_t>(v->get<std::uint64_t>());
    if (auto v = field("format", nullptr); v && v->is_string()) d.format = v->get<std::string>();
    if (auto v = field("dataset_id", "datasetId"); v && v->is_string()) d.dataset_id = v->get<std::string>();
    if (auto v = field("updated_at", "updatedAt"); v && v->is_string())
        d.updated_at = v->get<std::string>();
    else
        d.updated_at = current_time_text();
    if (auto v = field("txn_sequence", "txnSequence"); v && v->is_number_unsigned())
        d.txn_sequence = v->get<std::uint64_t>();
    return d;
}

FsResult<std::vector<UploadTarget>> NativeFilesystemProvider::chunk_upload_targets(const ChunkUploadRequest& request) {
    // Every name is checked before anything is created.
    const std::string array = QV_TRY(detail::chunk_name_component(request.array_name, "dataset array name"));
    std::vector<std::string> files;
    files.reserve(request.chunks.size());
    for (const auto& chunk : request.chunks)
        files.push_back(QV_TRY(detail::chunk_name_component(chunk.object_id, "chunk object id")) + ".bin");

    const Path folder = Path(request.dataset_path) / "arrays" / array / "chunks";
    QV_CHECK(create_dir_all(folder));

    std::vector<UploadTarget> targets;
    targets.reserve(request.chunks.size());
    for (std::size_t i = 0; i < request.chunks.size(); ++i) {
        Path file = folder / files[i];
        if (!file.is_absolute()) {
            std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
            if (!cwd) return qv::fail(os_error());
            file = Path(cwd.get()) / file;
        }
        std::string url = QV_TRY(detail::file_url_from_path(file));
        targets.push_back({request.chunks[i].key, "PUT", std::move(url), {}});
    }
    return targets;
}

FsStatus NativeFilesystemProvider::upload_chunk(const UploadTarget& target, std::span<const std::uint8_t> data) {
    if (ascii_lower(target.method) != "put")
        return qv::fail(invalid_input(fmt::format("unsupported upload method '{}'", target.method)));
    ParsedUrl url = QV_TRY(parse_url(target.url));
    if (url.scheme != "file")
        return qv::fail(invalid_input(fmt::format("unsupported upload url scheme '{}'", url.scheme)));
    if (!url.host.empty()) return qv::fail(invalid_input("failed to decode local file upload url"));
    std::string local;
    for (const auto& seg : url.segments) local += "/" + percent_decode(seg);
    if (local.empty()) local = "/";
    const Path path(local);
    if (Path parent = path.parent_path(); !parent.empty()) QV_CHECK(create_dir_all(parent));
    return write(path, data);
}

}  // namespace marvex_filesystem
