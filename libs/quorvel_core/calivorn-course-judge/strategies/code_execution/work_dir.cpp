// Work folders in the root (work_root.cpp): their creation, the scripts written into them and their
// removal in the background.
//
// Everything here acts through descriptors: each work folder is held open (and locked, which is how every
// copy tells a folder in use), and what is removed is checked to be what was made. A run reaches the root
// and may rename, replace or plant anything in it while the program works.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/work_root.hpp"

#include "common/fs/confine.hpp"
#include "common/fs/regular_file.hpp"
#include "common/fs/remove_tree.hpp"
#include "quorvel_core/calivorn-viz/ucv_check.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace calivorn_course_judge::strategies::code_execution {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAsidePrefix = ".removing-";
constexpr std::size_t kIdNameBytes = 128;

// A name in the root that no work folder has and no other removal uses: "<prefix><pid>-<n>".
std::string aside_name() {
    static std::atomic<std::uint64_t> count{0};
    return fmt::format("{}{}-{}", kAsidePrefix, ::getpid(), count++);
}

using calivorn_course_execution::engine::HeldFolder;

// What is removed in the background: an entry of a root, renamed aside; with the folder (held, and so
// locked) it must be, when it is one this process made.
struct Removal {
    std::shared_ptr<const WorkRoot> root;
    std::string name;
    std::optional<HeldFolder> folder;
    qv::fs::FileIdentity id;
};

void remove_now(Removal& r) {
    (void)qv::fs::remove_tree_at(r.root->fd, r.name, r.folder ? &r.id : nullptr);
    r.folder.reset();
}

