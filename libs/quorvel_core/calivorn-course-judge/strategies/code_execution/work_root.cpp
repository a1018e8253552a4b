// The root of the judge's work folders: its name, made fit and held, another of this user's when that
// name holds anything the judge cannot tell it made, and the sweep after a start of what no running copy
// of the program uses any more.
//
// The root is held open and locked shared, which is how every copy tells a root in use; rights change
// only on the folder checked. Each root carries a mark, made in it when it is made (and again when a run
// removed it from the root this process holds), that names the folder's identity: an entry at a root's
// name without it (the learner's, another user's, an earlier version's root, a link or a file) is neither
// taken, nor moved, nor given other rights, nor swept. A run reaches the root and the temporary folder it
// lies in, and may rename, replace or plant anything there while the program works.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/work_root.hpp"

#include "common/fs/folder_rights.hpp"
#include "common/fs/remove_tree.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace calivorn_course_judge::strategies::code_execution {

namespace fs = std::filesystem;

WorkRoot::~WorkRoot() {
    if (fd >= 0) ::close(fd);
    if (parent >= 0) ::close(parent);
}

namespace {

// Folders changed this long before the sweep began, or later, are left: a copy starting at that moment
// locks its new folder, or its new root, right after making it.
constexpr auto kSweepMargin = std::chrono::seconds(1);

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

// Held while a root is taken or its mark made again.
std::mutex& roots_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Whether the root is still at its path.
bool in_place(const WorkRoot& root) { return entry_is(root.parent, root.name, root.dev, root.ino); }

// Opens the folder `name` of `at`, of identity `id`, without following a link; when its owner closed it,
// that folder (and nothing swapped in at its name) gets its owner's rights back first. -1 when it cannot.
int open_folder(int at, const char* name, const qv::fs::FileIdentity& id) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    const auto opened = qv::fs::open_folder_with_rights(at, name, S_IRWXU, qv::fs::Rights::adding, &id);
    return opened ? *opened : -1;
}

bool before(const struct timespec& t, const struct timespec& limit) {
    return t.tv_sec < limit.tv_sec || (t.tv_sec == limit.tv_sec && t.tv_nsec < limit.tv_nsec);
}

// A listing of the folder open at `at`, through a descriptor of its own; nullptr when it cannot be had.
DIR* list_folder(int at) {
    const int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* const dir = ::fdopendir(fd);
    if (dir == nullptr) ::close(fd);
    return dir;
}

// The mark of a root: a file in it naming the root's identity, that nobody but this user (or root) can
// have written or put there: this user's, with one link and exactly mode 0400. Another user can make no
// file of this user's, and one they could write in (mode 0666, say) or link to has another mode or a
// second link; a copy of the mark in another folder names a folder that is not that one.
constexpr const char* kMarkName = ".calivorn-judge-root";
constexpr mode_t kMarkMode = 0400;
constexpr std::size_t kMarkMaxBytes = 128;

std::string mark_text(const struct stat& root) {
    return fmt::format("calivorn judge work root {}:{}\n", static_cast<std::uint64_t>(root.st_dev),
                       static_cast<std::uint64_t>(root.st_ino));
}

bool fit_mark(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 && (st.st_mode & 07777) == kMarkMode;
}

