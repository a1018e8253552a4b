/*
 * Fetches a pinned tool and puts it in place. install_tool reads the manifest, picks the file for
 * this platform, lets download_verified stream it into a part file and renames that over the
 * executable. The Download handler hashes the bytes as they are written and keeps the response
 * head and any local failure, from which download_verified works out afterwards which stage
 * failed. The steps for one tool run under that tool's lock, and failures travel back as text.
 */
#include "quorvel_core/calivorn-quorvel-env/http_util.hpp"

#include "common/fs/buffered_file.hpp"
#include "common/fs/replace_file.hpp"
#include "common/http/client.hpp"
#include "common/http/sha256.hpp"
#include "common/json/record.hpp"
#include "common/logging/log.hpp"
#include "common/process/platform.hpp"
#include "common/text/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

template <>
struct qv::json::RecordTraits<calivorn_quorvel_env::OssTarget> {
    static constexpr std::string_view expecting = "struct OssTarget";
    static constexpr auto fields = field_list(required("file", &calivorn_quorvel_env::OssTarget::file),
                                                   required("sha256", &calivorn_quorvel_env::OssTarget::sha256));
};

template <>
struct qv::json::RecordTraits<calivorn_quorvel_env::OssManifest> {
    static constexpr std::string_view expecting = "struct OssManifest";
    // Both fields are required, so a manifest without "targets" fails to parse and is not taken
    // for one with no platforms.
    static constexpr auto fields = field_list(required("version", &calivorn_quorvel_env::OssManifest::version),
                                                   required("targets", &calivorn_quorvel_env::OssManifest::targets));
};

namespace calivorn_quorvel_env {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view user_agent_prefix = "Calivorn-Quorvel-Env/0.1.0 ";

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of
// multi-byte characters stay as they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

qv::http::Request get(std::string url, std::string_view agent_label) {
    qv::http::Request request;
    request.url = std::move(url);
    request.headers.push_back({"User-Agent", std::string(user_agent_prefix) + std::string(agent_label)});
    return request;
}

constexpr std::string_view scheme_refusal = "only https addresses are accepted";

// Closes and removes a part file (a failure to remove it is ignored).
void remove_part(qv::fs::BufferedFile& file) {
    file.close();
    std::error_code ec;
    fs::remove(file.path(), ec);
}

// Receives one response. A false from either callback asks for the stream to stop; failure_ is set
// only when a file operation failed, while a bad status shows in head_ alone. It keeps references
// and a view of the constructor's arguments, so it must not outlive them.
class Download final : public qv::http::StreamHandler {
public:
    Download(const fs::path& dir, std::string_view stem, const ProgressSink& progress)
        : dir_(dir), stem_(stem), progress_(progress) {}

    bool on_head(const qv::http::Head& head) override {
        // Stored before the status is checked: without a head, download_verified would report a
        // bad status as a failed request.
        head_ = head;
        if (!head.success()) return false;
        // An unknown length becomes 0 and is sent as "total":0 in the progress messages.
        total_ = head.content_length.value_or(0);
        // The file is created only after a good status, so a 404 leaves nothing to remove.
        if (int err = file_.create_unique(dir_, stem_)) {
            failure_ = fmt::format("创建临时文件失败：{} ({})", os_error(err), path_text(file_.path()));
            return false;
        }
        created_ = true;
        clock_ = std::chrono::steady_clock::now();
        return true;
    }

    bool on_chunk(std::string_view chunk) override {
        if (int err = file_.write(chunk)) {
            failure_ = fmt::format("写入临时文件失败：{}", os_error(err));
            return false;
        }
        // Hashed only after the write succeeded and in the same order, so the file need not be
        // read again for the check.
        digest_.update(chunk);
        downloaded_ += chunk.size();
        // At most one message per 100 ms. With chunks at 20, 60 and 120 ms only the third reports,
        // with the bytes of all three. A quick download may send none, and no closing message is
        // sent here.
        if (std::chrono::steady_clock::now() - clock_ >= 100ms) {
            progress_(progress_message(downloaded_, total_));
            clock_ = std::chrono::steady_clock::now();
        }
        return true;
    }

    const fs::path& dir_;
    std::string_view stem_;
    const ProgressSink& progress_;
    std::optional<qv::http::Head> head_;
    std::optional<std::string> failure_;
    // Tells download_verified whether there is a part file to remove.
    bool created_ = false;
    std::uint64_t total_ = 0;
    std::uint64_t downloaded_ = 0;
    std::chrono::steady_clock::time_point clock_;
    qv::fs::BufferedFile file_;
    qv::http::Sha256 digest_;
};

}  // namespace

