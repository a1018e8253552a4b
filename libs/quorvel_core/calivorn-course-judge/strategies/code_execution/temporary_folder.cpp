// The temporary folder the judge works in, as the kernel reaches it, and whether anybody but this user
// and root may change it or a folder above it: where another user may rename entries, the paths the
// engines are given could lead into a folder of that user's.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/work_root.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace calivorn_course_judge::strategies::code_execution {

namespace fs = std::filesystem;

namespace {

// A folder of `owner`'s is another user's: neither this user's nor root's.
bool another_users(uid_t owner) {
    return owner != ::geteuid() && owner != 0;
}

// Another user may rename or replace entries of a folder of status `st`: it is another user's, or its
// group or others may write in it and no sticky bit keeps each entry its owner's. An access list's
// entries for other users and groups are bounded by its mask, which the group bits show.
bool open_to_others(const struct stat& st) {
    if (another_users(st.st_uid)) return true;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// The path by which the kernel reaches the folder open at `fd` (of status `id`): absolute, with every link
// and ".." resolved as a lookup resolves them. Empty when it has none that leads back to that folder.
fs::path kernel_path(int fd, const struct stat& id) {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    struct stat st;
    if (ec || !path.is_absolute() || ::stat(path.c_str(), &st) != 0 || !same_file(st, id.st_dev, id.st_ino)) return {};
    return path;
}

// One walk from "/" down `path`, each folder opened (as a path alone, never through a link) in the one
// above and its status read through that descriptor: the first folder open to others into `open`, and
// the status of the last into `last`. False when a component is missing or no folder (the path changed
// meanwhile); the errno of any other failure in `err`.
bool walk(const fs::path& path, std::optional<OpenToOthers>& open, struct stat& last, int& err) {
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    fs::path walked = "/";
    const fs::path below_root = path.relative_path();
    auto next = below_root.begin();
    for (;;) {
        if (dir < 0 || ::fstat(dir, &last) != 0) {
            err = errno;
            if (dir >= 0) ::close(dir);
            return false;
        }
        if (!open && open_to_others(last))
            open = OpenToOthers{walked, last.st_uid, last.st_gid, static_cast<mode_t>(last.st_mode & 07777)};
        if (next == below_root.end()) break;
        const int below = ::openat(dir, next->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int why = errno;
        ::close(dir);
        if (below < 0) {
            if (why != ENOENT && why != ENOTDIR && why != ELOOP) err = why;
            return false;
        }
        dir = below;
        walked /= *next;
        ++next;
    }
    ::close(dir);
    return true;
}

// " bob（uid 1234）" for a user or group the system names, else " uid 1234".
template <class Entry, class Id>
std::string named(int (*lookup)(Id, Entry*, char*, std::size_t, Entry**), char* Entry::*name, Id id, const char* kind) {
    std::vector<char> buffer(16384);
    Entry entry{};
    Entry* found = nullptr;
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return fmt::format(" {}（{} {}）", found->*name, kind, id);
    return fmt::format(" {} {}", kind, id);
}

// `text` as one word of a shell command: quoted when it holds anything but letters, digits and "/._-+".
std::string shell_word(const std::string& text) {
    if (!text.empty() &&
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+") ==
            std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The fix that needs a restart: TMPDIR is read when the program starts.
constexpr std::string_view kNewTmpdir =
    "把 TMPDIR 设为只有你能更改的文件夹（例如主目录中权限为 0700 的文件夹），重新启动本程序，然后重新提交。";
constexpr std::string_view kNewTmpdirYouMayWrite =
    "把 TMPDIR 设为你能写入、且只有你能更改的文件夹（例如主目录中权限为 0700 的文件夹），重新启动本程序，然后重新提交。";

}  // namespace

qv::Result<TemporaryFolder, int> walk_temporary_folder(int fd) {
    struct stat at;
    if (::fstat(fd, &at) != 0) return qv::fail(errno);
    // A walk that ends elsewhere met the folders while they were being renamed: it is taken again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        TemporaryFolder folder{kernel_path(fd, at), at.st_dev, at.st_ino, std::nullopt};
        if (folder.path.empty()) return qv::fail(ENOENT);
        struct stat last;
        int err = 0;
        if (walk(folder.path, folder.open, last, err) && same_file(last, at.st_dev, at.st_ino)) return folder;
        if (err != 0) return qv::fail(err);
    }
    return qv::fail(EAGAIN);
}

std::string open_to_others_text(const fs::path& path, const OpenToOthers& open) {
    const std::string folder = open.folder == path
                                   ? fmt::format("临时文件夹 {} ", path.string())
                                   : fmt::format("临时文件夹 {} 的上级文件夹 {} ", path.string(), open.folder.string());
    std::string why;
    if (another_users(open.owner))
        why = fmt::format("属于另一个用户{}，这个用户能改名或替换其中的文件",
                          named(::getpwuid_r, &passwd::pw_name, open.owner, "uid"));
    else if ((open.mode & S_IWOTH) != 0)
        why = fmt::format("的权限是 {:04o}，没有粘滞位，所有用户都能在其中改名或替换文件", open.mode);
    else {
        const std::string members = named(::getgrgid_r, &group::gr_name, open.group, "gid");
        why = fmt::format("的权限是 {:04o}，没有粘滞位，用户组{}{}的成员都能在其中改名或替换文件", open.mode, members,
                          members.ends_with("）") ? "" : " ");
    }
    // Rights taken away count from the next answer on; TMPDIR is read when the program starts.
    if (open.owner != ::geteuid())
        return fmt::format("评测没有运行：{}{}，包括评测要运行的文件。请{}", folder, why, kNewTmpdir);
    const std::string_view which = open.folder == path ? "这个文件夹" : "上级文件夹";
    const std::string command = shell_word(open.folder.string());
    // A folder of root's, for the program run as root, may be shared (/tmp, say): the sticky bit keeps
    // others' use of it and lets nobody rename or replace another's files.
    if (open.owner == 0)
        return fmt::format(
            "评测没有运行：{}{}，包括评测要运行的文件。请给{}加上粘滞位（例如运行 chmod +t {}），"
            "其他用户仍能使用它，但不能再改名或替换别人的文件，然后重新提交；或者{}",
            folder, why, which, command, kNewTmpdir);
    return fmt::format(
        "评测没有运行：{}{}，包括评测要运行的文件。请去掉其他用户对{}的写权限（例如运行 chmod 0700 {}），然后重新提交；"
        "或者{}",
        folder, why, which, command, kNewTmpdir);
}

JudgeError no_work_folder_error(const fs::path& path, int err) {
    const std::error_code code(err, std::generic_category());
    return JudgeError::Io{code, fmt::format("评测没有运行：没能在临时文件夹 {} 中建立评测的工作文件夹（{}）。请{}",
                                            path.string(), code.message(), kNewTmpdirYouMayWrite)};
}

}  // namespace calivorn_course_judge::strategies::code_execution
