/*
 * Installs the pinned uv by looking up its wheel on a package index page, downloading it against
 * the hash given there, unpacking one executable from it and recording the version. Each step
 * returns its error as text for the user, and the first failure ends the install. The version file
 * is written last, because the currency check trusts it. A lock per tool name keeps two installs
 * from doing the work twice.
 */
#include "quorvel_core/calivorn-quorvel-env/uv.hpp"

#include "common/fs/replace_file.hpp"
#include "common/http/client.hpp"
#include "common/logging/log.hpp"
#include "common/process/platform.hpp"
#include "common/text/utf8.hpp"
#include "common/zip/zip.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace calivorn_quorvel_env::uv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view default_index_page = "https://pypi.tuna.tsinghua.edu.cn/simple/uv/";
constexpr std::string_view user_agent = "Calivorn-Quorvel-Env/0.1.0 uv-installer";

// Matched against the end of an entry name, because the wheel puts the uv version in the folder
// before it, as in "uv-0.9.9.data/scripts/uv".
std::string entry_suffix() { return "data/scripts/" + qv::platform::executable_name("uv"); }

}  // namespace

std::string wheel_file_name() {
    return fmt::format("uv-{}-py3-none-{}.whl", uv_tool.pinned, qv::platform::uv_wheel_tag());
}

// A variable that is unset, blank or not valid UTF-8 is passed over for the next one. Trailing
// slashes are dropped before the package folder is added, so a value ending in "/simple//" gives
// "/simple/uv/". The built-in page already names that folder and is returned unchanged.
std::string index_page_url() {
    for (const char* name : {"CALIVORN_PYPI_INDEX", "UV_DEFAULT_INDEX", "UV_INDEX_URL"}) {
        const char* value = std::getenv(name);
        if (!value || !qv::text::is_valid_utf8(value)) continue;
        std::string_view trimmed = qv::text::trim(value);
        while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
        if (qv::text::trim(value).empty()) continue;
        return std::string(trimmed) + "/uv/";
    }
    return std::string(default_index_page);
}

