// Work folders: the private root that holds them, their creation, the scripts written into them and
// their removal in the background.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"

#include "common/fs/confine.hpp"
#include "common/fs/remove_tree.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace calivorn_course_judge::strategies::code_execution {

namespace fs = std::filesystem;

namespace {

std::uint64_t now_nanos() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace

JudgeError io_error(int err, std::string_view context) {
    const std::error_code code(err, std::generic_category());
    return JudgeError::Io{code, context.empty() ? code.message() : fmt::format("{}: {}", context, code.message())};
}

JudgeResultOf<fs::path> judge_work_root() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    const uid_t uid = ::geteuid();
    fs::path root = base / ("calivorn-judge-" + std::to_string(uid));
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return qv::fail(io_error(errno, root.string()));
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0) return qv::fail(io_error(errno, root.string()));
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid)
        return qv::fail(io_error(EPERM, "judge work folder root is not a private folder: " + root.string()));
    if ((st.st_mode & 07777) != 0700 && ::chmod(root.c_str(), 0700) != 0)
        return qv::fail(io_error(errno, root.string()));
    return root;
}

std::string file_name_safe(std::string_view id) {
    std::string out(id);
    for (char& c : out)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return out;
}

JudgeResultOf<fs::path> create_work_dir(std::string_view prefix, std::string_view question_id) {
    const fs::path root = QV_TRY(judge_work_root());
    const std::string id = file_name_safe(question_id);
    const std::uint64_t nanos = now_nanos();
    for (std::uint64_t attempt = 0;; ++attempt) {
        fs::path dir = root / fmt::format("{}-{}-{}-{}", prefix, id, ::getpid(), nanos + attempt);
        if (::mkdir(dir.c_str(), 0700) == 0) return dir;
        if (errno != EEXIST || attempt == 15) return qv::fail(io_error(errno, dir.string()));
    }
}

qv::Status<JudgeError> write_script(const fs::path& path, std::string_view text) {
    if (!qv::fs::is_plain_name(path.filename().string())) return qv::fail(io_error(EINVAL, path.string()));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return qv::fail(io_error(errno, path.string()));
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return qv::fail(io_error(err, path.string()));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return qv::fail(io_error(errno, path.string()));
    return {};
}

namespace {

constexpr std::string_view kAsidePrefix = ".removing-";

// A name in `root` no work folder has and no other removal uses: "<prefix><pid>-<n>".
fs::path aside_name(const fs::path& root) {
    static std::atomic<std::uint64_t> count{0};
    return root / fmt::format("{}{}-{}", kAsidePrefix, ::getpid(), count++);
}

// Folders handed over for removal, removed one after another by a thread of their own, started with the
// first. Never destroyed: the thread may still be at work when the process ends.
class Sweeper {
public:
    // False when no thread could be started for it.
    bool add(fs::path folder) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (...) {
                return false;
            }
            started_ = true;
            claim_left_over(folder.parent_path());
        }
        queue_.push_back(std::move(folder));
        ready_.notify_one();
        return true;
    }

private:
    [[noreturn]] void run() {
        for (;;) {
            fs::path folder;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                folder = std::move(queue_.front());
                queue_.pop_front();
            }
            (void)qv::fs::remove_tree(folder);
        }
    }

    // What processes that ended before their sweeper was done moved aside in `root`: each is renamed to a
    // name of this process first, so that one process alone removes it.
    void claim_left_over(const fs::path& root) {
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(kAsidePrefix)) continue;
            const long pid = std::strtol(name.c_str() + kAsidePrefix.size(), nullptr, 10);
            if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
            fs::path claimed = aside_name(root);
            if (::rename(it->path().c_str(), claimed.c_str()) == 0) queue_.push_back(std::move(claimed));
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<fs::path> queue_;
    bool started_ = false;
};

Sweeper& sweeper() {
    static Sweeper* const s = new Sweeper;
    return *s;
}

}  // namespace

void remove_work_dir(const fs::path& dir) {
    // A run may leave hundreds of thousands of files, which take seconds to remove: the folder leaves its
    // place at once, under a name no work folder has, and is removed in the background.
    const fs::path aside = aside_name(dir.parent_path());
    if (::rename(dir.c_str(), aside.c_str()) == 0) {
        if (sweeper().add(aside)) return;
        (void)qv::fs::remove_tree(aside);
        return;
    }
    (void)qv::fs::remove_tree(dir);
}

}  // namespace calivorn_course_judge::strategies::code_execution