// Whether the folder open at `fd` carries its mark. Read through a descriptor of that file: nothing at
// its name is followed, and no FIFO or device is opened.
bool marked(int fd) {
    struct stat root, st;
    if (::fstat(fd, &root) != 0 || ::fstatat(fd, kMarkName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !fit_mark(st))
        return false;
    const int mark = ::openat(fd, kMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (mark < 0) return false;
    char text[kMarkMaxBytes];
    ssize_t n = -1;
    if (::fstat(mark, &st) == 0 && fit_mark(st) && st.st_size < static_cast<off_t>(sizeof text))
        n = ::read(mark, text, sizeof text);
    ::close(mark);
    return n > 0 && std::string_view(text, static_cast<std::size_t>(n)) == mark_text(root);
}

// Makes the mark in the folder open at `fd`, exclusively, with its mode whatever the umask. 0, or the
// errno why not.
int make_mark(int fd) {
    struct stat root;
    if (::fstat(fd, &root) != 0) return errno;
    const std::string text = mark_text(root);
    const int mark = ::openat(fd, kMarkName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kMarkMode);
    if (mark < 0) return errno;
    const ssize_t n = ::write(mark, text.data(), text.size());
    int err = n == static_cast<ssize_t>(text.size()) ? 0 : n < 0 ? errno : EIO;
    if (err == 0 && ::fchmod(mark, kMarkMode) != 0) err = errno;
    if (::close(mark) != 0 && err == 0) err = errno;
    if (err != 0) ::unlinkat(fd, kMarkName, 0);
    return err;
}

// Gives the root `root`, one this process holds, its mark again when a run removed or replaced it: whatever
// is at the mark's name goes (a link and not what it leads to; a folder, which a run may have filled, with
// what it holds, in the background) and the mark is made anew. 0, or the errno why not.
int mark_again(const std::shared_ptr<const WorkRoot>& root) {
    if (marked(root->fd)) return 0;
    struct stat st;
    if (::fstatat(root->fd, kMarkName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            set_aside(root, kMarkName);
        else if (::unlinkat(root->fd, kMarkName, 0) != 0 && errno != ENOENT)
            return errno;
    }
    return make_mark(root->fd);
}

// Whether the folder open at `fd` holds nothing but its mark, if that.
bool holds_only_mark(int fd) {
    DIR* const dir = list_folder(fd);
    if (dir == nullptr) return false;
    bool only = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && std::strcmp(name, kMarkName) != 0)
            only = false;
    }
    ::closedir(dir);
    return only;
}

// A read-only descriptor of the folder `name` of the temporary folder open at `parent`, of identity `id`,
// when it is a root of the judge's: this user's, and carrying its mark or the root `held` this process
// took; with `fit`, it gets mode 0700 back. -1 and errno else: EEXIST for a folder the judge cannot tell
// it made (one it may not read included), which is left as it is; ESTALE when another is at the name.
int open_root(int parent, const char* name, const qv::fs::FileIdentity& id,
              const std::shared_ptr<const WorkRoot>& held, bool fit) {
    auto folder = qv::fs::CheckedFolder::open(parent, name, &id);
    if (!folder) {
        errno = folder.error() == std::errc::operation_not_permitted ? EEXIST : folder.error().value();
        return -1;
    }
    const bool known = held != nullptr && held->dev == id.dev && held->ino == id.ino;
    if (fit && known && folder->mode() != 0700) {
        if (const auto set = folder->set_mode(0700); !set) {
            errno = set.error().value();
            return -1;
        }
    }
    const auto fd = folder->open_to_read();
    if (!fd) {
        errno = known || fd.error() != std::errc::permission_denied ? fd.error().value() : EEXIST;
        return -1;
    }
    if (!known && !marked(*fd)) {
        ::close(*fd);
        errno = EEXIST;
        return -1;
    }
    if (fit && folder->mode() != 0700) {
        if (const auto set = folder->set_mode(0700); !set) {
            ::close(*fd);
            errno = set.error().value();
            return -1;
        }
    }
    // A run may have removed the mark of the root this process holds.
    if (const int err = known ? mark_again(held) : 0; err != 0) {
        ::close(*fd);
        errno = err;
        return -1;
    }
    return *fd;
}

// Removes what the root held before this process began to use it and no running copy uses: every entry
// that is not a folder, but for the root's mark, whatever its times (no copy keeps anything else but its
// folders directly in a root, and removing one hard link changes the times of every other), and every
// folder changed before `limit` that no process holds locked. One entry at a time, in the order the folder
// lists them, nothing kept of the names; it stops when the root leaves its place.
void sweep_left_overs(const WorkRoot& root, struct timespec limit) {
    DIR* const dir = list_folder(root.fd);
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!in_place(root)) break;
        struct stat st;
        if (::fstatat(root.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            if (std::strcmp(name, kMarkName) != 0) ::unlinkat(root.fd, name, 0);
            continue;
        }
        if (!before(st.st_ctim, limit)) continue;
        const qv::fs::FileIdentity id{st.st_dev, st.st_ino};
        const int fd = open_folder(root.fd, name, id);
        if (fd < 0) continue;
        struct stat held;
        // A running copy holds each folder it uses locked.
        if (::fstat(fd, &held) == 0 && same_file(held, id.dev, id.ino) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            (void)qv::fs::remove_tree_at(root.fd, name, &id);
        ::close(fd);
    }
    ::closedir(dir);
}

// Removes the root `root`, held locked exclusively, once nothing but its mark is left in it; when
// something came meanwhile, the root keeps its mark.
void remove_root(const WorkRoot& root) {
    if (!holds_only_mark(root.fd) || !in_place(root) || ::unlinkat(root.fd, kMarkName, 0) != 0) return;
    if (!in_place(root) || ::unlinkat(root.parent, root.name.c_str(), AT_REMOVEDIR) != 0) (void)make_mark(root.fd);
}

// This user's other roots in the temporary folder (the fixed name when it is not the current root, and
// names of their own that earlier starts made), each carrying its mark: their left-overs go by the same
// rule, and a root of its own name that no running copy holds locked and that was unchanged since before
// `limit` goes too. A folder at those names without the mark is passed over.
void sweep_other_roots(const WorkRoot& current, struct timespec limit) {
    DIR* const dir = list_folder(current.parent);
    if (dir == nullptr) return;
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
        other.fd = open_root(current.parent, name.c_str(), {st.st_dev, st.st_ino}, nullptr, false);
        other.parent = ::fcntl(current.parent, F_DUPFD_CLOEXEC, 0);
        if (other.fd < 0 || other.parent < 0) continue;
        struct stat held;
        if (::fstat(other.fd, &held) != 0 || !same_file(held, st.st_dev, st.st_ino)) continue;
        other.dev = held.st_dev;
        other.ino = held.st_ino;
        other.name = name;
        // Decided before its content goes (which changes it): a copy locks a root it made within the
        // margin, and takes up no other but the one it holds.
        const bool unused = own_name && before(st.st_ctim, limit) && ::flock(other.fd, LOCK_EX | LOCK_NB) == 0;
        sweep_left_overs(other, limit);
        if (unused) remove_root(other);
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
            // This user's other roots are found by name, which others may give a folder of the user's
            // once they may rename entries in the temporary folder.
            const auto walked = walk_temporary_folder(root->parent);
            if (walked && !walked->open && walked->path == root->base) sweep_other_roots(*root, now);
        }).detach();
    } catch (...) {
    }
}