// A real function to pass when messages are not wanted, because calling an empty std::function
// throws.
void drop_progress(const std::string&) {}

// Each known tool has its own mutex, so different tools can install at the same time; other names
// share one. A mutex and its name have the same index, so both arrays must grow together.
std::mutex& install_lock(std::string_view tool) {
    static std::array<std::mutex, 4> locks;
    static constexpr std::array<std::string_view, 4> names{uv_tool.name, cjit_tool.name, quorvel_tool.name,
                                                           marvex_tool.name};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == tool) return locks[i];
    }
    static std::mutex other;
    return other;
}

std::string progress_message(std::uint64_t downloaded, std::uint64_t total) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("type");
    w.string("progress");
    w.key("downloaded");
    w.u64(downloaded);
    w.key("total");
    w.u64(total);
    w.end_object();
    return out;
}

std::string done_message(std::string_view path, std::string_view version) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("type");
    w.string("done");
    w.key("path");
    w.string(path);
    w.key("version");
    w.string(version);
    w.end_object();
    return out;
}

std::string error_message(std::string_view message) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("type");
    w.string("error");
    w.key("message");
    w.string(message);
    w.end_object();
    return out;
}

bool is_allowed_scheme(std::string_view url) {
    std::string lower = ascii_lower(url);
    if (lower.starts_with("https://")) return true;
    for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (lower.starts_with(host)) {
            std::string_view rest = std::string_view(lower).substr(host.size());
            if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
        }
    }
    return false;
}

// The entries are compared with a lowered URL, so a new one must be written in lower case.
bool is_forbidden_source(std::string_view url) {
    static constexpr std::array<std::string_view, 6> hosts{"github.com",      "api.github.com",
                                                           "objects.githubusercontent.com", "codeload.github.com",
                                                           "releases.astral.sh", "astral.sh"};
    std::string lower = ascii_lower(url);
    for (std::string_view host : hosts) {
        if (lower.find(host) != std::string::npos) return true;
    }
    return false;
}

qv::Result<OssManifest, std::string> fetch_tool_manifest(std::string_view base, std::string_view folder) {
    std::string url = fmt::format("{}/{}/manifest.json", base, folder);
    if (!is_allowed_scheme(url)) return qv::fail(fmt::format("获取 {} manifest 失败：{}。URL: {}", folder, scheme_refusal, url));
    qv::http::Client client(qv::http::Limits{30s, {}});
    auto response = client.fetch_text(get(url, std::string(folder) + "-manifest"));
    if (!response) return qv::fail(fmt::format("获取 {} manifest 失败：{}。URL: {}", folder, response.error().message, url));
    // Checked before the body is parsed, so an error page is reported by its status and not as a
    // broken manifest.
    if (!response->head.success()) {
        return qv::fail(fmt::format("{} manifest 返回错误状态码：{}。URL: {}", folder, response->head.status_text(), url));
    }
    if (!response->body) return qv::fail(fmt::format("解析 {} manifest 失败：{}", folder, response->body.error().message));
    auto manifest = qv::json::from_text<OssManifest>(*response->body);
    if (!manifest) return qv::fail(fmt::format("解析 {} manifest 失败：{}", folder, manifest.error().to_string()));
    return std::move(*manifest);
}

