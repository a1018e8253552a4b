#include "config/files.hpp"

#include "common/text/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace calivorn_self_teaching_lib::config {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class Utf8Category : public std::error_category {
public:
    const char* name() const noexcept override { return "utf8"; }
    std::string message(int) const override { return "stream did not contain valid UTF-8"; }
};

std::error_code write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::error_code invalid_utf8_error() {
    static const Utf8Category category;
    return {1, category};
}

qv::Result<std::string, std::error_code> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return qv::fail(last_error());
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto ec = last_error();
            ::close(fd);
            return qv::fail(ec);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

qv::Result<std::string, std::error_code> read_text_file(const fs::path& path) {
    auto bytes = read_file(path);
    if (bytes && !qv::text::is_valid_utf8(*bytes)) return qv::fail(invalid_utf8_error());
    return bytes;
}

std::error_code write_file(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    auto ec = write_all(fd, bytes);
    if (::close(fd) != 0 && !ec) ec = last_error();
    return ec;
}

std::error_code write_private_file(const fs::path& path, std::string_view bytes) {
    fs::path parent = path.parent_path();
    std::string tmpl = (parent / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) return last_error();
    auto ec = write_all(fd, bytes);
    if (!ec && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) ec = last_error();
    if (::close(fd) != 0 && !ec) ec = last_error();
    if (!ec && ::rename(name.data(), path.c_str()) != 0) ec = last_error();
    if (ec) ::unlink(name.data());
    return ec;
}

std::error_code make_private(const fs::path& path) {
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) return last_error();
    return {};
}

}  // namespace calivorn_self_teaching_lib::config