// Makes the entry `name` of the temporary folder open at `parent` a fit root: a missing one is made, and a
// root of the judge's (marked, or `held`) gets mode 0700 back (that folder, whatever is swapped in at its
// name). Anything else there (a link, a file, a FIFO, a folder the judge cannot tell it made) is left as it
// is. A descriptor of the root, or the errno why not (EEXIST for an entry left).
qv::Result<int, int> fit_root(int parent, const std::string& name, const std::shared_ptr<const WorkRoot>& held) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st;
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return qv::fail(errno);
            auto made = make_root(parent, name);
            if (made || made.error() != EEXIST) return made;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return qv::fail(EEXIST);
        const int fd = open_root(parent, name.c_str(), {st.st_dev, st.st_ino}, held, true);
        if (fd >= 0) return fd;
        if (errno != ESTALE && errno != ENOENT && errno != ENOTDIR) return qv::fail(errno);
    }
    return qv::fail(EAGAIN);
}

// Takes the folder open at `fd`, the entry `name` of the temporary folder, as `root`, locked as in use; the
// descriptor is the root's, or closed. 0, or the errno why not; `root` is then left without a root.
int hold_root(WorkRoot& root, const std::string& name, int fd) {
    struct stat st;
    int err = 0;
    // A sweeper holds the root it is about to remove locked exclusively, and removes it before it lets go.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd, &st) != 0)
        err = errno;
    else if (!entry_is(root.parent, name, st.st_dev, st.st_ino))
        err = EAGAIN;
    if (err != 0) {
        ::close(fd);
        return err;
    }
    root.fd = fd;
    root.dev = st.st_dev;
    root.ino = st.st_ino;
    root.name = name;
    root.path = root.base / name;
    return 0;
}

// Takes the entry `name` of the temporary folder as `root`, made fit; `held` is the root this process
// held before. 0, or the errno why not.
int take_root(WorkRoot& root, const std::string& name, const std::shared_ptr<const WorkRoot>& held) {
    const auto fd = fit_root(root.parent, name, held);
    return fd ? hold_root(root, name, *fd) : fd.error();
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
        const auto fd = make_root(root.parent, name);
        err = fd ? hold_root(root, name, *fd) : fd.error();
    }
    return err;
}

}  // namespace

