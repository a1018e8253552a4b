// The root of the judge's work folders as this process holds it (work_root.cpp), for the work folders'
// own code (work_dir.cpp).
#pragma once

#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace calivorn_course_judge::strategies::code_execution {

// The root as this process holds it: the temporary folder it lies in and the root itself, by descriptor.
// While the descriptor is open it holds a shared lock on the root.
struct WorkRoot {
    int parent = -1;
    int fd = -1;
    dev_t parent_dev = 0;  // the temporary folder's identity
    ino_t parent_ino = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::filesystem::path base;  // the temporary folder's path as the kernel resolves it (absolute)
    std::filesystem::path path;
    std::string name;

    WorkRoot() = default;
    WorkRoot(const WorkRoot&) = delete;
    WorkRoot& operator=(const WorkRoot&) = delete;
    ~WorkRoot();
};

// Whether the status `st` is the file (dev, ino).
bool same_file(const struct stat& st, dev_t dev, ino_t ino);

// Whether the entry `name` of the folder open at `at` is the file (dev, ino), not through a link.
bool entry_is(int at, const std::string& name, dev_t dev, ino_t ino);

// Makes the folder `name` in the temporary folder open at `parent` a root of the judge's: made exclusively,
// mode 0700 and marked as made so. A read-only descriptor of it, or the errno why not (EEXIST when
// something is at that name).
qv::Result<int, int> make_root(int parent, const std::string& name);

// A folder on the way from "/" to the temporary folder that someone other than this user and root may
// change: its owner is another user, or its group or others may write in it and no sticky bit guards it.
struct OpenToOthers {
    std::filesystem::path folder;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;  // its 07777 bits
};

// The temporary folder open at `fd` as the kernel reaches it.
struct TemporaryFolder {
    std::filesystem::path path;  // absolute, every link and ".." resolved
    dev_t dev = 0;               // the folder's identity
    ino_t ino = 0;
    // The first folder on that path, from "/" down, that others may change; none when only this user and
    // root may change any of them.
    std::optional<OpenToOthers> open;
};

// Reads each folder on the kernel's path of the folder open at `fd` through a descriptor opened in the one
// above, never by path text; the last must be the folder open at `fd`. The errno when they cannot be
// read so (ENOENT when the folder has no path, EAGAIN when the walk keeps ending elsewhere).
qv::Result<TemporaryFolder, int> walk_temporary_folder(int fd);

// What a learner is told when the judge does not work in the temporary folder at `path`: the folder at
// fault, what lets others change it and the fix.
std::string open_to_others_text(const std::filesystem::path& path, const OpenToOthers& open);

// The error a learner is told when no work folder can be made in the temporary folder at `path` (it may not
// be written, say): the folder, the system's reason `err` and the fix.
JudgeError no_work_folder_error(const std::filesystem::path& path, int err);

// Gives the root its mark again, when a run removed or replaced it, while it is at its path.
void keep_mark(const std::shared_ptr<const WorkRoot>& root);

// Moves the entry `name` of the root aside, under a name no work folder has, and removes it in the
// background (work_dir.cpp).
void set_aside(const std::shared_ptr<const WorkRoot>& root, const std::string& name);

// The root this process uses now, in the folder now at TMPDIR, which nobody but this user and root may
// change, nor any folder above it (else an Io error with open_to_others_text, and nothing made there): the
// one it holds while that folder is the one it was taken in and the root is still at its path there, fit,
// this user's and marked (its mark made again if a run removed it); else the fixed name made fit, else the
// name of its own it held made fit again, else a fresh one of its own. Only a root the judge made is taken
// up at a name: anything else there (a link, a file, a folder that carries no mark of it) is left as it is.
// Folders made in an earlier root keep theirs. The first call starts the sweep of left-overs, in the roots
// of the judge's alone. No root to be had: no_work_folder_error.
JudgeResultOf<std::shared_ptr<const WorkRoot>> current_root();

}  // namespace calivorn_course_judge::strategies::code_execution