qv::Result<fs::path, std::string> download_verified(const std::string& url, std::string_view expected, const fs::path& dir,
                                                    std::string_view stem, const DownloadTexts& texts,
                                                    const ProgressSink& progress) {
    if (!is_allowed_scheme(url)) return qv::fail(fmt::format("下载 {} 请求失败：{}。URL: {}", texts.subject, scheme_refusal, url));
    qv::http::Client client(qv::http::Limits{300s, {}});
    Download download(dir, stem, progress);
    auto streamed = client.stream(get(url, texts.user_agent_label), download);
    // The order of these checks decides the message. No head means the request itself failed; a
    // bad status comes next, then a local file error, and only then the stream's own error, so a
    // failed write is not reported as a broken connection.
    if (!download.head_) return qv::fail(fmt::format("下载 {} 请求失败：{}。URL: {}", texts.subject, streamed ? "" : streamed.error().message, url));
    if (!download.head_->success()) {
        return qv::fail(fmt::format("{}返回错误状态码：{}。URL: {}", texts.source, download.head_->status_text(), url));
    }
    if (download.failure_) {
        if (download.created_) remove_part(download.file_);
        return qv::fail(*download.failure_);
    }
    // A good head without failure_ means the part file was created, so it can be removed without
    // asking created_.
    if (!streamed) {
        remove_part(download.file_);
        std::string text = fmt::format("下载 {} 中断：{}", texts.subject, streamed.error().message);
        progress(error_message(text));
        return qv::fail(text);
    }
    // Buffered bytes may reach the disk only now, so a write error can still appear here. The file
    // is closed in either case, and the first error is the one reported.
    int err = download.file_.flush();
    if (int close_err = download.file_.close(); err == 0) err = close_err;
    if (err != 0) {
        remove_part(download.file_);
        return qv::fail(fmt::format("刷新临时文件失败：{}", os_error(err)));
    }
    std::string actual = download.digest_.finish_hex();
    std::string_view want = qv::text::trim(expected);
    // Only the expected sum is lowered, so the comparison relies on finish_hex answering
    // lower-case digits.
    if (ascii_lower(want) != actual) {
        remove_part(download.file_);
        std::string text = fmt::format("{} 校验失败：sha256 不匹配（预期 {}，实际 {}）。", texts.subject, want, actual);
        progress(error_message(text));
        return qv::fail(text);
    }
    // The part file now belongs to the caller, who has to rename or remove it.
    return download.file_.path();
}

qv::Result<fs::path, std::string> install_tool(const Installer& installer, std::string_view base,
                                               const ProgressSink& progress) {
    const Tool& tool = installer.tool;
    fs::path exe = exe_path(tool);
    // A first look without the lock: a current tool needs no base address, no network and no
    // waiting.
    if (is_current(tool)) return exe;
    std::lock_guard lock(install_lock(tool.name));
    // Another install may have finished while this one waited.
    if (is_current(tool)) return exe;

    fs::path dir = tool_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return qv::fail(fmt::format("创建 bin 目录失败：{} ({})", ec.message(), path_text(dir)));

    while (base.ends_with('/')) base.remove_suffix(1);
    // A base of slashes only is empty by now and is refused like a missing one. The tool folder
    // already exists at this point.
    if (base.empty()) return qv::fail(fmt::format("未配置课程仓库地址（catalogBaseUrl），无法下载 {}。", installer.label));

    auto manifest = QV_TRY(fetch_tool_manifest(base, installer.folder));
    std::string_view key = qv::platform::tool_platform_key();
    auto target = manifest.targets.find(std::string(key));
    if (target == manifest.targets.end()) {
        return qv::fail(fmt::format("{} manifest 中没有平台 {} 的二进制", installer.label, key));
    }
    std::string url = fmt::format("{}/{}/{}/{}", base, installer.folder, manifest.version, target->second.file);
    // Version and file name come from the manifest, so the check has to wait for the finished URL.
    if (is_forbidden_source(url)) {
        return qv::fail(fmt::format("拒绝从禁止的下载源拉取（{}）：{}", installer.label, url));
    }
    DownloadTexts texts{std::string(installer.label), "下载源", std::string(installer.label)};
    // The part file is made in the tool folder, next to the executable, so the step below can be a
    // plain rename within one folder.
    fs::path part = QV_TRY(download_verified(url, target->second.sha256, dir, installer.label, texts, progress));

    // Made executable before it takes the executable's name, so no one sees it half-ready.
    if (::chmod(part.c_str(), 0755) != 0 || (fs::rename(part, exe, ec), ec)) {
        // An empty ec here means chmod failed, so errno holds the reason. The text is built before
        // the removal, which reuses ec and may change errno.
        std::string why = ec ? ec.message() : os_error(errno);
        fs::remove(part, ec);
        return qv::fail(fmt::format("重命名 {} 失败：{}", installer.label, why));
    }
    (void)qv::fs::replace_file(version_path(tool), tool.pinned);
    if (installer.log_installed) {
        qv::log::info(installer.log_target, "[{}] {} CLI {} installed to {} (from OSS)", installer.label,
                      installer.label, tool.pinned, path_text(exe));
    }
    // Reached only after a new install, since both early returns skip it. It gets the manifest's
    // version, while the version file holds the pinned one.
    if (installer.after_install) installer.after_install(exe, manifest.version);
    return exe;
}

}  // namespace calivorn_quorvel_env
