// Work folders: the private root that holds them, their creation, the scripts written into them, their
// removal in the background, and the sweep of what no running copy of the program uses any more.
//
// Everything here acts through descriptors: the root is held open (and locked shared, which is how every
// copy tells a root in use), each work folder is held open (and locked, which is how every copy tells a
// folder in use), what is removed is checked to be what was made, and rights change only on the folder
// checked. A run reaches the root and the temporary folder it lies in, and may rename, replace or plant
// anything there while the program works; another user may hold the root's name.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"

#include "common/fs/confine.hpp"
#include "common/fs/folder_rights.hpp"
#include "common/fs/regular_file.hpp"
#include "common/fs/remove_tree.hpp"
#include "quorvel_core/calivorn-viz/ucv_check.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace calivorn_course_judge::strategies::code_execution {

namespace fs = std::filesystem;

// The root as this process holds it: the temporary folder it lies in and the root itself, by descriptor.
// While the descriptor is open it holds a shared lock on the root.
struct WorkRoot {
    int parent = -1;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    fs::path base;  // the temporary folder's path
    fs::path path;
    std::string name;

    WorkRoot() = default;
    WorkRoot(const WorkRoot&) = delete;
    WorkRoot& operator=(const WorkRoot&) = delete;
    ~WorkRoot() {
        if (fd >= 0) ::close(fd);
        if (parent >= 0) ::close(parent);
    }
};