// Removals handed over, done one after another by a thread of their own, started with the first. Never
// destroyed: the thread may still be at work when the process ends.
class Sweeper {
public:
    void add(Removal removal) {
        {
            std::lock_guard lock(mutex_);
            if (!started_) {
                try {
                    std::thread([this] { run(); }).detach();
                    started_ = true;
                } catch (...) {
                }
            }
            if (started_) {
                queue_.push_back(std::move(removal));
                ready_.notify_one();
                return;
            }
        }
        remove_now(removal);
    }

private:
    [[noreturn]] void run() {
        for (;;) {
            Removal removal;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                removal = std::move(queue_.front());
                queue_.pop_front();
            }
            remove_now(removal);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Removal> queue_;
    bool started_ = false;
};

Sweeper& sweeper() {
    static Sweeper* const s = new Sweeper;
    return *s;
}

// Moves the entry `name` of the root aside and hands it to the sweeper. With `folder`, the entry must be
// that folder (of identity `id`), else it is left; a swap between the check and the move is put back.
void set_aside(const std::shared_ptr<const WorkRoot>& root, const std::string& name,
               std::optional<HeldFolder> folder, qv::fs::FileIdentity id) {
    const std::string aside = aside_name();
    if ((folder && !entry_is(root->fd, name, id.dev, id.ino)) ||
        ::renameat(root->fd, name.c_str(), root->fd, aside.c_str()) != 0)
        return;
    if (folder && !entry_is(root->fd, aside, id.dev, id.ino)) {
        (void)::syscall(SYS_renameat2, root->fd, aside.c_str(), root->fd, name.c_str(), RENAME_NOREPLACE);
        return;
    }
    sweeper().add({root, aside, std::move(folder), id});
}

// The name the held folder has directly inside the root now, when it has one there.
std::optional<std::string> name_in_root(const WorkRoot& root, const HeldFolder& folder, dev_t dev, ino_t ino) {
    std::error_code ec;
    const fs::path where = fs::read_symlink(folder.base(), ec);
    if (ec) return std::nullopt;
    std::string name = where.filename().string();
    if (!qv::fs::is_plain_name(name) || !entry_is(root.fd, name, dev, ino)) return std::nullopt;
    return name;
}

// The time of day in nanoseconds since the epoch, a part of names made unique.
std::uint64_t now_nanos() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

void set_aside(const std::shared_ptr<const WorkRoot>& root, const std::string& name) {
    set_aside(root, name, std::nullopt, {});
}

JudgeError io_error(int err, std::string_view context) {
    const std::error_code code(err, std::generic_category());
    return JudgeError::Io{code, context.empty() ? code.message() : fmt::format("{}: {}", context, code.message())};
}

std::string file_name_safe(std::string_view id) {
    std::string out(id);
    for (char& c : out)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    if (out.size() <= kIdNameBytes) return out;
    const std::string tail = fmt::format("-{:016x}", fnv1a(id));
    std::size_t cut = kIdNameBytes - tail.size();
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    return out.substr(0, cut) + tail;
}

const fs::path& WorkDir::path() const {
    static const fs::path none;
    return folder_ ? folder_->path() : none;
}

fs::path WorkDir::held() const { return folder_ ? folder_->base() : fs::path(); }

std::vector<fs::path> WorkDir::held(const std::vector<fs::path>& files) const {
    std::vector<fs::path> out;
    out.reserve(files.size());
    for (const auto& file : files) out.push_back(folder_ ? folder_->held(file) : file);
    return out;
}

JudgeResultOf<WorkDir> create_work_dir(std::string_view prefix, std::string_view question_id) {
    const auto root = QV_TRY(current_root());
    const std::string id = file_name_safe(question_id);
    const std::uint64_t nanos = now_nanos();
    for (std::uint64_t attempt = 0;; ++attempt) {
        const std::string name = fmt::format("{}-{}-{}-{}", prefix, id, ::getpid(), nanos + attempt);
        if (::mkdirat(root->fd, name.c_str(), 0700) != 0) {
            const int err = errno;
            // The temporary folder's file system may have become read-only or full since the root was had.
            if (err != EEXIST) return qv::fail(no_work_folder_error(root->base, err));
            if (attempt == 15) return qv::fail(io_error(err, (root->path / name).string()));
            continue;
        }
        const int fd = ::openat(root->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return qv::fail(io_error(errno, (root->path / name).string()));
        WorkDir dir;
        dir.folder_ = HeldFolder::adopt(fd, root->path / name);
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
            return qv::fail(io_error(EPERM, (root->path / name).string()));
        // Something of a run's locked it in the moment since it was made: it is left, a left-over.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (attempt == 15) return qv::fail(io_error(errno, (root->path / name).string()));
            continue;
        }
        dir.dev_ = st.st_dev;
        dir.ino_ = st.st_ino;
        dir.root_ = root;
        return dir;
    }
}

qv::Status<JudgeError> write_script(const WorkDir& dir, std::string_view name, std::string_view text) {
    const fs::path shown = dir.path() / std::string(name);
    if (!qv::fs::is_plain_name(name)) return qv::fail(io_error(EINVAL, shown.string()));
    const fs::path file = dir.held() / std::string(name);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return qv::fail(io_error(errno, shown.string()));
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return qv::fail(io_error(err, shown.string()));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return qv::fail(io_error(errno, shown.string()));
    return {};
}

void remove_work_dir(WorkDir& dir) {
    if (!dir) return;
    // The folder leaves its place at once, under a name no work folder has, and its content, which may
    // be hundreds of thousands of files, is removed in the background. When the run renamed it within
    // the root it is found by its descriptor; when it moved it out of the root, it is left there.
    const auto root = std::move(dir.root_);
    const std::string made = dir.path().filename().string();
    std::optional<std::string> name;
    if (entry_is(root->fd, made, dir.dev_, dir.ino_))
        name = made;
    else
        name = name_in_root(*root, *dir.folder_, dir.dev_, dir.ino_);
    auto folder = std::exchange(dir.folder_, std::nullopt);
    if (name) set_aside(root, *name, std::move(folder), {dir.dev_, dir.ino_});
    // The run may have removed the root's mark, which a later start looks for.
    keep_mark(root);
}

void keep_inspection_copies(std::string_view question_id, const WorkDir& from, const std::vector<fs::path>& files) {
    auto root = current_root();
    if (!root) return;
    const std::string name = "vrk-inspect-" + file_name_safe(question_id);
    set_aside(*root, name);
    if (::mkdirat((*root)->fd, name.c_str(), 0700) != 0) return;
    const int fd = ::openat((*root)->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const HeldFolder inspect = HeldFolder::adopt(fd, (*root)->path / name);
    for (const auto& file : files) {
        const std::string base = file.filename().string();
        if (qv::fs::is_plain_name(base))
            (void)qv::fs::copy_regular_file(from.held() / base, inspect.at(base), ucv_check::kMaxVisualizationFileBytes);
    }
}

}  // namespace calivorn_course_judge::strategies::code_execution