// Reads the page as plain text, line by line, and takes the first link that contains the wheel
// name and carries a SHA-256. Only the first href on a line is considered, so the search relies on
// the index putting each link on its own line.
qv::Result<WheelLink, std::string> find_uv_wheel(std::string_view wheel) {
    const std::string page = index_page_url();
    if (!is_allowed_scheme(page)) {
        return qv::fail(fmt::format("无法连接 PyPI 镜像源：only https addresses are accepted。URL: {}", page));
    }
    qv::http::Client client(qv::http::Limits{30s, {}});
    qv::http::Request request;
    request.url = page;
    request.headers.push_back({"User-Agent", std::string(user_agent)});
    auto response = client.fetch_text(request);
    if (!response) return qv::fail(fmt::format("无法连接 PyPI 镜像源：{}。URL: {}", response.error().message, page));
    if (!response->head.success()) {
        return qv::fail(fmt::format("PyPI 镜像源返回错误状态码：{}。URL: {}", response->head.status_text(), page));
    }
    // The body has a result of its own: reading it can fail even after a successful status.
    if (!response->body) return qv::fail(fmt::format("读取 PyPI 镜像源页面失败：{}", response->body.error().message));

    const std::string not_found =
        fmt::format("在 PyPI 镜像源未找到 uv wheel：{}（可能镜像同步滞后，请稍后重试或手动安装 uv）", wheel);
    std::size_t scheme_end = page.find("://");
    if (scheme_end == std::string::npos) return qv::fail(not_found);
    // The search starts after "://", so it finds the slash that ends the host. The origin is
    // therefore scheme and host alone, without the index's own path.
    std::size_t host_end = page.find('/', scheme_end + 3);
    std::string_view origin = std::string_view(page).substr(0, host_end);
    while (origin.ends_with('/')) origin.remove_suffix(1);

    std::string_view body = *response->body;
    while (!body.empty()) {
        std::size_t eol = body.find('\n');
        std::string_view line = body.substr(0, eol);
        // The last line may lack a newline; adding 1 to npos would wrap to 0 and scan the same
        // text forever.
        body = eol == std::string_view::npos ? std::string_view() : body.substr(eol + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::size_t href = line.find("href=\"");
        if (href == std::string_view::npos) continue;
        std::string_view rest = line.substr(href + 6);
        std::size_t close = rest.find('"');
        if (close == std::string_view::npos) continue;
        std::string_view link = rest.substr(0, close);
        if (link.find(wheel) == std::string_view::npos) continue;
        std::size_t hash = link.find("#sha256=");
        // The download is checked against this hash, so a link without one is of no use and the
        // search goes on.
        if (hash == std::string_view::npos) continue;
        std::string_view sha = link.substr(hash + 8);
        // The link is rebuilt from the host root: "../../packages/ab/x.whl" loses its leading
        // "../../" and becomes the origin followed by "/packages/ab/x.whl".
        link = link.substr(0, hash);
        while (link.starts_with("../../")) link.remove_prefix(6);
        while (link.starts_with('/')) link.remove_prefix(1);
        std::string url = fmt::format("{}/{}", origin, link);
        if (is_forbidden_source(url)) return qv::fail(fmt::format("解析出的下载 URL 指向禁止的源（非清华镜像）：{}", url));
        // The hash is a view into the response body, so it is copied before the body goes away.
        return WheelLink{std::move(url), std::string(sha)};
    }
    return qv::fail(not_found);
}

qv::Result<fs::path, std::string> extract_uv_from_wheel(const fs::path& wheel_path, const fs::path& dest_dir) {
    std::error_code ec;
    fs::create_directories(dest_dir, ec);
    if (ec) return qv::fail(fmt::format("创建 bin 目录失败：{} ({})", ec.message(), path_text(dest_dir)));
    // Checked before the archive is opened so that an unreadable file is reported with the
    // system's own reason, apart from a malformed zip.
    if (::access(wheel_path.c_str(), R_OK) != 0) {
        return qv::fail(fmt::format("打开 uv wheel 失败：{} ({})", std::error_code(errno, std::generic_category()).message(),
                                    path_text(wheel_path)));
    }
    auto archive = qv::zip::Archive::open(wheel_path);
    if (!archive) return qv::fail(fmt::format("解析 uv wheel (zip) 失败：{}", archive.error().to_string()));

    const std::string suffix = entry_suffix();
    std::optional<std::size_t> chosen;
    // Collects the names seen so far, used only to show what the wheel held when no entry matches.
    std::string names;
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        std::string name = archive->entries()[i].name;
        for (char& c : name) {
            // Backslashes are turned into slashes so that such entries can match the suffix too;
            // the archive itself is still addressed by index.
            if (c == '\\') c = '/';
        }
        if (!names.empty()) names += ", ";
        names += name;
        if (name.size() >= suffix.size() && name.ends_with(suffix)) {
            chosen = i;
            break;
        }
    }
    if (!chosen) {
        return qv::fail(fmt::format("uv wheel 内未找到 uv 二进制条目（期望以 ...{} 结尾）。wheel 内条目：{}", suffix, names));
    }

    // Unpacked under a temporary name, so no reader ever meets a half-written uv.
    const fs::path dest = dest_dir / qv::platform::executable_name("uv");
    // The temporary file lies in the destination folder so that the rename stays on one filesystem
    // and replaces an existing uv in one step. mkstemp creates it under a unique name, so parallel
    // unpacks don't share a file.
    std::string temp = (dest_dir / "uv.unpack.XXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return qv::fail(fmt::format("写出 uv 二进制失败：{} ({})", std::error_code(errno, std::generic_category()).message(),
                                    path_text(dest)));
    }
    ::close(fd);
    auto written = archive->extract_to_file(*chosen, temp);
    if (!written) {
        fs::remove(temp, ec);
        return qv::fail(fmt::format("写入 uv 二进制失败：{}", written.error().to_string()));
    }
    // mkstemp makes the file readable and writable by its owner only, so the execute bits must be
    // set before the rename publishes it. The rename runs only if chmod succeeded.
    if (::chmod(temp.c_str(), 0755) != 0 || (fs::rename(temp, dest, ec), ec)) {
        // ec is still clear when chmod failed, so the reason then comes from errno; it must be
        // read before the removal below, which can overwrite both.
        std::string why = ec ? ec.message() : std::error_code(errno, std::generic_category()).message();
        fs::remove(temp, ec);
        return qv::fail(fmt::format("写出 uv 二进制失败：{} ({})", why, path_text(dest)));
    }
    return dest;
}

qv::Result<fs::path, std::string> install_uv(const fs::path& download_dir, const ProgressSink& progress) {
    const fs::path exe = exe_path(uv_tool);
    if (is_current(uv_tool)) return exe;
    std::lock_guard lock(install_lock(uv_tool.name));
    // Another install may have finished while this one waited for the lock, so the check is
    // repeated before anything is downloaded.
    if (is_current(uv_tool)) return exe;

    const std::string wheel = wheel_file_name();
    WheelLink link = QV_TRY(find_uv_wheel(wheel));
    if (is_forbidden_source(link.url)) {
        return qv::fail(fmt::format("拒绝从禁止的下载源拉取（非清华镜像）：{}", link.url));
    }
    DownloadTexts texts{"uv wheel", "清华镜像", "uv-installer"};
    fs::path part = QV_TRY(download_verified(link.url, link.sha256, download_dir, wheel, texts, progress));
    // Deletes the downloaded wheel on every return from here on, success included. It holds a
    // reference, so it must be declared after the path it refers to.
    struct RemovePart {
        const fs::path& path;
        ~RemovePart() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } remove_part{part};

    const fs::path dir = tool_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return qv::fail(fmt::format("创建 bin 目录失败：{}", ec.message()));
    QV_TRY(extract_uv_from_wheel(part, dir));
    // Written only once the new executable is in place. If an earlier step fails, the version file
    // is left as it was, so a tool that was not current is not marked as such and the next call
    // tries again.
    if (auto saved = qv::fs::replace_file(version_path(uv_tool), uv_tool.pinned); !saved) {
        return qv::fail(fmt::format("写入 uv 版本文件失败：{}", saved.error().message()));
    }
    qv::log::info("calivorn_quorvel_env::uv", "[uv] uv {} installed to {} (from Tsinghua mirror)", uv_tool.pinned,
                  path_text(exe));
    return exe;
}

}  // namespace calivorn_quorvel_env::uv