namespace {

constexpr std::string_view kAsidePrefix = ".removing-";
// Entries changed this long before the sweep began, or later, are left: a copy starting at that moment
// locks its new folder, or its new root, right after making it.
constexpr auto kSweepMargin = std::chrono::seconds(1);
constexpr std::size_t kIdNameBytes = 128;
// A root under a name of its own ends in this many letters and digits, as mkdtemp makes them.
constexpr std::size_t kRootNameLetters = 8;
constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The root's name: "calivorn-judge-<uid>"; this user's roots under other names add "-" and the letters.
std::string root_name() { return "calivorn-judge-" + std::to_string(::geteuid()); }

bool is_other_root_name(std::string_view name) {
    const std::string fixed = root_name() + "-";
    if (name.size() != fixed.size() + kRootNameLetters || !name.starts_with(fixed)) return false;
    return name.substr(fixed.size()).find_first_not_of(kNameLetters) == std::string_view::npos;
}

std::uint64_t now_nanos() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

bool same(const struct stat& st, dev_t dev, ino_t ino) { return st.st_dev == dev && st.st_ino == ino; }

// Whether the entry `name` of the folder open at `at` is the file (dev, ino), not through a link.
bool entry_is(int at, const std::string& name, dev_t dev, ino_t ino) {
    struct stat st;
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same(st, dev, ino);
}

// Whether the root is still at its path.
bool in_place(const WorkRoot& root) { return entry_is(root.parent, root.name, root.dev, root.ino); }

// A name in the root that no work folder has and no other removal uses: "<prefix><pid>-<n>".
std::string aside_name() {
    static std::atomic<std::uint64_t> count{0};
    return fmt::format("{}{}-{}", kAsidePrefix, ::getpid(), count++);
}

// Opens the folder `name` of `at`, of identity `id`, without following a link; when its owner closed it,
// that folder (and nothing swapped in at its name) gets its owner's rights back first. -1 when it cannot.
int open_folder(int at, const char* name, const qv::fs::FileIdentity& id) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    const auto opened = qv::fs::open_folder_with_rights(at, name, S_IRWXU, qv::fs::Rights::adding, &id);
    return opened ? *opened : -1;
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
               std::optional<HeldFolder> folder = std::nullopt, qv::fs::FileIdentity id = {}) {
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

bool before(const struct timespec& t, const struct timespec& limit) {
    return t.tv_sec < limit.tv_sec || (t.tv_sec == limit.tv_sec && t.tv_nsec < limit.tv_nsec);
}

// Removes what the root held before this process began to use it and no running copy uses: every entry
// changed before `limit` that is not a folder some process holds locked. One entry at a time, in the
// order the folder lists them, nothing kept of the names; it stops when the root leaves its place.
void sweep_left_overs(const WorkRoot& root, struct timespec limit) {
    const int listing = ::openat(root.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!in_place(root)) break;
        struct stat st;
        if (::fstatat(root.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !before(st.st_ctim, limit)) continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(root.fd, name, 0);
            continue;
        }
        const qv::fs::FileIdentity id{st.st_dev, st.st_ino};
        const int fd = open_folder(root.fd, name, id);
        if (fd < 0) continue;
        struct stat held;
        // A running copy holds each folder it uses locked.
        if (::fstat(fd, &held) == 0 && same(held, id.dev, id.ino) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            (void)qv::fs::remove_tree_at(root.fd, name, &id);
        ::close(fd);
    }
    ::closedir(dir);
}

// This user's other roots in the temporary folder (the fixed name when it is not the current root, and
// names of their own that earlier starts made): their left-overs go by the same rule, and a root of its
// own name that no running copy holds locked and that was unchanged since before `limit` goes too.
void sweep_other_roots(const WorkRoot& current, struct timespec limit) {
    const int listing = ::openat(current.parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    const std::string fixed = root_name();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const bool own_name = is_other_root_name(name);
        if (name == current.name || (!own_name && name != fixed)) continue;
        struct stat st;
        if (::fstatat(current.parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        WorkRoot other;
        other.fd = open_folder(current.parent, name.c_str(), {st.st_dev, st.st_ino});
        other.parent = ::fcntl(current.parent, F_DUPFD_CLOEXEC, 0);
        if (other.fd < 0 || other.parent < 0) continue;
        struct stat held;
        if (::fstat(other.fd, &held) != 0 || !same(held, st.st_dev, st.st_ino)) continue;
        other.dev = held.st_dev;
        other.ino = held.st_ino;
        other.name = name;
        // Decided before its content goes (which changes it): a copy locks a root it made within the
        // margin, and takes up no other but the one it holds.
        const bool unused = own_name && before(st.st_ctim, limit) && ::flock(other.fd, LOCK_EX | LOCK_NB) == 0;
        sweep_left_overs(other, limit);
        if (unused && in_place(other)) ::unlinkat(other.parent, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

void start_sweep(const std::shared_ptr<const WorkRoot>& root) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= std::chrono::duration_cast<std::chrono::seconds>(kSweepMargin).count();
    try {
        std::thread([root, now] {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
            sweep_left_overs(*root, now);
            sweep_other_roots(*root, now);
        }).detach();
    } catch (...) {
    }
}

// Makes the entry `name` of the temporary folder open at `parent` a fit root: a link there is removed,
// anything else that is not this user's folder is renamed away, a missing one is made, and this user's
// folder gets mode 0700 back (that folder, whatever is swapped in at its name). A descriptor of it, or
// the errno why not (EPERM or EACCES when what is there may be neither used nor moved).
qv::Result<int, int> fit_root(int parent, const std::string& name) {
    const uid_t uid = ::geteuid();
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st;
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return qv::fail(errno);
            if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return qv::fail(errno);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return qv::fail(errno);
            continue;
        }
        if (!S_ISDIR(st.st_mode) || st.st_uid != uid) {
            const std::string away = fmt::format("{}.unfit-{}-{}", name, ::getpid(), now_nanos());
            if (::renameat(parent, name.c_str(), parent, away.c_str()) != 0 && errno != ENOENT) return qv::fail(errno);
            continue;
        }
        const qv::fs::FileIdentity id{st.st_dev, st.st_ino};
        const auto fd = qv::fs::open_folder_with_rights(parent, name.c_str(), 0700, qv::fs::Rights::exactly, &id);
        if (fd) return *fd;
    }
    return qv::fail(EAGAIN);
}

// Takes the entry `name` of the temporary folder as `root`, made fit and locked as in use. 0, or the
// errno why not; `root` is then left without a root.
int take_root(WorkRoot& root, const std::string& name) {
    auto fd = fit_root(root.parent, name);
    if (!fd) return fd.error();
    struct stat st;
    int err = 0;
    // A sweeper holds the root it is about to remove locked exclusively, and removes it before it lets go.
    if (::flock(*fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(*fd, &st) != 0)
        err = errno;
    else if (!entry_is(root.parent, name, st.st_dev, st.st_ino))
        err = EAGAIN;
    if (err != 0) {
        ::close(*fd);
        return err;
    }
    root.fd = *fd;
    root.dev = st.st_dev;
    root.ino = st.st_ino;
    root.name = name;
    root.path = root.base / name;
    return 0;
}

// Takes a fresh root of this user's under a name of its own beside the fixed one, made exclusively as
// mkdtemp makes its folders. 0, or the errno why not.
int take_fresh_root(WorkRoot& root) {
    int err = EEXIST;
    for (int attempt = 0; attempt < 64 && err == EEXIST; ++attempt) {
        unsigned char bytes[kRootNameLetters];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return errno;
        std::string name = root_name() + "-";
        for (unsigned char b : bytes) name += kNameLetters[b % kNameLetters.size()];
        err = ::mkdirat(root.parent, name.c_str(), 0700) == 0 ? take_root(root, name) : errno;
    }
    return err;
}

// The root this process uses now: the one it holds while that is still at its path, fit and this user's,
// else the fixed name made fit, else the name of its own it held made fit again, else a fresh one of its
// own. Folders made in an earlier root keep theirs.
JudgeResultOf<std::shared_ptr<const WorkRoot>> current_root() {
    static std::mutex mutex;
    static std::shared_ptr<const WorkRoot> held;
    static bool swept = false;
    std::lock_guard lock(mutex);
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    const bool here = held && held->base == base;
    if (here && in_place(*held)) {
        struct stat st;
        if (::fstat(held->fd, &st) == 0 && (st.st_mode & 07777) == 0700 && st.st_uid == ::geteuid()) return held;
    }
    auto root = std::make_shared<WorkRoot>();
    root->base = base;
    root->parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root->parent < 0) return qv::fail(io_error(errno, base.string()));
    const std::string fixed = root_name();
    const int err = take_root(*root, fixed);
    if (err != 0 && !(here && held->name != fixed && take_root(*root, held->name) == 0) && take_fresh_root(*root) != 0)
        return qv::fail(io_error(err, "judge work folder root is not a private folder: " + (base / fixed).string()));
    held = root;
    if (!swept) {
        swept = true;
        start_sweep(held);
    }
    return held;
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

JudgeError io_error(int err, std::string_view context) {
    const std::error_code code(err, std::generic_category());
    return JudgeError::Io{code, context.empty() ? code.message() : fmt::format("{}: {}", context, code.message())};
}

JudgeResultOf<fs::path> judge_work_root() {
    const auto root = QV_TRY(current_root());
    return root->path;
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
            if (errno != EEXIST || attempt == 15) return qv::fail(io_error(errno, (root->path / name).string()));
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
