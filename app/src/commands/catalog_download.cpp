// download_course: a package streamed to a private folder, checked by SHA-256, renamed into place.
#include "commands/catalog.hpp"

#include "common/fs/buffered_file.hpp"
#include "common/fs/confine.hpp"
#include "common/http/sha256.hpp"
#include "common/json/writer.hpp"
#include "common/text/utf8.hpp"
#include "config/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace calivorn_self_teaching_lib::commands::catalog {

namespace {

namespace fs = std::filesystem;

// Takes an errno value; the generic category turns it into the system's message text.
std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// Path bytes need not be valid UTF-8, and this text goes into JSON and messages, so it is
// converted lossily.
std::string path_text(const fs::path& p) { return qv::text::to_utf8_lossy(p.native()); }

// Creates `dir` with mode 0700 when missing; an existing one must be the user's own real folder.
qv::Result<fs::path, std::string> private_dir(const fs::path& dir) {
    // EEXIST is returned for an existing entry of whatever kind, so it passes here and the checks
    // below decide whether that entry will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return qv::fail(os_error(errno));
    struct stat st{};
    // lstat does not follow a symbolic link, so a link at this path fails the folder test below
    // instead of being judged by its target.
    if (::lstat(dir.c_str(), &st) != 0) return qv::fail(os_error(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return qv::fail(os_error(ENOTDIR));
    // The mask covers the set-id and sticky bits too, so both 0755 and 01700 are reset to 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return qv::fail(os_error(errno));
    return dir;
}

// `fill` runs while the object is still open and adds members after "type"; it must write key and
// value pairs and leave closing the object to this function.
void send_event(const host::Channel& channel, std::string_view type, const auto& fill) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("type");
    w.string(type);
    fill(w);
    w.end_object();
    (void)channel.send(out);  // fire and forget
}

void send_error(const host::Channel& channel, std::string_view message) {
    send_event(channel, "error", [&](qv::json::Writer& w) {
        w.key("message");
        w.string(message);
    });
}

// Compares hex sums without regard to ASCII case, so "AB12" equals "ab12". Sums of different
// length are unequal, whatever they contain.
bool same_sum(std::string_view expected, std::string_view actual) {
    if (expected.size() != actual.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(expected[i]) != lower(actual[i])) return false;
    }
    return true;
}

// Writes the body to the part file and hashes it on the way. A callback that returns false leaves
// its reason in head_, create_error_ or write_error_, which download_course reads once stream()
// has returned.
class Download final : public qv::http::StreamHandler {
public:
    Download(const fs::path& part, const host::Channel& channel) : part_(part), channel_(channel) {}

    bool on_head(const qv::http::Head& head) override {
        // Stored before the status test, so that download_course can tell a refused status from no
        // reply at all.
        head_ = head;
        if (!head.success()) return false;
        // A reply without a content length gives 0, and progress events then carry "total":0.
        total_ = head.content_length.value_or(0);
        // The folder is made only once there is something to put in it.
        if (auto dir = download_dir(); !dir) {
            create_error_ = dir.error();
            return false;
        }
        if (int err = file_.open(part_)) {
            create_error_ = os_error(err);
            return false;
        }
        last_progress_ = std::chrono::steady_clock::now();
        return true;
    }

    bool on_chunk(std::string_view chunk) override {
        if (int err = file_.write(chunk)) {
            write_error_ = err;
            return false;
        }
        // Only bytes the file accepted are hashed, in order of arrival, so the sum needs no second
        // read of the file.
        digest_.update(chunk);
        downloaded_ += chunk.size();
        auto now = std::chrono::steady_clock::now();
        // The clock starts in on_head, so a download that ends within 100 ms sends no progress
        // event.
        if (now - last_progress_ >= std::chrono::milliseconds(100)) {
            send_event(channel_, "progress", [&](qv::json::Writer& w) {
                w.key("downloaded");
                w.u64(downloaded_);
                w.key("total");
                w.u64(total_);
            });
            last_progress_ = std::chrono::steady_clock::now();
        }
        return true;
    }