bool same_file(const struct stat& st, dev_t dev, ino_t ino) { return st.st_dev == dev && st.st_ino == ino; }

qv::Result<int, int> make_root(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0) return qv::fail(errno);
    auto folder = qv::fs::CheckedFolder::open(parent, name.c_str());
    if (!folder)
        return qv::fail(folder.error() == std::errc::operation_not_permitted ? EEXIST : folder.error().value());
    int err = 0;
    int fd = -1;
    // Whatever the umask left of its rights.
    if (folder->mode() != 0700) {
        if (const auto set = folder->set_mode(0700); !set) err = set.error().value();
    }
    if (err == 0) {
        if (const auto opened = folder->open_to_read(); opened)
            fd = *opened;
        else
            err = opened.error().value();
    }
    // Not empty: another folder was put at its name in the moment since it was made, and stays as it is.
    if (err == 0) err = holds_only_mark(fd) ? make_mark(fd) : EEXIST;
    if (err == 0) return fd;
    if (fd >= 0) ::close(fd);
    const qv::fs::FileIdentity& id = folder->identity();
    if (err != EEXIST && entry_is(parent, name, id.dev, id.ino)) ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    return qv::fail(err);
}

bool entry_is(int at, const std::string& name, dev_t dev, ino_t ino) {
    struct stat st;
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, dev, ino);
}

void keep_mark(const std::shared_ptr<const WorkRoot>& root) {
    std::lock_guard lock(roots_mutex());
    if (in_place(*root)) (void)mark_again(root);
}

JudgeResultOf<std::shared_ptr<const WorkRoot>> current_root() {
    static std::shared_ptr<const WorkRoot> held;
    static bool swept = false;
    std::lock_guard lock(roots_mutex());
    std::error_code ec;
    fs::path given = fs::temp_directory_path(ec);
    if (ec) given = "/tmp";
    auto root = std::make_shared<WorkRoot>();
    // As a path alone: a folder this user may not read (another user's, say) is still walked and told.
    root->parent = ::open(given.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root->parent < 0) return qv::fail(io_error(errno, given.string()));
    // Taken once, as the kernel resolves it: every path under the root is absolute and means for a run
    // started anywhere what it means here, whatever links and ".." the variable held. The engines open
    // the paths they are given by name, so no other user may rename anything on the way to the root.
    const auto walked = walk_temporary_folder(root->parent);
    if (!walked) return qv::fail(io_error(walked.error(), given.string()));
    const fs::path& base = walked->path;
    if (walked->open)
        return qv::fail(JudgeError(JudgeError::Io{std::make_error_code(std::errc::permission_denied),
                                                  open_to_others_text(base, *walked->open)}));
    // The held root serves only while the folder now at TMPDIR is the one it was taken in: a temporary
    // folder renamed away and made again at its path, or replaced by a link, is another folder.
    const bool here = held && held->base == base && held->parent_dev == walked->dev &&
                      held->parent_ino == walked->ino;
    if (here && in_place(*held)) {
        struct stat st;
        if (::fstat(held->fd, &st) == 0 && (st.st_mode & 07777) == 0700 && st.st_uid == ::geteuid() &&
            mark_again(held) == 0)
            return held;
    }
    root->base = base;
    root->parent_dev = walked->dev;
    root->parent_ino = walked->ino;
    const std::string fixed = root_name();
    const int err = take_root(*root, fixed, held);
    if (err != 0 && !(here && held->name != fixed && take_root(*root, held->name, held) == 0)) {
        // An entry left at the fixed name tells nothing of why no root could be had.
        if (const int fresh = take_fresh_root(*root); fresh != 0) {
            return qv::fail(no_work_folder_error(base, err == EEXIST ? fresh : err));
        }
    }
    held = root;
    if (!swept) {
        swept = true;
        start_sweep(held);
    }
    return held;
}

JudgeResultOf<fs::path> judge_work_root() {
    const auto root = QV_TRY(current_root());
    return root->path;
}

}  // namespace calivorn_course_judge::strategies::code_execution