    // Both references must outlive the handler; download_course holds the path and the channel for
    // the whole transfer.
    const fs::path& part_;
    const host::Channel& channel_;
    std::optional<qv::http::Head> head_;
    std::uint64_t total_ = 0;
    std::uint64_t downloaded_ = 0;
    std::string create_error_;
    int write_error_ = 0;
    qv::fs::BufferedFile file_;
    qv::http::Sha256 digest_;
    std::chrono::steady_clock::time_point last_progress_;
};

}  // namespace

fs::path download_dir_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value, or one that is not an existing folder, falls through to
    // the user data folder.
    if (runtime && *runtime == '/') {
        std::error_code ec;
        if (fs::is_directory(runtime, ec)) return fs::path(runtime) / "quorvel-downloads";
    }
    return config::user_data_dir() / "downloads";
}

qv::Result<fs::path, std::string> download_dir() {
    fs::path dir = download_dir_path();
    std::error_code ec;
    // Parent folders get default permissions; private_dir restricts just the last one to 0700.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return qv::fail(ec.message());
    return private_dir(dir);
}

host::Outcome download_course(const std::string& url, std::string_view expected_sha256, const std::string& filename,
                              const host::Channel& on_progress, const qv::http::Limits& limits) {
    // The name is joined to the download folder below, so a separator or ".." in it could lead out
    // of that folder.
    if (!qv::fs::is_plain_name(filename)) return qv::fail("非法的文件名：" + filename);

    const fs::path final_path = download_dir_path() / filename;
    fs::path part = final_path;
    // Appending with += extends the name itself, "a.zip" to "a.zip.part"; "/" would add a path
    // segment. Both names share a folder, which keeps the final rename within it.
    part += ".part";

    qv::http::Client client(limits);
    Download download(part, on_progress);
    auto sent = client.stream(qv::http::Request{"GET", url, {}, {}}, download);

    // The handler's own findings are tested before `sent`, so a refused status or a file that
    // could not be created gets its specific message.
    if (!download.head_) return qv::fail("下载请求失败：" + (sent ? std::string() : sent.error().message) + "。URL: " + url);
    if (!download.head_->success()) return qv::fail("OSS 返回错误状态码：" + download.head_->status_text() + "。URL: " + url);
    if (!download.create_error_.empty()) {
        return qv::fail("创建临时文件失败：" + download.create_error_ + " (" + path_text(part) + ")");
    }
    // Serves failures that come after the part file was opened: it closes and removes the file,
    // then gives the same message to the channel and the caller.
    auto abandon = [&](std::string message) -> host::Outcome {
        download.file_.close();
        std::error_code ec;
        fs::remove(part, ec);
        send_error(on_progress, message);
        return qv::fail(std::move(message));
    };
    if (download.write_error_) return abandon("写入临时文件失败：" + os_error(download.write_error_));
    if (!sent) return abandon("下载中断：" + sent.error().message);

    // Bytes still in the buffer must reach the file before it is renamed, and a late write error
    // shows up here.
    if (int err = download.file_.flush()) return qv::fail("刷新临时文件失败：" + os_error(err));
    download.file_.close();

    std::string actual = download.digest_.finish_hex();
    std::string_view expected = qv::text::trim(expected_sha256);
    if (!same_sum(expected, actual)) {
        return abandon("文件校验失败：sha256 不匹配（预期 " + std::string(expected) + "，实际 " + actual +
                       "）。文件可能损坏或被篡改。");
    }
    // Renaming over the earlier package replaces it atomically; a failed rename leaves it in place.
    if (::rename(part.c_str(), final_path.c_str()) != 0) return qv::fail("重命名临时文件失败：" + os_error(errno));

    std::string zip_path = path_text(final_path);
    // Sent after the rename, so the path it names already holds the checked package.
    send_event(on_progress, "done", [&](qv::json::Writer& w) {
        w.key("zipPath");
        w.string(zip_path);
    });
    return host::json_string(zip_path);
}

}  // namespace calivorn_self_teaching_lib::commands::catalog
